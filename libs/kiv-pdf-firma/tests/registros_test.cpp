/*
 * Pins the JSON text that the signing library's records turn into, and the errors given when
 * settings or an appearance are read from JSON. The tests build a value or a literal text, pass it
 * through the json helpers and compare strings, mostly whole ones, so a renamed key, a changed
 * order or a reworded message fails. They share one sample certificate and its expected JSON, and
 * need no server, key or file on disk.
 */
#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/json/archivo.hpp"
#include "kiv_pdf_firma/ajustes.hpp"
#include "kiv_pdf_firma/apariencia.hpp"
#include "kiv_pdf_firma/cms/resultado.hpp"
#include "kiv_pdf_firma/firmantes/pkcs11.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_firma {
namespace {

namespace json = kiv_pdf_core::json;

// Filled by position, so reordering the fields of CertificadoInfo changes which value lands where.
// kCertificado spells the same values as JSON and has to be edited together with this.
CertificadoInfo certificado() {
  return {"Ana Pérez",          "AC Raíz", std::nullopt, "0a1b", "2024-01-31T23:59:59Z", "2026-01-31T23:59:59Z",
          std::string(64, 'f'), true};
}

// An identifier that is not set is written as null rather than left out.
const std::string kCertificado =
    R"({"nombre":"Ana Pérez","emisor":"AC Raíz","identificador":null,"serie":"0a1b","desde":"2024-01-31T23:59:59Z",)"
    R"("hasta":"2026-01-31T23:59:59Z","huella":")" +
    std::string(64, 'f') + R"(","uso_firma":true})";

TEST(RegistrosFirma, SigningResults) {
  EXPECT_EQ(json::a_texto(ResultadoFirma{Nivel::BB, {}, certificado()}),
            R"({"nivel":"B-B","avisos":[],"firmante":)" + kCertificado + "}");
  // A notice becomes an object tagged by "tipo". LtvSinSello holds no data and gets no "detalle",
  // while LtvIncompleto keeps an empty list as []. The quotes inside the revoked name must come
  // out escaped.
  const ResultadoFirma con_avisos{Nivel::BLT,
                                  {{Aviso::TsaFallo{"error de red: sin respuesta"}},
                                   {Aviso::LtvSinSello{}},
                                   {Aviso::LtvIncompleto{}},
                                   {Aviso::Revocado{{"TSA \"1\""}}}},
                                  certificado()};
  EXPECT_EQ(
      json::a_texto(con_avisos),
      R"({"nivel":"B-LT","avisos":[{"tipo":"TsaFallo","detalle":"error de red: sin respuesta"},)"
      R"({"tipo":"LtvSinSello"},{"tipo":"LtvIncompleto","detalle":[]},{"tipo":"Revocado","detalle":["TSA \"1\""]}],)"
      R"("firmante":)" +
          kCertificado + "}");
  CertificadoInfo con_identificador = certificado();
  con_identificador.identificador = "12345678Z";
  EXPECT_NE(json::a_texto(con_identificador).find(R"("identificador":"12345678Z")"), std::string::npos);
}

TEST(RegistrosFirma, TokenListings) {
  EXPECT_EQ(json::a_texto(std::vector<TokenPkcs11>{}), "[]");
  // 18446744073709551615 is 2^64 - 1: a slot written through a signed type or a double would lose
  // it.
  EXPECT_EQ(json::a_texto(std::vector<TokenPkcs11>{{0, "DNIe"}, {18446744073709551615u, ""}}),
            R"([{"ranura":0,"nombre":"DNIe"},{"ranura":18446744073709551615,"nombre":""}])");
  EXPECT_EQ(json::a_texto(std::vector<CertificadoToken>{{2, "DNIe", "a1", certificado()}}),
            R"([{"ranura":2,"token":"DNIe","id":"a1","info":)" + kCertificado + "}]");
}

