#pragma once
// MuPDF's failures turned into the engine's errors, for work that makes many MuPDF calls in a
// row. (Quads into boxes: `types/cajas.hpp`.)

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kiv_pdf_core {

// The value, or the failure as `EngineError::desde_mupdf` reads it.
template <class T>
std::expected<T, EngineError> de_mupdf(std::expected<T, mupdf::Fallo> r) {
  if (!r) return std::unexpected(EngineError::desde_mupdf(std::move(r.error())));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

// The failure as a damaged document's (what reading a file's structure ends with), its text after
// `prefijo`; a failure of memory is not the file's.
inline EngineError corrupto(mupdf::Fallo fallo, std::string_view prefijo = {}) {
  if (fallo.codigo == FZ_ERROR_MEMORY) return EngineError(EngineError::Caso::SinMemoria);
  return EngineError(EngineError::Caso::Corrupt,
                     std::string(prefijo) + EngineError::desde_mupdf(std::move(fallo)).texto());
}

// Passes a failed step's error on: `if (!r) return fallo(r);`.
template <class T>
std::unexpected<EngineError> fallo(std::expected<T, EngineError>& r) {
  return std::unexpected(std::move(r.error()));
}

}  // namespace kiv_pdf_core
