// The conversion state, the LibreOffice route with stand-in programs (shell scripts that behave as
// LibreOffice does, or fail as it may) and the sorting of the inputs.

#include "convertir/libreoffice.hpp"
#include "estado/conversion.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <glib.h>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/imagenes.hpp"
#include "fixtures/pdf_builder.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf::convertir {
namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::leer;
using C = ErrorConversion::Caso;
using namespace std::chrono_literals;

// The expected texts are compared character by character, so they must have no spaces and keep
// their keys in alphabetical order: causa, detalle, tipo.
std::string json_de(const ErrorConversion& e) { return a_valor(e).dump(); }

// Every record a sink is given.
struct Registro {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> avances;
  // The sink holds a pointer to this object, so the Registro must outlive it and must not move. A
  // temporary Registro serves only within the one expression that makes the call.
  Sumidero sumidero() {
    return [this](std::uint64_t h, std::uint64_t t) { avances.emplace_back(h, t); };
  }
};

// The flag is shared, not copied: whoever holds the pointer sees it raised.
estado::Bandera bandera(bool alzada = false) { return std::make_shared<std::atomic<bool>>(alzada); }

// An executable script in `carpeta` named "soffice".
fs::path programa(const CarpetaTemporal& carpeta, const std::string& cuerpo) {
  // The path is fixed, so a second call with the same folder replaces the earlier script.
  const auto ruta = carpeta / "bin" / "soffice";
  fs::create_directories(ruta.parent_path());
  kiv_pdf_core::pruebas::escribir(ruta, "#!/bin/sh\n" + cuerpo);
  // A file just written has no execute permission, and without it the program could not be
  // started.
  fs::permissions(ruta, fs::perms::owner_all);
  return ruta;
}

// A shell line that writes the PDF LibreOffice would write for the input ($9 is the output
// folder, ${10} the input).
std::string escribir_pdf(const fs::path& pdf) {
  // The braces in ${10} are needed, since $10 means $1 followed by a 0. ${nombre%.*} drops the
  // last extension, so the input carta.docx gives carta.pdf in the output folder.
  return "nombre=$(basename \"${10}\"); cp '" + pdf.string() + "' \"$9/${nombre%.*}.pdf\"\n";
}

// The names of this process's LibreOffice output folders left in the temporary folder.
std::vector<std::string> carpetas_de_salida() {
  std::vector<std::string> nombres;
  // With the process number in the prefix, the tests can demand an empty list even while another
  // process runs conversions of its own.
  const std::string prefijo = "kiv-pdf-lo-" + std::to_string(::getpid()) + "-";
  for (const auto& e : fs::directory_iterator(g_get_tmp_dir()))
    if (e.path().filename().string().starts_with(prefijo)) nombres.push_back(e.path().filename().string());
  return nombres;
}

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists, so a
// dead process counts as alive here until it is reaped.
bool vive(pid_t pid) { return ::kill(pid, 0) == 0; }

// A missing or empty file gives 0. Callers must rule that out before asking vive, because kill
// with 0 addresses our own process group and would succeed.
pid_t leer_pid(const fs::path& ruta) {
  std::ifstream f(ruta);
  pid_t pid = 0;
  f >> pid;
  return pid;
}

// Follows one slot through its life: a first conversion takes it, a second is refused, a
// cancellation raises the first one's flag, and the slot is free again only when the guard's last
// owner has gone.
TEST(Conversion, OneAtATimeEachWithAFreshFlag) {
  const auto estado = std::make_shared<estado::Conversion>();
  estado::cancelar_conversion(*estado);  // nothing runs: no effect on what comes
  auto primera = estado::Conversion::empezar(estado);
  ASSERT_TRUE(primera);
  EXPECT_FALSE(primera->bandera()->load());
  auto segunda = estado::Conversion::empezar(estado);
  ASSERT_FALSE(segunda);
  EXPECT_EQ(json_de(segunda.error()), R"({"tipo":"Ocupado"})");
  EXPECT_FALSE(primera->bandera()->load()) << "the refusal disturbed the running conversion";

  estado::cancelar_conversion(*estado);
  EXPECT_TRUE(primera->bandera()->load());
  // Holding the old flag keeps its memory in use. If it were released, the next flag could be
  // placed at the same address and the comparison at the end would mean nothing.
  const estado::Bandera vieja = primera->bandera();
  {
    // The guard travels by move; only its last owner frees the slot.
    estado::ConversionEnCurso movida = std::move(*primera);
    // Replacing the value with an error destroys the guard that was moved from. If the move had
    // left it in charge of the slot, this would free it and the next empezar would succeed.
    primera = std::unexpected(ErrorConversion(C::Ocupado));
    EXPECT_FALSE(estado::Conversion::empezar(estado));
  }
  auto tercera = estado::Conversion::empezar(estado);
  ASSERT_TRUE(tercera);
  // A flag of its own means that the earlier cancellation, still raised in the old one, cannot
  // stop the new conversion.
  EXPECT_NE(tercera->bandera(), vieja);
  EXPECT_FALSE(tercera->bandera()->load());
}

