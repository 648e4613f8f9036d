// The document and signature-library commands through the dispatcher, as the page calls them.

#include "main/despachar_comando.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

namespace kiv_pdf {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::leer;

// Drops the events the application emits, since these tests look at the answers of calls alone. It
// has no state, so one object can serve all the tests.
class SinEventos final : public puente::Eventos {
public:
  void emitir(std::string_view, std::string) override {}
};
SinEventos g_eventos;

// The answer of one call: {"ok": bool, "valor" or "error": …}.
class Espera {
public:
  // The callback keeps a pointer to this object and may run on another thread, so the Espera must
  // stay at its address until the answer has come.
  puente::Respuesta respuesta() {
    return puente::Respuesta([this](puente::Desenlace d) {
      std::lock_guard lock(m_);
      desenlace_ = std::move(d);
      cv_.notify_all();
    });
  }
  // Waits without a time limit. Testing the stored value, not just the signal, covers an answer
  // that came before the wait began. The answer is left in place, so asking twice gives the same
  // result.
  json resultado() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return desenlace_.has_value(); });
    return {{"ok", desenlace_->ok}, {desenlace_->ok ? "valor" : "error", json::parse(desenlace_->json)}};
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<puente::Desenlace> desenlace_;
};

// Makes an asynchronous command look like a plain function: it dispatches, then blocks until the
// answer is in. No source of progress channels is passed, as none of the commands called here
// sends progress.
json llamar(main::Aplicacion& app, const std::string& nombre, json args) {
  Espera espera;
  puente::Llamada llamada(nombre, std::move(args), "main", espera.respuesta(), nullptr);
  EXPECT_TRUE(main::despachar_comando(app, llamada)) << nombre;
  return espera.resultado();
}

