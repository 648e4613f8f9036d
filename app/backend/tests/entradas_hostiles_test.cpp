// Hostile names, destinations and sizes through kiv-pdf-comandos: each is refused before anything
// is written, and the folder it names stays byte for byte as it was.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "kiv_pdf_core/descriptor.hpp"
#include "sesion_driver.hpp"

namespace {

using json = nlohmann::json;
using kiv_pdf::pruebas::cmd;
using kiv_pdf::pruebas::SesionDriver;
using kiv_pdf_core::pruebas::bytes;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::ConstructorPdf;
using kiv_pdf_core::pruebas::correr;
using kiv_pdf_core::pruebas::Errores;
namespace fs = std::filesystem;

// Sent as `avance` by each conversion command in these tests; the double braces make it an object
// with one key instead of a two-element array.
const json kCanal = {{"__kivCanal", 1}};

// Every entry of a folder (not followed into links) with its kind and, for a file, its bytes.
std::map<std::string, std::string> foto(const fs::path& carpeta) {
  // A sorted map, so two snapshots compare equal whatever order the directory iterator returned
  // the entries in.
  std::map<std::string, std::string> salida;
  for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
    // The status of the entry itself: plain status() would follow a link and report the kind of
    // its target.
    const auto estado = fs::symlink_status(e.path());
    // For a fifo, a socket or a device this number is the whole value. They are never opened,
    // since reading a fifo without a writer would block the test.
    std::string valor = std::to_string(static_cast<int>(estado.type()));
    if (fs::is_symlink(estado)) valor += " -> " + fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(estado)) {
      const auto b = kiv_pdf_core::pruebas::leer(e.path());
      // Built from iterators, so NUL bytes in a PDF or a picture are kept and compared too.
      valor += " " + std::string(b.begin(), b.end());
    }
    salida[fs::relative(e.path(), carpeta).string()] = valor;
  }
  return salida;
}

// Each test gets its own temporary folder and its own driver session. Commands go through the
// driver as JSON, and the answer holds `ok` plus either `valor` or `error`.
class EntradasHostiles : public ::testing::Test {
protected:
  // Declared before the driver because the driver's settings are built from its path; members are
  // also destroyed in reverse, so the driver goes before the folder.
  CarpetaTemporal tmp;
  // The configuration folder lies inside `tmp`, so a snapshot of all of `tmp` covers it as well.
  // The C locale keeps system messages in English, which the tests search for, such as "Permission
  // denied".
  SesionDriver driver{{"XDG_CONFIG_HOME=" + (tmp / "config").string(), "LC_ALL=C", "LANG=C"}};

  std::uint64_t abrir(const std::vector<unsigned char>& pdf, const char* nombre) {
    const json r = driver.pedir(cmd("abrir_documento", {{"ruta", tmp.archivo(nombre, pdf).string()}}));
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. After a
    // failed open, a missing `valor` makes at() throw, which also fails the test.
    EXPECT_TRUE(r.at("ok")) << r;
    return r.at("valor").at("id").get<std::uint64_t>();
  }
  static std::vector<unsigned char> con_texto(const char* texto) {
    ConstructorPdf pdf;
    pdf.pagina({.textos = {{72, 700, texto}}});
    return pdf.bytes();
  }
};

