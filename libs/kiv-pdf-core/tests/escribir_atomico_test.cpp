/*
 * Exercises whole-or-nothing file writing, for one target through escribir_atomico and
 * escribir_atomico_por_partes, and for several through a Lote that is filled with agregar and then
 * confirmed. The tests look at the folder as much as at the result: after a success, a refusal or
 * a failure they compare its full list of names, so a forgotten temporary file fails them. Some
 * fork a child that writes and kill it, then check that the target is still whole. Others plant
 * links, leftovers, locks, pipes or folders where the writer will meet them.
 */
#include "kiv_pdf_core/doc/escribir_atomico.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.hpp"
#include "kiv_pdf_core/descriptor.hpp"

namespace kiv_pdf_core::doc {
namespace {

namespace fs = std::filesystem;
using pruebas::bytes;
using pruebas::CarpetaTemporal;
using pruebas::escribir;
using pruebas::leer;

// With the name doc.pdf and process 42 this gives .doc.pdf.kiv-pdf-42.tmp. The tests that plant
// something in the writer's way rely on the writer forming the same name; if its pattern changes,
// this must change with it or they no longer test a collision.
std::string temporal_de(const std::string& nombre, pid_t pid = ::getpid()) {
  return "." + nombre + ".kiv-pdf-" + std::to_string(pid) + ".tmp";
}

// Takes the expected text from the system's own message for the errno value, so the check does not
// depend on one platform's wording. The ASSERT leaves only this helper; the calling test carries
// on.
void esperar_escritura(const std::expected<void, EngineError>& r, int numero) {
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().caso(), EngineError::Caso::Escritura);
  EXPECT_EQ(r.error().texto(), std::system_category().message(numero));
}

// Follows links, so a link answers with the bits of its file. The mask drops the file type and
// keeps the permission, setuid, setgid and sticky bits.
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
  // The rows create a file, replace a long one with a shorter one, where a tail of the old content
  // would show, and replace one with nothing, which must leave an empty file and not a missing
  // one.
  const Caso casos[] = {{"", "nuevo"}, {"viejo contenido largo", "corto"}, {"algo", ""}};
  for (const auto& caso : casos) {
    const auto destino = c / "informe.pdf";
    // The previous row left its result here. Without the removal the row that needs an absent
    // target would depend on the order of the table; removing a file that is not there is no
    // error.
    fs::remove(destino);
    if (!caso.antes.empty()) escribir(destino, caso.antes);
    ASSERT_TRUE(escribir_atomico(destino, bytes(caso.despues)));
    EXPECT_EQ(leer(destino), bytes(caso.despues));
    EXPECT_EQ(c.nombres(), (std::set<std::string>{"informe.pdf"}));
  }
}

// The streaming form writes pieces of any size whole and in order; its content's own error is
// returned as it is and leaves the old file and no temporary file.
TEST(EscribirAtomico, StreamedContentIsWholeOrNothing) {
  CarpetaTemporal c;
  const auto destino = c / "salida.docx";
  escribir(destino, "viejo");
  std::vector<std::uint8_t> esperado;
  const auto trozos = [&](doc::Flujo& flujo) -> std::expected<void, EngineError> {
    // The first two pieces add up to 8192 bytes, the third is just that long, and 20000 goes past
    // twice that, so pieces end at varied offsets. Each is filled with its length modulo 251,
    // giving 1, 159, 160, 171 and 3, so a lost or swapped piece changes the result.
    for (std::size_t largo : {1u, 8191u, 8192u, 20000u, 3u}) {
      std::vector<std::uint8_t> trozo(largo, static_cast<std::uint8_t>(largo % 251));
      esperado.insert(esperado.end(), trozo.begin(), trozo.end());
      if (auto hecho = flujo.escribir(trozo); !hecho) return hecho;
    }
    return {};
  };
  ASSERT_TRUE(escribir_atomico_por_partes(destino, trozos));
  EXPECT_EQ(leer(destino), esperado);
  const auto fallido = escribir_atomico_por_partes(destino, [](doc::Flujo& flujo) -> std::expected<void, EngineError> {
    // Hands over 50000 bytes before failing, so the error arrives when content has already been
    // accepted. The target must still hold what the earlier, successful call wrote.
    std::vector<std::uint8_t> mucho(50000, 'x');
    if (auto hecho = flujo.escribir(mucho); !hecho) return hecho;
    return std::unexpected(EngineError(EngineError::Caso::Escritura, "propio"));
  });
  ASSERT_FALSE(fallido);
  EXPECT_EQ(fallido.error().texto(), "propio");
  EXPECT_EQ(leer(destino), esperado);
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"salida.docx"}));
}

