// Every sample of contrato/comandos goes through the real readers and writers: its arguments through
// the argument readers of that command's keys, its value through the result's writer, its error
// through the error's JSON. The page's tests answer from the same samples.

#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/documento.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace kiv_pdf_core {
namespace {

using json::Valor;
using Ordenado = nlohmann::ordered_json;

// How one command reads its arguments and writes its answer.
struct Comando {
  // The rejection of the first argument that fails, or none.
  std::function<std::optional<std::string>(const Valor& args)> leer_args;
  // The sample's value read into the result's type and written back by the real writer.
  std::function<std::string(const Valor& valor)> escribir_valor;
  // The sample's error rebuilt as the error's type and turned into its JSON value; none for commands
  // that have no error of their own.
  std::function<Valor(const Valor& error)> escribir_error;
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

std::optional<EngineError> motor_de(const Valor& muestra) {
  using C = EngineError::Caso;
  const std::string tipo = muestra.value("tipo", "");
  for (auto n = 0; n <= static_cast<int>(C::Internal); ++n) {
    EngineError e(static_cast<C>(n));
    if (tipo != e.nombre()) continue;
    if (e.caso() == C::PageOutOfRange)
      return EngineError::page_out_of_range(muestra.at("detalle").at("page"), muestra.at("detalle").at("count"));
    if (e.lleva_texto()) return EngineError(e.caso(), muestra.at("detalle").get<std::string>());
    return e;
  }
  return std::nullopt;
}

Valor error_motor(const Valor& muestra) {
  auto e = motor_de(muestra);
  return e ? a_valor(*e) : Valor("unknown EngineError case");
}

const std::map<std::string, Comando>& comandos_conocidos() {
  using types::DocumentoAbierto;
  using Id = std::uint64_t;
  using Texto = std::string;
  static const std::map<std::string, Comando> tabla{
      {"abrir_documento", {argumentos<Texto>("abrir_documento", {"ruta"}), reescribir<DocumentoAbierto>, error_motor}},
      {"info_documento", {argumentos<Id>("info_documento", {"id"}), info, error_motor}},
      {"desbloquear", {argumentos<Id, Secreto>("desbloquear", {"id", "contrasena"}), reescribir<bool>, error_motor}},
      {"buscar", {argumentos<Id, Texto>("buscar", {"id", "texto"}), reescribir<std::vector<types::Coincidencia>>,
                  error_motor}},
      {"indice", {argumentos<Id>("indice", {"id"}), reescribir<std::vector<types::EntradaIndice>>, error_motor}},
      {"cerrar_documento", {argumentos<Id>("cerrar_documento", {"id"}), nulo, error_motor}},
      {"plataforma", {argumentos<>("plataforma", {}), reescribir<Texto>, nullptr}},
      {"existe", {argumentos<Texto>("existe", {"ruta"}), reescribir<bool>, nullptr}},
      {"marcar_cambios", {argumentos<bool>("marcar_cambios", {"hay"}), nulo, nullptr}},
      {"archivos_pendientes", {argumentos<>("archivos_pendientes", {}), reescribir<std::vector<Texto>>, nullptr}},
  };
  return tabla;
}

std::filesystem::path carpeta_comandos() { return std::filesystem::path(KIV_CONTRATO) / "comandos"; }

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
    EXPECT_EQ(rechazo, error.get<std::string>());
    return;
  }
  EXPECT_EQ(rechazo, std::nullopt);
  ASSERT_TRUE(comando.escribir_error) << "this command has no error of its own";
  // The page receives error objects with their keys in byte order, and the sample shows them so.
  EXPECT_EQ(comando.escribir_error(Valor::parse(error.dump())).dump(), error.dump());
}

TEST(Contrato, EveryCommandSampleGoesThroughTheRealReadersAndWriters) {
  std::size_t archivos = 0;
  for (const auto& entrada : std::filesystem::directory_iterator(carpeta_comandos())) {
    const std::string nombre = entrada.path().stem().string();
    SCOPED_TRACE(nombre);
    const auto comando = comandos_conocidos().find(nombre);
    ASSERT_NE(comando, comandos_conocidos().end()) << "a sample for a command this test does not know";
    const Ordenado casos = leer_muestras(entrada.path());
    ASSERT_TRUE(casos.is_array() && !casos.empty());
    EXPECT_TRUE(casos.front().at("ok").get<bool>()) << "the first case answers the page's stub: a success";
    for (const Ordenado& caso : casos) comprobar_caso(comando->second, caso);
    ++archivos;
  }
  EXPECT_EQ(archivos, comandos_conocidos().size()) << "a known command without samples";
}

}  // namespace
}  // namespace kiv_pdf_core
