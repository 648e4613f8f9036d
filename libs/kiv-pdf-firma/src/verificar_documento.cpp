// The verification of a document's signatures: each one judged on the engine's bytes, in place.

#include "kiv_pdf_core/utf8.hpp"
#include "kiv_pdf_firma/actualizaciones.hpp"
#include "kiv_pdf_firma/oid.hpp"
#include "kiv_pdf_firma/verificar.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

namespace kiv_pdf_firma::verificar {

namespace {

using kiv_pdf_core::types::FirmaPdf;
using kiv_pdf_core::types::ResumenDss;

// Judges each signature of a PDF against the document's bytes and reports one result per field.
// verificar_documento collects where the signed ranges end, builds one Clasificador over them and
// runs verificar_firma once per distinct signature. That function fills a VerificacionFirma in
// stages: declared data, range, later changes, CMS, integrity, signature time stamp, level. A
// stage that can't go on returns what is filled so far, so later members keep their defaults.
bool es_digito(char c) { return c >= '0' && c <= '9'; }

bool iguales(der::Vista a, der::Vista b) { return std::ranges::equal(a, b); }

// The two signed slices [0, b) and [c, c + d), when the range can be used for this document.
std::optional<std::array<der::Vista, 2>> tramos_usables(std::span<const std::uint8_t> doc,
                                                        const std::vector<std::uint64_t>& r) {
  // Together with the next check, b <= c <= c + d <= doc.size(), which keeps both subspan calls in
  // bounds.
  if (r.size() != 4 || r[0] != 0 || r[1] > r[2]) return std::nullopt;
  // The overflow test must come first: c = 10 with d = UINT64_MAX would wrap to 9 and pass the
  // size test.
  if (r[3] > UINT64_MAX - r[2] || r[2] + r[3] > doc.size()) return std::nullopt;
  return std::array<der::Vista, 2>{doc.subspan(0, r[1]), doc.subspan(r[2], r[3])};
}

// Ilegible means the CMS check gave no answer; a check that ran and failed, or a mismatched
// certificate reference or content type, gives Alterada.
Integridad integridad_cms(const cades::CmsLeido& cms, std::span<const der::Vista> tramos) {
  bool referencia = true;
  if (cms.referencia_certificado && cms.certificado_firmante) {
    const der::Vista uno[] = {*cms.certificado_firmante};
    // A digest that can't be computed counts as a mismatch, because the empty optional makes
    // `referencia` false.
    auto huella = resumen(cms.referencia_certificado->algoritmo, uno);
    referencia = huella && iguales(*huella, cms.referencia_certificado->huella);
  }
  const bool tipo = !cms.tipo_contenido_atributo || iguales(*cms.tipo_contenido_atributo, oid::kData);
  auto firma = comprobar_firma_cms(cms, tramos);
  if (!firma) return Integridad::Ilegible;
  return *firma && referencia && tipo ? Integridad::Intacta : Integridad::Alterada;
}

}  // namespace

// For a document time stamp the imprint covers the signed slices themselves. The early returns
// leave `v` untouched.
void comprobar_sello_documento(VerificacionFirma& v, der::Vista token, std::span<const der::Vista> tramos) {
  auto leido = sello::comprobar_sello(token);
  if (!leido) return;
  auto huella = resumen(leido->tst.alg_imprint, tramos);
  if (!huella) return;
  bool veredicto = false;
  // With a different imprint the token's own signature is not checked: the verdict stays false,
  // but the stamp's time is still reported.
  if (iguales(*huella, leido->tst.imprint)) {
    const der::Vista contenido[] = {leido->cms.contenido ? der::Vista(*leido->cms.contenido) : der::Vista{}};
    auto firma = comprobar_firma_cms(leido->cms, contenido);
    if (!firma) return;
    veredicto = *firma;
  }
  v.hora_sello = sello::formatear_hora(leido->tst.hora);
  v.integridad = veredicto ? Integridad::Intacta : Integridad::Alterada;
}

// Here the imprint covers the signature value, not the document. `v` is written only once both the
// imprint and the token's signature hold.
bool comprobar_sello_firma(VerificacionFirma& v, const sello::SelloLeido& leido, der::Vista firma) {
  const der::Vista valor[] = {firma};
  auto huella = resumen(leido.tst.alg_imprint, valor);
  if (!huella || !iguales(*huella, leido.tst.imprint)) return false;
  const der::Vista contenido[] = {leido.cms.contenido ? der::Vista(*leido.cms.contenido) : der::Vista{}};
  auto bien = comprobar_firma_cms(leido.cms, contenido);
  if (!bien || !*bien) return false;
  v.hora_sello = sello::formatear_hora(leido.tst.hora);
  v.sello_confiable = false;
  return true;
}

// Unusable ranges are skipped, so the result can be shorter than `firmas` and its indexes do not
// match.
std::vector<std::uint64_t> fines_de_rango(std::span<const FirmaPdf> firmas) {
  std::vector<std::uint64_t> fines;
  for (const FirmaPdf& f : firmas)
    if (f.byte_range.size() == 4 && f.byte_range[3] <= UINT64_MAX - f.byte_range[2])
      fines.push_back(f.byte_range[2] + f.byte_range[3]);
  return fines;
}

VerificacionFirma verificar_firma(std::span<const std::uint8_t> doc, const FirmaPdf& f,
                                  std::span<const std::uint64_t> fines, const ResumenDss& dss) {
  Clasificador clasificador(doc, fines);
  return verificar_firma(doc, f, clasificador, dss);
}

VerificacionFirma verificar_firma(std::span<const std::uint8_t> doc, const FirmaPdf& f, Clasificador& clasificador,
                                  const ResumenDss& dss) {
  VerificacionFirma v;
  v.campo = f.campo;
  v.sub_filter = f.sub_filter;
  v.pagina = f.pagina;
  v.visible = f.visible;
  v.sello_documento = f.sello_documento;
  v.nombre_declarado = f.name;
  if (f.m) v.hora_declarada = fecha_pdf(*f.m);

  const auto tramos = tramos_usables(doc, f.byte_range);
  if (!tramos) return v;
  // Can't overflow: tramos_usables has already checked this sum.
  const std::uint64_t fin = f.byte_range[2] + f.byte_range[3];
  v.cubre_todo = fin == doc.size();
  // Done before the CMS is read, so later changes are reported even when the CMS is unreadable.
  const CambiosDespues cambios = clasificador.clasificar(fin);
  v.firmas_despues = cambios.firmas;
  v.validacion_despues = cambios.validacion;
  v.otros_cambios_despues = cambios.otros;

  auto cms = cades::leer_signed_data(f.contents);
  if (!cms) return v;
  if (cms->certificado_firmante)
    if (auto info = certificado::describir_certificado(*cms->certificado_firmante)) v.firmante = std::move(*info);

  // This sub-filter is tested first and gets Ilegible with no digest compared.
  if (f.sub_filter == "adbe.pkcs7.sha1")
    v.integridad = Integridad::Ilegible;
  else if (f.sello_documento)
    comprobar_sello_documento(v, f.contents, *tramos);
  else
    v.integridad = integridad_cms(*cms, *tramos);

  if (cms->sello) {
    auto leido = sello::comprobar_sello(*cms->sello);
    v.sello_valido = leido && comprobar_sello_firma(v, *leido, cms->firma);
  }

  if (f.sub_filter == "ETSI.CAdES.detached" && cms->tiene_atributo_certificado && !cms->tiene_hora_firma &&
      v.integridad == Integridad::Intacta) {
    v.nivel = "B-B";
    // Without a valid stamp the level stays B-B whatever the store holds. With one, 1 OCSP and 0
    // CRLs give B-LT, 0 and 0 give B-T.
    if (v.sello_valido == true) v.nivel = dss.ocsps + dss.crls != 0 ? "B-LT" : "B-T";
  }
  v.confianza = Confianza{Confianza::NoComprobada{}};
  return v;
}

std::vector<VerificacionFirma> verificar_documento(std::span<const std::uint8_t> doc, std::span<const FirmaPdf> firmas,
                                                   const ResumenDss& dss) {
  const auto fines = fines_de_rango(firmas);
  Clasificador clasificador(doc, fines);
  // Many fields may hold one signature dictionary: it is checked once, each field reported.
  using Clave = std::tuple<std::vector<std::uint64_t>, std::vector<std::uint8_t>, std::string, std::optional<std::string>,
                           std::optional<std::string>, bool>;
  // The key holds everything verificar_firma reads from the field except campo, pagina and
  // visible, which are set again per field below. Anything else it comes to read must join the
  // key, or fields would share a wrong result.
  std::map<Clave, VerificacionFirma> vistas;
  std::vector<VerificacionFirma> salida;
  salida.reserve(firmas.size());
  for (const FirmaPdf& f : firmas) {
    Clave clave{f.byte_range, f.contents, f.sub_filter, f.m, f.name, f.sello_documento};
    auto it = vistas.find(clave);
    if (it == vistas.end()) it = vistas.emplace(std::move(clave), verificar_firma(doc, f, clasificador, dss)).first;
    // A copy, since the cached entry may serve further fields.
    VerificacionFirma v = it->second;
    v.campo = f.campo;
    v.pagina = f.pagina;
    v.visible = f.visible;
    salida.push_back(std::move(v));
  }
  return salida;
}

// "D:20240101120000+02'00'" becomes "2024-01-01T12:00:00+02:00"; with no zone given, none is
// added.
std::optional<std::string> fecha_pdf(std::string_view entrada) {
  std::string_view t = kiv_pdf_core::utf8::recortar_blancos(entrada);
  if (t.size() >= 2 && t.starts_with("D:")) t.remove_prefix(2);
  std::size_t n = 0;
  while (n < t.size() && es_digito(t[n])) ++n;
  if (n < 8) return std::nullopt;
  // Missing or half-written parts become "00": nine digits, 202401011, give hour 00.
  const auto par = [&](std::size_t i) { return i + 2 <= n ? std::string(t.substr(i, 2)) : std::string("00"); };
  std::string r = std::string(t.substr(0, 4)) + "-" + std::string(t.substr(4, 2)) + "-" + std::string(t.substr(6, 2)) +
                  "T" + par(8) + ":" + par(10) + ":" + par(12);
  if (n < t.size() && (t[n] == '+' || t[n] == '-')) {
    std::string digitos;
    // Keeps only digits, which drops the apostrophes in an offset such as 02'00'.
    for (char c : t.substr(n + 1))
      if (es_digito(c)) digitos += c;
    const auto de = [&](std::size_t i) { return digitos.size() >= i + 2 ? digitos.substr(i, 2) : std::string("00"); };
    r += t[n] + de(0) + ":" + de(2);
  } else if (n < t.size() && t[n] == 'Z') {
    r += 'Z';
  }
  return r;
}

}  // namespace kiv_pdf_firma::verificar
