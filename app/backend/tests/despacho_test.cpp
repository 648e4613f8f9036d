#include "comandos/generales.hpp"
#include "comandos/tarea.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "main/despachar_comando.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace kiv_pdf {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

class SinEventos final : public puente::Eventos {
public:
  void emitir(std::string_view, std::string) override {}
};

SinEventos g_eventos;

struct Resultado {
  bool manejada = false;
  std::optional<puente::Desenlace> desenlace;
};

Resultado despachar(main::Aplicacion& app, const std::string& nombre, json args) {
  Resultado r;
  {
    puente::Llamada llamada(nombre, std::move(args), "main",
                            puente::Respuesta([&r](puente::Desenlace d) { r.desenlace = std::move(d); }), nullptr);
    r.manejada = main::despachar_comando(app, llamada);
    if (!r.manejada) {
      EXPECT_TRUE(llamada.respuesta.pendiente()) << "an unhandled call was answered: " << nombre;
      llamada.respuesta.resolver("\"untouched\"");
    }
  }
  return r;
}

main::Aplicacion nueva_app(std::vector<std::string> pendientes = {}) {
  return main::Aplicacion(std::move(pendientes), "/nonexistent/Kiv PDF", g_eventos);
}

TEST(Despacho, NamesMatchExactly) {
  auto app = nueva_app();
  EXPECT_TRUE(despachar(app, "plataforma", json::object()).manejada);
  for (const char* nombre : {"Plataforma", " plataforma", "plataforma ", "plataformas", "plataform", "", "shell:app.version"}) {
    EXPECT_FALSE(despachar(app, nombre, json::object()).manejada) << '"' << nombre << '"';
  }
}

// Every contract sample of the commands in the table, through the dispatcher as the page calls it.
TEST(Despacho, AnswersAsTheContractSamplesSay) {
  for (const char* comando : {"plataforma", "existe", "marcar_cambios", "archivos_pendientes", "archivos_existentes"}) {
    std::ifstream archivo(fs::path(KIV_CONTRATO) / "comandos" / (std::string(comando) + ".json"));
    ASSERT_TRUE(archivo) << comando;
    for (const json& caso : json::parse(archivo)) {
      const bool ok = caso.at("ok");
      // The queued paths are the state the sample starts from; a path's existence is this machine's.
      auto app = nueva_app(std::string(comando) == "archivos_pendientes" ? caso.at("valor").get<std::vector<std::string>>()
                                                                         : std::vector<std::string>{});
      const Resultado r = despachar(app, comando, caso.at("args"));
      ASSERT_TRUE(r.manejada && r.desenlace) << comando;
      EXPECT_EQ(r.desenlace->ok, ok) << comando << ": " << caso.at("caso");
      if (!ok) {
        EXPECT_EQ(json::parse(r.desenlace->json), caso.at("error")) << comando << ": " << caso.at("caso");
      }
      if (ok && std::string(comando) != "existe" && std::string(comando) != "archivos_existentes") {
        EXPECT_EQ(json::parse(r.desenlace->json), caso.at("valor")) << comando << ": " << caso.at("caso");
      }
    }
  }
}

TEST(Despacho, ArgumentRejectionsNameTheKeyTheCommandAndTheFault) {
  struct Caso {
    const char* comando;
    json args;
    const char* texto;
  };
  const Caso casos[] = {
      {"marcar_cambios", json::object(),
       "invalid args `hay` for command `marcar_cambios`: command marcar_cambios missing required key hay"},
      {"marcar_cambios", json::array(),
       "invalid args `hay` for command `marcar_cambios`: command marcar_cambios missing required key hay"},
      {"marcar_cambios", {{"Hay", true}},
       "invalid args `hay` for command `marcar_cambios`: command marcar_cambios missing required key hay"},
      {"existe", {{"ruta", 1}}, "invalid args `ruta` for command `existe`: invalid type: integer `1`, expected a string"},
      {"archivos_existentes", {{"nombres", json::array()}},
       "invalid args `carpeta` for command `archivos_existentes`: command archivos_existentes missing required key carpeta"},
      {"archivos_existentes", {{"carpeta", "/"}, {"nombres", "a"}},
       "invalid args `nombres` for command `archivos_existentes`: invalid type: string \"a\", expected a sequence"},
  };
  for (const Caso& c : casos) {
    auto app = nueva_app();
    app.hay_cambios.hay = true;
    const Resultado r = despachar(app, c.comando, c.args);
    ASSERT_TRUE(r.desenlace) << c.comando;
    EXPECT_FALSE(r.desenlace->ok);
    EXPECT_EQ(json::parse(r.desenlace->json), json(c.texto)) << c.args.dump();
    EXPECT_TRUE(app.hay_cambios.hay) << "a rejected call changed the state";
  }
}

