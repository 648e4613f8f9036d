#pragma once
// What a composition may replace at its destination.

#include <cstdint>

namespace kiv_pdf_core::componer {

enum class Reemplazo : std::uint8_t {
  // Whatever is there is replaced.
  Cualquiera,
  // Only an empty regular file (the one the caller created to reserve the name) is replaced;
  // anything else there fails with `Escritura` and is left alone.
  SoloReservaVacia,
  // Only a name that nothing holds is taken (the caller found it free): a file that appears there
  // meanwhile stays, and the composition fails with `Escritura`.
  SoloLibre,
};

}  // namespace kiv_pdf_core::componer
