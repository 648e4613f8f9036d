/*
 * Decides from a certificate's extended key usage whether it names time stamping, and writes a
 * time as UTC text. Whatever fails to read or decode counts as false, so callers get no reason.
 */
#include "kiv_pdf_firma/sello.hpp"

#include "kiv_pdf_firma/certificado.hpp"
#include "kiv_pdf_firma/oid.hpp"

#include <algorithm>
#include <cstdio>

namespace kiv_pdf_firma::sello {

bool es_certificado_tsa(std::span<const std::uint8_t> certificado) {
  auto c = certificado::leer(certificado);
  if (!c) return false;
  const auto uso = certificado::extension(*c, oid::kExtKeyUsage);
  if (uso.estado != certificado::Extension::Estado::Unica) return false;
  auto propositos = der::decodificar(uso.valor);
  if (!propositos || propositos->etiqueta != der::etiqueta::kSecuencia) return false;
  // One matching purpose is enough, in any position; an empty sequence gives false.
  return std::ranges::any_of(propositos->hijos, [](const der::Elemento& p) {
    return p.etiqueta == der::etiqueta::kOid && std::ranges::equal(p.contenido, oid::kTimeStamping);
  });
}

std::string formatear_hora(const Hora& h) {
  // Widths in the format are minimums: 2024, 3, 5, 7, 8, 9 gives 2024-03-05T07:08:09Z, 20
  // characters and the terminator.
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{h.anio}, unsigned{h.mes},
                unsigned{h.dia}, unsigned{h.hora}, unsigned{h.minuto}, unsigned{h.segundo});
  return texto;
}

}  // namespace kiv_pdf_firma::sello