// The temporary name adds about 20 bytes to the target's: names of 237 to 255 bytes once could
// not be written at all (ENAMETOOLONG).
TEST(EscribirAtomico, EveryNameTheFileSystemTakesCanBeWritten) {
  CarpetaTemporal c;
  // The names are 238, 255 and 255 bytes long. The last has only 254 characters, because its ñ
  // takes two bytes in UTF-8, and file systems such as ext4 count the limit of 255 in bytes.
  const std::string nombres[] = {std::string(234, 'a') + ".pdf", std::string(251, 'b') + ".pdf",
                                 std::string(249, 'c') + "\xC3\xB1.pdf"};
  for (const std::string& nombre : nombres) {
    SCOPED_TRACE(nombre.size());
    ASSERT_TRUE(escribir_atomico(c / nombre, bytes("uno")));
    // The first write creates the file and this one replaces it, so both paths meet the long name.
    ASSERT_TRUE(escribir_atomico(c / nombre, bytes("dos")));
    EXPECT_EQ(leer(c / nombre), bytes("dos"));
    EXPECT_EQ(c.nombres(), (std::set<std::string>{nombre}));
    fs::remove(c / nombre);
  }
}

TEST(EscribirAtomico, BareFileNameGoesToTheCurrentFolder) {
  CarpetaTemporal c;
  const auto antes = fs::current_path();
  fs::current_path(c.ruta());
  const auto r = escribir_atomico("suelto.txt", bytes("hola"));
  // The current folder belongs to the whole process. It is put back before the first ASSERT, which
  // could leave the test and strand the later ones in a folder that is gone.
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
  // The link's text is relative to the folder enlaces and not to the current one, so the writer
  // has to resolve it from where the link stands. Renaming over the link itself would turn
  // atajo.pdf into a regular file and leave real/doc.pdf old.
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
  // The link leads into a folder that does not exist, hence ENOENT. The link itself must stay as
  // the only entry.
  esperar_escritura(escribir_atomico(c / "roto.pdf", bytes("x")), ENOENT);
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"roto.pdf"}));
}

TEST(EscribirAtomico, MissingFolderFailsWithoutLeavingAFile) {
  CarpetaTemporal c;
  const auto r = escribir_atomico(c / "falta" / "doc.pdf", bytes("x"));
  esperar_escritura(r, ENOENT);
  // The cause is the error's name, which the interface words in its own language.
  EXPECT_EQ(r.error().causa(), "ENOENT");
  EXPECT_TRUE(c.nombres().empty());
}

TEST(EscribirAtomico, LinkPlantedAtTheTemporaryNameIsRefused) {
  CarpetaTemporal c;
  escribir(c / "victima", "intacta");
  escribir(c / "doc.pdf", "viejo");
  // The link sits at the very name this process would use for its temporary file. Opening it as an
  // ordinary file would send the new content into victima; EEXIST shows that the name was taken
  // and not followed. Unlike the stale regular file of the next test, the link is left where it
  // was.
  fs::create_symlink(c / "victima", c / temporal_de("doc.pdf"));

  esperar_escritura(escribir_atomico(c / "doc.pdf", bytes("nuevo")), EEXIST);
  EXPECT_EQ(leer(c / "victima"), bytes("intacta"));
  EXPECT_EQ(leer(c / "doc.pdf"), bytes("viejo"));
  EXPECT_TRUE(fs::is_symlink(c / temporal_de("doc.pdf")));
}

