#pragma once
// The router of the kivpdf scheme: page images of open documents ("/pagina/<id>/<page>?escala=s"),
// saved signature pictures ("/firma/<id>") and previews of picture files ("/vista?ruta=…&fondo=1").
// It only reads: no file is written, no document or library changed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv_pdf_core/error.hpp"
#include "protocolo/respuesta.hpp"

namespace kiv_pdf::protocolo {

using Bytes = std::vector<std::uint8_t>;
using kiv_pdf_core::EngineError;

enum class Fondo : bool { Conservar, Quitar };

// What the routes ask of the engine and of the signature library.
class Fuentes {
public:
  virtual ~Fuentes() = default;
  // The page's PNG at the scale as read; the engine brings the scale into its own range.
  virtual std::expected<Bytes, EngineError> pagina(std::uint64_t documento, std::uint32_t pagina,
                                                   float escala) const = 0;
  // The PNG that the signature library would store for this picture file.
  virtual std::expected<Bytes, EngineError> preparar(Bytes archivo, Fondo fondo) const = 0;
  virtual std::expected<Bytes, EngineError> firma(std::string_view id) const = 0;
};

// `ruta` and `consulta` as the address has them, without percent-decoding.
Respuesta responder(const Fuentes& fuentes, std::string_view ruta, std::optional<std::string_view> consulta);

}  // namespace kiv_pdf::protocolo