TEST(Conversion, ProgressIsDeliveredBeforeTheAnswerToStop) {
  Registro registro;
  const auto alzada = bandera(true);
  const auto progreso = avance_con_cancelacion(registro.sumidero(), alzada);
  // Values above 2,147,483,647 would turn up changed if they passed through a signed 32-bit
  // integer on the way to the 64-bit record. The raised flag makes the answer false, and the
  // record must be there all the same.
  EXPECT_FALSE(progreso(4'000'000'000u, 4'000'000'001u));
  ASSERT_EQ(registro.avances.size(), 1u);
  EXPECT_EQ(registro.avances[0], (std::pair<std::uint64_t, std::uint64_t>{4'000'000'000u, 4'000'000'001u}));
  // With the flag down the answer is true, which lets the work go on.
  EXPECT_TRUE(avance_con_cancelacion(registro.sumidero(), bandera())(1, 2));

  std::vector<std::string> enviados;
  enviar_avance(puente::Canal([&](std::string r) { enviados.push_back(std::move(r)); }))(3, 7);
  EXPECT_EQ(enviados, std::vector<std::string>{R"({"hecho":3,"total":7})"});
  // A page that cannot take the record does not stop the work.
  enviar_avance(puente::Canal([](std::string) { throw std::runtime_error("página cerrada"); }))(1, 1);
}

TEST(LibreOfficeRoute, ExtensionsAndTheKindOfEachInput) {
  // Only the last dot of the last path component counts, and the result is in lower case. So
  // informe.final.docx gives docx, /a.b/c gives nothing because its dot is in the folder, and a
  // name that starts with its only dot or ends in a dot has no extension.
  const std::pair<const char*, const char*> casos[] = {
      {"/a/b/FOTO.PNG", "png"},
      {"informe.final.docx", "docx"},
      {".bashrc", ""},
      {"sin_extension", ""},
      {"/a.b/c", ""},
      {"x.", ""},
      {"/", ""},
      {"Ñ.ODT", "odt"},
  };
  for (const auto& [ruta, esperada] : casos) EXPECT_EQ(extension(ruta), esperada) << ruta;
}

TEST(LibreOfficeRoute, ProgramCandidatesInOrderWithoutRepeats) {
  CarpetaTemporal opt;
  // The folder "otra" must not become a candidate; only the libreoffice ones do.
  for (const char* nombre : {"libreoffice7.6", "libreoffice24.2", "otra"}) fs::create_directories(opt / nombre);
  // The list holds a relative entry and an empty one, both dropped, and /usr/bin twice, once with
  // a final slash, which must count as the same folder.
  const auto candidatos =
      candidatos_soffice("/usr/local/bin:relativa::/usr/bin:/usr/bin/:/usr/lib/libreoffice/program", opt.ruta());
  // Entries of the given list come first and in their order; the folders under opt follow, with
  // 24.2 ahead of 7.6 although it was created later.
  const std::vector<fs::path> esperados = {
      "/usr/local/bin/soffice", "/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice",
      opt / "libreoffice24.2/program/soffice", opt / "libreoffice7.6/program/soffice"};
  EXPECT_EQ(candidatos, esperados);
}

