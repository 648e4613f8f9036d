// Every sample of contrato/comandos goes through the real readers and writers: its arguments through
// the argument readers of that command's keys, its value through the result's writer, its error
// through the error's JSON. The samples of contrato/registros (records the page receives outside
// command results) go through their writers. The page's tests answer from the same samples.

#include "kiv_pdf_core/comandos/argumentos.hpp"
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
#include "kiv_pdf_firma/error.hpp"
#include "kiv_pdf_firma/origen.hpp"
#include "kiv_pdf_firma/pkcs11.hpp"
#include "kiv_pdf_firma/resultado.hpp"
#include "kiv_pdf_firma/verificar.hpp"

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

std::optional<EngineError> motor_de(const json::Valor& muestra) {
  using C = EngineError::Caso;
  const std::string tipo = muestra.is_object() ? muestra.value("tipo", "") : "";
  for (int n = 0; n <= static_cast<int>(C::Internal); ++n) {
    EngineError e(static_cast<C>(n));
    if (tipo != e.nombre()) continue;
    if (e.caso() == C::PageOutOfRange) {
      const auto& d = muestra.at("detalle");
      return EngineError::page_out_of_range(d.at("page").get<std::uint32_t>(), d.at("count").get<std::uint32_t>());
    }
    if (e.lleva_texto()) return EngineError(e.caso(), muestra.value("detalle", ""));
    return e;
  }
  return std::nullopt;
}

json::Leido<EngineError> leer_json(std::type_identity<EngineError>, const json::Valor& valor) {
  auto e = motor_de(valor);
  if (!e) return std::unexpected(json::Fallo{"not an EngineError"});
  return std::move(*e);
}

}  // namespace kiv_pdf_core

namespace kiv_pdf_firma {

kiv_pdf_core::json::Leido<Aviso> leer_json(std::type_identity<Aviso>, const kiv_pdf_core::json::Valor& valor) {
  const std::string tipo = valor.value("tipo", "");
  const auto lista = [&] { return valor.at("detalle").get<std::vector<std::string>>(); };
  if (tipo == "TsaFallo") return Aviso{Aviso::TsaFallo{valor.at("detalle").get<std::string>()}};
  if (tipo == "LtvSinSello") return Aviso{Aviso::LtvSinSello{}};
  if (tipo == "LtvIncompleto") return Aviso{Aviso::LtvIncompleto{lista()}};
  if (tipo == "Revocado") return Aviso{Aviso::Revocado{lista()}};
  return std::unexpected(kiv_pdf_core::json::Fallo{"not an Aviso"});
}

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

using json::Valor;
using kiv_pdf_firma::ErrorFirma;
using convertir::ErrorConversion;
using Ordenado = nlohmann::ordered_json;

// How one command reads its arguments and answers.
struct Comando {
  // The rejection of the first argument that fails, or none. The progress channel `avance` is the
  // bridge's and is not read here.
  std::function<std::optional<std::string>(const Valor& args)> leer_args;
  // The sample's value read into the result's type and written back by the real writer.
  std::function<std::string(const Valor& valor)> escribir_valor;
  // The sample's error object rebuilt as the command's error type and turned into its JSON value;
  // none for commands that have no error of their own.
  std::function<Valor(const Valor& error)> escribir_error = nullptr;
  // The plain texts with which the command itself rejects a call.
  std::vector<std::string> textos_de_error = {};
  bool siempre_falla = false;
};

// Reads the arguments `claves` in order as T..., as the command does.
template <class... T>
auto argumentos(std::string comando, std::array<std::string_view, sizeof...(T)> claves) {
  return [comando, claves](const Valor& args) -> std::optional<std::string> {
    std::optional<std::string> rechazo;
    std::size_t i = 0;
    [[maybe_unused]] const auto leer_uno = [&]<class U>(std::type_identity<U>) {
      if (rechazo) return;
      if (auto leido = comandos::arg<U>(comando, claves[i], args); !leido) rechazo = leido.error();
      ++i;
    };
    (leer_uno(std::type_identity<T>{}), ...);
    return rechazo;
  };
}

template <class T>
std::string reescribir(const Valor& valor) {
  auto leido = json::leer<T>(valor);
  if (!leido) return "unreadable sample: " + leido.error().mensaje;
  return json::a_texto(*leido);
}

std::string nulo(const Valor& valor) { return valor.is_null() ? "null" : "a value where null is written"; }

std::string info(const Valor& valor) {
  auto leido = json::leer<types::InfoDocumento>(valor);
  if (!leido) return "unreadable sample: " + leido.error().mensaje;
  return types::texto_info_documento(*leido).value_or("unwritable");
}

Valor error_motor(const Valor& muestra) {
  auto e = motor_de(muestra);
  return e ? a_valor(*e) : Valor("unknown EngineError case");
}

Valor error_firma(const Valor& muestra) {
  using C = ErrorFirma::Caso;
  const std::string tipo = muestra.value("tipo", "");
  const Valor detalle = muestra.value("detalle", Valor());
  for (int n = 0; n <= static_cast<int>(C::Interno); ++n) {
    const auto caso = static_cast<C>(n);
    if (tipo != ErrorFirma(caso).nombre()) continue;
    if (caso == C::Revocado) return kiv_pdf_firma::a_valor(ErrorFirma::revocado(detalle.get<std::vector<std::string>>()));
    if (caso == C::Motor) {
      auto motor = motor_de(detalle);
      return motor ? kiv_pdf_firma::a_valor(ErrorFirma(std::move(*motor))) : Valor("unknown EngineError case");
    }
    if (detalle.is_string()) return kiv_pdf_firma::a_valor(ErrorFirma(caso, detalle.get<std::string>()));
    return kiv_pdf_firma::a_valor(ErrorFirma(caso));
  }
  return Valor("unknown ErrorFirma case");
}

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
    if (detalle.is_string()) return a_valor(ErrorConversion(caso, detalle.get<std::string>()));
    return a_valor(ErrorConversion(caso));
  }
  return Valor("unknown ErrorConversion case");
}

