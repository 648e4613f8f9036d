/*
 * Runs backend commands by name through the dispatcher, with JSON arguments, and compares the JSON
 * that comes back with contract sample files or with texts written here. The helper despachar
 * carries each such call: it hands the dispatcher a responder that fulfils a promise, then blocks
 * until that promise has its value, so commands run at once and commands run on the pool are
 * tested alike. Other tests skip the dispatcher and question a command's record, call a command
 * function directly, or wrap a throwing step as a task. State lives in an Aplicacion built inside
 * each test, over one shared event sink that drops what it receives.
 */
#include "comandos/despachar_comando.hpp"
#include "comandos/generales.hpp"
#include "comandos/tabla.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "marco/tarea.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

namespace kiv_pdf {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

class SinEventos final : public puente::Eventos {
public:
  void emitir(std::string_view, std::string) override {}
};

// Lives for the whole run, so it outlasts every Aplicacion that is built on it.
SinEventos g_eventos;

struct Resultado {
  // What the dispatcher returned. When false, desenlace holds the helper's own "untouched" marker
  // and not a command's answer.
  bool manejada = false;
  std::optional<puente::Desenlace> desenlace;
};

// Dispatches one call and waits for its answer, also when it comes from the pool.
Resultado despachar(estado::Aplicacion& app, const std::string& nombre, json args) {
  Resultado r;
  // Declared outside the inner block because the responder keeps a reference to it and may fire
  // after llamada is gone. The get() below holds this frame open until the value arrives.
  std::promise<puente::Desenlace> promesa;
  auto futuro = promesa.get_future();
  {
    puente::Llamada llamada(nombre, std::move(args), "main",
                            puente::Respuesta([&promesa](puente::Desenlace d) { promesa.set_value(std::move(d)); }),
                            nullptr);
    r.manejada = comandos::despachar_comando(app, llamada);
    // The dispatcher has to leave an unhandled call open, so the responder must still be pending
    // here. The helper then answers it itself, since get() would otherwise have no value to
    // return.
    if (!r.manejada) {
      EXPECT_TRUE(llamada.respuesta.pendiente()) << "an unhandled call was answered: " << nombre;
      llamada.respuesta.resolver("\"untouched\"");
    }
  }
  r.desenlace = futuro.get();
  return r;
}

// Gives a null json when the command has no sample file, which callers can tell from an empty list
// with is_array(). A file that is not valid JSON throws from parse.
json muestras(std::string_view comando) {
  std::ifstream archivo(fs::path(KIV_CONTRATO) / "comandos" / (std::string(comando) + ".json"));
  return archivo ? json::parse(archivo) : json();
}

// The plain texts with which a command itself rejects a call, as opposed to its argument texts.
bool texto_propio(const comandos::Comando& comando, const json& error) {
  // Both kinds of text are plain strings in this family, so the prefix is what tells them apart.
  // is_string() comes first because get<std::string>() throws on an error that is an object.
  return comando.error == comandos::Familia::Texto && error.is_string() &&
         !error.get<std::string>().starts_with("invalid args `");
}

// The folder given to the app lies under a path that is not expected to exist, so these tests do
// not depend on files of the machine. Tests that check for writes build their app on a temporary
// folder instead.
estado::Aplicacion nueva_app(std::vector<std::string> pendientes = {}) {
  return estado::Aplicacion(std::move(pendientes), "/nonexistent/Kiv PDF", g_eventos);
}

TEST(Despacho, NamesMatchExactly) {
  auto app = nueva_app();
  EXPECT_TRUE(despachar(app, "plataforma", json::object()).manejada);
  // Each near miss rules out one kind of loose matching: ignoring case, trimming spaces at either
  // end, or accepting a name that is one letter longer or shorter. The call above is the control
  // that shows the exact name does work.
  for (const char* nombre :
       {"Plataforma", " plataforma", "plataforma ", "plataformas", "plataform", "", "shell:app.version"}) {
    EXPECT_FALSE(despachar(app, nombre, json::object()).manejada) << '"' << nombre << '"';
  }
}

// Every contract sample of the commands without an error of their own, through the dispatcher as
// the page calls it. The values of those that read the disk are this machine's; only whether they
// answer is compared.
TEST(Despacho, AnswersAsTheContractSamplesSay) {
  for (const comandos::Comando& comando : comandos::tabla()) {
    // Commands with an error family are left out. Those that stay can still have failing samples,
    // and their error is compared below.
    if (!comando.construido() || comando.error != comandos::Familia::Ninguna) continue;
    const std::string nombre(comando.nombre);
    const json casos = muestras(nombre);
    // A missing sample file gives null, over which the loop would run zero times and pass without
    // checking a thing.
    ASSERT_TRUE(casos.is_array()) << nombre;
    for (const json& caso : casos) {
      const bool ok = caso.at("ok");
      // The queued paths are the state the sample starts from.
      auto app = nueva_app(nombre == "archivos_pendientes" ? caso.at("valor").get<std::vector<std::string>>()
                                                           : std::vector<std::string>{});
      const Resultado r = despachar(app, nombre, caso.at("args"));
      ASSERT_TRUE(r.manejada && r.desenlace) << nombre;
      EXPECT_EQ(r.desenlace->ok, ok) << nombre << ": " << caso.at("caso");
      if (!ok) {
        EXPECT_EQ(json::parse(r.desenlace->json), caso.at("error")) << nombre << ": " << caso.at("caso");
      }
      // Values are compared only for synchronous commands. For the others a successful sample
      // checks just that the call succeeded, while the text of a failure is compared for both
      // kinds.
      if (ok && comando.clase == comandos::Clase::Sincrono) {
        EXPECT_EQ(json::parse(r.desenlace->json), caso.at("valor")) << nombre << ": " << caso.at("caso");
      }
    }
  }
}

// The exported table against the contract samples: every sampled command has its record there, the
// record reads the sample's arguments as the sample says, a built command answers an argument
// rejection of its samples with the same text before touching any state, and the dispatcher does
// not handle a command whose body is not built.
TEST(Despacho, EveryCommandOfTheSamplesReachesItsRecord) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  // The "Kiv PDF" folder is named but not created, so its absence at the end shows that no
  // rejected call made it.
  estado::Aplicacion app({}, tmp / "Kiv PDF", g_eventos);
  std::set<std::string_view> nombres;
  for (const comandos::Comando& comando : comandos::tabla()) {
    EXPECT_TRUE(nombres.insert(comando.nombre).second) << "twice in the table: " << comando.nombre;
    // Compares addresses: buscar must give the table's own record, not an equal one, and null for
    // a command whose body is not built.
    EXPECT_EQ(comandos::buscar(comando.nombre), comando.construido() ? &comando : nullptr) << comando.nombre;
  }
  // Adding a command means raising this number and adding its sample file, because the count of
  // files is compared with the table at the end.
  EXPECT_EQ(nombres.size(), 43u);
  std::size_t archivos = 0;
  for (const auto& entrada : fs::directory_iterator(fs::path(KIV_CONTRATO) / "comandos")) {
    const std::string nombre = entrada.path().stem().string();
    SCOPED_TRACE(nombre);
    // Searches the table itself because buscar gives null for commands that are not built, and
    // those have samples to check too.
    const auto it = std::ranges::find(comandos::tabla(), nombre, &comandos::Comando::nombre);
    ASSERT_NE(it, comandos::tabla().end()) << "a sample for a command the table does not have";
    ++archivos;
    for (const json& caso : muestras(nombre)) {
      SCOPED_TRACE(caso.at("caso").get<std::string>());
      // True only for a failing sample whose error is an argument text. A structured error, or a
      // command's own text, arises after the arguments were read, so for those samples the record
      // must accept the arguments, as it does for successful ones.
      const bool rechazo_de_argumento =
          !caso.at("ok") && caso.at("error").is_string() && !texto_propio(*it, caso.at("error"));
      // Needs no Aplicacion, so the arguments can be checked even for a command that is not built.
      const std::optional<std::string> rechazo = it->rechazo(caso.at("args"));
      if (!rechazo_de_argumento) {
        EXPECT_EQ(rechazo, std::nullopt);
        continue;
      }
      EXPECT_EQ(rechazo, caso.at("error").get<std::string>());
      // Only samples with rejected arguments are dispatched. The accepted ones would run the
      // command for real against this app.
      const Resultado r = despachar(app, nombre, caso.at("args"));
      EXPECT_EQ(r.manejada, it->construido());
      if (!r.manejada) continue;
      EXPECT_FALSE(r.desenlace->ok);
      EXPECT_EQ(json::parse(r.desenlace->json), caso.at("error"));
    }
  }
  // Every file counted matched a record and the names are unique, so equal totals mean that no
  // command lacks its sample.
  EXPECT_EQ(archivos, comandos::tabla().size());
  EXPECT_FALSE(fs::exists(tmp / "Kiv PDF")) << "a rejected call touched the library";
}

