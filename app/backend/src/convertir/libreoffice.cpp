/*
 * Turns files into one PDF. a_pdf sends a list made up of images to the core, and a single office
 * document to a LibreOffice process. That second path creates an output folder for one use,
 * prepares a profile that stays for later runs, starts the child and polls it until it ends, is
 * cancelled or runs out of time. The PDF it leaves is opened as a check before anything is written
 * at the destination. Both paths read the same cancel flag, and their temporary folders go away on
 * every return.
 */
#include "convertir/libreoffice.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <glib.h>

#include "kiv_pdf_core/archivo_entero.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/json/texto.hpp"

extern char** environ;

namespace kiv_pdf::convertir {

namespace fs = std::filesystem;
using kiv_pdf_core::EngineError;
using C = ErrorConversion::Caso;

namespace {

// Entries must be lowercase, because extension() lowercases what it is compared with. The array
// sizes must match the lists: a spare element would be an empty string, which equals the extension
// of a file that has none.
constexpr std::array<std::string_view, 10> kOficina = {"doc",  "docx", "odt", "rtf",  "xls",
                                                       "xlsx", "ods",  "ppt", "pptx", "odp"};
constexpr std::array<std::string_view, 7> kImagenes = {"png", "jpg", "jpeg", "tif", "tiff", "heic", "heif"};

bool es_imagen(const fs::path& ruta) { return std::ranges::find(kImagenes, extension(ruta)) != kImagenes.end(); }
bool es_oficina(const fs::path& ruta) { return std::ranges::find(kOficina, extension(ruta)) != kOficina.end(); }

std::string nombre_de(const fs::path& ruta) { return kiv_pdf_core::json::utf8_sin_fallos(ruta.filename().native()); }

ErrorConversion no_admitido(std::string texto) {
  return ErrorConversion(EngineError(EngineError::Caso::FormatoNoAdmitido, std::move(texto)));
}

using Causa = ErrorConversion::Causa;

ErrorConversion texto_libreoffice(Causa causa, std::string texto) {
  return ErrorConversion(C::LibreOffice, causa, std::move(texto));
}

// Must be called right after the call that failed, since a later library call may overwrite errno.
std::error_code ultimo_error() { return {errno, std::system_category()}; }

// Removes the folder with all it holds when the conversion leaves it, whatever the outcome.
class CarpetaDeUnUso {
public:
  explicit CarpetaDeUnUso(fs::path ruta) : ruta_(std::move(ruta)) {}
  // Not copyable: the first copy to end would delete the folder while another still used it.
  CarpetaDeUnUso(const CarpetaDeUnUso&) = delete;
  CarpetaDeUnUso& operator=(const CarpetaDeUnUso&) = delete;
  ~CarpetaDeUnUso() {
    // The error is dropped because a destructor must not throw, and a folder that stays behind
    // does not change the conversion's outcome.
    std::error_code ignorado;
    fs::remove_all(ruta_, ignorado);
  }
  const fs::path& ruta() const { return ruta_; }

private:
  fs::path ruta_;
};

// Gives the error as text, which the caller puts behind its own message. A folder that already
// exists is no error for create_directories, so this can run before each conversion.
std::expected<void, std::string> preparar_perfil(const fs::path& perfil) {
  const fs::path usuario = perfil / "user";
  std::error_code error;
  fs::create_directories(usuario, error);
  if (error) return std::unexpected(error.message());
  // Written once: what LibreOffice stores in it later stays.
  const fs::path ajustes = usuario / "registrymodifications.xcu";
  struct stat datos {};
  if (::stat(ajustes.c_str(), &datos) == 0) return {};
  const std::string_view texto = ajustes_perfil();
  auto escrito = kiv_pdf_core::doc::escribir_atomico(
      ajustes, std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()));
  if (!escrito) return std::unexpected(escrito.error().texto());
  return {};
}

// The child, with no shell: standard streams on /dev/null, no other descriptor of ours, default
// signal handling and an empty mask, its own process group.
std::expected<pid_t, std::error_code> lanzar(const fs::path& programa, const std::vector<std::string>& argumentos) {
  std::vector<char*> argv;
  std::string nombre = programa.string();
  argv.push_back(nombre.data());
  // argv holds bare pointers into nombre and copia, so both must stay alive and unchanged until
  // posix_spawn returns. The strings are copied because argv wants writable characters and the
  // arguments are const.
  std::vector<std::string> copia = argumentos;
  for (auto& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acciones;
  posix_spawnattr_t atributos;
  posix_spawn_file_actions_init(&acciones);
  posix_spawnattr_init(&atributos);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&acciones, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // File actions run in the order they were added: descriptors 0 to 2 are opened first, then
  // everything from 3 up is closed.
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
  sigset_t vacio, todas;
  sigemptyset(&vacio);
  sigfillset(&todas);
  // A blocked mask and ignored signals would pass through exec to the child, so both are reset.
  posix_spawnattr_setsigmask(&atributos, &vacio);
  posix_spawnattr_setsigdefault(&atributos, &todas);
  // Group 0 makes the child the leader of a new group whose number is its own pid; matar_proceso
  // relies on this when it signals -hijo.
  posix_spawnattr_setpgroup(&atributos, 0);
  // The mask, default signals and group set above have no effect unless their flags are given
  // here.
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t hijo = -1;
  const int fallo = ::posix_spawn(&hijo, nombre.c_str(), &acciones, &atributos, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  // posix_spawn returns its error number instead of setting errno, so ultimo_error does not fit
  // here.
  if (fallo != 0) return std::unexpected(std::error_code(fallo, std::system_category()));
  return hijo;
}

// The PDF named after the input in the output folder, checked and stored at `destino`.
std::expected<void, ErrorConversion> recoger_pdf(const fs::path& salida, const fs::path& entrada,
                                                 const fs::path& destino, int estado) {
  // Just the last extension is replaced, so "informe.v2.docx" is looked for as "informe.v2.pdf".
  const fs::path pdf = salida / fs::path(entrada.filename()).replace_extension("pdf");
  std::error_code error;
  // Success is judged by the file and not by the exit status, which serves the message alone.
  // symlink_status does not follow links, so a link with the right name is refused.
  if (!fs::is_regular_file(fs::symlink_status(pdf, error)))
    return std::unexpected(
        texto_libreoffice(Causa::SinPdf, "LibreOffice terminó (" + estado_de_salida(estado) + ") sin generar el PDF"));
  auto bytes = kiv_pdf_core::leer_archivo_entero(pdf, kiv_pdf_core::kTopePdf);
  if (!bytes)
    return std::unexpected(error_libreoffice(Causa::Lectura, std::error_code(bytes.error(), std::system_category())));
  // The destination is written after this check, so a result that does not open leaves whatever
  // was there before.
  if (auto bien = comprobar_pdf(pdf); !bien) return bien;
  auto escrito = kiv_pdf_core::doc::escribir_atomico(destino, *bytes);
  if (!escrito) return std::unexpected(ErrorConversion::desde_motor(std::move(escrito.error())));
  return {};
}

std::expected<void, ErrorConversion> imagenes_a_pdf(const std::vector<fs::path>& rutas, const fs::path& destino,
                                                    const Sumidero& sumidero, const estado::Bandera& bandera,
                                                    kiv_pdf_core::mupdf::Corte* corte) {
  auto escena = carpeta_temporal("kiv-pdf-heic");
  if (!escena) return std::unexpected(ErrorConversion(EngineError::escritura(escena.error().value())));
  const CarpetaDeUnUso carpeta(std::move(*escena));
  std::vector<fs::path> lista;
  // The whole list is looked through before the core starts. With three files of which the second
  // is HEIC, the page gets the progress (1, 3) and then NoDisponible, and no PDF is begun.
  for (std::size_t i = 0; i < rutas.size(); ++i) {
    if (bandera->load()) return std::unexpected(ErrorConversion(C::Cancelado));
    const std::string ext = extension(rutas[i]);
    if (ext == "heic" || ext == "heif") {
      // No decoder for these on this system; nothing is written for them.
      sumidero(i, rutas.size());
      return std::unexpected(ErrorConversion(C::NoDisponible));
    }
    lista.push_back(rutas[i]);
  }
  auto hecho =
      kiv_pdf_core::convertir::imagenes_a_pdf(lista, destino, avance_con_cancelacion(sumidero, bandera), corte);
  if (!hecho) return std::unexpected(ErrorConversion::desde_motor(std::move(hecho.error())));
  return {};
}

}  // namespace

// Takes what follows the last dot, with ASCII letters lowercased whatever the locale: "foto.JPG"
// gives "jpg" and "a.tar.gz" gives "gz". A name with no dot, one whose sole dot comes first such
// as ".png", and one that ends in a dot all give an empty text.
std::string extension(const fs::path& ruta) {
  const std::string nombre = kiv_pdf_core::json::utf8_sin_fallos(ruta.filename().native());
  const auto punto = nombre.rfind('.');
  if (punto == std::string::npos || punto == 0) return {};
  std::string ext = nombre.substr(punto + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// The order is the priority, since buscar_soffice takes the first that exists: the entries of
// PATH, the fixed system place, then the folders under opt. A repeated path keeps its first
// position.
std::vector<fs::path> candidatos_soffice(std::string_view path, const fs::path& opt) {
  std::vector<fs::path> candidatos;
  const auto agregar = [&](fs::path c) {
    if (std::ranges::find(candidatos, c) == candidatos.end()) candidatos.push_back(std::move(c));
  };
  // With "/usr/bin:bin" the first entry spans 0 to 8 and the next begins at 9; "bin" is relative
  // and dropped. The last entry has no colon, so hasta becomes the length, and desde then passes
  // it and ends the loop. An empty path makes one pass and adds nothing.
  for (std::size_t desde = 0; desde <= path.size();) {
    const std::size_t hasta = std::min(path.find(':', desde), path.size());
    const fs::path carpeta(path.substr(desde, hasta - desde));
    // A relative entry would make the working folder choose the program.
    if (carpeta.is_absolute()) agregar((carpeta / "soffice").lexically_normal());
    desde = hasta + 1;
  }
  agregar("/usr/lib/libreoffice/program/soffice");
  std::vector<fs::path> instalados;
  std::error_code error;
  // A missing or unreadable folder sets error and the loop simply does not run or stops, without
  // an exception.
  for (fs::directory_iterator it(opt, error), fin; !error && it != fin; it.increment(error))
    if (it->path().filename().string().starts_with("libreoffice")) instalados.push_back(it->path());
  // Directory order is unspecified; sorting makes the choice the same on each run. It compares
  // text, not version numbers.
  std::ranges::sort(instalados);
  for (const auto& carpeta : instalados) agregar(carpeta / "program" / "soffice");
  return candidatos;
}

// Without a PATH just the fixed places are tried. is_regular_file follows links, so a soffice that
// is a link to the real program counts.
std::optional<Soffice> buscar_soffice() {
  const char* path = std::getenv("PATH");
  for (const auto& candidato : candidatos_soffice(path ? path : "")) {
    std::error_code error;
    if (fs::is_regular_file(candidato, error)) return Soffice{candidato, "aplicaciones"};
  }
  return std::nullopt;
}

std::expected<fs::path, std::error_code> carpeta_temporal(std::string_view prefijo) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string nombre =
      std::string(prefijo) + "-" + std::to_string(::getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns) + "-XXXXXX";
  // mkdtemp replaces the six X in this buffer and creates the folder open to its owner alone, so
  // the final name is read back from the same string.
  std::string plantilla = (fs::path(g_get_tmp_dir()) / nombre).string();
  if (::mkdtemp(plantilla.data()) == nullptr) return std::unexpected(ultimo_error());
  return fs::path(plantilla);
}

// Turns off LibreOffice's automatic update check. preparar_perfil writes this where the file does
// not exist yet, so a change here does not reach profiles already made.
std::string_view ajustes_perfil() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<item oor:path=\"/org.openoffice.Office.Jobs/Jobs/org.openoffice.Office.Jobs:Job['UpdateCheck']/Arguments\">"
         "<prop oor:name=\"AutoCheckEnabled\" oor:op=\"fuse\"><value>false</value></prop></item>\n"
         "</oor:items>\n";
}

// Builds a file URL by percent-encoding byte by byte: a space becomes "%20" and "ñ", two bytes in
// UTF-8, becomes "%C3%B1". Slashes stay, so the path keeps its parts.
std::string direccion_perfil(const fs::path& perfil) {
  const std::string ruta = kiv_pdf_core::json::utf8_sin_fallos(fs::absolute(perfil).native());
  std::string direccion = "file://";
  // The byte must be unsigned: a negative char would print as more than two hex digits and not fit
  // in hex, which holds "%", two digits and the terminator.
  for (const unsigned char c : ruta) {
    const bool queda = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '/' || c == '_' || c == '~';
    if (queda) {
      direccion += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      direccion += hex;
    }
  }
  return direccion;
}

std::vector<std::string> argumentos_libreoffice(const std::string& direccion, const fs::path& salida,
                                                const fs::path& entrada) {
  // "--convert-to" and "--outdir" each take the argument right after them, so those pairs must
  // stay together. The separate UserInstallation keeps this run off the user's own LibreOffice
  // profile.
  return {"--headless",   "--norestore", "--nologo", "--nodefault",   "-env:UserInstallation=" + direccion,
          "--convert-to", "pdf",         "--outdir", salida.string(), entrada.string()};
}

// Decodes the status that waitpid filled in: a child that returned 1 gives "exit code: 1", and one
// ended by signal 9 gives "signal: 9 (SIGKILL)". The name is left out when the system has no
// abbreviation for the number.
std::string estado_de_salida(int estado) {
  if (WIFEXITED(estado)) return "exit code: " + std::to_string(WEXITSTATUS(estado));
  if (WIFSIGNALED(estado)) {
    const int senal = WTERMSIG(estado);
    const char* nombre = ::sigabbrev_np(senal);
    std::string texto = "signal: " + std::to_string(senal);
    if (nombre != nullptr) texto += std::string(" (SIG") + nombre + ")";
    if (WCOREDUMP(estado)) texto += " (core dumped)";
    return texto;
  }
  return "unknown wait status: " + std::to_string(estado);
}

ErrorConversion error_libreoffice(ErrorConversion::Causa causa, const std::error_code& error) {
  return texto_libreoffice(causa, error.message());
}

void matar_proceso(pid_t hijo) {
  // The group first, so whatever LibreOffice started goes with it.
  ::kill(-hijo, SIGKILL);
  ::kill(hijo, SIGKILL);
  // SIGKILL cannot be caught, so this wait is for the kernel to end the child; collecting it
  // leaves no zombie. An interrupted wait is repeated.
  while (::waitpid(hijo, nullptr, 0) < 0 && errno == EINTR) {}
}

// Opens the file in an engine local to this check, not in the one that holds the user's documents,
// and closes it again.
std::expected<void, ErrorConversion> comprobar_pdf(const fs::path& ruta) {
  const kiv_pdf_core::engine::Engine privado;
  auto abierto = privado.abrir_documento(ruta);
  if (!abierto)
    return std::unexpected(
        texto_libreoffice(Causa::PdfIlegible, "el PDF generado no abre: " + abierto.error().mensaje()));
  (void)privado.cerrar_documento(abierto->id);
  return {};
}

std::expected<void, ErrorConversion> convertir_con_libreoffice(const fs::path& soffice, const fs::path& perfil,
                                                               const fs::path& entrada, const fs::path& destino,
                                                               std::chrono::milliseconds limite,
                                                               const std::atomic<bool>& cancelada) {
  auto creada = carpeta_temporal("kiv-pdf-lo");
  if (!creada) return std::unexpected(error_libreoffice(Causa::CarpetaTemporal, creada.error()));
  // Declared before the child starts, so it is removed at return, after the child has been
  // collected or killed.
  const CarpetaDeUnUso salida(std::move(*creada));

  if (auto listo = preparar_perfil(perfil); !listo)
    return std::unexpected(texto_libreoffice(Causa::Perfil, "no se pudo preparar el perfil: " + listo.error()));

  // LibreOffice reads an argument that begins with "-" as an option: the input goes absolute.
  std::error_code error;
  const fs::path absoluta = fs::absolute(entrada, error);
  if (error) return std::unexpected(error_libreoffice(Causa::Ruta, error));
  auto hijo = lanzar(soffice, argumentos_libreoffice(direccion_perfil(perfil), salida.ruta(), absoluta));
  if (!hijo)
    return std::unexpected(
        texto_libreoffice(Causa::Inicio, "no se pudo iniciar LibreOffice: " + hijo.error().message()));

  // A steady clock, so a change of the system's time neither shortens nor stretches the limit.
  const auto inicio = std::chrono::steady_clock::now();
  int estado = 0;
  for (;;) {
    // Looked at first on each pass, so a cancellation wins over a child that has ended in the
    // meantime.
    if (cancelada.load()) {
      matar_proceso(*hijo);
      return std::unexpected(ErrorConversion(C::Cancelado));
    }
    // With WNOHANG the result is 0 while the child still runs, which falls through to the time
    // limit and the pause.
    const pid_t visto = ::waitpid(*hijo, &estado, WNOHANG);
    if (visto < 0 && errno == EINTR) continue;
    if (visto < 0) {
      // errno is saved before matar_proceso, whose own calls may change it.
      const auto fallo = ultimo_error();
      matar_proceso(*hijo);
      return std::unexpected(error_libreoffice(Causa::Espera, fallo));
    }
    if (visto == *hijo) break;
    // Tested after the wait, so a child that ended just in time still counts. The pause below
    // makes the limit coarse: 250 ms would be noticed on the pass at about 300 ms.
    if (std::chrono::steady_clock::now() - inicio >= limite) {
      matar_proceso(*hijo);
      return std::unexpected(ErrorConversion(C::TiempoAgotado));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return recoger_pdf(salida.ruta(), absoluta, destino, estado);
}

std::expected<void, ErrorConversion> a_pdf(const std::vector<fs::path>& rutas, const fs::path& destino,
                                           const fs::path& carpeta, const Sumidero& sumidero,
                                           const estado::Bandera& bandera, const BuscarSoffice& buscar,
                                           kiv_pdf_core::mupdf::Corte* corte) {
  // Must come first: all_of is true for an empty list, which would otherwise be taken for images.
  if (rutas.empty()) return std::unexpected(no_admitido("ningún archivo"));
  if (std::ranges::all_of(rutas, es_imagen)) return imagenes_a_pdf(rutas, destino, sumidero, bandera, corte);
  // Office documents go one at a time and do not mix with images. The error names the first file
  // that is no image: "b.docx" for a.png with b.docx, "a.docx" for two documents. One exists,
  // since a list made up of images has already returned.
  if (rutas.size() != 1 || !es_oficina(rutas.front()))
    return std::unexpected(no_admitido(nombre_de(*std::ranges::find_if_not(rutas, es_imagen))));

  const auto soffice = buscar();
  if (!soffice) return std::unexpected(ErrorConversion(C::SinLibreOffice));
  sumidero(0, 1);
  auto hecho = convertir_con_libreoffice(soffice->programa, carpeta / "libreoffice-perfil", rutas.front(), destino,
                                         kLimiteLibreOffice, *bandera);
  // LibreOffice reports no steps, so the progress is (0, 1) at the start and (1, 1) after a
  // success; a failure leaves it at the first.
  if (hecho) sumidero(1, 1);
  return hecho;
}

}  // namespace kiv_pdf::convertir
