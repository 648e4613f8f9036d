// The conversion commands through the dispatcher, as the page calls them: the guard, the progress
// channel, cancellation, and what an export leaves behind when it is refused.

#include "comandos/despachar_comando.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <mutex>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

namespace kiv_pdf {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using kiv_pdf_core::pruebas::CarpetaTemporal;

class SinEventos final : public puente::Eventos {
public:
  void emitir(std::string_view, std::string) override {}
};

SinEventos g_eventos;

// The records a call's channel carried; `al_avanzar` runs on the work's thread at each one.
struct Canal {
  // Guards registros, which the work's thread fills while a conversion runs.
  std::mutex cerrojo;
  std::vector<json> registros;
  std::function<void(const json&)> al_avanzar;
};

// Runs one command and blocks until its answer is there. The canal must outlive the call, since
// the channel keeps a plain pointer to it.
json llamar(estado::Aplicacion& app, const std::string& nombre, json args, Canal* canal = nullptr) {
  std::promise<puente::Desenlace> promesa;
  auto futuro = promesa.get_future();
  puente::FuenteCanales canales = [canal](const json& nombre) -> std::expected<puente::Canal, std::string> {
    // Stands in for the page's side of the channel: without a Canal, or for a value that is no
    // object with the "__kivCanal" key, the text returned here ends up in the rejection of the
    // argument.
    if (canal == nullptr || !nombre.is_object() || !nombre.contains("__kivCanal"))
      return std::unexpected("expected a progress channel of the page");
    return puente::Canal([canal](std::string registro) {
      const json r = json::parse(registro);
      {
        std::lock_guard cerrojo(canal->cerrojo);
        canal->registros.push_back(r);
      }
      // Called after the lock is released, because the hook may start further calls on the same
      // Canal. If one of them sent progress, it would lock the same mutex again on the same thread
      // and hang.
      if (canal->al_avanzar) canal->al_avanzar(r);
    });
  };
  // The callback refers to the local promise, which stays alive because get() below waits for the
  // answer. A second answer would make set_value throw.
  puente::Llamada llamada(nombre, std::move(args), "main",
                          puente::Respuesta([&promesa](puente::Desenlace d) { promesa.set_value(std::move(d)); }),
                          std::move(canales));
  EXPECT_TRUE(comandos::despachar_comando(app, llamada)) << nombre;
  const auto d = futuro.get();
  return {{"ok", d.ok}, {d.ok ? "valor" : "error", json::parse(d.json)}};
}

const json kCanal = {{"__kivCanal", 1}};
json fallo(json error) { return {{"ok", false}, {"error", std::move(error)}}; }
// An engine error is wrapped as the detail of a "Motor" error. Refusals of the conversion layer,
// such as "Ocupado" and "Cancelado", come without this wrapping.
json motor(json detalle) { return fallo({{"tipo", "Motor"}, {"detalle", std::move(detalle)}}); }

class ComandosConversion : public ::testing::Test {
protected:
  CarpetaTemporal tmp;
  estado::Aplicacion app{{}, tmp / "Kiv PDF", g_eventos};

