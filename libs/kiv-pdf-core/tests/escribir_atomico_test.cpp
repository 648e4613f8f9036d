#include "kiv_pdf_core/doc/escribir_atomico.hpp"

#include <cerrno>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf_core::doc {
namespace {

namespace fs = std::filesystem;
using pruebas::bytes;
using pruebas::CarpetaTemporal;
using pruebas::escribir;
using pruebas::leer;

std::string temporal_de(const std::string& nombre, pid_t pid = ::getpid()) {
  return "." + nombre + ".kiv-pdf-" + std::to_string(pid) + ".tmp";
}

void esperar_escritura(const std::expected<void, EngineError>& r, int numero) {
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().caso(), EngineError::Caso::Escritura);
  EXPECT_EQ(r.error().texto(), std::system_category().message(numero));
}

mode_t permisos(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(EscribirAtomico, CreatesAndReplacesTargetsLeavingOnlyThem) {
  CarpetaTemporal c;
  struct Caso {
    std::string_view antes;  // empty: the target does not exist yet
    std::string_view despues;
  };
  const Caso casos[] = {{"", "nuevo"}, {"viejo contenido largo", "corto"}, {"algo", ""}};
  for (const auto& caso : casos) {
    const auto destino = c / "informe.pdf";
    fs::remove(destino);
    if (!caso.antes.empty()) escribir(destino, caso.antes);
    ASSERT_TRUE(escribir_atomico(destino, bytes(caso.despues)));
    EXPECT_EQ(leer(destino), bytes(caso.despues));
    EXPECT_EQ(c.nombres(), (std::set<std::string>{"informe.pdf"}));
  }
}

TEST(EscribirAtomico, BareFileNameGoesToTheCurrentFolder) {
  CarpetaTemporal c;
  const auto antes = fs::current_path();
  fs::current_path(c.ruta());
  const auto r = escribir_atomico("suelto.txt", bytes("hola"));
  fs::current_path(antes);
  ASSERT_TRUE(r);
  EXPECT_EQ(leer(c / "suelto.txt"), bytes("hola"));
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"suelto.txt"}));
}

TEST(EscribirAtomico, SymlinkedTargetStaysALinkAndItsFileIsReplaced) {
  CarpetaTemporal c;
  fs::create_directory(c / "real");
  fs::create_directory(c / "enlaces");
  escribir(c / "real" / "doc.pdf", "viejo");
  fs::create_symlink("../real/doc.pdf", c / "enlaces" / "atajo.pdf");

  ASSERT_TRUE(escribir_atomico(c / "enlaces" / "atajo.pdf", bytes("nuevo")));
  EXPECT_TRUE(fs::is_symlink(c / "enlaces" / "atajo.pdf"));
  EXPECT_EQ(fs::read_symlink(c / "enlaces" / "atajo.pdf"), "../real/doc.pdf");
  EXPECT_EQ(leer(c / "real" / "doc.pdf"), bytes("nuevo"));
  EXPECT_EQ(c.nombres("real"), (std::set<std::string>{"doc.pdf"}));
  EXPECT_EQ(c.nombres("enlaces"), (std::set<std::string>{"atajo.pdf"}));
}

TEST(EscribirAtomico, DanglingLinkIsRefusedBeforeAnyFileIsMade) {
  CarpetaTemporal c;
  fs::create_symlink("no-existe/doc.pdf", c / "roto.pdf");
  esperar_escritura(escribir_atomico(c / "roto.pdf", bytes("x")), ENOENT);
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"roto.pdf"}));
}

TEST(EscribirAtomico, MissingFolderFailsWithoutLeavingAFile) {
  CarpetaTemporal c;
  esperar_escritura(escribir_atomico(c / "falta" / "doc.pdf", bytes("x")), ENOENT);
  EXPECT_TRUE(c.nombres().empty());
}

TEST(EscribirAtomico, LinkPlantedAtTheTemporaryNameIsRefused) {
  CarpetaTemporal c;
  escribir(c / "victima", "intacta");
  escribir(c / "doc.pdf", "viejo");
  fs::create_symlink(c / "victima", c / temporal_de("doc.pdf"));

  esperar_escritura(escribir_atomico(c / "doc.pdf", bytes("nuevo")), EEXIST);
  EXPECT_EQ(leer(c / "victima"), bytes("intacta"));
  EXPECT_EQ(leer(c / "doc.pdf"), bytes("viejo"));
  EXPECT_TRUE(fs::is_symlink(c / temporal_de("doc.pdf")));
}

TEST(EscribirAtomico, StaleTemporaryFileOfACrashIsReplaced) {
  CarpetaTemporal c;
  escribir(c / temporal_de("doc.pdf"), "restos de un fallo anterior, más largos");
  ASSERT_TRUE(escribir_atomico(c / "doc.pdf", bytes("nuevo")));
  EXPECT_EQ(leer(c / "doc.pdf"), bytes("nuevo"));
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"doc.pdf"}));
}

