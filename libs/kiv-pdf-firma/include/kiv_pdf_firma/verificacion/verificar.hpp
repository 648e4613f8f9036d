#pragma once
// The verification of one signature of a document, as the interface shows it.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/firma_pdf.hpp"
#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/cms/sello.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/error.hpp"
#include "kiv_pdf_firma/verificacion/cambios_despues.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace kiv_pdf_firma {

// Whether the signed bytes are unchanged, changed, or cannot be evaluated.
enum class Integridad : std::uint8_t { Intacta, Alterada, Ilegible };

constexpr auto casos_json(std::type_identity<Integridad>) {
  return std::array<std::string_view, 3>{"intacta", "alterada", "ilegible"};
}

// Trust in the signer's certificate; written as {"estado": case name} with "detalle" for NoConfiable.
struct Confianza {
  struct Confiable {};
  struct NoConfiable {
    std::string texto;  // why the certificate is not trusted
  };
  struct NoComprobada {};

  std::variant<Confiable, NoConfiable, NoComprobada> caso;
};

void escribir_json(std::string& out, const Confianza& confianza);

struct VerificacionFirma {
  std::string campo;  // the signature's form field
  std::optional<CertificadoInfo> firmante;
  std::optional<std::string> nombre_declarado;
  std::optional<std::string> hora_declarada;
  std::optional<std::string> hora_sello;
  std::optional<bool> sello_valido;
  std::optional<bool> sello_confiable;
  Integridad integridad = Integridad::Ilegible;
  bool cubre_todo = false;  // the signed ranges reach the end of the file
  std::uint32_t firmas_despues = 0;
  std::uint32_t validacion_despues = 0;
  std::uint32_t otros_cambios_despues = 0;
  Confianza confianza{Confianza::NoComprobada{}};
  std::optional<std::string> nivel;  // "B-B", "B-T" or "B-LT"
  std::string sub_filter;
  std::optional<std::uint32_t> pagina;
  bool visible = false;
  bool sello_documento = false;
  // The byte range no longer fits the file (it reaches past the end, or what it leaves out is not
  // a hexadecimal string): the file was rewritten or changed after signing.
  bool rango_desplazado = false;
  // Why the signature is not intact or could not be checked, when it is known.
  std::optional<std::string> motivo;
};

constexpr auto tabla_json(std::type_identity<VerificacionFirma>) {
  using V = VerificacionFirma;
  namespace json = kiv_pdf_core::json;
  return json::registro(
      "VerificacionFirma", json::campo("campo", &V::campo), json::campo("firmante", &V::firmante),
      json::campo("nombre_declarado", &V::nombre_declarado), json::campo("hora_declarada", &V::hora_declarada),
      json::campo("hora_sello", &V::hora_sello), json::campo("sello_valido", &V::sello_valido),
      json::campo("sello_confiable", &V::sello_confiable), json::campo("integridad", &V::integridad),
      json::campo("cubre_todo", &V::cubre_todo), json::campo("firmas_despues", &V::firmas_despues),
      json::campo("validacion_despues", &V::validacion_despues),
      json::campo("otros_cambios_despues", &V::otros_cambios_despues), json::campo("confianza", &V::confianza),
      json::campo("nivel", &V::nivel), json::campo("sub_filter", &V::sub_filter), json::campo("pagina", &V::pagina),
      json::campo("visible", &V::visible), json::campo("sello_documento", &V::sello_documento),
      json::campo("rango_desplazado", &V::rango_desplazado), json::campo("motivo", &V::motivo));
}

namespace verificacion::verificar {

// Every signature of a document checked on its own, in list order; nothing here fails. `documento`
// is the file as the engine holds it, read in place. Once `corte` is cut no further signature is
// checked, nor the rest of the later updates of the one being checked, and the list ends before
// that one. `apertura` is the engine's opening of those bytes, lent to this thread alone (see
// `Clasificador`): read instead of a second parse of the file when it may be.
std::vector<VerificacionFirma> verificar_documento(std::span<const std::uint8_t> documento,
                                                   std::span<const kiv_pdf_core::types::FirmaPdf> firmas,
                                                   const kiv_pdf_core::types::ResumenDss& dss,
                                                   const kiv_pdf_core::mupdf::Corte* corte = nullptr,
                                                   pdf_document* apertura = nullptr);
VerificacionFirma verificar_firma(std::span<const std::uint8_t> documento, const kiv_pdf_core::types::FirmaPdf& firma,
                                  std::span<const std::uint64_t> fines, const kiv_pdf_core::types::ResumenDss& dss);
// The certificates and revocation data of a document's security store, its VRI entries included.
struct RevocacionGuardada {
  std::vector<der::Bytes> certificados, ocsps, crls;
};
// Read from `apertura` (an opening of the same bytes at its newest revision) when given, else
// from the bytes opened here.
RevocacionGuardada leer_revocacion(std::span<const std::uint8_t> documento, pdf_document* apertura = nullptr);

// The same with the document's classifier, which judges each later update once, and the store's
// revocation data, read on first need.
VerificacionFirma verificar_firma(std::span<const std::uint8_t> documento, const kiv_pdf_core::types::FirmaPdf& firma,
                                  Clasificador& clasificador, const kiv_pdf_core::types::ResumenDss& dss,
                                  std::optional<RevocacionGuardada>& revocacion);
VerificacionFirma verificar_firma(std::span<const std::uint8_t> documento, const kiv_pdf_core::types::FirmaPdf& firma,
                                  Clasificador& clasificador, const kiv_pdf_core::types::ResumenDss& dss);
// c + d of every four-number range, in list order (a sum past 64 bits is left out).
std::vector<std::uint64_t> fines_de_rango(std::span<const kiv_pdf_core::types::FirmaPdf> firmas);
// A PDF date ("D:20240131235959+01'00'") as "2024-01-31T23:59:59+01:00"; none under eight digits.
std::optional<std::string> fecha_pdf(std::string_view texto);

// A document time stamp over the two slices: sets `integridad`, `hora_sello` and `motivo` of `v`;
// a token not signed by a time-stamping authority gives no time and is not intact.
void comprobar_sello_documento(VerificacionFirma& v, der::Vista token, std::span<const der::Vista> tramos);
// The signature's own time stamp over its value `firma`: true when valid (then `hora_sello` and
// `sello_confiable` are set).
bool comprobar_sello_firma(VerificacionFirma& v, const cms::sello::SelloLeido& sello, der::Vista firma);

}  // namespace verificacion::verificar

}  // namespace kiv_pdf_firma
