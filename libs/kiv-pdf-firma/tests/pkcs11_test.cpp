/*
 * Checks how PKCS#11 modules are located, loaded and cached, how client failures turn into signing
 * errors, and how slots are listed. Candidate paths and error texts are compared against tables,
 * while loading runs against real files: broken ones, the scripted module of ModuloPrueba, and
 * SoftHSM. The scripted module logs the calls it receives, so a test can prove from the log that
 * something was cached, retried or never asked. Loaded modules outlive a single call and are
 * cached by path, so tests that script a module build it in a temporary folder of their own. Two
 * tests also change the working folder of the whole process and put it back.
 */
#include "kiv_pdf_firma/firmantes/pkcs11.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/modulo_prueba.hpp"
#include "fixtures/softhsm.hpp"

namespace kiv_pdf_firma::firmantes::pkcs11 {
namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using pruebas::ModuloPrueba;

// Plain strings compare character by character, whereas fs::path equality works on components and
// would let "a//b" equal "a/b".
std::vector<std::string> textos(const std::vector<fs::path>& rutas) {
  std::vector<std::string> t;
  for (const auto& r : rutas) t.push_back(r.string());
  return t;
}

TEST(Pkcs11Modulos, WindowsCandidatesFollowTheEnvironment) {
  const auto con = [](std::map<std::string, std::string> valores) {
    // The map is captured by copy because the returned lambda outlives the call to con. An unset
    // variable gives nullopt and one set to "" gives an empty string, two different inputs that
    // the "nothing set" and "both empty" cases keep apart.
    return [valores](std::string_view nombre) -> std::optional<std::string> {
      const auto it = valores.find(std::string(nombre));
      return it == valores.end() ? std::nullopt : std::optional(it->second);
    };
  };
  // Vector equality also checks order, so this list fixes the order in which the candidates are
  // offered.
  const auto sistema = [](const std::string& raiz) {
    std::vector<std::string> r;
    for (const char* n : {"eTPKCS11.dll", "IDPrimePKCS1164.dll", "ShuttleCsp11_3003.dll", "bit4ipki.dll",
                          "bit4xpki.dll", "opensc-pkcs11.dll"})
      r.push_back(raiz + "\\System32\\" + n);
    return r;
  };
  // The program folder entries come after the System32 ones, and only when ProgramFiles has a
  // value: "usual" expects 6 + 2 = 8 paths, "another root" just the 6.
  const auto mas = [](std::vector<std::string> r, const std::string& programas) {
    r.push_back(programas + "\\OpenSC Project\\OpenSC\\pkcs11\\opensc-pkcs11.dll");
    r.push_back(programas + "\\Yubico\\Yubico PIV Tool\\bin\\libykcs11.dll");
    return r;
  };
  struct Caso {
    const char* nombre;
    std::map<std::string, std::string> entorno;
    std::vector<std::string> esperado;
  };
  // An unset and an empty SystemRoot both fall back to C:\Windows. The last case spells its paths
  // out because sistema("E:\\") would join with a second separator, giving E:\\System32 where a
  // single one is expected.
  const Caso casos[] = {
      {"usual",
       {{"SystemRoot", "C:\\Windows"}, {"ProgramFiles", "C:\\Program Files"}},
       mas(sistema("C:\\Windows"), "C:\\Program Files")},
      {"nothing set", {}, sistema("C:\\Windows")},
      {"both empty", {{"SystemRoot", ""}, {"ProgramFiles", ""}}, sistema("C:\\Windows")},
      {"another root", {{"SystemRoot", "D:\\WINNT"}}, sistema("D:\\WINNT")},
      {"a root ending in a separator",
       {{"SystemRoot", "E:\\"}, {"ProgramFiles", "P:\\"}},
       {"E:\\System32\\eTPKCS11.dll", "E:\\System32\\IDPrimePKCS1164.dll", "E:\\System32\\ShuttleCsp11_3003.dll",
        "E:\\System32\\bit4ipki.dll", "E:\\System32\\bit4xpki.dll", "E:\\System32\\opensc-pkcs11.dll",
        "P:\\OpenSC Project\\OpenSC\\pkcs11\\opensc-pkcs11.dll", "P:\\Yubico\\Yubico PIV Tool\\bin\\libykcs11.dll"}},
  };
  for (const Caso& c : casos) EXPECT_EQ(textos(rutas_modulos("windows", con(c.entorno))), c.esperado) << c.nombre;
}

TEST(Pkcs11Modulos, LinuxCandidatesAndThoseOfThisMachine) {
  const Entorno nada = [](std::string_view) { return std::nullopt; };
  const auto candidatos = textos(rutas_modulos("linux", nada));
  // Fatal on purpose: front() and back() below need a list that is not empty.
  ASSERT_EQ(candidatos.size(), 7u);
  EXPECT_EQ(candidatos.front(), "/usr/lib/libeTPkcs11.so");
  const auto opensc = std::ranges::find(candidatos, "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so");
  const auto softhsm = std::ranges::find(candidatos, pruebas::kSoftHsm);
  // Fatal as well, since opensc is dereferenced further down. A missing softhsm would be end() and
  // still pass the order check, which is why back() is compared separately.
  ASSERT_NE(opensc, candidatos.end());
  EXPECT_LT(opensc, softhsm);
  EXPECT_EQ(candidatos.back(), pruebas::kSoftHsm);
  // The test packages put both on this machine.
  const auto presentes = textos(modulos_presentes());
  EXPECT_NE(std::ranges::find(presentes, pruebas::kSoftHsm), presentes.end());
  EXPECT_NE(std::ranges::find(presentes, *opensc), presentes.end());
  // Each present path is projected to its index among the candidates, so the check is that
  // filtering keeps their order: indices 1, 6 pass and 6, 1 fail. A path that is no candidate
  // would get index 7 and pass only at the end.
  EXPECT_TRUE(std::ranges::is_sorted(
      presentes, {}, [&](const std::string& p) { return std::ranges::find(candidatos, p) - candidatos.begin(); }));
}

TEST(Pkcs11Modulos, FailuresOfTheClientAsSigningErrors) {
  using T = FalloPkcs11::Tipo;
  struct Caso {
    FalloPkcs11 fallo;
    std::string esperado;
  };
  // Each failure lists its kind, the function, the return value and the loader's text. Only the
  // incorrect, invalid and length answers become Pin, and a locked PIN has its own error; an
  // expired one stays a device error. Codes without a name must remain legible: vendor codes as an
  // offset from CKR_VENDOR_DEFINED, others in hexadecimal.
  const Caso casos[] = {
      {{T::Carga, {}, CKR_OK, "/m.so: invalid ELF header"},
       "Dispositivo/Biblioteca: error del dispositivo: no se pudo cargar la biblioteca: /m.so: invalid ELF header"},
      {{T::Retorno, "Login", CKR_PIN_INCORRECT, {}}, "Pin: el PIN no es correcto"},
      {{T::Retorno, "Login", CKR_PIN_INVALID, {}}, "Pin: el PIN no es correcto"},
      {{T::Retorno, "Login", CKR_PIN_LEN_RANGE, {}}, "Pin: el PIN no es correcto"},
      {{T::Retorno, "Login", CKR_PIN_LOCKED, {}}, "PinBloqueado: el PIN está bloqueado"},
      {{T::Retorno, "Login", CKR_PIN_EXPIRED, {}},
       "Dispositivo/Pkcs11: error del dispositivo: Function::Login: PKCS11 error: CKR_PIN_EXPIRED"},
      {{T::Retorno, "OpenSession", CKR_TOKEN_NOT_PRESENT, {}},
       "Dispositivo/Pkcs11: error del dispositivo: Function::OpenSession: PKCS11 error: CKR_TOKEN_NOT_PRESENT"},
      {{T::Retorno, "Sign", CKR_VENDOR_DEFINED + 0x2a, {}},
       "Dispositivo/Pkcs11: error del dispositivo: Function::Sign: PKCS11 error: CKR_VENDOR_DEFINED+0x2a"},
      {{T::Retorno, "Sign", 0x7777, {}},
       "Dispositivo/Pkcs11: error del dispositivo: Function::Sign: PKCS11 error: 0x7777"},
      // A PIN answer from a NULL entry is still a NULL entry.
      {{T::PunteroNulo, "Login", CKR_OK, {}},
       "Dispositivo/Pkcs11: error del dispositivo: Calling a NULL function pointer"},
  };
  for (const Caso& c : casos) {
    const ErrorFirma e = error_pkcs11(c.fallo);
    const std::string causa = e.nombre_causa();
    // The cause is joined only when there is one, giving "Dispositivo/Pkcs11: ..." but plain "Pin:
    // ...", so a cause that appears or vanishes also breaks the comparison.
    EXPECT_EQ(std::string(e.nombre()) + (causa.empty() ? "" : "/" + causa) + ": " + e.mensaje(), c.esperado);
  }
}

// Success has a text of its own, so an unexpected load shows up as a mismatch instead of reading
// error() from a result that has none.
std::string fallo(const std::expected<ModuloPkcs11, ErrorFirma>& r) {
  return r ? "loaded" : std::string(r.error().nombre_causa()) + ": " + r.error().mensaje();
}

TEST(Pkcs11Modulos, WhatIsNoModuleFile) {
  CarpetaTemporal tmp;
  fs::create_directory(tmp / "carpeta");
  // The target is never created, so the link exists but leads nowhere and must count as a missing
  // file.
  fs::create_symlink(tmp / "no-esta.so", tmp / "colgante.so");
  kiv_pdf_core::pruebas::escribir(tmp / "vacio.so", "");
  // The text is longer than the 64 bytes of an ELF64 header, so the loader gets as far as the
  // magic number and says "invalid ELF header"; the empty file stops earlier with "file too
  // short".
  kiv_pdf_core::pruebas::escribir(tmp / "texto.so", std::string(100, '#') + " no soy una biblioteca");
  struct Caso {
    std::string modulo;
    std::string esperado;
  };
  const std::string no_carga = "Biblioteca: error del dispositivo: no se pudo cargar la biblioteca: ";
  const std::string no_existe = "SinModulo: error del dispositivo: no existe ";
  // Folders and broken links are turned away before the loader sees them; only regular files reach
  // it and carry its message. In the case with a trailing NUL, a C call would stop at that byte
  // and open the real SoftHSM, so the whole string has to be judged, and the message repeats it
  // with the NUL.
  const Caso casos[] = {
      {"", no_existe},
      {(tmp / "falta.so").string(), no_existe + (tmp / "falta.so").string()},
      {(tmp / "carpeta").string(), no_existe + (tmp / "carpeta").string()},
      {(tmp / "carpeta").string() + "/", no_existe + (tmp / "carpeta").string() + "/"},
      {(tmp / "colgante.so").string(), no_existe + (tmp / "colgante.so").string()},
      {std::string(pruebas::kSoftHsm) + std::string(1, '\0'),
       no_existe + std::string(pruebas::kSoftHsm) + std::string(1, '\0')},
      {(tmp / "vacio.so").string(), no_carga + (tmp / "vacio.so").string() + ": file too short"},
      {(tmp / "texto.so").string(), no_carga + (tmp / "texto.so").string() + ": invalid ELF header"},
  };
  for (const Caso& c : casos) EXPECT_EQ(fallo(cargar_modulo(c.modulo)), c.esperado) << c.modulo;
}

// A name without "/" would make the loader search its own path and run another file than the one
// checked; the module is opened by the path the check resolved.
TEST(Pkcs11Modulos, ANameInTheWorkingFolderIsThatFile) {
  CarpetaTemporal tmp;
  kiv_pdf_core::pruebas::escribir(tmp / "libp11-kit.so.0", std::string(100, '#') + " no soy una biblioteca");
  const fs::path antes = fs::current_path();
  // The working folder belongs to the whole process, so it is restored straight after the call,
  // before any check and before the temporary folder goes away.
  fs::current_path(tmp.ruta());
  const auto r = cargar_modulo("libp11-kit.so.0");
  fs::current_path(antes);
  // The temporary folder may itself be reached through a link, so the expected path is resolved
  // the same way as the one in the message.
  const std::string real = fs::canonical(tmp.ruta()).string() + "/libp11-kit.so.0";
  EXPECT_EQ(fallo(r),
            "Biblioteca: error del dispositivo: no se pudo cargar la biblioteca: " + real + ": invalid ELF header");
}

TEST(Pkcs11Modulos, OneLoadPerPathAndInitialisedForOsLocking) {
  CarpetaTemporal tmp;
  fs::create_directory(tmp / "sub");
  const ModuloPrueba modulo(tmp, "sub/token.so");
  const std::string ruta = modulo.ruta().string();
  // Repeated separators leave the path components unchanged, so this spelling must find the entry
  // made by the first one.
  const std::string otra_grafia = tmp.ruta().string() + "//sub///token.so";
  const auto primero = cargar_modulo(ruta);
  ASSERT_TRUE(primero) << fallo(primero);
  const auto segundo = cargar_modulo(otra_grafia);
  ASSERT_TRUE(segundo) << fallo(segundo);
  EXPECT_EQ(primero->get(), segundo->get());
  // One pair of calls for two loads. Flag 2 is CKF_OS_LOCKING_OK, and no mutex callbacks are
  // passed, which tells the module to lock with the system's own primitives.
  EXPECT_EQ(modulo.llamadas(), "C_GetFunctionList C_Initialize(flags=2,sin_mutex)");

  // A relative spelling is another entry: loaded again, and the module's answer that it is
  // already initialised counts as success.
  modulo.responder("C_Initialize", CKR_CRYPTOKI_ALREADY_INITIALIZED);
  const fs::path antes = fs::current_path();
  fs::current_path(tmp / "sub");
  const auto relativo = cargar_modulo("token.so");
  fs::current_path(antes);
  ASSERT_TRUE(relativo) << fallo(relativo);
  EXPECT_NE(relativo->get(), primero->get());
  // Two Modulo objects share one function table, because the dynamic loader maps the same file
  // only once per process.
  EXPECT_EQ(&(*relativo)->funciones(), &(*primero)->funciones());
  EXPECT_EQ(modulo.llamadas(),
            "C_GetFunctionList C_Initialize(flags=2,sin_mutex) C_GetFunctionList C_Initialize(flags=2,sin_mutex)");

  // The file is checked before the cache, on every call.
  fs::remove(modulo.ruta());
  // The handles above still hold the module, yet a path whose file is gone is refused.
  EXPECT_EQ(fallo(cargar_modulo(ruta)), "SinModulo: error del dispositivo: no existe " + ruta);
  // C_Finalize would end the library for every holder in the process, including the other entry
  // that shares its table.
  EXPECT_EQ(modulo.llamadas().find("C_Finalize"), std::string::npos);
}

TEST(Pkcs11Modulos, AFailedInitialisationLeavesNothingCached) {
  CarpetaTemporal tmp;
  const ModuloPrueba modulo(tmp);
  const std::string ruta = modulo.ruta().string();
  modulo.responder("C_Initialize", CKR_DEVICE_ERROR);
  // The scripted answer is used up by this call, so the next load reaches a module that
  // initialises normally.
  EXPECT_EQ(fallo(cargar_modulo(ruta)),
            "Pkcs11: error del dispositivo: Function::Initialize: PKCS11 error: CKR_DEVICE_ERROR");
  const auto r = cargar_modulo(ruta);
  ASSERT_TRUE(r) << fallo(r);
  // Served from the cache: three calls in all, but only two pairs in the log, the failed one and
  // the good one.
  ASSERT_TRUE(cargar_modulo(ruta));
  EXPECT_EQ(modulo.llamadas(),
            "C_GetFunctionList C_Initialize(flags=2,sin_mutex) C_GetFunctionList C_Initialize(flags=2,sin_mutex)");

  const ModuloPrueba sin_inicio(tmp, "sin-inicio.so");
  sin_inicio.quitar("C_Initialize");
  // The second round shows that this failure is not remembered either: the function list is
  // fetched again, and C_Initialize, being null, never appears in the log.
  for (int vez = 0; vez < 2; ++vez)
    EXPECT_EQ(fallo(cargar_modulo(sin_inicio.ruta().string())),
              "Pkcs11: error del dispositivo: Calling a NULL function pointer");
  EXPECT_EQ(sin_inicio.llamadas(), "C_GetFunctionList C_GetFunctionList");
}

TEST(Pkcs11Modulos, CallsThatRaceLoadOnce) {
  CarpetaTemporal tmp;
  const ModuloPrueba modulo(tmp);
  std::vector<std::thread> hilos;
  // Sized before the threads start, so each one writes its own element without a lock and nothing
  // is reallocated under them.
  std::vector<const Modulo*> vistos(8);
  for (std::size_t i = 0; i < vistos.size(); ++i)
    hilos.emplace_back([&, i] {
      const auto r = cargar_modulo(modulo.ruta().string());
      vistos[i] = r ? r->get() : nullptr;
    });
  // The joins must come before vistos is read and before the module and its folder are destroyed,
  // since the threads use them by reference.
  for (auto& h : hilos) h.join();
  // Needed beside the count: eight failed loads would leave eight equal null pointers.
  EXPECT_NE(vistos[0], nullptr);
  EXPECT_EQ(std::ranges::count(vistos, vistos[0]), 8);
  EXPECT_EQ(modulo.llamadas(), "C_GetFunctionList C_Initialize(flags=2,sin_mutex)");
}

TEST(Pkcs11Modulos, SoftHsmThroughALink) {
  const auto& hsm = pruebas::SoftHsm::proceso();
  CarpetaTemporal tmp;
  fs::create_symlink(pruebas::kSoftHsm, tmp / "enlace.so");
  const auto directo = cargar_modulo(pruebas::kSoftHsm);
  ASSERT_TRUE(directo) << fallo(directo);
  const auto enlazado = cargar_modulo((tmp / "enlace.so").string());
  ASSERT_TRUE(enlazado) << fallo(enlazado);
  EXPECT_EQ(&(*enlazado)->funciones(), &(*directo)->funciones());
  const auto tokens = tokens_modulo((tmp / "enlace.so").string());
  ASSERT_TRUE(tokens) << tokens.error().mensaje();
  // Keyed by label, so the order in which the slots are listed does not matter here.
  std::map<std::string, std::uint64_t> vistos;
  for (const TokenPkcs11& t : *tokens) vistos[t.nombre] = t.ranura;
  // The free slot SoftHSM keeps holds no initialised token.
  EXPECT_EQ(vistos, (std::map<std::string, std::uint64_t>{{"Prueba uno", hsm.ranura("Prueba uno")},
                                                          {"Segunda prueba", hsm.ranura("Segunda prueba")}}));
}

// The quotes keep an empty label visible. An empty list gives "", which cannot be mistaken for a
// failure, as those start with "error: ".
std::string listado(const std::expected<std::vector<TokenPkcs11>, ErrorFirma>& r) {
  if (!r) return "error: " + r.error().mensaje();
  std::string s;
  for (const auto& t : *r) s += "[" + std::to_string(t.ranura) + " \"" + t.nombre + "\"]";
  return s;
}

TEST(Pkcs11Tokens, SlotsWithAnInitialisedTokenAndTheirLabels) {
  CarpetaTemporal tmp;
  const ModuloPrueba modulo(tmp);
  modulo.ranura(7, "DNI electr\xC3\xB3nico");
  modulo.ranura(9, "sin inicializar", false);
  // The largest 64-bit number shows that slot ids are listed without being narrowed.
  modulo.ranura(18446744073709551615ull, "");
  // Starts with U+3000, a space outside ASCII, and ends with a tab: both are trimmed. The byte FF
  // is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD expected below.
  modulo.ranura(3, "\xE3\x80\x80 Firma \xFF\t");
  // 35 characters for a label field of 32 bytes, so XYZ is lost.
  modulo.ranura(5, "0123456789abcdef0123456789abcdefXYZ");
  // A slot appears between the count and the listing and is gone again.
  modulo.responder("C_GetSlotList", CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(listado(tokens_modulo(modulo.ruta().string())),
            "[7 \"DNI electrónico\"][18446744073709551615 \"\"][3 \"Firma \xEF\xBF\xBD\"][5 "
            "\"0123456789abcdef0123456789abcdef\"]");
  // The count says 5, the listing with room for 5 is told the buffer is too small, and the one
  // with room for 6 succeeds and returns 5. Slot 9 is asked for its token information too, since
  // that is where it shows up as not initialised.
  EXPECT_EQ(modulo.llamadas(),
            "C_GetFunctionList C_Initialize(flags=2,sin_mutex) C_GetSlotList(presentes,null) "
            "C_GetSlotList(presentes,5) C_GetSlotList(presentes,6) C_GetTokenInfo(7) C_GetTokenInfo(9) "
            "C_GetTokenInfo(18446744073709551615) C_GetTokenInfo(3) C_GetTokenInfo(5)");

  // A slot whose token information fails is left out without a word.
  modulo.responder("C_GetTokenInfo", CKR_DEVICE_ERROR);
  // The scripted error meets the first slot asked, 7, and leaves the others listed.
  EXPECT_EQ(listado(tokens_modulo(modulo.ruta().string())),
            "[18446744073709551615 \"\"][3 \"Firma \xEF\xBF\xBD\"][5 \"0123456789abcdef0123456789abcdef\"]");
}

TEST(Pkcs11Tokens, FailuresOfTheSlotList) {
  CarpetaTemporal tmp;
  const ModuloPrueba vacio(tmp, "vacio.so");
  // No slots is a success with an empty list, not an error.
  EXPECT_EQ(listado(tokens_modulo(vacio.ruta().string())), "");
  const ModuloPrueba fallido(tmp, "fallido.so");
  fallido.ranura(1, "a");
  fallido.responder("C_GetSlotList", CKR_DEVICE_REMOVED);
  EXPECT_EQ(listado(tokens_modulo(fallido.ruta().string())),
            "error: error del dispositivo: Function::GetSlotList: PKCS11 error: CKR_DEVICE_REMOVED");
  const ModuloPrueba sin_lista(tmp, "sin-lista.so");
  sin_lista.quitar("C_GetSlotList");
  EXPECT_EQ(listado(tokens_modulo(sin_lista.ruta().string())),
            "error: error del dispositivo: Calling a NULL function pointer");
  EXPECT_EQ(listado(tokens_modulo((tmp / "falta.so").string())),
            "error: error del dispositivo: no existe " + (tmp / "falta.so").string());

  // A module that never stops growing its count, or claims more slots than any reader has.
  const ModuloPrueba creciente(tmp, "creciente.so");
  creciente.ranura(1, "a");
  creciente.responder("C_GetSlotList", CKR_BUFFER_TOO_SMALL, 1000);
  // The retries must be bounded: a reader that outlasted the 1000 scripted answers would end up
  // listing slot 1. Giving up reports the module's last answer.
  EXPECT_EQ(listado(tokens_modulo(creciente.ruta().string())),
            "error: error del dispositivo: Function::GetSlotList: PKCS11 error: CKR_BUFFER_TOO_SMALL");
  const ModuloPrueba enorme(tmp, "enorme.so");
  // At 8 bytes per slot id, 2^62 slots would take 2^65 bytes, which wraps to 0 in a 64-bit size,
  // so the count has to be refused before a buffer is sized from it.
  enorme.cuenta(1ul << 62);
  EXPECT_EQ(listado(tokens_modulo(enorme.ruta().string())),
            "error: error del dispositivo: Function::GetSlotList: too many slots: " + std::to_string(1ul << 62));
}

}  // namespace
}  // namespace kiv_pdf_firma::firmantes::pkcs11
