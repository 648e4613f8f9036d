#pragma once
// A password, PIN or key held in memory: its bytes are overwritten with zeros when it is dropped,
// and it is never copied behind the owner's back.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kiv_pdf_core {

class Secreto {
public:
  Secreto() = default;
  explicit Secreto(std::string_view texto);
  ~Secreto();

  Secreto(Secreto&& otro) noexcept;
  Secreto& operator=(Secreto&& otro) noexcept;
  Secreto(const Secreto&) = delete;
  Secreto& operator=(const Secreto&) = delete;
  // Copies are explicit: each one is wiped by its own owner.
  Secreto clonar() const { return Secreto(ver()); }

  std::string_view ver() const { return {datos_.get() == nullptr ? "" : datos_.get(), largo_}; }
  // Zero-terminated, for C interfaces.
  const char* c_str() const { return datos_.get() == nullptr ? "" : datos_.get(); }
  bool vacio() const { return largo_ == 0; }

  // For the tests: a watcher shown every wipe, with the whole buffer (its full capacity), once
  // just before it is overwritten (`borrado` false) and once after it, before it is released.
  // None by default; set it with nothing else running.
  using Observador = void (*)(std::span<const char> bufer, bool borrado);
  static void observar(Observador observador);

private:
  void borrar();

  std::unique_ptr<char[]> datos_;
  std::size_t largo_ = 0;
};

// Overwrites a string's whole buffer with zeros and leaves it empty.
void borrar(std::string& texto);

}  // namespace kiv_pdf_core
