#pragma once
// The paths waiting to be opened by the interface, in the order they were queued.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kiv_pdf::estado {

class Pendientes {
public:
  explicit Pendientes(std::vector<std::string> rutas = {}) : rutas_(std::move(rutas)) {}

  // The PDF files this process's arguments name, joined to its working directory (relative ones
  // stay relative when it cannot be read).
  static Pendientes desde_argumentos(const std::vector<std::string>& argumentos);

  // Appends at the end, in order; the same path may stand more than once.
  void agregar(const std::vector<std::string>& rutas) {
    std::lock_guard lock(cerrojo_);
    rutas_.insert(rutas_.end(), rutas.begin(), rutas.end());
  }

  // Takes the whole list out, leaving it empty: each path is handed out once.
  std::vector<std::string> tomar() {
    std::lock_guard lock(cerrojo_);
    return std::exchange(rutas_, {});
  }

private:
  std::mutex cerrojo_;
  std::vector<std::string> rutas_;
};

}  // namespace kiv_pdf::estado