TEST(LibreOfficeRoute, AFolderBearingTheProgramsNameIsNotTheProgram) {
  CarpetaTemporal tmp;
  fs::create_directories(tmp / "a" / "soffice");
  fs::create_directories(tmp / "b");
  kiv_pdf_core::pruebas::escribir(tmp / "b" / "real", "#!/bin/sh\n");
  // The program is reached through a symbolic link. The answer must be the link's own path, not
  // the file it points to.
  fs::create_symlink(tmp / "b" / "real", tmp / "b" / "soffice");
  const char* antes = std::getenv("PATH");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string guardado = antes ? antes : "";
  ::setenv("PATH", ((tmp / "a").string() + ":" + (tmp / "b").string()).c_str(), 1);
  // Only this call sees the changed PATH. It is put back before the first ASSERT, whose failure
  // would leave the function and let the change reach the tests that follow.
  const auto hallado = buscar_soffice();
  ::setenv("PATH", guardado.c_str(), 1);
  ASSERT_TRUE(hallado);
  EXPECT_EQ(hallado->programa, tmp / "b" / "soffice");
  EXPECT_EQ(hallado->origen, "aplicaciones");
}

TEST(LibreOfficeRoute, TemporaryFoldersArePrivateAndNamedByProcessAndTime) {
  const auto a = carpeta_temporal("kiv-pdf-lo");
  // Same prefix and same process, so only the rest of the name can tell the two apart.
  const auto b = carpeta_temporal("kiv-pdf-lo");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), fs::path(g_get_tmp_dir()));
  const std::string nombre = a->filename().string();
  EXPECT_TRUE(nombre.starts_with("kiv-pdf-lo-" + std::to_string(::getpid()) + "-")) << nombre;
  struct stat datos {};
  // lstat does not follow links, so a symbolic link to a folder would not pass for one.
  ASSERT_EQ(::lstat(a->c_str(), &datos), 0);
  EXPECT_TRUE(S_ISDIR(datos.st_mode));
  // The mask leaves just the permission bits; 0700 gives the owner full access and nobody else
  // any.
  EXPECT_EQ(datos.st_mode & 0777, 0700u);
  // Left in place, these two would be counted by carpetas_de_salida in later tests of the same
  // process.
  fs::remove(*a);
  fs::remove(*b);
}

TEST(LibreOfficeRoute, ProfileAddressAndSettingsFile) {
  // Bytes are escaped one by one in UTF-8, so the single letter í becomes %C3%AD. The slash, dot,
  // hyphen, underscore and tilde stay as they are, while the colon becomes %3A.
  const std::pair<const char*, const char*> casos[] = {
      {"/home/Ana María/.config/Kiv PDF/libreoffice-perfil",
       "file:///home/Ana%20Mar%C3%ADa/.config/Kiv%20PDF/libreoffice-perfil"},
      {"/x/a:b~c_d-e.f/#?%", "file:///x/a%3Ab~c_d-e.f/%23%3F%25"},
  };
  for (const auto& [ruta, direccion] : casos) EXPECT_EQ(direccion_perfil(ruta), direccion);
  // Pins the length of the settings text in bytes, so a change to that text must change this
  // number too; xmllint below checks only that it is well-formed.
  EXPECT_EQ(ajustes_perfil().size(), 399u);
  CarpetaTemporal tmp;
  const auto archivo = tmp.archivo("r.xcu", kiv_pdf_core::pruebas::bytes(ajustes_perfil()));
  EXPECT_EQ(kiv_pdf_core::pruebas::correr("xmllint --noout " + kiv_pdf_core::pruebas::comillas(archivo)).estado, 0);
}

// These are raw wait statuses: the exit code sits in the second byte, so 3 << 8 is an exit with 3,
// and the low bits hold the signal that ended the process.
TEST(LibreOfficeRoute, ExitStatusAsThePlatformWordsIt) {
  EXPECT_EQ(estado_de_salida(0), "exit code: 0");
  EXPECT_EQ(estado_de_salida(3 << 8), "exit code: 3");
  EXPECT_EQ(estado_de_salida(SIGKILL), "signal: 9 (SIGKILL)");
}