  // Writes the bytes under the given name and opens them by command. The returned id belongs to
  // this test's application alone.
  std::uint64_t abrir(const std::vector<unsigned char>& pdf, const char* nombre = "doc.pdf") {
    const auto ruta = tmp.archivo(nombre, pdf);
    const json r = llamar(app, "abrir_documento", {{"ruta", ruta.string()}});
    EXPECT_TRUE(r.at("ok")) << r;
    return r.at("valor").at("id").get<std::uint64_t>();
  }
};

TEST_F(ComandosConversion, AnExportIsCancelledWhileOthersAreRefusedAndTheStatusAnswers) {
  const std::uint64_t id = abrir(kiv_pdf_core::pruebas::pdf_simple(12));
  fs::create_directories(tmp / "fotos");
  // A file that was in the target folder before the export. Cancelling must clear away the
  // export's own pictures and leave this one with its bytes.
  kiv_pdf_core::pruebas::escribir(tmp / "fotos" / "p-01.png", "mía");
  Canal canal;
  json durante;
  // Acts at the first finished page of twelve, so the cancel arrives while work remains. The calls
  // in here block the export's own thread, so each must answer without waiting for the export to
  // end. The test reads durante only after the outer call has returned.
  canal.al_avanzar = [&](const json& r) {
    if (r.at("hecho") != 1) return;
    // Called from the export's own thread, while it holds the guard.
    durante["texto"] = llamar(app, "convertir_a_texto",
                              {{"id", id}, {"destino", (tmp / "t.txt").string()}, {"avance", kCanal}}, &canal);
    durante["descargar"] = llamar(app, "descargar_libreoffice", {{"avance", kCanal}}, &canal);
    durante["estado"] = llamar(app, "estado_libreoffice", json::object());
    durante["cancelar"] = llamar(app, "cancelar_conversion", json::object());
  };
  const json opciones = {{"formato", "png"},
                         {"ppp", 72},
                         {"paginas", json::array()},
                         {"carpeta", (tmp / "fotos").string()},
                         {"base", "p"}};
  const json r = llamar(app, "convertir_a_imagenes", {{"id", id}, {"opciones", opciones}, {"avance", kCanal}}, &canal);
  EXPECT_EQ(r, fallo({{"tipo", "Cancelado"}}));
  // The text conversion and the download are both refused while the export holds the guard, but
  // the status and the cancel are answered, as neither needs it.
  EXPECT_EQ(durante.at("texto"), fallo({{"tipo", "Ocupado"}}));
  EXPECT_EQ(durante.at("descargar"), fallo({{"tipo", "Ocupado"}}));
  EXPECT_TRUE(durante.at("estado").at("ok")) << durante;
  EXPECT_EQ(durante.at("estado").at("valor").at("puedeDescargar"), false);
  EXPECT_EQ(durante.at("cancelar"), (json{{"ok", true}, {"valor", nullptr}}));
  // The progress sent stays sent, and the refused calls sent none.
  EXPECT_EQ(canal.registros, (std::vector<json>{{{"hecho", 0}, {"total", 12}}, {{"hecho", 1}, {"total", 12}}}));
  // The picture of the page already finished is gone as well: a cancelled export leaves no partial
  // set.
  EXPECT_EQ(tmp.nombres("fotos"), (std::set<std::string>{"p-01.png"}));
  EXPECT_EQ(kiv_pdf_core::pruebas::leer(tmp / "fotos" / "p-01.png"), kiv_pdf_core::pruebas::bytes("mía"));

  // The guard is free again at once: the next conversion runs with a fresh flag.
  Canal otro;
  const json texto =
      llamar(app, "convertir_a_texto", {{"id", id}, {"destino", (tmp / "t.txt").string()}, {"avance", kCanal}}, &otro);
  ASSERT_TRUE(texto.at("ok")) << texto;
  EXPECT_GT(texto.at("valor").get<std::uint64_t>(), 0u);
  EXPECT_EQ(otro.registros.front(), (json{{"hecho", 0}, {"total", 12}}));
  EXPECT_EQ(otro.registros.back(), (json{{"hecho", 12}, {"total", 12}}));
  // With the guard free the answer is "NoDisponible", where it was "Ocupado" during the export, so
  // the guard is tried before the download is found unavailable.
  EXPECT_EQ(llamar(app, "descargar_libreoffice", {{"avance", kCanal}}, &otro), fallo({{"tipo", "NoDisponible"}}));
  // Twelve pages give 13 records, from 0 to 12 done. The refused download used the same Canal and
  // must have added none.
  EXPECT_EQ(otro.registros.size(), 13u) << "descargar_libreoffice sent progress";
}

TEST_F(ComandosConversion, RefusalsOfTheDocumentAndOfTheCall) {
  using kiv_pdf_core::pruebas::Cifrado;
  const auto simple = kiv_pdf_core::pruebas::pdf_simple(3);
  const std::uint64_t cerrado =
      abrir(kiv_pdf_core::pruebas::cifrar(simple, Cifrado{.usuario = "clave", .propietario = "dueño"}), "cerrado.pdf");
  const std::uint64_t bueno = abrir(simple);
  const auto destino = tmp / "salida.txt";
  // The destination already has content, and each case below must leave it as it is, whatever the
  // reason for the refusal.
  kiv_pdf_core::pruebas::escribir(destino, "anterior");
  const std::string d = destino.string();
  struct Caso {
    const char* que;
    const char* comando;
    json args;
    json esperado;
  };
  // One case gives the options as an array, read by position in the order formato, ppp, paginas,
  // carpeta, base. Its page 3 is past the end of three pages because pages count from 0. Engine
  // refusals are expected inside "Motor", and bad arguments as a plain text. falsa.png is written
  // while this table is being built.
  const Caso casos[] = {
      {"a document that is not open",
       "convertir_a_word",
       {{"id", 999}, {"destino", d}, {"avance", kCanal}},
       motor({{"tipo", "NoSuchDoc"}})},
      {"a document still locked",
       "convertir_a_texto",
       {{"id", cerrado}, {"destino", d}, {"avance", kCanal}},
       motor({{"tipo", "Locked"}})},
      {"a page past the end",
       "convertir_a_imagenes",
       {{"id", bueno}, {"opciones", {"png", 72, {3}, tmp.ruta().string(), "x"}}, {"avance", kCanal}},
       motor({{"tipo", "PageOutOfRange"}, {"detalle", {{"page", 3}, {"count", 3}}}})},
      {"a folder that does not exist",
       "convertir_a_word",
       {{"id", bueno}, {"destino", (tmp / "no" / "x.docx").string()}, {"avance", kCanal}},
       motor({{"tipo", "Escritura"}, {"detalle", "No such file or directory"}, {"causa", "ENOENT"}})},
      {"no progress channel",
       "convertir_a_texto",
       {{"id", bueno}, {"destino", d}},
       fallo("invalid args `avance` for command `convertir_a_texto`: command convertir_a_texto missing required key "
             "avance")},
      {"a channel that is none",
       "convertir_a_pdf",
       {{"rutas", json::array()}, {"destino", d}, {"avance", 7}},
       fallo("invalid args `avance` for command `convertir_a_pdf`: expected a progress channel of the page")},
      {"no files",
       "convertir_a_pdf",
       {{"rutas", json::array()}, {"destino", d}, {"avance", kCanal}},
       motor({{"tipo", "FormatoNoAdmitido"}, {"detalle", "ningún archivo"}})},
      {"a PNG that is not one",
       "convertir_a_pdf",
       {{"rutas", {tmp.archivo("falsa.png", kiv_pdf_core::pruebas::bytes("texto")).string()}},
        {"destino", d},
        {"avance", kCanal}},
       motor({{"tipo", "FormatoNoAdmitido"}, {"detalle", "falsa.png"}})},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    Canal canal;
    EXPECT_EQ(llamar(app, caso.comando, caso.args, &canal), caso.esperado);
    EXPECT_EQ(kiv_pdf_core::pruebas::leer(destino), kiv_pdf_core::pruebas::bytes("anterior"));
  }
  // Lists everything in the folder after all the cases: the two sources, the false picture and the
  // old destination. A temporary or half-written output would show up here.
  EXPECT_EQ(tmp.nombres(), (std::set<std::string>{"cerrado.pdf", "doc.pdf", "falsa.png", "salida.txt"}));
}

TEST_F(ComandosConversion, StatusWithoutAProductFolderIsAnInternalError) {
  // An application with an empty product folder cannot say where LibreOffice would be kept, so the
  // status is an error and not a plain "not available".
  estado::Aplicacion sin_carpeta({}, "", g_eventos);
  EXPECT_EQ(llamar(sin_carpeta, "estado_libreoffice", json::object()),
            motor({{"tipo", "Internal"}, {"detalle", "unknown path"}}));
  const json estado = llamar(app, "estado_libreoffice", json::object());
  ASSERT_TRUE(estado.at("ok"));
  // Which keys in which order, whatever this machine has installed.
  EXPECT_EQ(estado.at("valor").size(), 4u);
  EXPECT_EQ(estado.at("valor").at("tamanoMb"), 0);
  // Holds whether or not LibreOffice is installed: it is available exactly when an origin is
  // given.
  EXPECT_EQ(estado.at("valor").at("disponible"), !estado.at("valor").at("origen").is_null());
}

}  // namespace
}  // namespace kiv_pdf

