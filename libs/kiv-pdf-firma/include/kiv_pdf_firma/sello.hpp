#pragma once
// Time stamps: the checks that need no token.

#include <cstdint>
#include <span>
#include <string>

namespace kiv_pdf_firma::sello {

// The genTime of a TSTInfo, in UTC.
struct Hora {
  std::uint16_t anio = 0;
  std::uint8_t mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
};

// The certificate carries the extended key usage id-kp-timeStamping; every problem is false.
bool es_certificado_tsa(std::span<const std::uint8_t> certificado);
// YYYY-MM-DDTHH:MM:SSZ.
std::string formatear_hora(const Hora& hora);

}  // namespace kiv_pdf_firma::sello