const std::map<std::string, Comando>& comandos_conocidos() {
  using namespace types;
  using namespace kiv_pdf_firma;
  using Id = std::uint64_t;
  using Pagina = std::uint32_t;
  using Texto = std::string;
  using Textos = std::vector<std::string>;
  using Opcional = std::optional<std::string>;
  static const std::map<std::string, Comando> tabla{
      // Documents
      {"abrir_documento", {argumentos<Texto>("abrir_documento", {"ruta"}), reescribir<DocumentoAbierto>, error_motor}},
      {"info_documento", {argumentos<Id>("info_documento", {"id"}), info, error_motor}},
      {"desbloquear", {argumentos<Id, Secreto>("desbloquear", {"id", "contrasena"}), reescribir<bool>, error_motor}},
      {"buscar", {argumentos<Id, Texto>("buscar", {"id", "texto"}), reescribir<std::vector<Coincidencia>>, error_motor}},
      {"indice", {argumentos<Id>("indice", {"id"}), reescribir<std::vector<EntradaIndice>>, error_motor}},
      {"cerrar_documento", {argumentos<Id>("cerrar_documento", {"id"}), nulo, error_motor}},
      {"imprimir", {argumentos<Id, std::optional<Secreto>>("imprimir", {"id", "contrasena"}), nulo, nullptr,
                    {"Documento", "NoDisponible"}}},
      {"guardar_copia", {argumentos<Id, Texto>("guardar_copia", {"id", "destino"}), nulo, error_motor}},
      {"componer", {argumentos<std::vector<PaginaRef>, Texto>("componer", {"paginas", "destino"}), nulo, error_motor}},
      {"separar", {argumentos<std::vector<std::vector<PaginaRef>>, Texto, Texto>("separar", {"grupos", "carpeta", "base"}),
                   reescribir<comandos::ResultadoSeparar>, error_motor}},
      {"lugares_firma", {argumentos<Id, Pagina, Pagina>("lugares_firma", {"id", "desde", "hasta"}),
                         reescribir<std::vector<LugarFirma>>, error_motor}},
      {"firmas_guardar_dibujo", {argumentos<Texto, std::vector<std::uint8_t>>("firmas_guardar_dibujo", {"nombre", "png"}),
                                 reescribir<FirmaGuardada>, error_motor}},
      {"firmas_importar", {argumentos<Texto, Texto, bool>("firmas_importar", {"ruta", "nombre", "quitarFondo"}),
                           reescribir<FirmaGuardada>, error_motor}},
      {"firmar", {argumentos<Id, std::vector<EstampaUi>, std::vector<TextoFecha>, Texto>(
                      "firmar", {"id", "estampas", "textos", "destino"}),
                  reescribir<ModoGuardado>, error_motor}},
      {"bloques_texto", {argumentos<Id, Pagina>("bloques_texto", {"id", "pagina"}),
                         reescribir<std::vector<editar::BloqueTexto>>, error_motor}},
      {"color_fondo", {argumentos<Id, Pagina, RectPt>("color_fondo", {"id", "pagina", "rect"}), reescribir<Color>,
                       error_motor}},
      {"seleccion_texto", {argumentos<Id, Pagina, Punto, Punto>("seleccion_texto", {"id", "pagina", "a", "b"}),
                           reescribir<std::vector<Quad>>, error_motor}},
      {"editar", {argumentos<Id, editar::Ediciones, Texto>("editar", {"id", "ediciones", "destino"}),
                  reescribir<editar::InformeEdicion>, error_motor}},
      // Signing
      {"verificar_firmas", {argumentos<Id>("verificar_firmas", {"id"}), reescribir<std::vector<VerificacionFirma>>,
                            error_firma}},
      {"pkcs11_certificados", {argumentos<Texto, Id, Secreto>("pkcs11_certificados", {"modulo", "ranura", "pin"}),
                               reescribir<std::vector<CertificadoToken>>, error_firma}},
      {"pkcs11_tokens", {argumentos<Texto>("pkcs11_tokens", {"modulo"}), reescribir<std::vector<TokenPkcs11>>,
                         error_firma}},
      {"llavero_identidades", {argumentos<>("llavero_identidades", {}),
                               [](const Valor& v) { return v == Valor::array() ? "[]" : "a key ring on this system"; },
                               error_firma}},
      {"certificado_p12", {argumentos<Texto, Secreto>("certificado_p12", {"ruta", "contrasena"}),
                           reescribir<CertificadoInfo>, error_firma}},
      {"firmar_digital", {argumentos<Id, Origen, Opcional, std::optional<AparienciaUi>, Texto>(
                              "firmar_digital", {"id", "origen", "campo", "apariencia", "destino"}),
                          reescribir<ResultadoFirma>, error_firma}},
      {"firma_ajustes", {argumentos<>("firma_ajustes", {}), reescribir<AjustesFirma>}},
      {"firma_guardar_ajustes", {argumentos<AjustesFirma>("firma_guardar_ajustes", {"nuevos"}), reescribir<AjustesFirma>,
                                 error_firma}},
      {"pkcs11_bibliotecas", {argumentos<>("pkcs11_bibliotecas", {}), reescribir<Textos>}},
      // Conversions
      {"descargar_libreoffice", {argumentos<>("descargar_libreoffice", {}), nulo, error_conversion, {}, true}},
      {"convertir_a_pdf", {argumentos<Textos, Texto>("convertir_a_pdf", {"rutas", "destino"}), nulo, error_conversion}},
      {"convertir_a_imagenes", {argumentos<Id, convertir::OpcionesImagenes>("convertir_a_imagenes", {"id", "opciones"}),
                                reescribir<Textos>, error_conversion}},
      {"convertir_a_texto", {argumentos<Id, Texto>("convertir_a_texto", {"id", "destino"}), reescribir<std::uint64_t>,
                             error_conversion}},
      {"convertir_a_word", {argumentos<Id, Texto>("convertir_a_word", {"id", "destino"}), nulo, error_conversion}},
      {"cancelar_conversion", {argumentos<>("cancelar_conversion", {}), nulo}},
      // General
      {"plataforma", {argumentos<>("plataforma", {}), reescribir<Texto>}},
      {"existe", {argumentos<Texto>("existe", {"ruta"}), reescribir<bool>}},
      {"marcar_cambios", {argumentos<bool>("marcar_cambios", {"hay"}), nulo}},
      {"archivos_pendientes", {argumentos<>("archivos_pendientes", {}), reescribir<Textos>}},
      {"archivos_existentes", {argumentos<Texto, Textos>("archivos_existentes", {"carpeta", "nombres"}),
                               reescribir<Textos>}},
      // The signature library
      {"firmas_listar", {argumentos<>("firmas_listar", {}), reescribir<std::vector<FirmaGuardada>>}},
      {"firmas_borrar", {argumentos<Texto>("firmas_borrar", {"id"}), nulo, error_motor}},
      {"firmas_renombrar", {argumentos<Texto, Texto>("firmas_renombrar", {"id", "nombre"}),
                            reescribir<std::optional<FirmaGuardada>>, error_motor}},
  };
  return tabla;
}