TEST(EscribirAtomico, StaleTemporaryFileOfACrashIsReplaced) {
  CarpetaTemporal c;
  // The leftover bears this process's own id, as happens when ids are reused, and is longer than
  // the new content, so writing over it without emptying it would leave a tail.
  escribir(c / temporal_de("doc.pdf"), "restos de un fallo anterior, más largos");
  ASSERT_TRUE(escribir_atomico(c / "doc.pdf", bytes("nuevo")));
  EXPECT_EQ(leer(c / "doc.pdf"), bytes("nuevo"));
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"doc.pdf"}));
}

TEST(EscribirAtomico, ReplacedFileKeepsItsPermissionBits) {
  CarpetaTemporal c;
  escribir(c / "doc.pdf", "viejo");
  // 0640 differs from the 0644 that a new file gets under the usual umask of 022, so the final
  // bits can only match if they were carried over from the old file.
  fs::permissions(c / "doc.pdf", static_cast<fs::perms>(0640));
  ASSERT_TRUE(escribir_atomico(c / "doc.pdf", bytes("nuevo")));
  EXPECT_EQ(permisos(c / "doc.pdf"), 0640u);
}

TEST(EscribirAtomico, ReadOnlyTargetIsRefusedAndKept) {
  CarpetaTemporal c;
  escribir(c / "doc.pdf", "protegido");
  fs::permissions(c / "doc.pdf", static_cast<fs::perms>(0444));
  // A rename asks for write permission on the folder and not on the file it replaces, so the
  // system would let a read-only file be replaced. The refusal has to come from looking at the
  // target first.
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
  EXPECT_EQ(r.error().causa(), "EISDIR");
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"carpeta"}));
  EXPECT_TRUE(c.nombres("carpeta").empty());
}

TEST(EscribirAtomico, SimultaneousWritesOfOneTargetTakeTurns) {
  CarpetaTemporal c;
  const auto destino = c / "doc.pdf";
  constexpr int kHilos = 4, kVeces = 25;
  std::vector<std::vector<std::uint8_t>> contenidos;
  // Each thread writes 256 KiB of a single letter of its own, so a file mixed from two writers
  // equals none of the four contents.
  for (int h = 0; h < kHilos; ++h) contenidos.emplace_back(256 * 1024, static_cast<std::uint8_t>('a' + h));
  std::vector<int> fallos(kHilos, 0);
  {
    std::vector<std::jthread> hilos;
    // The threads join when this block closes, before anything is checked. Each captures h by
    // value, since the loop variable moves on, and touches only its own element of fallos, which
    // therefore needs no lock.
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
  // Which thread comes last is not fixed, so any one of the contents will do as long as it is
  // whole.
  EXPECT_NE(std::find(contenidos.begin(), contenidos.end(), final_), contenidos.end());
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"doc.pdf"}));
}

// The size of the file the child `hijo` has open in `carpeta` for its write, if any: the writer's
// file may have no name yet, so it is found among the child's descriptors.
std::optional<off_t> tamano_en_curso(pid_t hijo, const fs::path& carpeta) {
  std::error_code error;
  const std::string prefijo = carpeta.string() + "/";
  // Taking an error code keeps a child that has already gone from throwing here: its folder cannot
  // be opened, the loop has no entries and the answer is none.
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(hijo) + "/fd", error)) {
    std::error_code fallo;
    const auto destino = fs::read_symlink(e.path(), fallo);
    // A descriptor may be closed between the listing and this read, which is no failure. On Linux
    // the link of an unnamed file still shows the folder it was opened in, so the prefix finds it.
    // The final slash in the prefix keeps out the folder itself and neighbours whose names merely
    // begin the same way.
    if (fallo || !destino.string().starts_with(prefijo)) continue;
    struct stat st {};
    // Asks through the /proc entry and not through the path it shows: that entry reaches the open
    // file even when no name leads to it.
    if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  }
  return std::nullopt;
}