// A path holding NUL would be cut there by the system and name another file: each path argument
// refuses it before any file is touched.
TEST(Despacho, APathWithANulIsRefusedByItsReader) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  estado::Aplicacion app({}, tmp / "Kiv PDF", g_eventos);
  kiv_pdf_core::pruebas::ConstructorPdf pdf;
  pdf.pagina({});
  const auto bytes = pdf.bytes();
  std::ofstream(tmp / "a.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Opening the file under its plain name first shows that it is readable. The first case below
  // uses the same path with NUL and "x" added, so a reader that stopped at the NUL would open this
  // file and succeed.
  ASSERT_TRUE(despachar(app, "abrir_documento", {{"ruta", (tmp / "a.pdf").string()}}).desenlace->ok);
  const std::string d = tmp.ruta().string();
  // The NUL is built as a one-character string because appending the literal "\0x" would stop at
  // its NUL and add nothing. nul("a.pdf") is 7 characters long: 5 for the name, the NUL and the
  // "x".
  const auto nul = [](const std::string& antes) { return antes + std::string(1, '\0') + "x"; };
  const std::string cita = R"(\u0000x", expected a path without NUL)";
  struct Caso {
    const char* comando;
    json args;
    std::string texto;
  };
  // Covers single paths as well as a list. In the second archivos_existentes case the first name
  // is good and the second is not, so every element has to be checked, and the text quotes the
  // faulty one.
  const Caso casos[] = {
      {"abrir_documento",
       {{"ruta", nul(d + "/a.pdf")}},
       "invalid args `ruta` for command `abrir_documento`: invalid value: string \"" + d + "/a.pdf" + cita},
      {"guardar_copia",
       {{"id", 1}, {"destino", nul(d + "/b.pdf")}},
       "invalid args `destino` for command `guardar_copia`: invalid value: string \"" + d + "/b.pdf" + cita},
      {"existe", {{"ruta", nul(d)}}, "invalid args `ruta` for command `existe`: invalid value: string \"" + d + cita},
      {"archivos_existentes",
       {{"carpeta", nul(d)}, {"nombres", {"a.pdf"}}},
       "invalid args `carpeta` for command `archivos_existentes`: invalid value: string \"" + d + cita},
      {"archivos_existentes",
       {{"carpeta", d}, {"nombres", {"a.pdf", nul("a.pdf")}}},
       "invalid args `nombres` for command `archivos_existentes`: invalid value: string \"a.pdf" + cita},
      {"firmas_importar",
       {{"ruta", nul(d + "/a.pdf")}, {"nombre", "x"}, {"quitarFondo", false}},
       "invalid args `ruta` for command `firmas_importar`: invalid value: string \"" + d + "/a.pdf" + cita},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.comando);
    const Resultado r = despachar(app, c.comando, c.args);
    ASSERT_TRUE(r.manejada);
    EXPECT_FALSE(r.desenlace->ok);
    EXPECT_EQ(json::parse(r.desenlace->json), json(c.texto));
  }
  // A destination cut at its NUL would have left a copy under this name.
  EXPECT_FALSE(fs::exists(tmp / "b.pdf"));
  EXPECT_FALSE(fs::exists(tmp / "Kiv PDF"));
  // The same path without the NUL is read.
  EXPECT_EQ(despachar(app, "existe", {{"ruta", d}}).desenlace->json, "true");
}

