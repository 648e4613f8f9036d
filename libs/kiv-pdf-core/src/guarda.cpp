/*
 * Counts out-of-memory events per thread and words failure messages; the count is never reset, so
 * two readings must be compared to notice a new event.
 */
#include "kiv_pdf_core/guarda.hpp"

namespace kiv_pdf_core {

namespace {
thread_local std::uint64_t sin_memoria_del_hilo = 0;
}  // namespace

void anotar_sin_memoria() noexcept { ++sin_memoria_del_hilo; }

std::uint64_t veces_sin_memoria() noexcept { return sin_memoria_del_hilo; }

std::string describir_fallo(std::string_view que, const char* mensaje) {
  std::string texto(que);
  if (mensaje != nullptr && *mensaje != '\0') texto += ": «" + std::string(mensaje) + "»";
  return texto;
}

}  // namespace kiv_pdf_core
