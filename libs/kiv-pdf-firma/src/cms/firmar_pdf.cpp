/*
 * Signs a PDF and, on request, time-stamps it and adds validation data. firmar_pdf has the engine
 * prepare the document with room for a signature, hashes the signed slices, gets the attributes
 * signed, asks for a time stamp, and writes the encoded CMS into the reserved room. con_validacion
 * then appends revocation data as a further update, which must come after the signature is in
 * place. A failed time stamp request becomes a warning, while engine and signing errors end the
 * call. MotorEngine and ServiciosRed pass their calls on to the engine and to the network
 * functions.
 */
#include "kiv_pdf_firma/cms/firmar_pdf.hpp"

#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/firma_digital/preparar.hpp"
#include "kiv_pdf_core/types/byte_range.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "kiv_pdf_firma/cms/sello.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"

#include <algorithm>
#include <cstdio>

namespace kiv_pdf_firma::cms::cades {

namespace {

using kiv_pdf_core::EngineError;
namespace types = kiv_pdf_core::types;

ErrorFirma motor_error(EngineError e) { return ErrorFirma(std::move(e)); }

// Appends in order and skips what is already there. Each item is compared with the list as it
// grows, so repeats within nuevos are dropped too.
template <typename T>
void agregar_nuevos(std::vector<T>& destino, std::vector<T> nuevos) {
  for (T& n : nuevos)
    if (std::ranges::find(destino, n) == destino.end()) destino.push_back(std::move(n));
}

// The SHA-256 of the two signed slices, fed one after the other from the prepared bytes where
// they lie (the document's own bytes, then the update).
std::expected<std::array<std::uint8_t, 32>, ErrorFirma> resumen_tramos(const types::FirmaPreparada& p) {
  const auto tramos = types::tramos_byte_range(p.bytes, p.byte_range);
  if (!tramos)
    return std::unexpected(
        ErrorFirma(ErrorFirma::Caso::Interno, ErrorFirma::Causa::RangoBytes, "rango de bytes inválido"));
  auto r = der::verificar::Resumidor::crear(der::oids::kSha256);
  if (!r) return std::unexpected(std::move(r.error()));
  for (const auto pieza : *tramos) r->agregar(pieza);
  auto fin = r->terminar();
  if (!fin) return std::unexpected(std::move(fin.error()));
  std::array<std::uint8_t, 32> salida{};
  // The copy below writes into a fixed 32-byte array without a bounds check, so the size has to
  // match first.
  if (fin->size() != salida.size())
    return std::unexpected(ErrorFirma(ErrorFirma::Caso::Interno, ErrorFirma::Causa::OpenSsl, "resumen de otro largo"));
  std::ranges::copy(*fin, salida.begin());
  return salida;
}

// One attempt's signed bytes, and the token when the time-stamp server gave one.
struct Intento {
  types::FirmaPreparada preparada;
  std::optional<der::Bytes> sello;
};

// Replaces any earlier TsaFallo, so two attempts that both fail to get a time stamp leave one
// warning, the latest.
void aviso_tsa(std::vector<Aviso>& avisos, const ErrorFirma& error) {
  std::erase_if(avisos, [](const Aviso& a) { return std::holds_alternative<Aviso::TsaFallo>(a.caso); });
  // The cause is the more precise name; the error's case name stands in when there is no cause.
  const char* causa = error.causa() != ErrorFirma::Causa::Ninguna ? error.nombre_causa() : error.nombre();
  avisos.push_back(Aviso{Aviso::TsaFallo{error.mensaje(), causa}});
}

// Validation data of both chains into the store; the signed bytes come back with the store
// appended, or as they were when nothing but certificates was found.
std::expected<PdfFirmado, ErrorFirma> con_validacion(MotorFirma& motor, types::DocumentId id, Firmante& firmante,
                                                     ClienteHttp& cliente, ServiciosFirma& servicios, Intento intento,
                                                     std::vector<Aviso> avisos) {
  // The signing certificate goes first, followed by the rest of its chain; the time-stamp list
  // below is built in the same order.
  std::vector<der::Bytes> cadena{der::Bytes(firmante.certificado().begin(), firmante.certificado().end())};
  cadena.insert(cadena.end(), firmante.cadena().begin(), firmante.cadena().end());
  DatosRevocacion datos = servicios.datos_revocacion(cliente, cadena);
  // Tested before the time-stamp chain is merged in, so a revoked certificate in the signer's
  // chain fails the signing, while one in the time-stamp chain ends up as a warning.
  if (!datos.revocados.empty()) return std::unexpected(ErrorFirma::revocado(std::move(datos.revocados)));

  if (intento.sello) {
    auto token = leer_signed_data(*intento.sello);
    if (token && token->certificado_firmante) {
      std::vector<der::Bytes> tsa{*token->certificado_firmante};
      for (auto& c : der::certificado::armar_cadena(*token->certificado_firmante, token->certificados))
        tsa.push_back(std::move(c));
      unir_revocacion(datos, servicios.datos_revocacion(cliente, tsa));
    }
  }
  if (!datos.revocados.empty()) avisos.push_back(Aviso{Aviso::Revocado{datos.revocados}});
  if (!datos.sin_datos.empty()) avisos.push_back(Aviso{Aviso::LtvIncompleto{datos.sin_datos}});
  if (!intento.sello) avisos.push_back(Aviso{Aviso::LtvSinSello{}});

  types::BytesActualizados bytes = std::move(intento.preparada.bytes);
  bool con_dss = false;
  if (!datos.ocsp.empty() || !datos.crl.empty()) {
    // agregar_dss is given bytes and no document id, so the password has to be fetched here and
    // passed along.
    auto contrasena = motor.contrasena_documento(id);
    if (!contrasena) return std::unexpected(motor_error(std::move(contrasena.error())));
    // The store's update is made over the signed file in one piece.
    auto nuevos = motor.agregar_dss(bytes.juntos(), std::move(*contrasena), std::move(datos.certificados),
                                    std::move(datos.ocsp), std::move(datos.crl));
    if (!nuevos) return std::unexpected(motor_error(std::move(nuevos.error())));
    // The engine returned the whole file, signature and store together, so there is no separate
    // base part left to point to.
    bytes = {nullptr, std::move(*nuevos)};
    con_dss = true;
  }
  Nivel nivel = Nivel::BB;
  // Without a time stamp the level stays BB even if a store was written. BLT needs the token, the
  // store, and no certificate that is revoked or lacks data; a single entry in sin_datos lowers it
  // to BT.
  if (intento.sello) nivel = con_dss && datos.sin_datos.empty() && datos.revocados.empty() ? Nivel::BLT : Nivel::BT;
  return PdfFirmado{std::move(bytes), std::move(avisos), nivel};
}

}  // namespace

// Formats a time in UTC as a PDF date, working out the calendar date with integer arithmetic
// alone. Second 86400 gives z = 719469, era 4, doe 135081, yoe 369, doy 307 and mp 10, hence day
// 2, month 1, year 1970.
std::string fecha_firma(std::chrono::system_clock::time_point cuando) {
  const auto desde_1970 = std::chrono::duration_cast<std::chrono::seconds>(cuando.time_since_epoch()).count();
  // Times before 1970 are held at zero, as the arithmetic below is unsigned; they print as
  // D:19700101000000Z.
  const std::uint64_t s = desde_1970 < 0 ? 0 : static_cast<std::uint64_t>(desde_1970);
  // Moves day zero to 1 March of year 0. With years starting in March the leap day falls at the
  // end, so month lengths follow one fixed pattern.
  const std::uint64_t z = s / 86400 + 719468;
  // The Gregorian calendar repeats every 400 years, which is 146097 days.
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - 146097 * era;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t dia = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t mes = doy < 306 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  const std::uint64_t anio = yoe + 400 * era + (mes < 3 ? 1 : 0);
  // Seconds within the day: a rest of 3661 prints as 010101.
  const std::uint64_t resto = s % 86400;
  char texto[48];
  std::snprintf(texto, sizeof texto, "D:%04llu%02llu%02llu%02llu%02llu%02lluZ", static_cast<unsigned long long>(anio),
                static_cast<unsigned long long>(mes), static_cast<unsigned long long>(dia),
                static_cast<unsigned long long>(resto / 3600), static_cast<unsigned long long>(resto / 60 % 60),
                static_cast<unsigned long long>(resto % 60));
  return texto;
}

// Merges a second round of revocation data into the first. The first four lists stay free of
// repeats; revoked entries are appended as they come.
void unir_revocacion(DatosRevocacion& datos, DatosRevocacion nuevos) {
  agregar_nuevos(datos.certificados, std::move(nuevos.certificados));
  agregar_nuevos(datos.ocsp, std::move(nuevos.ocsp));
  agregar_nuevos(datos.crl, std::move(nuevos.crl));
  agregar_nuevos(datos.sin_datos, std::move(nuevos.sin_datos));
  for (auto& r : nuevos.revocados) datos.revocados.push_back(std::move(r));
}

// A blank address counts as none, so no time stamp is requested. The trimmed view is copied into a
// string of its own.
std::optional<std::string> servidor_sello(const OpcionesFirma& opciones) {
  if (!opciones.tsa) return std::nullopt;
  const std::string_view recortada = kiv_pdf_core::utf8::recortar_blancos(*opciones.tsa);
  if (recortada.empty()) return std::nullopt;
  return std::string(recortada);
}

// Makes at most two attempts. A different reservation changes the prepared file, and with it the
// digest, so the second attempt signs and asks for a time stamp all over again.
std::expected<PdfFirmado, ErrorFirma> firmar_pdf(MotorFirma& motor, types::DocumentId id, Firmante& firmante,
                                                 ClienteHttp& cliente, const OpcionesFirma& opciones,
                                                 ServiciosFirma& servicios, const Reloj& reloj) {
  auto info = der::certificado::describir_certificado(firmante.certificado());
  if (!info) return std::unexpected(std::move(info.error()));

  const std::optional<std::string> tsa = servidor_sello(opciones);
  std::uint64_t reserva = 0;
  if (opciones.reserva) {
    reserva = *opciones.reserva;
  } else {
    // An estimate of the encoded CMS size. A 1500-byte certificate with two 1200-byte chain
    // certificates reserves 9020 bytes, or 41788 with a time stamp.
    reserva = firmante.certificado().size() + 5120 + (tsa ? 32768 : 0);
    for (const auto& c : firmante.cadena()) reserva += c.size();
  }
  // Read once before the loop, so a second attempt carries the same date as the first.
  const std::string fecha = fecha_firma(reloj());
  std::vector<Aviso> avisos;

  for (bool primero = true;; primero = false) {
    auto preparada = motor.preparar_firma(id, types::OpcionesCampoFirma{opciones.campo, opciones.apariencia},
                                          info->nombre, fecha, reserva);
    if (!preparada) return std::unexpected(motor_error(std::move(preparada.error())));
    Intento intento{std::move(*preparada), std::nullopt};

    auto resumen = resumen_tramos(intento.preparada);
    if (!resumen) return std::unexpected(std::move(resumen.error()));
    auto datos = atributos_firmados(firmante, *resumen);
    if (!datos) return std::unexpected(std::move(datos.error()));

    if (tsa) {
      // The token is requested over the signature value, so this must follow signing; it must also
      // come before codificar_cms, which writes the finished structure.
      auto token = servicios.pedir_sello(cliente, *tsa, datos->firmante.firma);
      if (token) {
        if (auto agregado = servicios.agregar_sello(*datos, *token); !agregado)
          return std::unexpected(std::move(agregado.error()));
        intento.sello = std::move(*token);
      } else {
        aviso_tsa(avisos, token.error());
      }
    }

    auto cms = codificar_cms(*datos);
    if (!cms) return std::unexpected(std::move(cms.error()));
    auto escrito = kiv_pdf_core::firma_digital::escribir_contenido(intento.preparada, *cms);
    if (!escrito) {
      // Only the first attempt may grow the room. A 20000-byte CMS leads to 44096 bytes, leaving
      // slack because the new signature and token may differ in size. A second shortfall is
      // returned as an error.
      if (primero && escrito.error().caso() == EngineError::Caso::ReservaChica) {
        reserva = 2 * static_cast<std::uint64_t>(cms->size()) + 4096;
        continue;
      }
      return std::unexpected(motor_error(std::move(escrito.error())));
    }

    if (!opciones.ltv) {
      const Nivel nivel = intento.sello ? Nivel::BT : Nivel::BB;
      // info is moved out just on the paths that return, since another turn of the loop still
      // needs its name.
      return PdfFirmado{std::move(intento.preparada.bytes), std::move(avisos), nivel, std::move(*info)};
    }
    auto firmado = con_validacion(motor, id, firmante, cliente, servicios, std::move(intento), std::move(avisos));
    // con_validacion does not know the signer's description, so it is filled in here on success.
    if (firmado) firmado->firmante = std::move(*info);
    return firmado;
  }
}

std::expected<der::Bytes, ErrorFirma> ServiciosRed::pedir_sello(ClienteHttp& cliente, std::string_view url,
                                                                der::Vista firma) {
  return cms::sello::pedir_sello(cliente, url, firma);
}

std::expected<void, ErrorFirma> ServiciosRed::agregar_sello(SignedData& datos, der::Vista token) {
  return cms::sello::agregar_sello(datos, token);
}

// Has no error to return: con_validacion judges the outcome by the lists inside, such as revocados
// and sin_datos.
DatosRevocacion ServiciosRed::datos_revocacion(ClienteHttp& cliente, const std::vector<der::Bytes>& cadena) {
  return cms::revocacion::datos_revocacion(cliente, cadena);
}

// Errors come back as EngineError; firmar_pdf wraps them with motor_error.
std::expected<kiv_pdf_core::types::FirmaPreparada, EngineError> MotorEngine::preparar_firma(
    types::DocumentId id, types::OpcionesCampoFirma opciones, std::string nombre, std::string fecha,
    std::uint64_t reserva) {
  return motor_.preparar_firma(id, std::move(opciones), std::move(nombre), std::move(fecha), reserva);
}

// Two layers of result: an error means the lookup failed and stops con_validacion, while an empty
// optional is a success and is handed on to agregar_dss.
std::expected<std::optional<kiv_pdf_core::Secreto>, EngineError> MotorEngine::contrasena_documento(
    types::DocumentId id) {
  return motor_.contrasena_documento(id);
}

// Takes its arguments by value and moves them on, so lists that con_validacion moves in reach the
// engine call without being copied here.
std::expected<std::vector<std::uint8_t>, EngineError> MotorEngine::agregar_dss(
    std::vector<std::uint8_t> bytes, std::optional<kiv_pdf_core::Secreto> contrasena, std::vector<der::Bytes> certs,
    std::vector<der::Bytes> ocsps, std::vector<der::Bytes> crls) {
  return motor_.agregar_dss(std::move(bytes), std::move(contrasena), std::move(certs), std::move(ocsps),
                            std::move(crls));
}

}  // namespace kiv_pdf_firma::cms::cades