// The readers the commands of the table take their arguments with.
TEST(Despacho, ReadersOfTheArgumentKinds) {
  using kiv_pdf_core::comandos::arg;
  using kiv_pdf_core::comandos::arg_id;
  using kiv_pdf_core::comandos::arg_punto;
  const auto args = [](const char* texto) { return json::parse(texto); };
  for (const char* id : {R"({"id":-1})", R"({"id":1.5})", R"({"id":"1"})", R"({"id":3.0})", R"({"id":null})"}) {
    auto leido = arg_id("info_documento", "id", args(id));
    ASSERT_FALSE(leido) << id;
    EXPECT_TRUE(leido.error().starts_with("invalid args `id` for command `info_documento`: ")) << leido.error();
  }
  EXPECT_EQ(arg_id("info_documento", "id", args(R"({"id":0})")).value(), 0u);
  EXPECT_EQ(arg_id("info_documento", "id", args(R"({"id":18446744073709551615})")).value(), UINT64_MAX);
  EXPECT_EQ(arg_id("info_documento", "id", args("{}")).error(),
            "invalid args `id` for command `info_documento`: command info_documento missing required key id");
  for (const char* contrasena : {R"({"contrasena":null})", "{}"}) {
    EXPECT_EQ(arg<std::optional<std::string>>("imprimir", "contrasena", args(contrasena)).value(), std::nullopt);
  }
  EXPECT_FALSE(arg_punto("seleccion_texto", "a", args(R"({"a":[10,20,30]})")));
  EXPECT_TRUE(arg_punto("seleccion_texto", "a", args(R"({"a":[10,20]})")));
  EXPECT_FALSE((arg<std::vector<std::uint8_t>>("firmas_guardar_dibujo", "png", args(R"({"png":[137,80,256]})"))));
  EXPECT_FALSE((arg<std::vector<std::uint8_t>>("firmas_guardar_dibujo", "png", args(R"({"png":[137,-1]})"))));
  EXPECT_EQ((arg<std::vector<std::uint8_t>>("firmas_guardar_dibujo", "png", args(R"({"png":[137,80]})")).value()),
            (std::vector<std::uint8_t>{137, 80}));
}

class Carpeta : public ::testing::Test {
protected:
  void SetUp() override {
    carpeta_ = fs::temp_directory_path() / ("kiv-despacho-" + std::to_string(::getpid()));
    fs::create_directories(carpeta_ / "sub");
    std::ofstream(carpeta_ / "A.pdf") << "x";
    fs::create_symlink(carpeta_ / "falta", carpeta_ / "enlace-roto");
  }
  void TearDown() override { fs::remove_all(carpeta_); }
  fs::path carpeta_;
};

TEST_F(Carpeta, ExisteIsTrueForFilesAndFoldersOnly) {
  EXPECT_TRUE(comandos::existe(carpeta_.string()));
  EXPECT_TRUE(comandos::existe((carpeta_ / "A.pdf").string()));
  EXPECT_FALSE(comandos::existe((carpeta_ / "B.pdf").string()));
  EXPECT_FALSE(comandos::existe((carpeta_ / "falta" / "A.pdf").string()));
  EXPECT_FALSE(comandos::existe((carpeta_ / "enlace-roto").string()));
  EXPECT_FALSE(comandos::existe(""));
  EXPECT_FALSE(comandos::existe(std::string("/tmp\0x", 6)));
}

