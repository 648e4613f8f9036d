// The verification of a document's signatures: each one judged on the engine's bytes, in place.

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "kiv_pdf_firma/cms/revocacion.hpp"
#include "kiv_pdf_firma/cms/verificar.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"
#include "kiv_pdf_firma/verificacion/cambios_despues.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>

namespace kiv_pdf_firma::verificacion::verificar {

namespace {

using kiv_pdf_core::types::FirmaPdf;
using kiv_pdf_core::types::ResumenDss;

bool es_digito(char c) { return c >= '0' && c <= '9'; }

bool iguales(der::Vista a, der::Vista b) { return std::ranges::equal(a, b); }

// The two signed slices [0, b) and [c, c + d), when the range can be used for this document.
std::optional<std::array<der::Vista, 2>> tramos_usables(std::span<const std::uint8_t> doc,
                                                        const std::vector<std::uint64_t>& r) {
  if (r.size() != 4 || r[0] != 0 || r[1] > r[2]) return std::nullopt;
  if (r[3] > UINT64_MAX - r[2] || r[2] + r[3] > doc.size()) return std::nullopt;
  return std::array<der::Vista, 2>{doc.subspan(0, r[1]), doc.subspan(r[2], r[3])};
}

// A range of four numbers that does not fit the document: past its end, or leaving out something
// other than a hexadecimal string (where the signature's value was written).
bool rango_desplazado(std::span<const std::uint8_t> doc, const std::vector<std::uint64_t>& r) {
  if (r.size() != 4 || r[1] > r[2]) return false;
  if (r[3] > UINT64_MAX - r[2] || r[2] + r[3] > doc.size()) return true;
  return r[2] - r[1] < 2 || doc[r[1]] != '<' || doc[r[2] - 1] != '>';
}

// A verdict on the signed bytes and, when it is not intact, why.
struct Juicio {
  Integridad integridad = Integridad::Intacta;
  std::optional<std::string> motivo;
};

// Each signing-certificate attribute (v2 and the old v1) names the signer's certificate: its digest
// over the whole certificate, and its issuer and serial when it gives them.
std::optional<Juicio> referencia_rota(const cms::cades::CmsLeido& cms) {
  if (cms.referencia_ilegible) return Juicio{Integridad::Ilegible, "atributo de certificado firmante ilegible"};
  if (!cms.certificado_firmante || cms.referencias_certificado.empty()) return std::nullopt;
  auto propio = der::certificado::leer(*cms.certificado_firmante);
  if (!propio) return Juicio{Integridad::Ilegible, propio.error().mensaje()};
  const der::Vista uno[] = {*cms.certificado_firmante};
  for (const cms::cades::ReferenciaCertificado& ref : cms.referencias_certificado) {
    auto huella = der::verificar::resumen(ref.algoritmo, uno);
    bool nombra =
        huella && iguales(*huella, ref.huella) && (!ref.serie || iguales(*ref.serie, propio->serie->contenido));
    if (nombra && ref.emisor) {
      auto emisor = der::decodificar(*ref.emisor);
      nombra = emisor && der::certificado::mismo_nombre(*emisor, *propio->emisor);
    }
    if (!nombra)
      return Juicio{Integridad::Alterada,
                    "el certificado del firmante no es el que nombra su atributo de certificado firmante"};
  }
  return std::nullopt;
}

// A token's digest or signature too weak to rely on.
std::optional<std::string> sello_debil(const cms::sello::SelloLeido& sello) {
  if (auto debil = cms::verificar::resumen_debil(sello.tst.alg_imprint)) return debil;
  return cms::verificar::algoritmo_debil(sello.cms);
}

Juicio integridad_cms(const cms::cades::CmsLeido& cms, std::span<const der::Vista> tramos) {
  if (auto debil = cms::verificar::algoritmo_debil(cms)) return {Integridad::Ilegible, std::move(debil)};
  auto firma = cms::verificar::comprobar_firma_cms(cms, tramos);
  if (!firma) return {Integridad::Ilegible, firma.error().mensaje()};
  if (!*firma) return {Integridad::Alterada, "la firma no corresponde a los bytes firmados"};
  if (auto rota = referencia_rota(cms)) return *rota;
  if (cms.tipo_contenido_atributo && !iguales(*cms.tipo_contenido_atributo, der::oids::kData))
    return {Integridad::Alterada, "el tipo de contenido firmado no es datos"};
  return {};
}

namespace mupdf = kiv_pdf_core::mupdf;
namespace tolerante = kiv_pdf_core::mupdf::tolerante;

// The value under a name outside MuPDF's table of names; null when absent or unreadable.
pdf_obj* entrada(pdf_obj* dic, const char* clave) {
  pdf_obj* d = tolerante::resuelto(dic);
  if (d == nullptr || !pdf_is_dict(mupdf::contexto(), d)) return nullptr;
  return mupdf::llamar(pdf_dict_gets, d, clave).value_or(nullptr);
}

// The decoded streams of one store array (`Certs`, `OCSPs`, `CRLs`, or a VRI entry's `Cert`,
// `OCSP`, `CRL`) appended to `salida`.
void flujos_de(pdf_obj* arreglo, std::vector<der::Bytes>& salida) {
  fz_context* ctx = mupdf::contexto();
  pdf_obj* a = tolerante::resuelto(arreglo);
  if (a == nullptr || !pdf_is_array(ctx, a)) return;
  for (int i = 0; i < pdf_array_len(ctx, a); ++i) {
    pdf_obj* e = pdf_array_get(ctx, a, i);
    if (!pdf_is_indirect(ctx, e)) continue;
    auto datos = mupdf::llamar<mupdf::Buffer>(pdf_load_stream, e);
    if (!datos) continue;
    unsigned char* p = nullptr;
    const std::size_t n = fz_buffer_storage(ctx, datos->get(), &p);
    salida.emplace_back(p, p + n);
  }
}

// B-LT needs revocation data for the signer's own certificate and its chain, not any answer the
// store happens to hold (a time-stamp authority's, another signer's).
bool cubre_al_firmante(const cms::cades::CmsLeido& cms, const std::optional<RevocacionGuardada>& guardada) {
  if (!cms.certificado_firmante || !guardada) return false;
  std::vector<der::Bytes> pool = cms.certificados;
  pool.insert(pool.end(), guardada->certificados.begin(), guardada->certificados.end());
  std::vector<der::Bytes> cadena{der::Bytes(cms.certificado_firmante->begin(), cms.certificado_firmante->end())};
  for (auto& c : der::certificado::armar_cadena(*cms.certificado_firmante, pool)) cadena.push_back(std::move(c));
  return cms::revocacion::cubre_cadena(cadena, guardada->ocsps, guardada->crls);
}

}  // namespace

RevocacionGuardada leer_revocacion(std::span<const std::uint8_t> doc, pdf_document* apertura) {
  RevocacionGuardada r;
  mupdf::DocumentoPdf propio;
  if (apertura == nullptr) {
    auto abierto = mupdf::abrir_pdf_sin_copia(doc);
    if (!abierto) return r;
    propio = std::move(*abierto);
    apertura = propio.get();
  }
  fz_context* ctx = mupdf::contexto();
  pdf_obj* dss = entrada(tolerante::valor(pdf_trailer(ctx, apertura), PDF_NAME(Root)), "DSS");
  flujos_de(entrada(dss, "Certs"), r.certificados);
  flujos_de(entrada(dss, "OCSPs"), r.ocsps);
  flujos_de(entrada(dss, "CRLs"), r.crls);
  // Each signature's own entries cover certificates as well as the store's arrays do.
  pdf_obj* vri = tolerante::resuelto(entrada(dss, "VRI"));
  if (vri != nullptr && pdf_is_dict(ctx, vri)) {
    for (int i = 0; i < pdf_dict_len(ctx, vri); ++i) {
      pdf_obj* propia = pdf_dict_get_val(ctx, vri, i);
      flujos_de(entrada(propia, "Cert"), r.certificados);
      flujos_de(entrada(propia, "OCSP"), r.ocsps);
      flujos_de(entrada(propia, "CRL"), r.crls);
    }
  }
  return r;
}

void comprobar_sello_documento(VerificacionFirma& v, der::Vista token, std::span<const der::Vista> tramos) {
  auto leido = cms::sello::comprobar_sello(token);
  if (!leido) {
    v.motivo = leido.error().mensaje();
    return;
  }
  if (auto debil = sello_debil(*leido)) {
    v.motivo = std::move(debil);
    return;
  }
  auto huella = der::verificar::resumen(leido->tst.alg_imprint, tramos);
  if (!huella) {
    v.motivo = huella.error().mensaje();
    return;
  }
  auto bien = cms::sello::comprobar_token(*leido);
  if (!bien && bien.error().causa() != ErrorFirma::Causa::FirmaTsa) {
    // Not a time-stamping authority's, or not checkable: no time and no verdict on the bytes.
    v.motivo = bien.error().mensaje();
    return;
  }
  v.hora_sello = cms::sello::formatear_hora(leido->tst.hora);
  if (!iguales(*huella, leido->tst.imprint)) {
    v.integridad = Integridad::Alterada;
    v.motivo = "el sello no corresponde a los bytes firmados";
  } else if (!bien) {
    v.integridad = Integridad::Alterada;
    v.motivo = bien.error().mensaje();
  } else {
    v.integridad = Integridad::Intacta;
  }
}

bool comprobar_sello_firma(VerificacionFirma& v, const cms::sello::SelloLeido& leido, der::Vista firma) {
  const der::Vista valor[] = {firma};
  auto huella = der::verificar::resumen(leido.tst.alg_imprint, valor);
  if (!huella || !iguales(*huella, leido.tst.imprint) || sello_debil(leido) || !cms::sello::comprobar_token(leido))
    return false;
  v.hora_sello = cms::sello::formatear_hora(leido.tst.hora);
  v.sello_confiable = false;
  return true;
}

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
  std::optional<RevocacionGuardada> revocacion;
  return verificar_firma(doc, f, clasificador, dss, revocacion);
}

