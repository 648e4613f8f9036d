/*
 * Hands a note from one process to the next through an environment variable: dejar_nota writes it,
 * then the new process runs recoger_nota before tomar_nota.
 */
#include "shell/reinicio.hpp"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace kiv_pdf::shell::reinicio {

namespace {

struct Guardada {
  std::mutex cerrojo;
  std::optional<std::string> nota;
};

Guardada& guardada() {
  // Never deleted, so it outlasts the destruction of statics at exit.
  static auto* g = new Guardada;
  return *g;
}

}  // namespace

bool dejar_nota(const std::string& nota) {
  if (nota.empty() || nota.size() > kNotaMaxima || nota.find('\0') != std::string::npos) {
    // Also clears a note that an earlier call left.
    unsetenv(kVariable);
    return false;
  }
  return setenv(kVariable, nota.c_str(), 1) == 0;
}

void recoger_nota() {
  const char* valor = std::getenv(kVariable);
  std::optional<std::string> nota;
  // Copied before unsetenv, as valor points into the environment.
  if (valor != nullptr && *valor != '\0') nota = std::string(valor);
  unsetenv(kVariable);
  std::lock_guard lock(guardada().cerrojo);
  guardada().nota = std::move(nota);
}

std::optional<std::string> tomar_nota() {
  std::lock_guard lock(guardada().cerrojo);
  return std::exchange(guardada().nota, std::nullopt);
}

}  // namespace kiv_pdf::shell::reinicio
