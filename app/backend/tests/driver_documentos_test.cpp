// The document commands, the signature library and the kivpdf scheme end to end, through
// kiv-pdf-comandos as one conversation: each line is answered before the next is sent.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

namespace {

using json = nlohmann::json;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::leer;

// Runs the driver as a child process joined by two pipes, one for requests and one for answers.
// The constructor starts it, pedir exchanges one line at a time, and the destructor ends its input
// and waits for it.
class Sesion {
public:
  explicit Sesion(const std::filesystem::path& configuracion) {
    // In each pair, index 0 is the end for reading and index 1 the end for writing.
    int entrada[2], salida[2];
    if (::pipe(entrada) != 0 || ::pipe(salida) != 0) std::abort();
    pid_ = ::fork();
    // The child puts the pipes on its standard input and output and sets the configuration folder
    // before execl, so the driver starts with it. It also closes the parent's ends: holding the
    // write end of its own input would keep it from seeing the end of that input. The _exit is
    // reached when execl fails.
    if (pid_ == 0) {
      ::dup2(entrada[0], 0);
      ::dup2(salida[1], 1);
      ::close(entrada[1]);
      ::close(salida[0]);
      ::setenv("XDG_CONFIG_HOME", configuracion.c_str(), 1);
      ::execl(KIV_PDF_COMANDOS, KIV_PDF_COMANDOS, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(entrada[0]);
    ::close(salida[1]);
    escribir_ = ::fdopen(entrada[1], "w");
    leer_ = ::fdopen(salida[0], "r");
  }
  ~Sesion() {
    // Closing the driver's input comes first because that is what tells it to finish. Calling
    // waitpid before it would leave both processes waiting for each other.
    std::fclose(escribir_);
    int estado = 0;
    ::waitpid(pid_, &estado, 0);
    std::fclose(leer_);
  }

  // Sends one line and gives its answer; events in between are skipped.
  json pedir(json linea) {
    // Overwrites any "n" in the line with a count from 1. Tests rely on the count: the third
    // request of a session is answered with "n" 3.
    linea["n"] = ++n_;
    std::fputs((linea.dump() + "\n").c_str(), escribir_);
    // Without the flush the line could stay in the stdio buffer, and the read below would wait for
    // an answer to a request that was not sent.
    std::fflush(escribir_);
    std::string texto;
    char bufer[4096];
    // fgets gives at most 4095 characters at a time, so a longer answer comes in pieces, which are
    // joined until the newline arrives.
    while (std::fgets(bufer, sizeof bufer, leer_) != nullptr) {
      texto += bufer;
      if (!texto.ends_with('\n')) continue;
      json respuesta = json::parse(texto);
      texto.clear();
      // A line with another number, or with no "n" at all, is dropped and the reading goes on.
      if (respuesta.value("n", json()) == n_) return respuesta;
    }
    // Reached when the driver's output ends without the answer. The null json makes a later at()
    // throw, so the test fails there.
    return json();
  }
  json comando(const std::string& nombre, json args) { return pedir({{"cmd", nombre}, {"args", std::move(args)}}); }

private:
  pid_t pid_;
  FILE* escribir_;
  FILE* leer_;
  int n_ = 0;
};

// The width and height that a PNG's header gives.
std::pair<std::uint32_t, std::uint32_t> tamano_png(const std::vector<std::uint8_t>& png) {
  // With fewer than 24 bytes the header is incomplete, and the size 0 x 0 fails the comparison
  // instead of reading past the end.
  if (png.size() < 24) return {0, 0};
  // Each byte is widened to 32 unsigned bits before shifting, so a top byte of 128 or more cannot
  // overflow a signed int. The bytes 0, 0, 1, 44 give 256 + 44 = 300.
  const auto grande = [&](std::size_t i) {
    return std::uint32_t{png.at(i)} << 24 | std::uint32_t{png.at(i + 1)} << 16 | std::uint32_t{png.at(i + 2)} << 8 |
           png.at(i + 3);
  };
  return {grande(16), grande(20)};
}

// Later steps use what earlier ones made: the page picture becomes the signature. The expected "n"
// values count the requests sent so far, so adding a step in the middle shifts them.
TEST(DriverDocumentos, APageAndASavedSignatureOverTheSchemeUntilTheDocumentCloses) {
  CarpetaTemporal tmp;
  // Pages of 200 x 100 points, so the scale of 1.5 asked for below has to give 300 x 150 pixels.
  const auto pdf = kiv_pdf_core::pruebas::pdf_simple(3, 200, 100);
  std::ofstream(tmp / "doc.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  Sesion s(tmp / "config");

  EXPECT_EQ(s.comando("abrir_documento", {{"ruta", (tmp / "doc.pdf").string()}}),
            json({{"n", 1}, {"ok", true}, {"valor", {{"id", 1}, {"locked", false}}}}));
  const json info = s.comando("info_documento", {{"id", 1}});
  ASSERT_TRUE(info.at("ok")) << info;
  EXPECT_EQ(info.at("valor").at("page_count"), 3);
  EXPECT_EQ(info.at("valor").at("path"), (tmp / "doc.pdf").string());

  const std::string pagina = (tmp / "p.png").string();
  const json respuesta_pagina = s.pedir({{"uri", "kivpdf://localhost/pagina/1/1?escala=1.5#x"}, {"salida", pagina}});
  EXPECT_EQ(respuesta_pagina, json({{"n", 3}, {"estado", 200}, {"tipo", "image/png"}, {"bytes", leer(pagina).size()}}));
  EXPECT_EQ(tamano_png(leer(pagina)), std::make_pair(300u, 150u));

  // The name is sent with a space at each end and expected back without them. The size in the
  // answer is that of the page picture just drawn.
  const json firma = s.comando("firmas_importar", {{"ruta", pagina}, {"nombre", " Página 2 "}, {"quitarFondo", false}});
  ASSERT_TRUE(firma.at("ok")) << firma;
  const std::string id = firma.at("valor").at("id");
  EXPECT_EQ(firma.at("valor"), json({{"id", id}, {"nombre", "Página 2"}, {"tipo", "imagen"}, {"ancho", 300}, {"alto", 150}}));
  const auto guardada = tmp / "config" / "Kiv PDF" / "firmas" / (id + ".png");
  const std::string servida = (tmp / "f.png").string();
  const json respuesta_firma = s.pedir({{"uri", "kivpdf://localhost/firma/" + id}, {"salida", servida}});
  EXPECT_EQ(respuesta_firma, json({{"n", 5}, {"estado", 200}, {"tipo", "image/png"}, {"bytes", leer(guardada).size()}}));
  // The scheme must serve the stored file unchanged, so the bytes are compared as well as the
  // count.
  EXPECT_EQ(leer(servida), leer(guardada));
  EXPECT_EQ(s.comando("firmas_listar", json::object()).at("valor").size(), 1u);

  const json cerrado = s.comando("cerrar_documento", {{"id", 1}});
  EXPECT_EQ(cerrado.at("valor"), nullptr) << cerrado;
  const std::string texto = (tmp / "t.txt").string();
  // The same kind of address that worked before the close now fails. "salida" receives the body of
  // the error too, which is how its text can be checked.
  EXPECT_EQ(s.pedir({{"uri", "kivpdf://localhost/pagina/1/1?escala=1.5"}, {"salida", texto}}).at("estado"), 404);
  const auto cuerpo = leer(texto);
  EXPECT_EQ(std::string(cuerpo.begin(), cuerpo.end()), "el documento no está abierto");
}

TEST(DriverDocumentos, PrintingHasNoNativeStepHereAndAnUnknownDocumentHasNoBytes) {
  CarpetaTemporal tmp;
  const auto pdf = kiv_pdf_core::pruebas::pdf_simple(1);
  std::ofstream(tmp / "doc.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  Sesion s(tmp / "config");
  ASSERT_TRUE(s.comando("abrir_documento", {{"ruta", (tmp / "doc.pdf").string()}}).at("ok"));
  // An open document gets as far as the print step, which has no implementation in this driver. A
  // null password is accepted like an absent one.
  EXPECT_EQ(s.comando("imprimir", {{"id", 1}, {"contrasena", nullptr}}).at("error"), "NoDisponible");
  EXPECT_EQ(s.comando("imprimir", {{"id", 9}}).at("error"), "Documento");
  EXPECT_EQ(s.pedir({{"uri", "kivpdf://otro/pagina/1/0"}}).at("estado"), 403);
}

}  // namespace