// Sends one input through the real route with a script in place of LibreOffice. The scripts never
// read the input, so its content does not matter; those that succeed copy the two-page PDF. tmp
// comes first because the other members are paths or files inside it.
class ConSoffice : public ::testing::Test {
protected:
  CarpetaTemporal tmp;
  const fs::path perfil = tmp / "perfil";
  const fs::path destino = tmp / "salida.pdf";
  const fs::path entrada = tmp.archivo("carta.docx", kiv_pdf_core::pruebas::bytes("no importa"));
  const fs::path pdf = tmp.archivo("bueno.pdf", kiv_pdf_core::pruebas::pdf_simple(2));

  // Gives the destination a known content, so that a failed run can be shown to have left it
  // alone.
  void SetUp() override { kiv_pdf_core::pruebas::escribir(destino, "anterior"); }

  // Writes the script anew on each call, so one test can try several. The default flag is a
  // temporary that lasts until the call returns. Inside this fixture the plain name hides the
  // helper that runs shell commands, which must therefore be called with its namespace.
  std::expected<void, ErrorConversion> correr(const std::string& cuerpo, std::chrono::milliseconds limite = 20s,
                                              const std::atomic<bool>& cancelada = std::atomic<bool>(false)) {
    return convertir_con_libreoffice(programa(tmp, cuerpo), perfil, entrada, destino, limite, cancelada);
  }
};