TEST(RegistrosFirma, Verifications) {
  // Two fields are set and the rest left alone, so the expected text also fixes the defaults:
  // unreadable integrity, unchecked trust, counters at 0 and null for what is absent.
  VerificacionFirma ilegible;
  ilegible.campo = "Firma1";
  ilegible.sub_filter = "adbe.pkcs7.detached";
  EXPECT_EQ(json::a_texto(ilegible),
            R"({"campo":"Firma1","firmante":null,"nombre_declarado":null,"hora_declarada":null,"hora_sello":null,)"
            R"("sello_valido":null,"sello_confiable":null,"integridad":"ilegible","cubre_todo":false,)"
            R"("firmas_despues":0,"validacion_despues":0,"otros_cambios_despues":0,)"
            R"("confianza":{"estado":"no_comprobada"},"nivel":null,"sub_filter":"adbe.pkcs7.detached",)"
            R"("pagina":null,"visible":false,"sello_documento":false,"rango_desplazado":false,"motivo":null})");
  // The counters 1, 2 and 3 differ so that swapping two of them fails, and page 0 must be written
  // as 0, not as null. The last two keys, "rango_desplazado" and "motivo", are not given here and
  // show their defaults.
  const VerificacionFirma completa{"Firma2",
                                   certificado(),
                                   "Ana",
                                   "2024-05-01T10:00:00Z",
                                   "2024-05-01T10:00:02Z",
                                   true,
                                   false,
                                   Integridad::Intacta,
                                   true,
                                   1,
                                   2,
                                   3,
                                   Confianza{Confianza::NoConfiable{"cadena incompleta"}},
                                   "B-T",
                                   "ETSI.CAdES.detached",
                                   0,
                                   true,
                                   false};
  EXPECT_EQ(json::a_texto(completa),
            R"({"campo":"Firma2","firmante":)" + kCertificado +
                R"(,"nombre_declarado":"Ana","hora_declarada":"2024-05-01T10:00:00Z",)"
                R"("hora_sello":"2024-05-01T10:00:02Z","sello_valido":true,"sello_confiable":false,)"
                R"("integridad":"intacta","cubre_todo":true,"firmas_despues":1,"validacion_despues":2,)"
                R"("otros_cambios_despues":3,"confianza":{"estado":"no_confiable","detalle":"cadena incompleta"},)"
                R"("nivel":"B-T","sub_filter":"ETSI.CAdES.detached","pagina":0,"visible":true,"sello_documento":false,)"
                R"("rango_desplazado":false,"motivo":null})");
  EXPECT_EQ(json::a_texto(Confianza{Confianza::Confiable{}}), R"({"estado":"confiable"})");
}

// Reads the settings and writes them again, so the result shows the defaults that were filled in.
// A failure comes back in the same string, after "error: ".
std::string ajustes_de(const json::Valor& valor) {
  auto leido = json::leer<AjustesFirma>(valor);
  return leido ? json::a_texto(*leido) : "error: " + leido.error().mensaje;
}