// A name part is one plain file name: a NUL would end it early (and once made a split spin for
// ever on a name that exists), a "/" or ".." would leave the chosen folder.
TEST_F(EntradasHostiles, ANamePartThatIsNoPlainFileNameIsRefusedForEveryCommand) {
  const std::uint64_t id = abrir(con_texto("A1"), "a.pdf");
  fs::create_directories(tmp / "salida");
  // These two files bear the names that the NUL bases below would be cut to: "informe\0" to
  // "informe" and "a\0x" to "a".
  kiv_pdf_core::pruebas::escribir(tmp / "salida" / "informe", "de antes");
  kiv_pdf_core::pruebas::escribir(tmp / "salida" / "a", "de antes");
  const auto antes = foto(tmp.ruta());
  const std::string carpeta = (tmp / "salida").string();
  const std::string esperado = R"(expected a file name of 1 to 200 bytes, not "." or "..", without "/" or NUL)";
  // The explicit lengths keep the NULs: built from the literal alone, the string would stop at the
  // first one. The 201-byte name is one past the limit of 200.
  const std::string bases[] = {
      std::string("informe\0", 8), std::string("a\0x", 3), "../fuera", "x/y", (tmp / "fuera").string(), ".", "..", "",
      std::string(201, 'n')};
  for (const std::string& base : bases) {
    SCOPED_TRACE(json(base).dump());
    const json llamadas[] = {
        cmd("separar",
            {{"grupos", {{{{"doc", id}, {"page", 0}, {"rotacion", 0}}}}}, {"carpeta", carpeta}, {"base", base}}),
        cmd("convertir_a_imagenes",
            {{"id", id}, {"opciones", {"png", 36, json::array(), carpeta, base}}, {"avance", kCanal}}),
    };
    for (const json& llamada : llamadas) {
      const json r = driver.pedir(llamada);
      ASSERT_FALSE(r.at("ok")) << r;
      const json& error = r.at("error");
      // A string error is searched as it is: dump() would escape the quotes around "." and the
      // expected text would not be found.
      EXPECT_NE((error.is_string() ? error.get<std::string>() : error.dump()).find(esperado), std::string::npos) << r;
    }
  }
  // Compares all of `tmp` and not just `salida`, since "../fuera" and the absolute path would put
  // their files beside that folder.
  EXPECT_EQ(foto(tmp.ruta()), antes);

  // The longest name part allowed still makes its files.
  const json r = driver.pedir(cmd("separar", {{"grupos", {{{{"doc", id}, {"page", 0}, {"rotacion", 0}}}}},
                                              {"carpeta", carpeta},
                                              {"base", std::string(200, 'n')}}));
  ASSERT_TRUE(r.at("ok")) << r;
  // The suffix adds 12 bytes, so the file name has 212, still below the 255 that Linux file
  // systems commonly allow.
  EXPECT_EQ(r.at("valor").at("rutas"), (json{(tmp / "salida" / (std::string(200, 'n') + "-parte-1.pdf")).string()}));
}

