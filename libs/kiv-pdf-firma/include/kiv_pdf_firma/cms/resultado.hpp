#pragma once
// The outcome of a signing: the level reached, the warnings, and the signer's certificate.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kiv_pdf_firma {

// The PAdES baseline level: basic, with a signature time stamp, with long-term validation data.
enum class Nivel : std::uint8_t { BB, BT, BLT };

constexpr auto casos_json(std::type_identity<Nivel>) { return std::array<std::string_view, 3>{"B-B", "B-T", "B-LT"}; }

// A warning about a signature that was nevertheless made.
struct Aviso {
  // The time stamp could not be obtained: the displayed text of the error it ended with, and that
  // error's cause (its case name when it has none), which the page words.
  struct TsaFallo {
    std::string texto;
    std::string causa;
  };
  // Validation data were asked for, but the signature has no time stamp.
  struct LtvSinSello {};
  // Certificates for which no OCSP answer or CRL could be used.
  struct LtvIncompleto {
    std::vector<std::string> nombres;
  };
  // Revoked certificates of the time-stamp authority's chain.
  struct Revocado {
    std::vector<std::string> nombres;
  };

  std::variant<TsaFallo, LtvSinSello, LtvIncompleto, Revocado> caso;
};

// {"tipo": case name} with "detalle" for the cases that carry data, and "causa" after it for a
// TsaFallo that has one.
void escribir_json(std::string& out, const Aviso& aviso);

struct ResultadoFirma {
  Nivel nivel = Nivel::BB;
  std::vector<Aviso> avisos;  // in the order they were raised
  CertificadoInfo firmante;
};

constexpr auto tabla_json(std::type_identity<ResultadoFirma>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ResultadoFirma", json::campo("nivel", &ResultadoFirma::nivel),
                        json::campo("avisos", &ResultadoFirma::avisos),
                        json::campo("firmante", &ResultadoFirma::firmante));
}

}  // namespace kiv_pdf_firma