TEST(EscribirAtomico, ReplacedFileKeepsItsPermissionBits) {
  CarpetaTemporal c;
  escribir(c / "doc.pdf", "viejo");
  fs::permissions(c / "doc.pdf", static_cast<fs::perms>(0640));
  ASSERT_TRUE(escribir_atomico(c / "doc.pdf", bytes("nuevo")));
  EXPECT_EQ(permisos(c / "doc.pdf"), 0640u);
}

TEST(EscribirAtomico, ReadOnlyTargetIsRefusedAndKept) {
  CarpetaTemporal c;
  escribir(c / "doc.pdf", "protegido");
  fs::permissions(c / "doc.pdf", static_cast<fs::perms>(0444));
  esperar_escritura(escribir_atomico(c / "doc.pdf", bytes("nuevo")), EACCES);
  EXPECT_EQ(leer(c / "doc.pdf"), bytes("protegido"));
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"doc.pdf"}));
}

TEST(EscribirAtomico, FolderAsTargetFailsAndRemovesTheTemporaryFile) {
  CarpetaTemporal c;
  fs::create_directory(c / "carpeta");
  const auto r = escribir_atomico(c / "carpeta", bytes("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().caso(), EngineError::Caso::Escritura);
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"carpeta"}));
  EXPECT_TRUE(c.nombres("carpeta").empty());
}

TEST(EscribirAtomico, SimultaneousWritesOfOneTargetTakeTurns) {
  CarpetaTemporal c;
  const auto destino = c / "doc.pdf";
  constexpr int kHilos = 4, kVeces = 25;
  std::vector<std::vector<std::uint8_t>> contenidos;
  for (int h = 0; h < kHilos; ++h)
    contenidos.emplace_back(256 * 1024, static_cast<std::uint8_t>('a' + h));
  std::vector<int> fallos(kHilos, 0);
  {
    std::vector<std::jthread> hilos;
    for (int h = 0; h < kHilos; ++h)
      hilos.emplace_back([&, h] {
        // Each thread spells the target its own way: the turn belongs to the file, not the text.
        const auto ruta = h % 2 == 0 ? destino : c.ruta() / "." / "doc.pdf";
        for (int i = 0; i < kVeces; ++i)
          if (!escribir_atomico(ruta, contenidos[h])) ++fallos[h];
      });
  }
  EXPECT_EQ(fallos, std::vector<int>(kHilos, 0));
  const auto final_ = leer(destino);
  EXPECT_NE(std::find(contenidos.begin(), contenidos.end(), final_), contenidos.end());
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"doc.pdf"}));
}

// Kills a child while it writes `nuevo` over `destino`; answers whether the kill landed before the
// temporary file was complete.
bool matar_a_mitad(const fs::path& destino, const std::vector<std::uint8_t>& nuevo) {
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    const bool bien = escribir_atomico(destino, nuevo).has_value();
    ::_exit(bien ? 0 : 1);
  }
  const auto temporal = destino.parent_path() / temporal_de(destino.filename(), hijo);
  struct stat st {};
  bool a_mitad = false;
  for (;;) {
    if (::stat(temporal.c_str(), &st) == 0 && st.st_size > 0) {
      a_mitad = static_cast<std::size_t>(st.st_size) < nuevo.size();
      ::kill(hijo, SIGKILL);
      break;
    }
    if (::waitpid(hijo, nullptr, WNOHANG) == hijo) return false;
    ::sched_yield();
  }
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return a_mitad && WIFSIGNALED(estado);
}

TEST(EscribirAtomico, WriterKilledMidWriteLeavesTheOldTargetIntact) {
  CarpetaTemporal c;
  const auto destino = c / "grande.pdf";
  std::vector<std::uint8_t> viejo(1 << 20);
  for (std::size_t i = 0; i < viejo.size(); ++i) viejo[i] = static_cast<std::uint8_t>(i * 31);
  const std::vector<std::uint8_t> nuevo(std::size_t{256} << 20, 0x5A);

  bool interrumpido = false;
  for (int intento = 0; intento < 5 && !interrumpido; ++intento) {
    fs::remove_all(c.ruta());
    fs::create_directory(c.ruta());
    std::ofstream(destino, std::ios::binary)
        .write(reinterpret_cast<const char*>(viejo.data()), static_cast<std::streamsize>(viejo.size()));
    interrumpido = matar_a_mitad(destino, nuevo);
  }
  ASSERT_TRUE(interrumpido) << "the child always finished before it could be killed";
  EXPECT_EQ(leer(destino), viejo);
  for (const auto& nombre : c.nombres())
    EXPECT_TRUE(nombre == "grande.pdf" || nombre.starts_with(".grande.pdf.kiv-pdf-")) << nombre;
}

}  // namespace
}  // namespace kiv_pdf_core::doc
