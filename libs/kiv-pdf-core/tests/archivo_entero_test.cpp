#include "kiv_pdf_core/archivo_entero.hpp"

#include <cerrno>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf_core {
namespace {

namespace fs = std::filesystem;
using pruebas::bytes;
using pruebas::CarpetaTemporal;

// Paths of every kind the page could name, made in `c`; the same table serves the callers' tests.
TEST(LeerArchivoEntero, ReadsRegularFilesOnlyAndNeverWaits) {
  CarpetaTemporal c;
  pruebas::escribir(c / "normal.bin", "contenido");
  pruebas::escribir(c / "vacio.bin", "");
  ASSERT_EQ(::mkfifo((c / "tubo").c_str(), 0600), 0);
  fs::create_directory(c / "carpeta");
  fs::create_symlink("/dev/zero", c / "cero");
  // 4 GiB with no block on disk: refused by its size alone, so no memory is taken.
  pruebas::escribir(c / "enorme.bin", "");
  fs::resize_file(c / "enorme.bin", std::uintmax_t{4} << 30);
  pruebas::escribir(c / "justo.bin", std::string(9, 'x'));
  struct Caso {
    fs::path ruta;
    int error;  // 0: read
  } casos[] = {
      {c / "normal.bin", 0},
      {c / "justo.bin", 0},  // exactly the cap
      {c / "enorme.bin", EFBIG},
      {c / "vacio.bin", 0},
      {c / "falta.bin", ENOENT},
      {c / "tubo", EINVAL},  // a pipe without a writer would block a plain open forever
      {"/dev/zero", EINVAL},  // endless: read whole, it would fill the memory
      {c / "cero", EINVAL},   // a link is followed to what it names
      {c / "carpeta", EISDIR},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.ruta.string());
    const auto leido = leer_archivo_entero(caso.ruta, 9);
    if (caso.error == 0) {
      ASSERT_TRUE(leido) << leido.error();
      EXPECT_EQ(*leido, pruebas::leer(caso.ruta));
    } else {
      ASSERT_FALSE(leido);
      EXPECT_EQ(leido.error(), caso.error);
    }
  }
  EXPECT_EQ(leer_archivo_entero(c / "normal.bin", kTopeP12).value(), bytes("contenido"));
  EXPECT_EQ(leer_archivo_entero(c / "justo.bin", 8).error(), EFBIG);
  EXPECT_EQ(leer_archivo_entero(c / "enorme.bin", kTopePdf).error(), EFBIG);
}

}  // namespace
}  // namespace kiv_pdf_core