json ok(json valor) { return {{"ok", true}, {"valor", std::move(valor)}}; }
json error(json e) { return {{"ok", false}, {"error", std::move(e)}}; }

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// command opens it.
void guardar(const fs::path& ruta, const std::vector<unsigned char>& bytes) {
  std::ofstream(ruta, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// app is declared after tmp because its folder is built from it, and it is destroyed first, while
// tmp still exists.
struct Mundo {
  CarpetaTemporal tmp;
  main::Aplicacion app{{}, tmp / "Kiv PDF", g_eventos};
  fs::path carpeta_firmas() const { return tmp / "Kiv PDF" / "firmas"; }
};

// Every argument rejection of the contract samples of these commands, word for word.
TEST(Comandos, ArgumentRejectionsAreThoseOfTheContractSamples) {
  // One application serves all the samples. Since these calls are refused on their arguments, none
  // should change what the next one meets.
  Mundo m;
  std::size_t vistos = 0;
  for (const char* comando : {"abrir_documento", "info_documento", "desbloquear", "buscar", "indice", "cerrar_documento",
                              "guardar_copia", "imprimir", "firmas_importar", "firmas_guardar_dibujo", "firmas_listar",
                              "firmas_renombrar", "firmas_borrar"}) {
    std::ifstream archivo(fs::path(KIV_CONTRATO) / "comandos" / (std::string(comando) + ".json"));
    ASSERT_TRUE(archivo) << comando;
    for (const json& caso : json::parse(archivo)) {
      // Argument rejections are plain texts. Samples that succeed are skipped, as are errors that
      // are objects with a "tipo" and the texts that report a state, such as "NoDisponible" and
      // "Documento".
      if (caso.at("ok") || !caso.at("error").is_string() || caso.at("error").get<std::string>().starts_with("No") ||
          caso.at("error") == "Documento")
        continue;
      EXPECT_EQ(llamar(m.app, comando, caso.at("args")), error(caso.at("error"))) << comando << ": " << caso.at("caso");
      ++vistos;
    }
  }
  // Without this the test would also pass with empty sample files, or if the filter above skipped
  // everything.
  EXPECT_GT(vistos, 15u);
  EXPECT_FALSE(fs::exists(m.carpeta_firmas())) << "a rejected call touches no library";
}

// The steps build on each other: the two documents get the ids 1 and 2 in the order they are
// opened, and later calls use those numbers.
TEST(Comandos, DocumentCommandsPassTheEngineAnswersOn) {
  Mundo m;
  const auto claro = kiv_pdf_core::pruebas::pdf_simple(2);
  guardar(m.tmp / "claro.pdf", claro);
  guardar(m.tmp / "cifrado.pdf", kiv_pdf_core::pruebas::cifrar(claro, {.usuario = "clave"}));

  // An argument the command does not know, here "extra", is ignored. An encrypted file opens too
  // and takes an id, but is marked as locked.
  EXPECT_EQ(llamar(m.app, "abrir_documento", {{"ruta", (m.tmp / "claro.pdf").string()}, {"extra", 1}}),
            ok({{"id", 1}, {"locked", false}}));
  EXPECT_EQ(llamar(m.app, "abrir_documento", {{"ruta", (m.tmp / "cifrado.pdf").string()}}),
            ok({{"id", 2}, {"locked", true}}));
  EXPECT_EQ(llamar(m.app, "abrir_documento", {{"ruta", (m.tmp / "falta.pdf").string()}}),
            error({{"tipo", "NotFound"}}));
  EXPECT_EQ(llamar(m.app, "info_documento", {{"id", 2}}), error({{"tipo", "Locked"}}));
  // A wrong password is a successful call that answers false, not an error, and the document stays
  // open for another try.
  EXPECT_EQ(llamar(m.app, "desbloquear", {{"id", 2}, {"contrasena", "otra"}}), ok(false));
  EXPECT_EQ(llamar(m.app, "desbloquear", {{"id", 2}, {"contrasena", "clave"}}), ok(true));
  EXPECT_EQ(llamar(m.app, "info_documento", {{"id", 2}}).at("valor").at("page_count"), 2);
  // Ids start at 1, so 0 names no document.
  EXPECT_EQ(llamar(m.app, "info_documento", {{"id", 0}}), error({{"tipo", "NoSuchDoc"}}));
  EXPECT_EQ(llamar(m.app, "buscar", {{"id", 1}, {"texto", ""}}).at("ok"), true);
  EXPECT_EQ(llamar(m.app, "indice", {{"id", 1}}), ok(json::array()));

  EXPECT_EQ(llamar(m.app, "guardar_copia", {{"id", 1}, {"destino", (m.tmp / "copia.pdf").string()}}), ok(nullptr));
  // claro was kept in memory from the start, so it can be compared with the copy byte for byte.
  EXPECT_EQ(leer(m.tmp / "copia.pdf"), claro) << "the bytes as opened, not a re-saved document";
  const json escritura = llamar(m.app, "guardar_copia", {{"id", 1}, {"destino", (m.tmp / "no" / "c.pdf").string()}});
  EXPECT_EQ(escritura.at("error").at("tipo"), "Escritura");

  // Closing twice succeeds both times, so closing does not tell whether the id was open. Other
  // commands on that id do answer NoSuchDoc.
  EXPECT_EQ(llamar(m.app, "cerrar_documento", {{"id", 1}}), ok(nullptr));
  EXPECT_EQ(llamar(m.app, "cerrar_documento", {{"id", 1}}), ok(nullptr));
  EXPECT_EQ(llamar(m.app, "indice", {{"id", 1}}), error({{"tipo", "NoSuchDoc"}}));
  // Document 2 is open and unlocked, so the answer is about printing itself. Document 1 is closed
  // and gets "Documento" instead, which shows that the document is looked at before printing is
  // found unavailable.
  EXPECT_EQ(llamar(m.app, "imprimir", {{"id", 2}}), error("NoDisponible"));
  EXPECT_EQ(llamar(m.app, "imprimir", {{"id", 1}, {"contrasena", "x"}}), error("Documento"));
}

TEST(Comandos, CallsStartedTogetherEachGetTheirOwnAnswer) {
  Mundo m;
  guardar(m.tmp / "d.pdf", kiv_pdf_core::pruebas::pdf_simple(1));
  // Held by pointer because each callback refers to its Espera by address, and a growing vector
  // would otherwise move them.
  std::vector<std::unique_ptr<Espera>> esperas;
  for (int i = 0; i < 10; ++i) {
    esperas.push_back(std::make_unique<Espera>());
    puente::Llamada llamada("abrir_documento", {{"ruta", (m.tmp / "d.pdf").string()}}, "main",
                            esperas.back()->respuesta(), nullptr);
    // Nothing is awaited inside the loop, so all ten calls can be under way before the first
    // answer is read.
    main::despachar_comando(m.app, llamada);
  }
  // Which call gets which number is not fixed, so the ids are compared as a set. Two calls sharing
  // an answer or an id would leave fewer than ten.
  std::set<std::uint64_t> ids;
  for (auto& e : esperas) ids.insert(e->resultado().at("valor").at("id").get<std::uint64_t>());
  EXPECT_EQ(ids, (std::set<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(Comandos, SignaturePicturesArePreparedThenSaved) {
  Mundo m;
  guardar(m.tmp / "d.pdf", kiv_pdf_core::pruebas::pdf_simple(1, 120, 60));
  // Opened through the engine and not by command. It is the first document of this application,
  // hence id 1 in the next call.
  ASSERT_TRUE(m.app.motor.abrir_documento(m.tmp / "d.pdf"));
  // Page 0 at scale 1.0 turns 120 by 60 points into as many pixels, the size expected of the
  // imported signature below.
  auto pagina = m.app.motor.renderizar_pagina(1, 0, 1.0f);
  ASSERT_TRUE(pagina);
  guardar(m.tmp / "firma.png", pagina->png);
  kiv_pdf_core::pruebas::escribir(m.tmp / "notas.txt", "no es una imagen");
  fs::create_directory(m.tmp / "carpeta.png");

  // A folder with a picture's name is answered like a file that is not there.
  for (const fs::path& ruta : {m.tmp / "falta.png", m.tmp / "carpeta.png"}) {
    EXPECT_EQ(llamar(m.app, "firmas_importar", {{"ruta", ruta.string()}, {"nombre", "x"}, {"quitarFondo", false}}),
              error({{"tipo", "NotFound"}}))
        << ruta;
  }
  const json no_imagen =
      llamar(m.app, "firmas_importar", {{"ruta", (m.tmp / "notas.txt").string()}, {"nombre", "x"}, {"quitarFondo", true}});
  EXPECT_FALSE(no_imagen.at("ok")) << no_imagen;
  EXPECT_FALSE(fs::exists(m.carpeta_firmas())) << "nothing reaches the library before the picture is prepared";

  // The name is blanks only, so the library's default "Firma" is expected in the answer.
  const json importada =
      llamar(m.app, "firmas_importar", {{"ruta", (m.tmp / "firma.png").string()}, {"nombre", "  "}, {"quitarFondo", false}});
  ASSERT_TRUE(importada.at("ok")) << importada;
  EXPECT_EQ(importada.at("valor").at("nombre"), "Firma");
  EXPECT_EQ(importada.at("valor").at("tipo"), "imagen");
  EXPECT_EQ(importada.at("valor").at("ancho"), 120);
  EXPECT_EQ(importada.at("valor").at("alto"), 60);
  const std::string id = importada.at("valor").at("id");
  EXPECT_NE(leer(m.carpeta_firmas() / (id + ".png")), leer(m.tmp / "firma.png")) << "the prepared picture is stored";

  // The PNG travels as an array of byte values in the arguments, not as a path.
  const json dibujada = llamar(m.app, "firmas_guardar_dibujo", {{"nombre", "Trazo"}, {"png", pagina->png}});
  ASSERT_TRUE(dibujada.at("ok")) << dibujada;
  EXPECT_EQ(dibujada.at("valor").at("tipo"), "dibujada");
  const std::string otro = dibujada.at("valor").at("id");

  const json lista = llamar(m.app, "firmas_listar", json::object());
  ASSERT_EQ(lista.at("valor").size(), 2u);
  // The list keeps the order of saving, so the imported picture comes before the drawing.
  EXPECT_EQ(lista.at("valor")[0], importada.at("valor"));
  EXPECT_EQ(llamar(m.app, "firmas_renombrar", {{"id", otro}, {"nombre", "Nuevo"}}).at("valor").at("nombre"), "Nuevo");
  EXPECT_EQ(llamar(m.app, "firmas_renombrar", {{"id", "ffff"}, {"nombre", "x"}}), ok(nullptr));
  EXPECT_EQ(llamar(m.app, "firmas_borrar", {{"id", otro}}), ok(nullptr));
  EXPECT_EQ(llamar(m.app, "firmas_borrar", {{"id", "no/hex"}}), error({{"tipo", "NotFound"}}));
  // After the rename and delete of the second entry, the first must still equal the record
  // returned when it was saved.
  EXPECT_EQ(llamar(m.app, "firmas_listar", json::object()), ok(json::array({importada.at("valor")})));
}

}  // namespace
}  // namespace kiv_pdf