// Kills a child while it writes `nuevo` over `destino`; answers whether the kill landed before the
// temporary file was complete.
bool matar_a_mitad(const fs::path& destino, const std::vector<std::uint8_t>& nuevo) {
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    // The child leaves with _exit, so neither the test's destructors, which would take the shared
    // folder away, nor the exit handlers inherited from the parent run in it.
    const bool bien = escribir_atomico(destino, nuevo).has_value();
    ::_exit(bien ? 0 : 1);
  }
  bool a_mitad = false;
  for (;;) {
    // Waits until some bytes are written, so that the kill lands during the write and not before
    // it.
    if (const auto tamano = tamano_en_curso(hijo, destino.parent_path()); tamano && *tamano > 0) {
      // The size is read before the kill: 64 MiB seen of 256 counts as part way, the full 256 does
      // not.
      a_mitad = static_cast<std::size_t>(*tamano) < nuevo.size();
      ::kill(hijo, SIGKILL);
      break;
    }
    // The child ended before it was caught writing. This call has already reaped it, so there is
    // nothing left to kill or wait for, and the caller may try again.
    if (::waitpid(hijo, nullptr, WNOHANG) == hijo) return false;
    ::sched_yield();
  }
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  // The child may also have finished between the look at its size and the signal; its status then
  // shows a normal exit and the attempt does not count.
  return a_mitad && WIFSIGNALED(estado);
}

TEST(EscribirAtomico, WriterKilledMidWriteLeavesTheOldTargetIntact) {
  CarpetaTemporal c;
  const auto destino = c / "grande.pdf";
  std::vector<std::uint8_t> viejo(1 << 20);
  for (std::size_t i = 0; i < viejo.size(); ++i) viejo[i] = static_cast<std::uint8_t>(i * 31);
  // The new content is 256 MiB against 1 MiB of old, to keep the child writing long enough for the
  // parent to catch it.
  const std::vector<std::uint8_t> nuevo(std::size_t{256} << 20, 0x5A);

  bool interrumpido = false;
  for (int intento = 0; intento < 5 && !interrumpido; ++intento) {
    // Each attempt begins with an empty folder and the old file written directly. After an attempt
    // in which the child finished, the target would otherwise hold the new content.
    fs::remove_all(c.ruta());
    fs::create_directory(c.ruta());
    std::ofstream(destino, std::ios::binary)
        .write(reinterpret_cast<const char*>(viejo.data()), static_cast<std::streamsize>(viejo.size()));
    interrumpido = matar_a_mitad(destino, nuevo);
  }
  ASSERT_TRUE(interrumpido) << "the child always finished before it could be killed";
  EXPECT_EQ(leer(destino), viejo);
  // A killed process cleans nothing up, so a temporary file may remain here. Any other name is a
  // failure.
  for (const auto& nombre : c.nombres())
    EXPECT_TRUE(nombre == "grande.pdf" || nombre.starts_with(".grande.pdf.kiv-pdf-")) << nombre;
}

