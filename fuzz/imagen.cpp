// A picture for the signature library, as `imagen::preparar` takes it from the page.

#include "objetivos.hpp"

#include "kiv_pdf_core/imagen.hpp"

namespace kiv_pdf::fuzz {

void imagen(Entrada bytes) {
  namespace imagen = kiv_pdf_core::imagen;
  // The length picks the background rule, so both paths get inputs without a byte of their own.
  const auto fondo = bytes.size() % 2 == 1 ? imagen::Fondo::Quitar : imagen::Fondo::Conservar;
  (void)imagen::preparar(bytes, fondo);
}

}  // namespace kiv_pdf::fuzz
