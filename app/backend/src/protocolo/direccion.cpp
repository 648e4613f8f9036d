/*
 * Splits an address into path and query by cutting off the origin, then the fragment, then at the
 * first "?"; nothing is percent-decoded.
 */
#include "protocolo/direccion.hpp"

namespace kiv_pdf::protocolo {

std::optional<Direccion> partir_direccion(std::string_view uri) {
  if (!uri.starts_with(kOrigen)) return std::nullopt;
  std::string_view resto = uri.substr(kOrigen.size());
  if (!resto.empty() && resto.front() != '/' && resto.front() != '?' && resto.front() != '#') return std::nullopt;
  // Cut first, so a "?" inside the fragment starts no query.
  resto = resto.substr(0, resto.find('#'));
  const auto pregunta = resto.find('?');
  Direccion direccion;
  direccion.ruta = std::string(resto.substr(0, pregunta));
  if (direccion.ruta.empty()) direccion.ruta = "/";
  if (pregunta != std::string_view::npos) direccion.consulta = std::string(resto.substr(pregunta + 1));
  return direccion;
}

}  // namespace kiv_pdf::protocolo