// A file name of the system can be any bytes; the description of a document opened from one that is
// not UTF-8 is refused with the writer's text rather than altered.
TEST(Despacho, ADescriptionWhosePathIsNotUtf8IsRefused) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  estado::Aplicacion app({}, tmp / "Kiv PDF", g_eventos);
  kiv_pdf_core::pruebas::ConstructorPdf pdf;
  pdf.pagina({});
  const auto bytes = pdf.bytes();
  // The byte 0xFF never occurs in UTF-8. The hex escape ends at the dot; a following character
  // that is a hex digit would have been taken into it.
  const fs::path ruta = tmp / "informe-\xff.pdf";
  std::ofstream(ruta, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The path travels inside a json value and is not serialized on the way, which matters because
  // dump() throws on invalid UTF-8. Opening succeeds; the refusal comes only when info_documento
  // has to describe the document.
  const Resultado abierto = despachar(app, "abrir_documento", {{"ruta", ruta.string()}});
  ASSERT_TRUE(abierto.desenlace->ok) << abierto.desenlace->json;
  const Resultado info = despachar(app, "info_documento", {{"id", json::parse(abierto.desenlace->json).at("id")}});
  EXPECT_FALSE(info.desenlace->ok);
  EXPECT_EQ(json::parse(info.desenlace->json), json("path contains invalid UTF-8 characters"));
}

