#include "marco/retencion.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "kiv_pdf_core/descriptor.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"

namespace kiv_pdf::marco::retencion {

namespace {

// Set once by main before the window starts, read by pool threads afterwards.
std::optional<std::filesystem::path>& carpeta_fijada() {
  static std::optional<std::filesystem::path> carpeta;
  return carpeta;
}

}  // namespace

void fijar(std::filesystem::path carpeta) { carpeta_fijada() = std::move(carpeta); }

void esperar() {
  const auto& carpeta = carpeta_fijada();
  if (!carpeta) return;
  if (!kiv_pdf_core::doc::escribir_atomico(*carpeta / "retenida", std::span<const std::uint8_t>{})) return;
  // Opening a FIFO to read waits for its writer; reading ends when the writer closes it.
  kiv_pdf_core::Descriptor soltar(::open((*carpeta / "soltar").c_str(), O_RDONLY | O_CLOEXEC));
  char byte = 0;
  while (soltar && ::read(soltar.get(), &byte, 1) > 0) {}
}

}  // namespace kiv_pdf::marco::retencion