// A process that saves over and over, killed at random moments: each kill leaves the target old
// or new and whole. Its content gets a name only once it is complete, so a kill leaves at most a
// whole temporary file (when it lands between the naming and the rename), and the next save
// removes that.
TEST(EscribirAtomico, RepeatedKillsOfASavingProcessLeaveAWholeTargetAndNoTemporary) {
  CarpetaTemporal c;
  const auto destino = c / "doc.pdf";
  // The versions differ in letter and in length, 1048576 against 786432 bytes, so a mixed, cut or
  // overlong file equals neither.
  const std::vector<std::vector<std::uint8_t>> versiones{std::vector<std::uint8_t>(std::size_t{1} << 20, 'a'),
                                                         std::vector<std::uint8_t>(std::size_t{3} << 18, 'b')};
  ASSERT_TRUE(escribir_atomico(destino, versiones[0]));
  // The fixed seed repeats the same waits, up to 20 milliseconds, from run to run; where in a save
  // each kill lands still depends on the machine.
  std::mt19937 azar(20261215);
  std::uniform_int_distribution<int> espera_us(0, 20000);
  for (int ronda = 0; ronda < 20; ++ronda) {
    SCOPED_TRACE("round " + std::to_string(ronda));
    const pid_t hijo = ::fork();
    if (hijo == 0) {
      // The child never leaves this loop: only the parent's SIGKILL ends it, and that runs no
      // destructors, so the child's copy of the folder object removes nothing.
      for (std::size_t i = 0;; ++i) (void)escribir_atomico(destino, versiones[i % 2]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(espera_us(azar)));
    ::kill(hijo, SIGKILL);
    ::waitpid(hijo, nullptr, 0);

    // Read only after waitpid has returned, when the child can no longer change the target.
    const auto final_ = leer(destino);
    EXPECT_TRUE(final_ == versiones[0] || final_ == versiones[1]) << "target of " << final_.size() << " bytes";
    for (const auto& nombre : c.nombres()) {
      if (nombre == "doc.pdf") continue;
      EXPECT_TRUE(nombre.starts_with(".doc.pdf.kiv-pdf-")) << nombre;
      const auto resto = leer(c / nombre);
      EXPECT_TRUE(resto == versiones[0] || resto == versiones[1]) << nombre << " is partial";
    }
  }
  // The last kill may have left a temporary file, and no child runs any more; this save has to
  // clear it for the list of names to match.
  ASSERT_TRUE(escribir_atomico(destino, versiones[1]));
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"doc.pdf"}));
}

// A temporary file or folder nobody holds is a dead writer's, whatever target and process id it
// names (earlier picture exports added an index to the id); one whose writer still holds it and
// anything but a regular file or a folder stay.
TEST(EscribirAtomico, LeftoversOfDeadWritersInTheFolderGoAtTheNextSave) {
  CarpetaTemporal c;
  escribir(c / "victima", "intacta");
  escribir(c / ".doc.pdf.kiv-pdf-999999991.tmp", "restos");
  // Process 1 is always running, so a writer that judged a leftover by whether its process is
  // alive would keep this file. It has to go because nobody holds a lock on it.
  escribir(c / ".doc.pdf.kiv-pdf-1.tmp", "restos");
  escribir(c / ".doc.pdf.kiv-pdf-999999992.tmp", "en curso");
  escribir(c / ".otro.pdf.kiv-pdf-999999993.tmp", "de otro");
  escribir(c / ".p-0007.png.kiv-pdf-999999995-6.tmp", "de una exportación vieja");
  // A lot's temporary is a folder with files inside, so clearing it takes a removal of its content
  // too; the file added next makes sure of that.
  fs::create_directory(c / ".lote-3.kiv-pdf-999999996.tmp");
  escribir(c / ".lote-3.kiv-pdf-999999996.tmp" / "0", "imagen a medias");
  fs::create_directory(c / ".lote-4.kiv-pdf-999999997.tmp");
  // The part where the process id belongs is not a number, so this is not taken for a temporary
  // file and must survive.
  escribir(c / ".doc.pdf.kiv-pdf-x.tmp", "otro nombre");
  fs::create_symlink(c / "victima", c / ".doc.pdf.kiv-pdf-999999994.tmp");
  const Descriptor vivo(::open((c / ".doc.pdf.kiv-pdf-999999992.tmp").c_str(), O_RDONLY | O_CLOEXEC));
  const Descriptor lote_vivo(::open((c / ".lote-4.kiv-pdf-999999997.tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(vivo && lote_vivo);
  // A flock belongs to the open file and not to the process, so the writer's own attempt on a
  // fresh descriptor meets this lock even though both are in one process. The two descriptors must
  // stay open until the save is over, or the leftovers would count as abandoned.
  ASSERT_EQ(::flock(vivo.get(), LOCK_EX), 0);
  ASSERT_EQ(::flock(lote_vivo.get(), LOCK_EX), 0);

  ASSERT_TRUE(escribir_atomico(c / "doc.pdf", bytes("nuevo")));
  EXPECT_EQ(leer(c / "doc.pdf"), bytes("nuevo"));
  // What stays is the new document, the two locked entries, the name without a number, and the
  // link together with the file it leads to.
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"doc.pdf", "victima", ".doc.pdf.kiv-pdf-999999992.tmp",
                                                ".lote-4.kiv-pdf-999999997.tmp", ".doc.pdf.kiv-pdf-x.tmp",
                                                ".doc.pdf.kiv-pdf-999999994.tmp"}));
  EXPECT_EQ(leer(c / "victima"), bytes("intacta"));
}

