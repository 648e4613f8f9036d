#pragma once
// The parts of a kivpdf address that the router looks at.

#include <optional>
#include <string>
#include <string_view>

namespace kiv_pdf::protocolo {

inline constexpr std::string_view kOrigen = "kivpdf://localhost";

struct Direccion {
  std::string ruta;                     // "/" for an empty path; not percent-decoded
  std::optional<std::string> consulta;  // after the first "?", up to a "#"; none without "?"
};

// None for an address of any other origin (another host, a port, user information).
std::optional<Direccion> partir_uri(std::string_view uri);

}  // namespace kiv_pdf::protocolo