TEST_F(Carpeta, ExistingNamesKeepTheirOrderAndRepeats) {
  auto app = nueva_app();
  const auto r = despachar(app, "archivos_existentes", {{"carpeta", carpeta_.string()}, {"nombres", {"A.pdf", "B.pdf", "A.pdf", "sub"}}});
  EXPECT_EQ(r.desenlace->json, R"(["A.pdf","A.pdf","sub"])");
  EXPECT_EQ(despachar(app, "archivos_existentes", {{"carpeta", carpeta_.string()}, {"nombres", json::array()}}).desenlace->json,
            "[]");
  // A name that is an absolute path stands for itself.
  const std::string absoluto = (carpeta_ / "A.pdf").string();
  EXPECT_EQ(comandos::archivos_existentes("/nonexistent", {absoluto, "A.pdf"}), std::vector<std::string>{absoluto});
}

TEST(Generales, MarcarCambiosClearsTheHeldExit) {
  auto app = nueva_app();
  app.hay_cambios.salida_pedida = true;
  despachar(app, "marcar_cambios", {{"hay", true}});
  EXPECT_TRUE(app.hay_cambios.hay);
  EXPECT_FALSE(app.hay_cambios.salida_pedida);
  app.hay_cambios.salida_pedida = true;
  despachar(app, "marcar_cambios", {{"hay", false}});
  EXPECT_FALSE(app.hay_cambios.hay);
  EXPECT_FALSE(app.hay_cambios.salida_pedida);
}

TEST(Generales, PendingFilesAreHandedOutOnce) {
  auto app = nueva_app({"/a.pdf", "/b.pdf"});
  EXPECT_EQ(despachar(app, "archivos_pendientes", {{"extra", 1}}).desenlace->json, R"(["/a.pdf","/b.pdf"])");
  EXPECT_EQ(despachar(app, "archivos_pendientes", json::object()).desenlace->json, "[]");
}

TEST(Tarea, AStepThatThrowsEndsAsItsFamilysInternalError) {
  const auto falla = [] { throw std::runtime_error("índice fuera"); };
  const auto sin_mensaje = [] { throw 7; };
  struct Caso {
    std::string rechazo;
    const char* esperado;
  };
  const auto rechazo = [](auto resultado) {
    std::string texto;
    puente::Respuesta r([&](puente::Desenlace d) { texto = d.json; });
    comandos::responder(r, resultado);
    return texto;
  };
  const Caso casos[] = {
      {rechazo(comandos::tarea("comandos::tarea_info_documento",
                               [&]() -> std::expected<int, kiv_pdf_core::EngineError> { falla(); return 1; })),
       R"({"detalle":"la tarea comandos::tarea_info_documento falló: «índice fuera»","tipo":"Internal"})"},
      {rechazo(comandos::tarea("firma_digital::tarea_pkcs11_tokens",
                               [&]() -> std::expected<int, kiv_pdf_firma::ErrorFirma> { falla(); return 1; })),
       R"({"detalle":"la tarea firma_digital::tarea_pkcs11_tokens falló: «índice fuera»","tipo":"Interno"})"},
      {rechazo(comandos::tarea("convertir::tarea_convertir_a_texto",
                               [&]() -> std::expected<void, kiv_pdf_core::convertir::ErrorConversion> { sin_mensaje(); return {}; })),
       R"({"detalle":{"detalle":"la tarea convertir::tarea_convertir_a_texto falló","tipo":"Internal"},"tipo":"Motor"})"},
  };
  for (const Caso& c : casos) EXPECT_EQ(c.rechazo, c.esperado);
}

TEST(Tarea, AStepThatSucceedsAnswersItsWrittenResult) {
  std::string texto;
  puente::Respuesta r([&](puente::Desenlace d) { texto = d.json; });
  comandos::responder(r, comandos::tarea("t", []() -> std::expected<std::vector<std::string>, kiv_pdf_core::EngineError> {
                        return std::vector<std::string>{"a", "b"};
                      }));
  EXPECT_EQ(texto, R"(["a","b"])");
}

}  // namespace
}  // namespace kiv_pdf