std::filesystem::path carpeta(const char* nombre) { return std::filesystem::path(KIV_CONTRATO) / nombre; }

Ordenado leer_muestras(const std::filesystem::path& archivo) {
  std::ifstream entrada(archivo);
  std::stringstream texto;
  texto << entrada.rdbuf();
  return Ordenado::parse(texto.str());
}

void comprobar_caso(const Comando& comando, const Ordenado& caso) {
  SCOPED_TRACE(caso.value("caso", "(a case without a name)"));
  const Valor args = Valor::parse(caso.at("args").dump());
  const std::optional<std::string> rechazo = comando.leer_args(args);
  if (caso.at("ok").get<bool>()) {
    EXPECT_EQ(rechazo, std::nullopt);
    EXPECT_EQ(comando.escribir_valor(Valor::parse(caso.at("valor").dump())), caso.at("valor").dump());
    return;
  }
  const Ordenado& error = caso.at("error");
  if (error.is_string()) {
    const std::string texto = error.get<std::string>();
    if (std::ranges::find(comando.textos_de_error, texto) != comando.textos_de_error.end()) EXPECT_EQ(rechazo, std::nullopt);
    else EXPECT_EQ(rechazo, texto);
    return;
  }
  EXPECT_EQ(rechazo, std::nullopt);
  ASSERT_TRUE(comando.escribir_error) << "this command has no error of its own";
  // The page receives error objects with their keys in byte order, and the sample shows them so.
  EXPECT_EQ(comando.escribir_error(Valor::parse(error.dump())).dump(), error.dump());
}

TEST(Contrato, EveryCommandSampleGoesThroughTheRealReadersAndWriters) {
  std::size_t archivos = 0;
  for (const auto& entrada : std::filesystem::directory_iterator(carpeta("comandos"))) {
    const std::string nombre = entrada.path().stem().string();
    SCOPED_TRACE(nombre);
    const auto comando = comandos_conocidos().find(nombre);
    ASSERT_NE(comando, comandos_conocidos().end()) << "a sample for a command this test does not know";
    const Ordenado casos = leer_muestras(entrada.path());
    ASSERT_TRUE(casos.is_array() && !casos.empty());
    if (!comando->second.siempre_falla) {
      EXPECT_TRUE(casos.front().at("ok").get<bool>()) << "the first case answers the page's stub: a success";
    }
    for (const Ordenado& caso : casos) comprobar_caso(comando->second, caso);
    ++archivos;
  }
  EXPECT_EQ(archivos, comandos_conocidos().size()) << "a known command without samples";
}

TEST(Contrato, EveryRecordSampleIsWrittenAsTheBackEndWritesIt) {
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
  EXPECT_EQ(archivos, registros.size());
}

}  // namespace
}  // namespace kiv_pdf_core
