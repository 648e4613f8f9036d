// Every sample of contrato/comandos goes through the real readers and writers: its arguments through
// the argument record of that command in the back end's command table, its value through the
// writer of the result the table names, its error through the JSON of the table's error family. The samples of
// contrato/registros (records the page receives outside command results) go through their writers. The page's tests
// answer from the same samples.

#include "comandos/edicion.hpp"
#include "comandos/tabla.hpp"
#include "convertir/comandos.hpp"
#include "kiv_pdf_core/comandos/resultados.hpp"
#include "kiv_pdf_core/convertir/avance.hpp"
#include "kiv_pdf_core/convertir/error_conversion.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/estampas.hpp"
#include "kiv_pdf_core/types/firma_guardada.hpp"
#include "kiv_pdf_firma/ajustes.hpp"
#include "kiv_pdf_firma/apariencia.hpp"
#include "kiv_pdf_firma/cms/resultado.hpp"
#include "kiv_pdf_firma/error.hpp"
#include "kiv_pdf_firma/firmantes/origen.hpp"
#include "kiv_pdf_firma/firmantes/pkcs11.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

// Values that the back end only writes are read here, from the samples, so that they can be
// written back by the real writers.
namespace kiv_pdf_core {

// Tries the enumerators in order, building a bare error of each to compare its nombre() with the
// sample's tipo. Internal has to stay the last enumerator: a case numbered after it would not be
// tried, and its samples would come out as unknown.
std::optional<EngineError> motor_de(const json::Valor& muestra) {
  using C = EngineError::Caso;
  // value() throws on anything but an object, so a sample of another kind is given an empty tipo
  // here.
  const std::string tipo = muestra.is_object() ? muestra.value("tipo", "") : "";
  for (int n = 0; n <= static_cast<int>(C::Internal); ++n) {
    EngineError e(static_cast<C>(n));
    if (tipo != e.nombre()) continue;
    // This case holds two numbers instead of a text: a detalle of {"page": 9, "count": 3} becomes
    // page_out_of_range(9, 3). at() throws when either is missing, which fails the test.
    if (e.caso() == C::PageOutOfRange) {
      const auto& d = muestra.at("detalle");
      return EngineError::page_out_of_range(d.at("page").get<std::uint32_t>(), d.at("count").get<std::uint32_t>());
    }
    // With a causa the error is built by its own factory, which takes cause and detail together.
    // Without one it goes on to the general branch below.
    if (e.caso() == C::Escritura && muestra.contains("causa"))
      return EngineError::escritura(muestra.at("causa").get<std::string>(), muestra.value("detalle", ""));
    // A case that carries text gets the sample's detalle, or an empty text when the sample leaves
    // it out. Other cases are returned bare, so a stray detalle in the sample is lost and shows up
    // as a difference when the two JSON texts are compared.
    if (e.lleva_texto()) return EngineError(e.caso(), muestra.value("detalle", ""));
    return e;
  }
  return std::nullopt;
}

// Stays in EngineError's namespace and outside the unnamed one, so that argument-dependent lookup
// through the type_identity tag can find it. The two readers in kiv_pdf_firma are placed likewise.
json::Leido<EngineError> leer_json(std::type_identity<EngineError>, const json::Valor& valor) {
  auto e = motor_de(valor);
  if (!e) return std::unexpected(json::Fallo{"not an EngineError"});
  return std::move(*e);
}

}  // namespace kiv_pdf_core

namespace kiv_pdf_firma {

// The inverse of the writer: tipo chooses the alternative, and just the fields of that alternative
// are read.
kiv_pdf_core::json::Leido<Aviso> leer_json(std::type_identity<Aviso>, const kiv_pdf_core::json::Valor& valor) {
  const std::string tipo = valor.value("tipo", "");
  // Called only by the branches whose detalle is a list. Reading it up front would throw for
  // TsaFallo, whose detalle is a text, and for LtvSinSello, where none is read.
  const auto lista = [&] { return valor.at("detalle").get<std::vector<std::string>>(); };
  if (tipo == "TsaFallo")
    return Aviso{Aviso::TsaFallo{valor.at("detalle").get<std::string>(), valor.value("causa", "")}};
  if (tipo == "LtvSinSello") return Aviso{Aviso::LtvSinSello{}};
  if (tipo == "LtvIncompleto") return Aviso{Aviso::LtvIncompleto{lista()}};
  if (tipo == "Revocado") return Aviso{Aviso::Revocado{lista()}};
  return std::unexpected(kiv_pdf_core::json::Fallo{"not an Aviso"});
}

// Here the discriminating key is estado, not tipo, and a detalle is required only for
// no_confiable.
kiv_pdf_core::json::Leido<Confianza> leer_json(std::type_identity<Confianza>, const kiv_pdf_core::json::Valor& valor) {
  const std::string estado = valor.value("estado", "");
  if (estado == "confiable") return Confianza{Confianza::Confiable{}};
  if (estado == "no_confiable") return Confianza{Confianza::NoConfiable{valor.at("detalle").get<std::string>()}};
  if (estado == "no_comprobada") return Confianza{Confianza::NoComprobada{}};
  return std::unexpected(kiv_pdf_core::json::Fallo{"not a Confianza"});
}

}  // namespace kiv_pdf_firma