// Special files made in `carpeta` that a save must never replace.
std::vector<fs::path> especiales(const fs::path& carpeta, kiv_pdf_core::Descriptor& enchufe) {
  std::vector<fs::path> lista{carpeta / "tubo"};
  EXPECT_EQ(::mkfifo(lista.back().c_str(), 0600), 0);
  // Handed back through the reference so that the caller holds the socket while the writers are
  // tried on its path.
  enchufe = kiv_pdf_core::Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  lista.push_back(carpeta / "enchufe");
  // copy() adds no terminator; stopping one byte short leaves the last zero of the cleared struct.
  // A path longer than that would be cut and bind() would make its file under another name, so the
  // temporary path must stay short.
  lista.back().string().copy(dir.sun_path, sizeof dir.sun_path - 1);
  EXPECT_EQ(::bind(enchufe.get(), reinterpret_cast<const sockaddr*>(&dir), sizeof dir), 0);
  // A private device node (the null device's numbers); making one needs privilege.
  if (::mknod((carpeta / "dispositivo").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0)
    lista.push_back(carpeta / "dispositivo");
  // Two entries, or three where the process may create device nodes; callers must accept both.
  return lista;
}

// Five commands get the special file directly as `destino`; the picture export takes a folder, so
// it reaches the file through a link at the name of its first picture.
TEST_F(EntradasHostiles, EveryWriterRefusesAFifoASocketOrADeviceAsItsDestination) {
  const std::uint64_t id = abrir(con_texto("A1"), "a.pdf");
  fs::create_directories(tmp / "raros");
  kiv_pdf_core::Descriptor enchufe;
  const auto destinos = especiales(tmp / "raros", enchufe);
  ASSERT_GE(destinos.size(), 2u);
  // The snapshot holds the kind of each node, so one replaced by a regular file would show up as a
  // changed entry.
  const auto antes = foto(tmp / "raros");
  for (const fs::path& destino : destinos) {
    const std::string d = destino.string();
    fs::create_directories(tmp / "fotos");
    // Base "p" and page 1 give p-1.png, so the export meets this link, and behind it the special
    // file.
    fs::create_symlink(destino, tmp / "fotos" / "p-1.png");
    const json llamadas[] = {
        cmd("guardar_copia", {{"id", id}, {"destino", d}}),
        cmd("componer", {{"paginas", {{{"doc", id}, {"page", 0}, {"rotacion", 0}}}}, {"destino", d}}),
        cmd("editar",
            {{"id", id},
             {"ediciones",
              {{"tapas", {{{"pagina", 0}, {"rect", {0, 0, 10, 10}}, {"color", {0, 0, 0}}, {"borrar", false}}}}}},
             {"destino", d}}),
        cmd("convertir_a_texto", {{"id", id}, {"destino", d}, {"avance", kCanal}}),
        cmd("convertir_a_word", {{"id", id}, {"destino", d}, {"avance", kCanal}}),
        cmd("convertir_a_imagenes",
            {{"id", id}, {"opciones", {"png", 36, json::array(), (tmp / "fotos").string(), "p"}}, {"avance", kCanal}}),
    };
    for (const json& llamada : llamadas) {
      SCOPED_TRACE(llamada.at("cmd").get<std::string>() + " over " + destino.filename().string());
      const json r = driver.pedir(llamada);
      ASSERT_FALSE(r.at("ok")) << r;
      const std::string error = r.at("error").dump();
      // With its quotes included, the search matches a whole JSON string and not a piece of a
      // longer message.
      EXPECT_NE(error.find("\"Escritura\""), std::string::npos) << r;
      EXPECT_NE(error.find("Operation not supported"), std::string::npos) << r;
    }
    EXPECT_EQ(fs::directory_iterator(tmp / "fotos")->path().filename(), "p-1.png");
    // Removes the link but not its target, so the special file is still there for the final
    // comparison, and the next round can create the same link again.
    fs::remove_all(tmp / "fotos");
  }
  EXPECT_EQ(foto(tmp / "raros"), antes);
}

// A picture's name taken by a link is written through it, as by every other writer; a read-only
// picture or a folder at a picture's name stop the export before any picture replaces a file.
TEST_F(EntradasHostiles, APictureExportReplacesNothingUnlessItAllSucceeds) {
  const std::uint64_t id = abrir(kiv_pdf_core::pruebas::pdf_simple(3), "tres.pdf");
  const fs::path fotos = tmp / "fotos";
  const auto exportar = [&] {
    return driver.pedir(
        cmd("convertir_a_imagenes",
            {{"id", id}, {"opciones", {"png", 36, json::array(), fotos.string(), "p"}}, {"avance", kCanal}}));
  };
  // Starts every case from the same state: older files for pages 1 and 2, and nothing at p-3.png,
  // which each case then fills in its own way.
  const auto preparar = [&] {
    fs::remove_all(fotos);
    fs::create_directories(fotos);
    for (const char* n : {"p-1.png", "p-2.png"}) kiv_pdf_core::pruebas::escribir(fotos / n, std::string("mía ") + n);
  };
  struct Caso {
    const char* caso;
    // A plain function pointer, so the lambdas cannot capture and receive the folder as an
    // argument.
    void (*estropear)(const fs::path&);
    const char* texto;
  } casos[] = {
      {"a read-only last picture",
       [](const fs::path& f) {
         kiv_pdf_core::pruebas::escribir(f / "p-3.png", "protegida");
         // Set after writing, because mode 0444 would already stop the test's own write.
         fs::permissions(f / "p-3.png", static_cast<fs::perms>(0444));
       },
       "Permission denied"},
      {"a folder at the last picture's name",
       [](const fs::path& f) {
         fs::create_directory(f / "p-3.png");
         // With a file inside, the snapshot also shows whether the folder was emptied or replaced.
         kiv_pdf_core::pruebas::escribir(f / "p-3.png" / "dentro", "x");
       },
       "Is a directory"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.caso);
    preparar();
    c.estropear(fotos);
    const auto antes = foto(fotos);
    const json r = exportar();
    ASSERT_FALSE(r.at("ok")) << r;
    EXPECT_NE(r.at("error").dump().find(c.texto), std::string::npos) << r;
    // The obstacle is at the third page, so pages 1 and 2 must still hold their old text: an
    // export that replaced files page by page would fail here.
    EXPECT_EQ(foto(fotos), antes);
  }

  preparar();
  kiv_pdf_core::pruebas::escribir(tmp / "lejos.png", "de antes");
  // The target lies outside `fotos`, so writing through the link and replacing the link give
  // different results, which the checks below tell apart.
  fs::create_symlink(tmp / "lejos.png", fotos / "p-3.png");
  const json r = exportar();
  ASSERT_TRUE(r.at("ok")) << r;
  EXPECT_TRUE(fs::is_symlink(fotos / "p-3.png"));
  const auto png = kiv_pdf_core::pruebas::leer(tmp / "lejos.png");
  // Guards the iterator arithmetic below. A PNG signature has 8 bytes, with the letters "PNG" at
  // positions 1 to 3.
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // The exact set of names, so a leftover temporary file would fail the test too.
  EXPECT_EQ((std::set<std::string>{"p-1.png", "p-2.png", "p-3.png"}), tmp.nombres("fotos"));
}

// A sparse 4 GiB file of each kind of input is refused by its size, before it is read.
TEST_F(EntradasHostiles, AHugeFileOfEachKindIsRefusedWithoutReadingIt) {
  // The real signature at the start keeps the file from being refused as the wrong type, leaving
  // its size as the reason.
  const auto enorme = [&](const char* nombre, std::string_view inicio) {
    const fs::path ruta = tmp / nombre;
    kiv_pdf_core::pruebas::escribir(ruta, inicio);
    // Extending the file leaves a hole that takes almost no disk space. The size is 4294967296,
    // exactly 2^32, which would become 0 in a 32-bit integer; the shift needs the wide type for
    // the same reason.
    fs::resize_file(ruta, std::uintmax_t{4} << 30);
    return ruta.string();
  };
  const std::string pdf = enorme("enorme.pdf", "%PDF-1.7\n");
  const std::string png = enorme("enorme.png", "\x89PNG\r\n\x1a\n");
  const json abrir = driver.pedir(cmd("abrir_documento", {{"ruta", pdf}}));
  ASSERT_FALSE(abrir.at("ok")) << abrir;
  EXPECT_EQ(abrir.at("error"), (json{{"tipo", "Internal"}, {"detalle", "File too large"}}));
  const json convertir = driver.pedir(
      cmd("convertir_a_pdf", {{"rutas", {png}}, {"destino", (tmp / "x.pdf").string()}, {"avance", kCanal}}));
  ASSERT_FALSE(convertir.at("ok")) << convertir;
  // The same oversized picture is reported in two shapes: nested under "Motor" by the conversion,
  // and bare by the signature import below.
  EXPECT_EQ(convertir.at("error"), (json{{"tipo", "Motor"}, {"detalle", {{"tipo", "ImagenGrande"}}}}));
  const json importar = driver.pedir(cmd("firmas_importar", {{"ruta", png}, {"nombre", "x"}, {"quitarFondo", false}}));
  ASSERT_FALSE(importar.at("ok")) << importar;
  EXPECT_EQ(importar.at("error"), (json{{"tipo", "ImagenGrande"}}));
  EXPECT_FALSE(fs::exists(tmp / "x.pdf"));
}

// A cover drawn past every edge (numbers beyond a float) covers the whole page and erases its text.
TEST_F(EntradasHostiles, ACoverBeyondEveryEdgeErasesWhatItCovers) {
  // 1e308 fits a double but not a float, whose limit is about 3.4e38. Even in double, the distance
  // between the two edges is 2e308, past the limit of about 1.8e308, and becomes infinity.
  const std::uint64_t id = abrir(con_texto("Secreto"), "secreto.pdf");
  const fs::path destino = tmp / "tapado.pdf";
  const json r = driver.pedir(
      cmd("editar",
          {{"id", id},
           {"ediciones",
            {{"tapas",
              {{{"pagina", 0}, {"rect", {-1e308, -1e308, 1e308, 1e308}}, {"color", {0, 0, 0}}, {"borrar", true}}}}}},
           {"destino", destino.string()}}));
  ASSERT_TRUE(r.at("ok")) << r;
  // qpdf exits with 0 only when it finds neither errors nor warnings, so the edited file must be
  // well formed too.
  EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
  const std::string texto = correr("pdftotext " + comillas(destino) + " -", Errores::Descartados).salida;
  // pdftotext also extracts text hidden under a drawn rectangle, so this passes only if `borrar`
  // took the word out of the page and did not merely paint over it.
  EXPECT_EQ(texto.find("Secreto"), std::string::npos) << texto;
}

}  // namespace