TEST(RegistrosFirma, SettingsReadAndWritten) {
  const char* kDefecto = R"({"tsa":"","ltv":false,"pkcs11":""})";
  EXPECT_EQ(ajustes_de(json::Valor::parse("{}")), kDefecto);
  // An array is read by position and may stop early: [] leaves the defaults, and two elements set
  // tsa and ltv.
  EXPECT_EQ(ajustes_de(json::Valor::parse("[]")), kDefecto);
  EXPECT_EQ(ajustes_de(json::Valor::parse(R"(["http://tsa",true])")), R"({"tsa":"http://tsa","ltv":true,"pkcs11":""})");
  // The unknown key is ignored and the missing ones take their defaults.
  EXPECT_EQ(ajustes_de(json::Valor::parse(R"({"ltv":true,"otra":1})")), R"({"tsa":"","ltv":true,"pkcs11":""})");
  EXPECT_EQ(ajustes_de(json::Valor::parse(R"({"ltv":"true"})")),
            R"(error: invalid type: string "true", expected a boolean)");
  // Too few elements are accepted, but a fourth has no field to go to.
  EXPECT_EQ(ajustes_de(json::Valor::parse(R"(["",false,"",1])")),
            "error: invalid length 4, expected struct AjustesFirma with 3 elements");
}

TEST(RegistrosFirma, SettingsFileByteForByte) {
  // The spaces around the path must survive both writing and reading: nothing trims them.
  const AjustesFirma ajustes{"https://freetsa.org/tsr", true, " /usr/lib/x86_64-linux-gnu/opensc-pkcs11.so "};
  // Two spaces of indentation and no line break after the closing brace.
  const std::string archivo =
      "{\n"
      "  \"tsa\": \"https://freetsa.org/tsr\",\n"
      "  \"ltv\": true,\n"
      "  \"pkcs11\": \" /usr/lib/x86_64-linux-gnu/opensc-pkcs11.so \"\n"
      "}";
  EXPECT_EQ(json::texto_archivo(ajustes), archivo);
  const auto leido = json::leer_archivo<AjustesFirma>(archivo);
  ASSERT_TRUE(leido);
  EXPECT_EQ(json::a_texto(*leido), json::a_texto(ajustes));

  // A broken file counts as a whole: the caller then takes the default settings.
  for (const char* roto : {R"({"tsa":5,"ltv":true})", R"({"ltv":true,"ltv":false})", R"({"ltv":true} x)",
                           "\xEF\xBB\xBF{}", R"({"ltv":true)"})
    EXPECT_FALSE(json::leer_archivo<AjustesFirma>(roto)) << roto;
}

TEST(RegistrosFirma, VisibleAppearance) {
  // Folds the outcome into one string: the error, "none", or page, rectangle, signature and lines.
  // Each line gets a "/" in front, so Ana and hoy give "/Ana/hoy", and no lines leave a trailing
  // space.
  const auto leer = [](const char* args) -> std::string {
    auto leido = kiv_pdf_core::comandos::arg<std::optional<AparienciaUi>>("firmar_digital", "apariencia",
                                                                          json::Valor::parse(args));
    if (!leido) return leido.error();
    // Reading succeeded but the argument was missing or null.
    if (!*leido) return "none";
    const AparienciaUi& a = **leido;
    std::string lineas;
    for (const auto& l : a.lineas) lineas += "/" + l;
    return std::to_string(a.pagina) + " " + json::a_texto(a.rect) + " " + a.firma.value_or("(none)") + " " + lineas;
  };
  const std::string prefijo = "invalid args `apariencia` for command `firmar_digital`: ";
  EXPECT_EQ(leer(R"({})"), "none");
  EXPECT_EQ(leer(R"({"apariencia":null})"), "none");
  EXPECT_EQ(leer(R"({"apariencia":{"pagina":1,"rect":[0,0,100,40],"lineas":["Ana","hoy"],"firma":"ab12"}})"),
            R"(1 {"x0":0.0,"y0":0.0,"x1":100.0,"y1":40.0} ab12 /Ana/hoy)");
  EXPECT_EQ(leer(R"({"apariencia":{"pagina":1,"rect":[0,0,100,40]}})"),
            R"(1 {"x0":0.0,"y0":0.0,"x1":100.0,"y1":40.0} (none) )");
  // By position the order is page, rectangle, signature, lines. The lines may be left off the end,
  // but the signature needs its place, even if null: two elements are an error.
  EXPECT_EQ(leer(R"({"apariencia":[0,[0,0,1,1],null]})"), R"(0 {"x0":0.0,"y0":0.0,"x1":1.0,"y1":1.0} (none) )");
  EXPECT_EQ(leer(R"({"apariencia":[0,[0,0,1,1],"f",["x"]]})"), R"(0 {"x0":0.0,"y0":0.0,"x1":1.0,"y1":1.0} f /x)");
  EXPECT_EQ(leer(R"({"apariencia":[0,[0,0,1,1]]})"),
            prefijo + "invalid length 2, expected struct AparienciaUi with 4 elements");
  // Leaving the lines out gives an empty list, but null is refused, unlike for the signature.
  EXPECT_EQ(leer(R"({"apariencia":{"pagina":1,"rect":[0,0,1,1],"lineas":null}})"),
            prefijo + "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace kiv_pdf_firma
