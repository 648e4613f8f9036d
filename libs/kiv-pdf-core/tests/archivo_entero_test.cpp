#include "kiv_pdf_core/archivo_entero.hpp"

#include "archivo_entero_forma.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf_core {
namespace {

namespace fs = std::filesystem;
using archivo_entero::Memoria;
using pruebas::bytes;
using pruebas::CarpetaTemporal;

std::vector<std::uint8_t> vector_de(const BytesCompartidos& b) { return {b.begin(), b.end()}; }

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
      {c / "normal.bin", 0},     {c / "justo.bin", 0},  // exactly the cap
      {c / "enorme.bin", EFBIG}, {c / "vacio.bin", 0},
      {c / "falta.bin", ENOENT}, {c / "tubo", EINVAL},  // a pipe without a writer would block a plain open forever
      {"/dev/zero", EINVAL},                            // endless: read whole, it would fill the memory
      {c / "cero", EINVAL},                             // a link is followed to what it names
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
    // The shared reader, in each of its memories, answers alike.
    for (const Memoria memoria : {Memoria::Elegida, Memoria::Mapeada, Memoria::Sencilla}) {
      SCOPED_TRACE(static_cast<int>(memoria));
      const auto compartido = archivo_entero::leer(caso.ruta, 9, memoria);
      if (caso.error == 0) {
        ASSERT_TRUE(compartido) << compartido.error();
        EXPECT_TRUE(*compartido) << "an empty file still gives a handle";
        EXPECT_EQ(vector_de(*compartido), pruebas::leer(caso.ruta));
      } else {
        ASSERT_FALSE(compartido);
        EXPECT_EQ(compartido.error(), caso.error);
      }
    }
  }
  EXPECT_EQ(leer_archivo_entero(c / "normal.bin", kTopeP12).value(), bytes("contenido"));
  EXPECT_EQ(leer_archivo_entero(c / "justo.bin", 8).error(), EFBIG);
  EXPECT_EQ(leer_archivo_entero(c / "enorme.bin", kTopePdf).error(), EFBIG);
  EXPECT_EQ(leer_archivo_compartido(c / "enorme.bin", kTopePdf).error(), EFBIG);
}

// Bytes that are not all one value, so a page misplaced or left unread shows.
std::string muestra(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& ch : s) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>(x >> 24);
  }
  return s;
}

// A file large enough for the mapping, and a small one, in each memory: the bytes are the file's,
// and nothing done to the file afterwards (rewritten in place, truncated, grown) reaches them.
TEST(LeerArchivoEntero, TheSharedBytesAreASnapshotNoLaterWriterChanges) {
  CarpetaTemporal c;
  for (const std::size_t largo : {std::size_t{5} << 20, std::size_t{3} << 20 | 77, std::size_t{4097}}) {
    for (const Memoria memoria : {Memoria::Elegida, Memoria::Mapeada, Memoria::Sencilla}) {
      SCOPED_TRACE(std::to_string(largo) + " bytes, memory " + std::to_string(static_cast<int>(memoria)));
      const auto ruta = c / "doc.pdf";
      const std::string original = muestra(largo);
      pruebas::escribir(ruta, original);
      const auto leido = archivo_entero::leer(ruta, kTopePdf, memoria);
      ASSERT_TRUE(leido) << leido.error();
      const BytesCompartidos copia = *leido;  // copies share, never copy
      EXPECT_EQ(copia.data(), leido->data());
      ASSERT_EQ(std::string(leido->begin(), leido->end()), original);

      // Another program rewrites it in place, then truncates it to nothing, then grows it.
      {
        std::fstream f(ruta, std::ios::in | std::ios::out | std::ios::binary);
        f.write(std::string(largo, 'Z').data(), static_cast<std::streamsize>(largo));
      }
      EXPECT_EQ(std::string(leido->begin(), leido->end()), original) << "rewritten in place";
      fs::resize_file(ruta, 0);
      EXPECT_EQ(std::string(leido->begin(), leido->end()), original) << "truncated";
      fs::resize_file(ruta, largo * 2);
      EXPECT_EQ(std::string(copia.begin(), copia.end()), original) << "grown";
      fs::remove(ruta);
      EXPECT_EQ(std::string(copia.begin(), copia.end()), original) << "removed";
    }
  }
}

// A file that changes while it is read is read again; one that never stops changing is refused
// rather than given torn.
TEST(LeerArchivoEntero, AFileChangedWhileReadIsReadAgainOrRefused) {
  CarpetaTemporal c;
  const auto ruta = c / "doc.pdf";
  const std::size_t largo = (std::size_t{3} << 20) - 5;
  struct Caso {
    const char* nombre;
    int cambios;          // how many passes change the file after reading it
    std::string despues;  // what each change leaves in the file
    bool en_sitio;        // written over the old bytes, the size kept: only the time tells
    int error;            // 0: read, giving `despues`
  } casos[] = {
      {"grows once", 1, muestra(largo + 10), false, 0},
      {"shrinks once", 1, "%PDF-1.7 corto", false, 0},
      {"emptied once", 1, "", false, 0},
      {"rewritten in place once", 1, std::string(largo, 'Q'), true, 0},
      {"changes twice", 2, "%PDF-dos", false, 0},
      {"never stops changing", 1000, "%PDF-siempre", false, EAGAIN},
  };
  for (const Caso& caso : casos) {
    for (const Memoria memoria : {Memoria::Elegida, Memoria::Sencilla}) {
      SCOPED_TRACE(std::string(caso.nombre) + ", memory " + std::to_string(static_cast<int>(memoria)));
      pruebas::escribir(ruta, muestra(largo));
      // Dated an hour back, so that a change shows in the time however coarse the clock.
      fs::last_write_time(ruta, fs::file_time_type::clock::now() - std::chrono::hours(1));
      int pasadas = 0;
      const auto cambiar = [&] {
        if (pasadas++ >= caso.cambios) return;
        std::fstream f(ruta, std::ios::binary | std::ios::in | std::ios::out |
                                 (caso.en_sitio ? std::ios::openmode{} : std::ios::trunc));
        f.write(caso.despues.data(), static_cast<std::streamsize>(caso.despues.size()));
      };
      const auto leido = archivo_entero::leer(ruta, kTopePdf, memoria, cambiar);
      if (caso.error == 0) {
        ASSERT_TRUE(leido) << leido.error();
        EXPECT_EQ(std::string(leido->begin(), leido->end()), caso.despues);
        EXPECT_EQ(pasadas, caso.cambios + 1);
      } else {
        ASSERT_FALSE(leido);
        EXPECT_EQ(leido.error(), caso.error);
      }
    }
  }
}

}  // namespace
}  // namespace kiv_pdf_core