VerificacionFirma verificar_firma(std::span<const std::uint8_t> doc, const FirmaPdf& f, Clasificador& clasificador,
                                  const ResumenDss& dss, std::optional<RevocacionGuardada>& revocacion) {
  VerificacionFirma v;
  v.campo = f.campo;
  v.sub_filter = f.sub_filter;
  v.pagina = f.pagina;
  v.visible = f.visible;
  v.sello_documento = f.sello_documento;

  v.rango_desplazado = rango_desplazado(doc, f.byte_range);
  const auto tramos = tramos_usables(doc, f.byte_range);
  if (!tramos) return v;
  const std::uint64_t fin = f.byte_range[2] + f.byte_range[3];
  v.cubre_todo = fin == doc.size();
  const CambiosDespues cambios = clasificador.clasificar(fin);
  v.firmas_despues = cambios.firmas;
  v.validacion_despues = cambios.validacion;
  v.otros_cambios_despues = cambios.otros;

  auto cms = cms::cades::leer_signed_data(f.contents);
  if (!cms) return v;
  if (cms->certificado_firmante)
    if (auto info = der::certificado::describir_certificado(*cms->certificado_firmante)) v.firmante = std::move(*info);

  if (f.sub_filter == "adbe.pkcs7.sha1") {
    v.integridad = Integridad::Ilegible;
    v.motivo = "forma adbe.pkcs7.sha1: resumen SHA-1";
  } else if (f.sello_documento) {
    comprobar_sello_documento(v, f.contents, *tramos);
  } else if ((f.sub_filter == "ETSI.CAdES.detached" || f.sub_filter == "adbe.pkcs7.detached") && cms->encapsula) {
    // A detached signature signs the file's bytes; content of its own is what another reader shows.
    v.integridad = Integridad::Alterada;
    v.motivo = "la firma separada encierra un contenido propio";
  } else {
    Juicio juicio = integridad_cms(*cms, *tramos);
    v.integridad = juicio.integridad;
    v.motivo = std::move(juicio.motivo);
  }

  if (cms->sello) {
    auto leido = cms::sello::comprobar_sello(*cms->sello);
    v.sello_valido = leido && comprobar_sello_firma(v, *leido, cms->firma);
  }

  if (f.sub_filter == "ETSI.CAdES.detached" && cms->tiene_atributo_certificado && !cms->tiene_hora_firma &&
      v.integridad == Integridad::Intacta) {
    if (v.sello_valido == true && dss.ocsps + dss.crls != 0 && !revocacion)
      revocacion = leer_revocacion(doc, clasificador.apertura());
    v.nivel = "B-B";
    if (v.sello_valido == true)
      v.nivel = dss.ocsps + dss.crls != 0 && cubre_al_firmante(*cms, revocacion) ? "B-LT" : "B-T";
  }
  v.confianza = Confianza{Confianza::NoComprobada{}};
  // What the dictionary declares is shown only beside a signature that could be checked: another
  // one's bytes may lie outside anything signed.
  if (v.integridad != Integridad::Ilegible) {
    if (f.name) v.nombre_declarado = kiv_pdf_core::utf8::a_la_vista(*f.name);
    if (f.m) v.hora_declarada = fecha_pdf(*f.m);
  }
  return v;
}