// What stands at the target (or where a link at it leads) when it is no regular file.
struct Especial {
  const char* caso;
  fs::path ruta;
  int error;
};

// Builds the special targets inside the test's folder and gives each with the errno its refusal
// must carry: EISDIR for a folder, EOPNOTSUPP for the others. The device is listed only where the
// process may create one, so the number of cases varies.
std::vector<Especial> especiales(const CarpetaTemporal& c) {
  std::vector<Especial> lista;
  EXPECT_EQ(::mkfifo((c / "tubo").c_str(), 0600), 0);
  lista.push_back({"a FIFO", c / "tubo", EOPNOTSUPP});
  fs::create_symlink("tubo", c / "enlace-tubo");
  lista.push_back({"a link to a FIFO", c / "enlace-tubo", EOPNOTSUPP});
  const Descriptor s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  const std::string ruta_socket = (c / "enchufe").string();
  // sun_path is a short fixed array, 108 bytes on Linux, so a long temporary folder could overflow
  // it. The copy below stops one byte short, and the zeroed structure supplies the final null.
  EXPECT_LT(ruta_socket.size(), sizeof dir.sun_path);
  ruta_socket.copy(dir.sun_path, sizeof dir.sun_path - 1);
  EXPECT_EQ(::bind(s.get(), reinterpret_cast<const sockaddr*>(&dir), sizeof dir), 0);
  // bind created this entry in the folder, and it remains after the socket's descriptor goes at
  // the end of the function.
  lista.push_back({"a socket", c / "enchufe", EOPNOTSUPP});
  // A device of our own (the null device's numbers); making one needs privilege.
  if (::mknod((c / "dispositivo").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0)
    lista.push_back({"a device", c / "dispositivo", EOPNOTSUPP});
  fs::create_directory(c / "carpeta-llena");
  escribir(c / "carpeta-llena" / "dentro", "x");
  lista.push_back({"a folder", c / "carpeta-llena", EISDIR});
  return lista;
}

// Uses lstat, so a link counts as a link whatever it leads to; replacing the link to the pipe with
// a regular file would be noticed.
mode_t tipo(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & S_IFMT;
}

TEST(EscribirAtomico, TargetsThatAreNoRegularFileAreRefusedAndStay) {
  CarpetaTemporal c;
  const auto casos = especiales(c);
  const auto antes = c.nombres();
  for (const Especial& e : casos) {
    SCOPED_TRACE(e.caso);
    const mode_t era = tipo(e.ruta);
    // Opening a pipe for writing normally waits for a reader, so a writer that simply opened its
    // target would hang on the first case instead of failing.
    esperar_escritura(escribir_atomico(e.ruta, bytes("nuevo")), e.error);
    Lote lote;
    // A lot refuses such a target when it is added, before there is anything to confirm.
    esperar_escritura(lote.agregar(e.ruta, [](Flujo& f) { return f.escribir(bytes("nuevo")); }), e.error);
    EXPECT_EQ(tipo(e.ruta), era);
  }
  EXPECT_EQ(c.nombres(), antes);
  EXPECT_EQ(c.nombres("carpeta-llena"), (std::set<std::string>{"dentro"}));
}

Contenido texto(std::string_view t) {
  // Copies the view and not the characters, so the text must outlive the returned function. The
  // callers here pass string literals, which do.
  return [t](Flujo& f) { return f.escribir(bytes(t)); };
}

TEST(Lote, ReplacesAndCreatesEveryTargetOnlyWhenConfirmed) {
  CarpetaTemporal c;
  fs::create_directory(c / "real");
  escribir(c / "a.png", "viejo a");
  fs::permissions(c / "a.png", static_cast<fs::perms>(0640));
  escribir(c / "real" / "b.png", "viejo b");
  fs::create_symlink("real/b.png", c / "b.png");
  {
    Lote lote;
    ASSERT_TRUE(lote.agregar(c / "a.png", texto("nuevo a")));
    ASSERT_TRUE(lote.agregar(c / "b.png", texto("nuevo b")));
    ASSERT_TRUE(lote.agregar(c / "c.png", texto("nuevo c")));
    // After three additions the old file is unchanged and the new one has not appeared: agregar
    // only prepares, and confirmar puts things in place.
    EXPECT_EQ(leer(c / "a.png"), bytes("viejo a"));
    EXPECT_FALSE(fs::exists(c / "c.png"));
    ASSERT_TRUE(lote.confirmar());
  }
  EXPECT_EQ(leer(c / "a.png"), bytes("nuevo a"));
  EXPECT_EQ(permisos(c / "a.png"), 0640u);
  EXPECT_TRUE(fs::is_symlink(c / "b.png"));
  EXPECT_EQ(leer(c / "real" / "b.png"), bytes("nuevo b"));
  EXPECT_EQ(leer(c / "c.png"), bytes("nuevo c"));
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"a.png", "b.png", "c.png", "real"}));
  EXPECT_EQ(c.nombres("real"), (std::set<std::string>{"b.png"}));

  // Dropped before it is confirmed, a lot changes nothing.
  {
    Lote lote;
    ASSERT_TRUE(lote.agregar(c / "a.png", texto("otra vez")));
    // The block ends without confirmar, so the lot is destroyed with both files prepared; a.png
    // must keep its content and d.png must never appear.
    ASSERT_TRUE(lote.agregar(c / "d.png", texto("otra vez")));
  }
  EXPECT_EQ(leer(c / "a.png"), bytes("nuevo a"));
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"a.png", "b.png", "c.png", "real"}));
}

