#pragma once
// A secret text (password, PIN) whose storage is overwritten with zeros when it goes.

#include <cstddef>
#include <memory>
#include <string_view>

namespace kiv_pdf_core {

class Secreto {
public:
  explicit Secreto(std::string_view texto);
  Secreto(const Secreto& otro) : Secreto(otro.ver()) {}
  Secreto& operator=(const Secreto& otro);
  Secreto(Secreto&& otro) noexcept;
  Secreto& operator=(Secreto&& otro) noexcept;
  ~Secreto();

  std::string_view ver() const { return {datos_.get(), largo_}; }
  // NUL-terminated, for C interfaces; a moved-from secret reads as empty.
  const char* c_str() const { return datos_ ? datos_.get() : ""; }

  friend bool operator==(const Secreto& a, const Secreto& b) { return a.ver() == b.ver(); }

private:
  void borrar() noexcept;

  std::unique_ptr<char[]> datos_;
  std::size_t largo_ = 0;
};

}  // namespace kiv_pdf_core