namespace {

// One signature as its fields carry it: the same bytes (shared, not equal: the fields of one
// signature dictionary share them) and the same declared values. A field thus costs neither a
// copy nor a comparison of the bytes; two dictionaries with equal bytes are checked each.
struct MismaFirma {
  using Rasgos = std::tuple<std::uintptr_t, std::size_t, const std::vector<std::uint64_t>&, const std::string&,
                            const std::optional<std::string>&, const std::optional<std::string>&, bool>;
  static Rasgos rasgos(const FirmaPdf& f) {
    return {reinterpret_cast<std::uintptr_t>(f.contents.data()),
            f.contents.size(),
            f.byte_range,
            f.sub_filter,
            f.m,
            f.name,
            f.sello_documento};
  }
  bool operator()(const FirmaPdf* a, const FirmaPdf* b) const { return rasgos(*a) < rasgos(*b); }
};

}  // namespace

std::vector<VerificacionFirma> verificar_documento(std::span<const std::uint8_t> doc, std::span<const FirmaPdf> firmas,
                                                   const ResumenDss& dss, const kiv_pdf_core::mupdf::Corte* corte,
                                                   pdf_document* apertura) {
  const auto fines = fines_de_rango(firmas);
  Clasificador::Parar parar;
  if (corte != nullptr) parar = [corte] { return corte->cortado(); };
  Clasificador clasificador(doc, fines, std::move(parar), apertura);
  std::optional<RevocacionGuardada> revocacion;  // read once, when a level needs it
  // Many fields may hold one signature dictionary: it is checked once, each field reported.
  std::map<const FirmaPdf*, VerificacionFirma, MismaFirma> vistas;
  std::vector<VerificacionFirma> salida;
  salida.reserve(firmas.size());
  for (const FirmaPdf& f : firmas) {
    if (corte != nullptr && corte->cortado()) break;
    auto it = vistas.find(&f);
    if (it == vistas.end()) {
      VerificacionFirma nueva = verificar_firma(doc, f, clasificador, dss, revocacion);
      // Cut inside its walk of the later updates, the signature was judged on part of them.
      if (corte != nullptr && corte->cortado()) break;
      it = vistas.emplace(&f, std::move(nueva)).first;
    }
    VerificacionFirma& v = salida.emplace_back(it->second);
    v.campo = f.campo;
    v.pagina = f.pagina;
    v.visible = f.visible;
  }
  return salida;
}