TEST(Lote, AFailureOfTheLastRenamePutsEveryReplacedFileBack) {
  CarpetaTemporal c;
  escribir(c / "p-1.png", "mía 1");
  escribir(c / "p-2.png", "mía 2");
  Lote lote;
  // All three are accepted while p-3.png is still free, so the trouble made below can only come up
  // during confirmar.
  for (const char* n : {"p-1.png", "p-2.png", "p-3.png"}) ASSERT_TRUE(lote.agregar(c / n, texto("nueva")));
  // The last name is taken by a folder after its picture was made.
  fs::create_directory(c / "p-3.png");
  escribir(c / "p-3.png" / "dentro", "x");
  // By the time p-3.png fails, the first two have been replaced. confirmar has to undo that, so
  // both must read as before.
  esperar_escritura(lote.confirmar(), EISDIR);
  EXPECT_EQ(leer(c / "p-1.png"), bytes("mía 1"));
  EXPECT_EQ(leer(c / "p-2.png"), bytes("mía 2"));
  EXPECT_EQ(c.nombres("p-3.png"), (std::set<std::string>{"dentro"}));
}

TEST(Lote, AStopAskedForPartWayPutsNothingMoreInPlace) {
  // Asked before each file is forced to disk, then before each is put: a stop at any of those
  // moments leaves the files before it in place and no other, and the lot's folder goes with it.
  for (int alto = 1; alto <= 6; ++alto) {
    SCOPED_TRACE("stop at question " + std::to_string(alto));
    CarpetaTemporal c;
    int preguntas = 0;
    {
      Lote lote;
      for (const char* n : {"p-1.png", "p-2.png", "p-3.png"}) ASSERT_TRUE(lote.agregar(c / n, texto("nueva")));
      // Unlike confirmar, this form keeps the files it has already put when it ends early, and
      // reports how many there were beside the error.
      const auto puestos = lote.confirmar_en_orden([&]() -> std::optional<EngineError> {
        // Lets the first alto - 1 questions pass and stops at question number alto.
        if (++preguntas < alto) return std::nullopt;
        return EngineError(EngineError::Caso::NoSuchDoc);
      });
      ASSERT_TRUE(puestos.error);
      EXPECT_EQ(*puestos.error, EngineError(EngineError::Caso::NoSuchDoc));
      // With three files, questions 1 to 3 come before the forcing to disk and 4 to 6 before each
      // placing. A stop at 5 has let one file through, 5 - 4 = 1; a stop at 3 gives max(0, -1) =
      // 0.
      EXPECT_EQ(puestos.cuantos, static_cast<std::size_t>(std::max(0, alto - 4)));
    }
    // Nothing more is asked once the answer was to stop.
    EXPECT_EQ(preguntas, alto);
    std::set<std::string> puestos;
    for (int k = 1; k <= alto - 4; ++k) puestos.insert("p-" + std::to_string(k) + ".png");
    EXPECT_EQ(c.nombres(), puestos);
  }
}