namespace kiv_pdf_core {
namespace {

using convertir::ErrorConversion;
using json::Valor;
using kiv_pdf_firma::ErrorFirma;
using Ordenado = nlohmann::ordered_json;

// Reads the sample as a T and writes that T again. A key the reader ignores or the writer omits is
// therefore missing from the returned text and the comparison fails. An unreadable sample returns
// a message that is not JSON, so it cannot equal the expected text and appears in the failure.
template <class T>
std::string reescribir(const Valor& valor) {
  auto leido = json::leer<T>(valor);
  if (!leido) return "unreadable sample: " + leido.error().mensaje;
  return json::a_texto(*leido);
}

// There is no type to read for a null result, so the sample itself is checked.
std::string nulo(const Valor& valor) { return valor.is_null() ? "null" : "a value where null is written"; }

// InfoDocumento has a text writer of its own that may yield nothing; the fallback word is not JSON
// and so cannot match a sample.
std::string info(const Valor& valor) {
  auto leido = json::leer<types::InfoDocumento>(valor);
  if (!leido) return "unreadable sample: " + leido.error().mensaje;
  return types::texto_info_documento(*leido).value_or("unwritable");
}

// An unknown case becomes a JSON string, which cannot equal the object in the sample, so the test
// fails with that text on show.
Valor error_motor(const Valor& muestra) {
  auto e = motor_de(muestra);
  return e ? a_valor(*e) : Valor("unknown EngineError case");
}

// The cause a sample names, found among the family's causes by its name; none when the sample has none.
template <class Causa>
std::optional<Causa> causa_de(const Valor& muestra, Causa ultima) {
  // No causa key gives the zero enumerator, which is a valid answer; an empty optional is kept for
  // a name that matches no cause.
  if (!muestra.contains("causa")) return Causa{};
  const std::string nombre = muestra.at("causa").get<std::string>();
  // Starts at 1 because zero stands for having no cause. The caller passes the family's last cause
  // as the bound, so a cause added after it must replace it in that call.
  for (int n = 1; n <= static_cast<int>(ultima); ++n)
    if (nombre == nombre_causa(static_cast<Causa>(n))) return static_cast<Causa>(n);
  return std::nullopt;
}

// Finds the case by name as motor_de does, then picks the constructor from the shape of detalle: a
// list for Revocado, a nested EngineError for Motor, a text or nothing for the rest. Interno must
// remain the last case.
Valor error_firma(const Valor& muestra) {
  using C = ErrorFirma::Caso;
  const std::string tipo = muestra.value("tipo", "");
  // A missing detalle becomes a JSON null, which is_string() below turns down without throwing.
  const Valor detalle = muestra.value("detalle", Valor());
  for (int n = 0; n <= static_cast<int>(C::Interno); ++n) {
    const auto caso = static_cast<C>(n);
    if (tipo != ErrorFirma(caso).nombre()) continue;
    if (caso == C::Revocado)
      return kiv_pdf_firma::a_valor(ErrorFirma::revocado(detalle.get<std::vector<std::string>>()));
    // The detalle is a whole engine error with a tipo of its own, so it is rebuilt first and then
    // wrapped.
    if (caso == C::Motor) {
      auto motor = motor_de(detalle);
      return motor ? kiv_pdf_firma::a_valor(ErrorFirma(std::move(*motor))) : Valor("unknown EngineError case");
    }
    const auto causa = causa_de(muestra, ErrorFirma::Causa::Inesperado);
    if (!causa) return Valor("unknown ErrorFirma cause");
    if (detalle.is_string()) return kiv_pdf_firma::a_valor(ErrorFirma(caso, *causa, detalle.get<std::string>()));
    // Without a text detalle only the case is passed on; a causa reaches the error only beside a
    // text.
    return kiv_pdf_firma::a_valor(ErrorFirma(caso));
  }
  return Valor("unknown ErrorFirma case");
}

// Works as error_firma does, with no list case. The loop ends at Motor and the causes at Espera,
// so both must stay last in their enumerations.
Valor error_conversion(const Valor& muestra) {
  using C = ErrorConversion::Caso;
  const std::string tipo = muestra.value("tipo", "");
  const Valor detalle = muestra.value("detalle", Valor());
  for (int n = 0; n <= static_cast<int>(C::Motor); ++n) {
    const auto caso = static_cast<C>(n);
    if (tipo != ErrorConversion(caso).nombre()) continue;
    if (caso == C::Motor) {
      auto motor = motor_de(detalle);
      return motor ? a_valor(ErrorConversion(std::move(*motor))) : Valor("unknown EngineError case");
    }
    const auto causa = causa_de(muestra, ErrorConversion::Causa::Espera);
    if (!causa) return Valor("unknown ErrorConversion cause");
    if (detalle.is_string()) return a_valor(ErrorConversion(caso, *causa, detalle.get<std::string>()));
    return a_valor(ErrorConversion(caso));
  }
  return Valor("unknown ErrorConversion case");
}

// The writers of the results the table names: the sample's value read into the result's type and
// written back by the real writer.
const std::map<std::string_view, std::function<std::string(const Valor&)>>& escritores() {
  using namespace types;
  using namespace kiv_pdf_firma;
  using Textos = std::vector<std::string>;
  // Built once and returned by reference, so the iterators that find() and end() give in separate
  // calls belong to the same map. The keys must match, letter for letter, the result names in the
  // command table.
  static const std::map<std::string_view, std::function<std::string(const Valor&)>> tabla{
      {"null", nulo},
      {"bool", reescribir<bool>},
      {"u64", reescribir<std::uint64_t>},
      {"texto", reescribir<std::string>},
      {"[texto]", reescribir<Textos>},
      {"DocumentoAbierto", reescribir<DocumentoAbierto>},
      {"InfoDocumento", info},
      {"[Coincidencia]", reescribir<std::vector<Coincidencia>>},
      {"[EntradaIndice]", reescribir<std::vector<EntradaIndice>>},
      {"ResultadoSeparar", reescribir<comandos::ResultadoSeparar>},
      {"[LugarFirma]", reescribir<std::vector<LugarFirma>>},
      {"FirmaGuardada", reescribir<FirmaGuardada>},
      {"FirmaGuardada?", reescribir<std::optional<FirmaGuardada>>},
      {"[FirmaGuardada]", reescribir<std::vector<FirmaGuardada>>},
      {"ModoGuardado", reescribir<ModoGuardado>},
      {"[BloqueTexto]", reescribir<std::vector<editar::BloqueTexto>>},
      {"Color", reescribir<Color>},
      {"[Quad]", reescribir<std::vector<Quad>>},
      {"InformeEdicion", reescribir<editar::InformeEdicion>},
      {"VistaEdicion", reescribir<kiv_pdf::comandos::VistaEdicion>},
      {"[VerificacionFirma]", reescribir<std::vector<VerificacionFirma>>},
      {"[CertificadoToken]", reescribir<std::vector<CertificadoToken>>},
      {"[TokenPkcs11]", reescribir<std::vector<TokenPkcs11>>},
      {"[IdentidadLlavero]", [](const Valor& v) { return v == Valor::array() ? "[]" : "a key ring on this system"; }},
      {"CertificadoInfo", reescribir<CertificadoInfo>},
      {"ResultadoFirma", reescribir<ResultadoFirma>},
      {"AjustesFirma", reescribir<AjustesFirma>},
      {"EstadoLibreOffice", reescribir<kiv_pdf::convertir::EstadoLibreOffice>},
  };
  return tabla;
}

using kiv_pdf::comandos::Familia;

// The sample's error object rebuilt as the family's error type and turned into its JSON value;
// none for a family without error objects.
std::function<Valor(const Valor&)> escritor_de_error(Familia familia) {
  // Without a default label, a compiler that checks switches can point out a new family. The
  // families that break out give an empty function, which the caller tests before calling it.
  switch (familia) {
    case Familia::Motor:
      return error_motor;
    case Familia::Firma:
      return error_firma;
    case Familia::Conversion:
      return error_conversion;
    case Familia::Ninguna:
    case Familia::Texto:
      break;
  }
  return nullptr;
}

// The plain texts with which a command of the text family rejects a call.
const std::vector<std::string> kTextosPropios = {"Documento", "NoDisponible"};

std::filesystem::path carpeta(const char* nombre) { return std::filesystem::path(KIV_CONTRATO) / nombre; }

// Keeps the keys in the order of the file, so that dump() can be compared with the writer's text.
// A file that cannot be opened gives an empty text, on which parse() throws instead of passing as
// no samples.
Ordenado leer_muestras(const std::filesystem::path& archivo) {
  std::ifstream entrada(archivo);
  std::stringstream texto;
  texto << entrada.rdbuf();
  return Ordenado::parse(texto.str());
}

// Each sample takes one of three routes: a success, a plain text error or an error object. The
// arguments go through the command's reader in all three.
void comprobar_caso(const kiv_pdf::comandos::Comando& comando, const Ordenado& caso) {
  SCOPED_TRACE(caso.value("caso", "(a case without a name)"));
  const Valor args = Valor::parse(caso.at("args").dump());
  const std::optional<std::string> rechazo = comando.rechazo(args);
  if (caso.at("ok").get<bool>()) {
    EXPECT_EQ(rechazo, std::nullopt);
    const auto escribir = escritores().find(comando.resultado);
    ASSERT_NE(escribir, escritores().end()) << "a result this test cannot write: " << comando.resultado;
    // Compares texts, not values, so key order and number form count: 1 and 1.0 differ. Spacing in
    // the sample file does not, since both sides are compact.
    EXPECT_EQ(escribir->second(Valor::parse(caso.at("valor").dump())), caso.at("valor").dump());
    return;
  }
  const Ordenado& error = caso.at("error");
  if (error.is_string()) {
    const std::string texto = error.get<std::string>();
    // A text error has two sources. "Documento" on a command of the text family comes from the
    // command itself, so its arguments must be accepted; any other text, or the same one in
    // another family, must be exactly what the argument reader answers.
    const bool propio =
        comando.error == Familia::Texto && std::ranges::find(kTextosPropios, texto) != kTextosPropios.end();
    if (propio) EXPECT_EQ(rechazo, std::nullopt);
    else EXPECT_EQ(rechazo, texto);
    return;
  }
  // An error object comes from the command's work, so the arguments before it must have been
  // accepted.
  EXPECT_EQ(rechazo, std::nullopt);
  const auto escribir_error = escritor_de_error(comando.error);
  ASSERT_TRUE(escribir_error) << "this command has no error of its own";
  // The page receives error objects with their keys in byte order, and the sample shows them so.
  EXPECT_EQ(escribir_error(Valor::parse(error.dump())).dump(), error.dump());
}

TEST(Contrato, EveryCommandSampleGoesThroughTheRealReadersAndWriters) {
  std::size_t archivos = 0;
  const auto tabla = kiv_pdf::comandos::tabla();
  for (const auto& entrada : std::filesystem::directory_iterator(carpeta("comandos"))) {
    const std::string nombre = entrada.path().stem().string();
    SCOPED_TRACE(nombre);
    const auto comando = std::ranges::find(tabla, nombre, &kiv_pdf::comandos::Comando::nombre);
    ASSERT_NE(comando, tabla.end()) << "a sample for a command the command table does not have";
    const Ordenado casos = leer_muestras(entrada.path());
    // An empty array would pass without checking anything, and front() below needs an element.
    ASSERT_TRUE(casos.is_array() && !casos.empty());
    // A command that always fails on this system shows only failures.
    const bool siempre_falla = std::ranges::none_of(casos, [](const Ordenado& c) { return c.at("ok").get<bool>(); });
    if (!siempre_falla) {
      EXPECT_TRUE(casos.front().at("ok").get<bool>()) << "the first case answers the page's stub: a success";
    }
    for (const Ordenado& caso : casos) comprobar_caso(*comando, caso);
    ++archivos;
  }
  // Each file was found in the table, so with one file per command equal counts mean that none
  // lacks samples: 40 commands with 39 files fail here.
  EXPECT_EQ(archivos, tabla.size()) << "a command of the table without samples";
}

TEST(Contrato, EveryRecordSampleIsWrittenAsTheBackEndWritesIt) {
  // A new file in registros needs its writer listed here under the file's stem; without one the
  // lookup below stops the test.
  const std::map<std::string, std::function<std::string(const Valor&)>> registros{
      {"Avance", reescribir<convertir::Avance>},
  };
  std::size_t archivos = 0;
  for (const auto& entrada : std::filesystem::directory_iterator(carpeta("registros"))) {
    const std::string nombre = entrada.path().stem().string();
    SCOPED_TRACE(nombre);
    const auto escribir = registros.find(nombre);
    ASSERT_NE(escribir, registros.end()) << "a sample of a record this test does not know";
    for (const Ordenado& caso : leer_muestras(entrada.path())) {
      SCOPED_TRACE(caso.value("caso", "(a case without a name)"));
      EXPECT_EQ(escribir->second(Valor::parse(caso.at("valor").dump())), caso.at("valor").dump());
    }
    ++archivos;
  }
  // Catches the opposite gap, a record listed above that has no sample file.
  EXPECT_EQ(archivos, registros.size());
}

}  // namespace
}  // namespace kiv_pdf_core