std::optional<std::string> fecha_pdf(std::string_view entrada) {
  std::string_view t = kiv_pdf_core::utf8::recortar_blancos(entrada);
  if (t.size() >= 2 && t.starts_with("D:")) t.remove_prefix(2);
  std::size_t n = 0;
  while (n < t.size() && es_digito(t[n])) ++n;
  if (n < 8) return std::nullopt;
  const auto par = [&](std::size_t i) { return i + 2 <= n ? std::string(t.substr(i, 2)) : std::string("00"); };
  std::string r = std::string(t.substr(0, 4)) + "-" + std::string(t.substr(4, 2)) + "-" + std::string(t.substr(6, 2)) +
                  "T" + par(8) + ":" + par(10) + ":" + par(12);
  if (n < t.size() && (t[n] == '+' || t[n] == '-')) {
    std::string digitos;
    for (char c : t.substr(n + 1))
      if (es_digito(c)) digitos += c;
    const auto de = [&](std::size_t i) { return digitos.size() >= i + 2 ? digitos.substr(i, 2) : std::string("00"); };
    r += t[n] + de(0) + ":" + de(2);
  } else if (n < t.size() && t[n] == 'Z') {
    r += 'Z';
  }
  return r;
}

}  // namespace kiv_pdf_firma::verificacion::verificar