TEST(Lote, AReadOnlyTargetIsRefusedBeforeAnythingIsReplaced) {
  CarpetaTemporal c;
  escribir(c / "p-1.png", "mía 1");
  escribir(c / "p-2.png", "protegida");
  fs::permissions(c / "p-2.png", static_cast<fs::perms>(0444));
  {
    Lote lote;
    ASSERT_TRUE(lote.agregar(c / "p-1.png", texto("nueva")));
    // The refusal comes on adding the second target, so the first, already prepared, is dropped
    // with the lot and its old file stays.
    esperar_escritura(lote.agregar(c / "p-2.png", texto("nueva")), EACCES);
  }
  EXPECT_EQ(leer(c / "p-1.png"), bytes("mía 1"));
  EXPECT_EQ(leer(c / "p-2.png"), bytes("protegida"));
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"p-1.png", "p-2.png"}));
}

// A process exporting pictures over and over, killed at random moments: the next export leaves
// the folder holding the pictures only.
TEST(Lote, RepeatedKillsDuringAnExportLeaveNoTemporaryAfterTheNextOne) {
  CarpetaTemporal c;
  const std::vector<std::uint8_t> imagen(std::size_t{1} << 18, 'i');
  // One whole export with a lot of its own. A failed addition returns at once, and the unconfirmed
  // lot goes with it.
  const auto exportar = [&] {
    Lote lote;
    for (int i = 1; i <= 4; ++i)
      if (!lote.agregar(c / ("p-" + std::to_string(i) + ".png"), [&](Flujo& f) { return f.escribir(imagen); }))
        return false;
    return lote.confirmar().has_value();
  };
  std::mt19937 azar(20261216);
  std::uniform_int_distribution<int> espera_us(0, 20000);
  for (int ronda = 0; ronda < 10; ++ronda) {
    const pid_t hijo = ::fork();
    if (hijo == 0) {
      for (;;) (void)exportar();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(espera_us(azar)));
    ::kill(hijo, SIGKILL);
    ::waitpid(hijo, nullptr, 0);
  }
  // Runs in the parent once every child is dead, so it also has to clear whatever the last kill
  // left behind.
  ASSERT_TRUE(exportar());
  EXPECT_EQ(c.nombres(), (std::set<std::string>{"p-1.png", "p-2.png", "p-3.png", "p-4.png"}));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(leer(c / ("p-" + std::to_string(i) + ".png")), imagen);
}

}  // namespace
}  // namespace kiv_pdf_core::doc