TEST(Despacho, ArgumentRejectionsNameTheKeyTheCommandAndTheFault) {
  struct Caso {
    const char* comando;
    json args;
    const char* texto;
  };
  // An empty array and a key with different case both count as a missing key. When only nombres is
  // given, carpeta is the key reported, and a string is not taken as a list of one name.
  const Caso casos[] = {
      {"marcar_cambios", json::object(),
       "invalid args `hay` for command `marcar_cambios`: command marcar_cambios missing required key hay"},
      {"marcar_cambios", json::array(),
       "invalid args `hay` for command `marcar_cambios`: command marcar_cambios missing required key hay"},
      {"marcar_cambios",
       {{"Hay", true}},
       "invalid args `hay` for command `marcar_cambios`: command marcar_cambios missing required key hay"},
      {"existe",
       {{"ruta", 1}},
       "invalid args `ruta` for command `existe`: invalid type: integer `1`, expected a string"},
      {"archivos_existentes",
       {{"nombres", json::array()}},
       "invalid args `carpeta` for command `archivos_existentes`: command archivos_existentes missing required key "
       "carpeta"},
      {"archivos_existentes",
       {{"carpeta", "/"}, {"nombres", "a"}},
       "invalid args `nombres` for command `archivos_existentes`: invalid type: string \"a\", expected a sequence"},
  };
  for (const Caso& c : casos) {
    auto app = nueva_app();
    // Starts as true because a missing hay read as false would clear it, and the check at the end
    // of the loop would show that.
    app.hay_cambios.hay = true;
    const Resultado r = despachar(app, c.comando, c.args);
    ASSERT_TRUE(r.desenlace) << c.comando;
    EXPECT_FALSE(r.desenlace->ok);
    EXPECT_EQ(json::parse(r.desenlace->json), json(c.texto)) << c.args.dump();
    EXPECT_TRUE(app.hay_cambios.hay) << "a rejected call changed the state";
  }
}