namespace kiv_pdf {
namespace {

// Reads all the samples of one command. A missing file gives the parser nothing to read, and the
// exception it throws fails the test.
json muestras(std::string_view comando) {
  std::ifstream archivo(fs::path(KIV_CONTRATO) / "comandos" / (std::string(comando) + ".json"));
  return json::parse(archivo);
}

// The samples whose answer depends neither on an open document nor on what this machine has
// installed, through the real commands.
TEST_F(ComandosConversion, SamplesThatNeedNoDocumentAnswerAsTheySay) {
  // Pairs a command with the "caso" text of one of its samples. The text is looked up word for
  // word, so renaming a sample means changing it here too.
  const std::pair<const char*, const char*> casos[] = {
      {"convertir_a_pdf", "no files"},
      {"convertir_a_pdf", "an office document mixed with a picture"},
      {"convertir_a_pdf", "a HEIC picture"},
      {"convertir_a_pdf", "paths that are not texts"},
      {"convertir_a_imagenes", "a format in capitals"},
      {"convertir_a_word", "no destination"},
      {"descargar_libreoffice", "no download on this system"},
      {"cancelar_conversion", "raises the running conversion's flag, if any"},
  };
  for (const auto& [comando, nombre] : casos) {
    SCOPED_TRACE(std::string(comando) + ": " + nombre);
    // Kept in a variable because the iterator found next points into it and is used until the end
    // of the loop body.
    const json todos = muestras(comando);
    const auto caso = std::ranges::find_if(todos, [&](const json& c) { return c.at("caso") == nombre; });
    // A sample that is no longer there stops the test here, before the end iterator would be read.
    ASSERT_NE(caso, todos.end());
    Canal canal;
    // Rebuilt from the flag and the matching value or error, because a sample also holds its name
    // and arguments, which no answer contains.
    json esperado = {{"ok", caso->at("ok")}};
    esperado[caso->at("ok") ? "valor" : "error"] = caso->at(caso->at("ok") ? "valor" : "error");
    EXPECT_EQ(llamar(app, comando, caso->at("args"), &canal), esperado);
  }
}

}  // namespace
}  // namespace kiv_pdf