TEST_F(ConSoffice, OutcomesOfTheProgram) {
  struct Caso {
    const char* que;
    std::string cuerpo;
    std::string error;  // empty: success
  };
  // The PDF decides the outcome, not the exit status: an exit with 0 and no PDF is an error, while
  // an exit with 77 after a PDF that opens is a success. In the second case the shell kills
  // itself, so that the status carries a signal.
  const Caso casos[] = {
      {"exit 0 without a PDF", "exit 0\n",
       R"j({"causa":"SinPdf","detalle":"LibreOffice terminó (exit code: 0) sin generar el PDF","tipo":"LibreOffice"})j"},
      {"killed without a PDF", "kill -9 $$\n",
       R"j({"causa":"SinPdf","detalle":"LibreOffice terminó (signal: 9 (SIGKILL)) sin generar el PDF","tipo":"LibreOffice"})j"},
      {"a non-zero exit after a valid PDF", escribir_pdf(pdf) + "exit 77\n", ""},
      {"a PDF that does not open", "nombre=$(basename \"${10}\"); echo hola > \"$9/${nombre%.*}.pdf\"\n",
       R"({"causa":"PdfIlegible","detalle":"el PDF generado no abre: el archivo no es un PDF","tipo":"LibreOffice"})"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    // Needed in every round, because a successful case replaces the destination.
    kiv_pdf_core::pruebas::escribir(destino, "anterior");
    const auto r = correr(caso.cuerpo);
    if (caso.error.empty()) {
      ASSERT_TRUE(r) << json_de(r.error());
      EXPECT_EQ(leer(destino), leer(pdf));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(json_de(r.error()), caso.error);
      EXPECT_EQ(leer(destino), kiv_pdf_core::pruebas::bytes("anterior"));
    }
  }
  EXPECT_TRUE(carpetas_de_salida().empty());
}

TEST_F(ConSoffice, TheChildGetsTheTenArgumentsAndNothingElseOfOurs) {
  // A descriptor of ours without close-on-exec, which the child must not see.
  const int nuestro = ::open("/dev/null", O_RDONLY);
  // Rules out a failed open, and also a descriptor numbered 0 to 2, which could not be told from
  // the child's three streams in the check below.
  ASSERT_GE(nuestro, 3);
  // Common start of the names the script writes to: .args, .fd, .std, .pgid and .pid.
  const fs::path anotado = tmp / "anotado";
  const std::string cuerpo =
      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + anotado.string() +
      ".args'\n"
      "ls /proc/$$/fd > '" +
      anotado.string() +
      ".fd'\n"
      // Read into variables first: a redirection of the recording line would show instead.
      "s0=$(readlink /proc/$$/fd/0); s1=$(readlink /proc/$$/fd/1); s2=$(readlink /proc/$$/fd/2)\n"
      "printf '%s\\n' \"$s0\" \"$s1\" \"$s2\" > '" +
      anotado.string() +
      ".std'\n"
      "ps -o pgid= -p $$ | tr -d ' ' > '" +
      anotado.string() + ".pgid'; echo $$ > '" + anotado.string() + ".pid'\n" + escribir_pdf(pdf);
  // A relative input whose name begins with "-" reaches the program as an absolute path.
  const fs::path antes = fs::current_path();
  // The current folder belongs to the whole process, so it is put back right after the call and
  // before any ASSERT can end the test.
  fs::current_path(tmp.ruta());
  kiv_pdf_core::pruebas::escribir(tmp / "-x.docx", "x");
  const auto r =
      convertir_con_libreoffice(programa(tmp, cuerpo), perfil, "-x.docx", destino, 20s, std::atomic<bool>(false));
  fs::current_path(antes);
  ::close(nuestro);
  ASSERT_TRUE(r) << json_de(r.error());

  std::ifstream f(anotado.string() + ".args");
  std::vector<std::string> args;
  for (std::string linea; std::getline(f, linea);) args.push_back(linea);
  // Fatal, because the lines below index up to args[9].
  ASSERT_EQ(args.size(), 10u);
  const std::vector<std::string> fijos = {
      "--headless",   "--norestore", "--nologo", "--nodefault", "-env:UserInstallation=" + direccion_perfil(perfil),
      "--convert-to", "pdf",         "--outdir"};
  // The first eight arguments are the same in each run with this profile; the ninth is the output
  // folder, new each time, and the tenth the input.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 8), fijos);
  EXPECT_TRUE(
      args[8].starts_with((fs::path(g_get_tmp_dir()) / ("kiv-pdf-lo-" + std::to_string(::getpid()) + "-")).string()))
      << args[8];
  // An absolute path starts with a slash, so the program cannot take the file name for an option.
  EXPECT_EQ(args[9], (tmp / "-x.docx").string());

  std::ifstream fds(anotado.string() + ".fd");
  std::set<std::string> abiertos;
  for (std::string n; fds >> n;) abiertos.insert(n);
  // The shell's own script descriptor aside (dash keeps it at 10 or above), only the three streams.
  std::erase_if(abiertos, [](const std::string& n) { return std::stoi(n) >= 10; });
  EXPECT_EQ(abiertos, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(kiv_pdf_core::pruebas::leer(anotado.string() + ".std"),
            kiv_pdf_core::pruebas::bytes("/dev/null\n/dev/null\n/dev/null\n"));
  // A process whose group number equals its own number leads that group. This is what allows the
  // route to end the program together with whatever it started.
  EXPECT_EQ(leer_pid(anotado.string() + ".pgid"), leer_pid(anotado.string() + ".pid")) << "not its own process group";
  EXPECT_TRUE(carpetas_de_salida().empty());
}

TEST_F(ConSoffice, TheSettingsFileIsWrittenOnceAndLeftAloneWhenPresent) {
  const fs::path ajustes = perfil / "user" / "registrymodifications.xcu";
  ASSERT_TRUE(correr(escribir_pdf(pdf)));
  EXPECT_EQ(leer(ajustes), kiv_pdf_core::pruebas::bytes(ajustes_perfil()));
  // Stands for settings the program saved itself; the second run must find the file and not write
  // over it.
  kiv_pdf_core::pruebas::escribir(ajustes, "<lo que LibreOffice guardó/>");
  ASSERT_TRUE(correr(escribir_pdf(pdf)));
  EXPECT_EQ(leer(ajustes), kiv_pdf_core::pruebas::bytes("<lo que LibreOffice guardó/>"));
  // A profile that cannot be made is said so, and nothing else happens.
  kiv_pdf_core::pruebas::escribir(tmp / "archivo", "x");
  // "archivo" is a regular file, so no folder can be created under it and preparing the profile
  // fails.
  const auto r = convertir_con_libreoffice(programa(tmp, escribir_pdf(pdf)), tmp / "archivo" / "perfil", entrada,
                                           destino, 20s, std::atomic<bool>(false));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().caso(), C::LibreOffice);
  EXPECT_EQ(r.error().causa(), ErrorConversion::Causa::Perfil);
  // Only the beginning is compared, since the reason that follows is not fixed by this test.
  EXPECT_TRUE(r.error().texto().starts_with("no se pudo preparar el perfil: ")) << r.error().texto();
  EXPECT_TRUE(carpetas_de_salida().empty());
}

// The program leaves a grandchild behind it, as LibreOffice's launcher does; both must go.
std::string con_nieto(const fs::path& anotado) {
  // $! is the number of the background sleep and $$ that of the shell. The wait keeps the shell
  // alive too, so without intervention both would last 60 seconds.
  return "sleep 60 & echo $! > '" + anotado.string() + ".nieto'; echo $$ > '" + anotado.string() + ".pid'\nwait\n";
}

TEST_F(ConSoffice, ARunPastItsLimitOrCancelledEndsWithItsWholeGroup) {
  for (const bool cancelar : {false, true}) {
    SCOPED_TRACE(cancelar ? "cancelled" : "past the limit");
    const fs::path anotado = tmp / (cancelar ? "cancelada" : "agotada");
    // Declared before the thread on purpose: locals are destroyed in reverse, so the jthread is
    // joined while the flag it writes to still exists.
    std::atomic<bool> cancelada(false);
    std::jthread cancelador;
    if (cancelar)
      cancelador = std::jthread([&] {
        // Leaves the script time to start and note both process numbers before the cancellation
        // comes.
        std::this_thread::sleep_for(400ms);
        cancelada = true;
      });
    const auto inicio = std::chrono::steady_clock::now();
    const auto r = correr(con_nieto(anotado), cancelar ? 20s : 300ms, cancelada);
    ASSERT_FALSE(r);
    EXPECT_EQ(json_de(r.error()), cancelar ? R"({"tipo":"Cancelado"})" : R"({"tipo":"TiempoAgotado"})");
    // Well below the 20 seconds of the cancelled run and the 60 of the sleep, so ending in time
    // shows that the limit or the flag did it.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
    const pid_t hijo = leer_pid(anotado.string() + ".pid");
    const pid_t nieto = leer_pid(anotado.string() + ".nieto");
    // A 0 here means the script never noted its number, and vive(0) would answer for our own
    // group.
    ASSERT_GT(hijo, 0);
    ASSERT_GT(nieto, 0);
    // A dead child that nobody waited for would still count as alive, so this checks the reaping
    // as well as the end.
    EXPECT_FALSE(vive(hijo)) << "the child was not reaped";
    // The grandchild is not ours to reap: it may linger a moment as a zombie of init.
    for (int i = 0; i < 50 && vive(nieto); ++i) std::this_thread::sleep_for(20ms);
    // The state letter in this file follows the name in parentheses, as in "(sleep) Z ", so a Z
    // there means dead but not yet reaped. If the process has gone, the line is empty.
    std::ifstream estado("/proc/" + std::to_string(nieto) + "/stat");
    std::string linea;
    std::getline(estado, linea);
    EXPECT_TRUE(!vive(nieto) || linea.find(") Z ") != std::string::npos) << linea;
    EXPECT_EQ(leer(destino), kiv_pdf_core::pruebas::bytes("anterior"));
  }
  EXPECT_TRUE(carpetas_de_salida().empty());
}

TEST_F(ConSoffice, AProgramThatCannotStart) {
  // A program that is not there has a cause of its own, Inicio, and is not reported as a run that
  // gave no PDF.
  const auto r = convertir_con_libreoffice(tmp / "no-existe", perfil, entrada, destino, 20s, std::atomic<bool>(false));
  ASSERT_FALSE(r);
  EXPECT_EQ(
      json_de(r.error()),
      R"({"causa":"Inicio","detalle":"no se pudo iniciar LibreOffice: No such file or directory","tipo":"LibreOffice"})");
  EXPECT_TRUE(carpetas_de_salida().empty());
}

TEST_F(ConSoffice, SortingTheInputs) {
  const auto foto = tmp.archivo("FOTO.PNG", kiv_pdf_core::pruebas::png_mitades());
  const auto heic = tmp.archivo("b.heic", kiv_pdf_core::pruebas::bytes("x"));
  // A search that finds nothing. Two office documents are still refused for their format and not
  // with SinLibreOffice, which shows that the inputs are sorted before the program is looked for.
  const BuscarSoffice ninguno = [] { return std::nullopt; };
  struct Caso {
    const char* que;
    std::vector<fs::path> rutas;
    std::string error;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> avances;
  };
  const std::string no_admitido = R"({"detalle":{"detalle":"%","tipo":"FormatoNoAdmitido"},"tipo":"Motor"})";
  // Puts the file name where the % stands: nombra("uno.docx") gives
  // {"detalle":{"detalle":"uno.docx","tipo":"FormatoNoAdmitido"},"tipo":"Motor"}.
  const auto nombra = [&](const char* nombre) {
    std::string s = no_admitido;
    return s.replace(s.find('%'), 1, nombre);
  };
  // The paths under /a do not exist, so those refusals rest on the names alone and report no
  // progress. Of two office documents the first is named; in a mixture, the one that does not fit
  // with the picture. The HEIC case stops at index 1 of three files, hence its single record (1,
  // 3).
  const Caso casos[] = {
      {"no files", {}, nombra("ningún archivo"), {}},
      {"two office documents", {"/a/uno.docx", "/a/dos.odt"}, nombra("uno.docx"), {}},
      {"an office document mixed with a picture", {foto, "/a/carta.docx"}, nombra("carta.docx"), {}},
      {"a picture and a text file", {foto, "/a/nota.txt"}, nombra("nota.txt"), {}},
      {"a file without extension", {"/a/LEEME"}, nombra("LEEME"), {}},
      {"a HEIC picture second of three", {foto, heic, foto}, R"({"tipo":"NoDisponible"})", {{1, 3}}},
      {"an office document and no LibreOffice", {entrada}, R"({"tipo":"SinLibreOffice"})", {}},
      {"a picture in capitals", {foto}, "", {{0, 1}, {1, 1}}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    kiv_pdf_core::pruebas::escribir(destino, "anterior");
    Registro registro;
    const auto r = a_pdf(caso.rutas, destino, tmp.ruta(), registro.sumidero(), bandera(), ninguno);
    // Compared for failures too, since how far the work got before stopping is part of what each
    // case expects.
    EXPECT_EQ(registro.avances, caso.avances);
    if (caso.error.empty()) {
      ASSERT_TRUE(r) << json_de(r.error());
      EXPECT_EQ(kiv_pdf_core::pruebas::correr("qpdf --check " + kiv_pdf_core::pruebas::comillas(destino)).estado, 0);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(json_de(r.error()), caso.error);
      EXPECT_EQ(leer(destino), kiv_pdf_core::pruebas::bytes("anterior"));
    }
  }
  // A raised flag stops the pictures before the core is called.
  const auto r = a_pdf({foto}, destino, tmp.ruta(), Registro().sumidero(), bandera(true), ninguno);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().caso(), C::Cancelado);
  // Covers the HEIC case of the loop as well: no folder with that prefix from this process may
  // remain.
  for (const auto& e : fs::directory_iterator(g_get_tmp_dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("kiv-pdf-heic-" + std::to_string(::getpid()) + "-"));
}

TEST_F(ConSoffice, AnOfficeDocumentThroughTheFoundProgram) {
  const fs::path soffice = programa(tmp, escribir_pdf(pdf));
  Registro registro;
  // The finder is passed in, so the script takes the program's place without touching PATH.
  const auto r = a_pdf({entrada}, destino, tmp / "app", registro.sumidero(), bandera(), [&] {
    return std::optional<Soffice>(Soffice{soffice, "aplicaciones"});
  });
  ASSERT_TRUE(r) << json_de(r.error());
  // One document reports once before the work and once after it, just as a single picture does.
  EXPECT_EQ(registro.avances, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}, {1, 1}}));
  EXPECT_EQ(leer(destino), leer(pdf));
  // a_pdf is given only the product folder; the profile must appear under it, with its settings
  // file already written.
  EXPECT_TRUE(fs::is_regular_file(tmp / "app" / "libreoffice-perfil" / "user" / "registrymodifications.xcu"));
  EXPECT_TRUE(carpetas_de_salida().empty());
}

}  // namespace
}  // namespace kiv_pdf::convertir