// The commands' arguments as the table reads them, each by its command's own record.
TEST(Despacho, ArgumentsReadThroughTheCommandTable) {
  const std::string id = "invalid args `id` for command `info_documento`: ";
  const std::string png = "invalid args `png` for command `firmas_guardar_dibujo`: ";
  const std::string a = "invalid args `a` for command `seleccion_texto`: ";
  struct Caso {
    const char* comando;
    const char* args;
    std::optional<std::string> rechazo;
  };
  // Marks the edges of each type. For u64, 0 and 18446744073709551615 (2^64 - 1) pass, while -1 is
  // a wrong value and 3.0 a wrong type although it is whole. For u8, 256 is one too many. A point
  // needs exactly two numbers. contrasena may be null or absent. With id missing and avance null,
  // the text names id, so id is read before avance.
  const Caso casos[] = {
      {"info_documento", R"({"id":-1})", id + "invalid value: integer `-1`, expected u64"},
      {"info_documento", R"({"id":1.5})", id + "invalid type: floating point `1.5`, expected u64"},
      {"info_documento", R"({"id":"1"})", id + R"(invalid type: string "1", expected u64)"},
      {"info_documento", R"({"id":3.0})", id + "invalid type: floating point `3.0`, expected u64"},
      {"info_documento", R"({"id":null})", id + "invalid type: null, expected u64"},
      {"info_documento", R"({"id":0})", std::nullopt},
      {"info_documento", R"({"id":18446744073709551615})", std::nullopt},
      {"info_documento", "{}", id + "command info_documento missing required key id"},
      {"imprimir", R"({"id":1,"contrasena":null})", std::nullopt},
      {"imprimir", R"({"id":1})", std::nullopt},
      {"seleccion_texto", R"({"id":1,"pagina":0,"a":[10,20,30],"b":[0,0]})",
       a + "invalid length 3, expected an array of length 2"},
      {"seleccion_texto", R"({"id":1,"pagina":0,"a":[10,20],"b":[0,0]})", std::nullopt},
      {"firmas_guardar_dibujo", R"({"nombre":"x","png":[137,80,256]})",
       png + "invalid value: integer `256`, expected u8"},
      {"firmas_guardar_dibujo", R"({"nombre":"x","png":[137,-1]})", png + "invalid value: integer `-1`, expected u8"},
      {"firmas_guardar_dibujo", R"({"nombre":"x","png":[137,80]})", std::nullopt},
      // A conversion's progress channel is its last argument.
      {"convertir_a_texto", R"({"id":1,"destino":"/tmp/t.txt"})",
       "invalid args `avance` for command `convertir_a_texto`: command convertir_a_texto missing required key avance"},
      {"convertir_a_texto", R"({"destino":"/tmp/t.txt","avance":null})",
       "invalid args `id` for command `convertir_a_texto`: command convertir_a_texto missing required key id"},
      {"convertir_a_texto", R"({"id":1,"destino":"/tmp/t.txt","avance":{"__kivCanal":1}})", std::nullopt},
      {"descargar_libreoffice", "[]",
       "invalid args `avance` for command `descargar_libreoffice`: command descargar_libreoffice missing required key "
       "avance"},
      {"descargar_libreoffice", R"({"avance":{"__kivCanal":1}})", std::nullopt},
  };
  for (const Caso& c : casos) {
    // buscar gives null for a command that is not built, so each command listed above must be both
    // in the table and built.
    const comandos::Comando* comando = comandos::buscar(c.comando);
    ASSERT_NE(comando, nullptr) << c.comando;
    EXPECT_EQ(comando->rechazo(json::parse(c.args)), c.rechazo) << c.comando << " " << c.args;
  }
}

