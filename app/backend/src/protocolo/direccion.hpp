#pragma once
// A kivpdf address split as the router takes it. The page's origin for the scheme is
// "kivpdf://localhost"; the address may carry a "#fragment", which ends the query.

#include <optional>
#include <string>
#include <string_view>

namespace kiv_pdf::protocolo {

inline constexpr std::string_view kOrigen = "kivpdf://localhost";

struct Direccion {
  std::string ruta;                     // "/" when the address has no path
  std::optional<std::string> consulta;  // absent without "?"
};

// None for an address of another scheme or host.
std::optional<Direccion> partir_direccion(std::string_view uri);

}  // namespace kiv_pdf::protocolo