// Gives each test a fresh folder with a file, a subfolder and a broken link. The process id in the
// name keeps test processes that run at the same time apart; within one process the tests take
// turns, each removing the folder when it ends.
class Carpeta : public ::testing::Test {
protected:
  void SetUp() override {
    carpeta_ = fs::temp_directory_path() / ("kiv-despacho-" + std::to_string(::getpid()));
    fs::create_directories(carpeta_ / "sub");
    // The temporary stream closes at the end of the statement, so the byte is on disk before the
    // test body runs.
    std::ofstream(carpeta_ / "A.pdf") << "x";
    // The target is never created, so the link exists but leads nowhere.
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
  // The link itself is there, so this is false only if the check follows it to its missing target.
  EXPECT_FALSE(comandos::existe((carpeta_ / "enlace-roto").string()));
  EXPECT_FALSE(comandos::existe(""));
  // The length 6 keeps the NUL and the "x" in the string. Without it the argument would be "/tmp",
  // a folder that normally exists, and the case would prove nothing.
  EXPECT_FALSE(comandos::existe(std::string("/tmp\0x", 6)));
}

TEST_F(Carpeta, ExistingNamesKeepTheirOrderAndRepeats) {
  auto app = nueva_app();
  // The answer is the request with the missing names dropped: B.pdf goes, the second A.pdf stays,
  // and the folder "sub" counts as existing.
  const auto r = despachar(app, "archivos_existentes",
                           {{"carpeta", carpeta_.string()}, {"nombres", {"A.pdf", "B.pdf", "A.pdf", "sub"}}});
  EXPECT_EQ(r.desenlace->json, R"(["A.pdf","A.pdf","sub"])");
  EXPECT_EQ(despachar(app, "archivos_existentes", {{"carpeta", carpeta_.string()}, {"nombres", json::array()}})
                .desenlace->json,
            "[]");
  // A name that is an absolute path stands for itself.
  const std::string absoluto = (carpeta_ / "A.pdf").string();
  // The folder does not exist, so the relative "A.pdf" is dropped, while the absolute name is
  // found without it.
  EXPECT_EQ(comandos::archivos_existentes("/nonexistent", {absoluto, "A.pdf"}), std::vector<std::string>{absoluto});
}

TEST(Generales, MarcarCambiosClearsTheHeldExit) {
  auto app = nueva_app();
  app.hay_cambios.salida_pedida = true;
  despachar(app, "marcar_cambios", {{"hay", true}});
  EXPECT_TRUE(app.hay_cambios.hay);
  EXPECT_FALSE(app.hay_cambios.salida_pedida);
  // Set again because the first call cleared it; this half shows that hay = false clears it just
  // as hay = true does.
  app.hay_cambios.salida_pedida = true;
  despachar(app, "marcar_cambios", {{"hay", false}});
  EXPECT_FALSE(app.hay_cambios.hay);
  EXPECT_FALSE(app.hay_cambios.salida_pedida);
}

TEST(Generales, PendingFilesAreHandedOutOnce) {
  auto app = nueva_app({"/a.pdf", "/b.pdf"});
  // The unknown key "extra" is ignored. This call takes the paths out of the state, which is why
  // the next one gets an empty list.
  EXPECT_EQ(despachar(app, "archivos_pendientes", {{"extra", 1}}).desenlace->json, R"(["/a.pdf","/b.pdf"])");
  EXPECT_EQ(despachar(app, "archivos_pendientes", json::object()).desenlace->json, "[]");
}

TEST(Tarea, AStepThatThrowsEndsAsItsFamilysInternalError) {
  const auto falla = [] { throw std::runtime_error("índice fuera"); };
  // Throws an int, which has no what(), so the expected text for this step stops after "falló"
  // with no quoted message.
  const auto sin_mensaje = [] { throw 7; };
  struct Caso {
    std::string rechazo;
    const char* esperado;
  };
  // texto is read right after responder returns, so this relies on the answer being given during
  // that call.
  const auto rechazo = [](auto resultado) {
    std::string texto;
    puente::Respuesta r([&](puente::Desenlace d) { texto = d.json; });
    marco::responder(r, resultado);
    return texto;
  };
  // The step's error type decides the shape: an engine error is a flat object, a signature error
  // adds "causa", and a conversion error wraps the engine's object under "Motor". The comparison
  // is on raw text, so key order and spacing count too.
  const Caso casos[] = {
      {rechazo(marco::tarea("comandos::tarea_info_documento",
                            [&]() -> std::expected<int, kiv_pdf_core::EngineError> {
                              falla();
                              return 1;
                            })),
       R"({"detalle":"la tarea comandos::tarea_info_documento falló: «índice fuera»","tipo":"Internal"})"},
      {rechazo(marco::tarea("firma_digital::tarea_pkcs11_tokens",
                            [&]() -> std::expected<int, kiv_pdf_firma::ErrorFirma> {
                              falla();
                              return 1;
                            })),
       R"({"causa":"Inesperado","detalle":"la tarea firma_digital::tarea_pkcs11_tokens falló: «índice fuera»","tipo":"Interno"})"},
      {rechazo(marco::tarea("convertir::tarea_convertir_a_texto",
                            [&]() -> std::expected<void, kiv_pdf_core::convertir::ErrorConversion> {
                              sin_mensaje();
                              return {};
                            })),
       R"({"detalle":{"detalle":"la tarea convertir::tarea_convertir_a_texto falló","tipo":"Internal"},"tipo":"Motor"})"},
  };
  for (const Caso& c : casos) EXPECT_EQ(c.rechazo, c.esperado);
}

TEST(Tarea, AStepThatSucceedsAnswersItsWrittenResult) {
  std::string texto;
  puente::Respuesta r([&](puente::Desenlace d) { texto = d.json; });
  // The task's name, "t", appears only in failure texts; a success is answered with the value
  // alone.
  marco::responder(r, marco::tarea("t", []() -> std::expected<std::vector<std::string>, kiv_pdf_core::EngineError> {
                     return std::vector<std::string>{"a", "b"};
                   }));
  EXPECT_EQ(texto, R"(["a","b"])");
}

}  // namespace
}  // namespace kiv_pdf
