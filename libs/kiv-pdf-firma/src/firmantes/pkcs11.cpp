/*
 * Loads PKCS#11 modules with dlopen, lists the tokens and signing certificates they offer, and
 * signs 32-byte digests with a private key held on a token. Work runs in a fixed order: cached
 * module, session, login, object search, then signing. Failures travel between the internal
 * helpers as FalloPkcs11 and become ErrorFirma at the public functions, through error_pkcs11. The
 * module cache is shared by the whole process and guarded by one mutex, while a FirmanteToken owns
 * its logged-in session until it is destroyed. Counts and lengths reported by a module are checked
 * against fixed limits before they size a buffer.
 */
#include "kiv_pdf_firma/firmantes/pkcs11.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "firmantes/pkcs11_cliente.hpp"
#include "kiv_pdf_core/json/texto.hpp"
#include "kiv_pdf_core/utf8.hpp"

namespace kiv_pdf_firma::firmantes::pkcs11 {

namespace {

struct NombreRetorno {
  ck_rv_t valor;
  const char* nombre;
};

// Searched from start to end by nombre_retorno. A code missing from the table is still reported,
// as a hex number, so a new entry changes the text and nothing else.
constexpr NombreRetorno kRetornos[] = {
    {CKR_OK, "CKR_OK"},
    {CKR_CANCEL, "CKR_CANCEL"},
    {CKR_HOST_MEMORY, "CKR_HOST_MEMORY"},
    {CKR_SLOT_ID_INVALID, "CKR_SLOT_ID_INVALID"},
    {CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR"},
    {CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED"},
    {CKR_ARGUMENTS_BAD, "CKR_ARGUMENTS_BAD"},
    {CKR_NO_EVENT, "CKR_NO_EVENT"},
    {CKR_NEED_TO_CREATE_THREADS, "CKR_NEED_TO_CREATE_THREADS"},
    {CKR_CANT_LOCK, "CKR_CANT_LOCK"},
    {CKR_ATTRIBUTE_READ_ONLY, "CKR_ATTRIBUTE_READ_ONLY"},
    {CKR_ATTRIBUTE_SENSITIVE, "CKR_ATTRIBUTE_SENSITIVE"},
    {CKR_ATTRIBUTE_TYPE_INVALID, "CKR_ATTRIBUTE_TYPE_INVALID"},
    {CKR_ATTRIBUTE_VALUE_INVALID, "CKR_ATTRIBUTE_VALUE_INVALID"},
    {CKR_ACTION_PROHIBITED, "CKR_ACTION_PROHIBITED"},
    {CKR_DATA_INVALID, "CKR_DATA_INVALID"},
    {CKR_DATA_LEN_RANGE, "CKR_DATA_LEN_RANGE"},
    {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"},
    {CKR_DEVICE_MEMORY, "CKR_DEVICE_MEMORY"},
    {CKR_DEVICE_REMOVED, "CKR_DEVICE_REMOVED"},
    {CKR_ENCRYPTED_DATA_INVALID, "CKR_ENCRYPTED_DATA_INVALID"},
    {CKR_ENCRYPTED_DATA_LEN_RANGE, "CKR_ENCRYPTED_DATA_LEN_RANGE"},
    {CKR_FUNCTION_CANCELED, "CKR_FUNCTION_CANCELED"},
    {CKR_FUNCTION_NOT_PARALLEL, "CKR_FUNCTION_NOT_PARALLEL"},
    {CKR_FUNCTION_NOT_SUPPORTED, "CKR_FUNCTION_NOT_SUPPORTED"},
    {CKR_KEY_HANDLE_INVALID, "CKR_KEY_HANDLE_INVALID"},
    {CKR_KEY_SIZE_RANGE, "CKR_KEY_SIZE_RANGE"},
    {CKR_KEY_TYPE_INCONSISTENT, "CKR_KEY_TYPE_INCONSISTENT"},
    {CKR_KEY_NOT_NEEDED, "CKR_KEY_NOT_NEEDED"},
    {CKR_KEY_CHANGED, "CKR_KEY_CHANGED"},
    {CKR_KEY_NEEDED, "CKR_KEY_NEEDED"},
    {CKR_KEY_INDIGESTIBLE, "CKR_KEY_INDIGESTIBLE"},
    {CKR_KEY_FUNCTION_NOT_PERMITTED, "CKR_KEY_FUNCTION_NOT_PERMITTED"},
    {CKR_KEY_NOT_WRAPPABLE, "CKR_KEY_NOT_WRAPPABLE"},
    {CKR_KEY_UNEXTRACTABLE, "CKR_KEY_UNEXTRACTABLE"},
    {CKR_MECHANISM_INVALID, "CKR_MECHANISM_INVALID"},
    {CKR_MECHANISM_PARAM_INVALID, "CKR_MECHANISM_PARAM_INVALID"},
    {CKR_OBJECT_HANDLE_INVALID, "CKR_OBJECT_HANDLE_INVALID"},
    {CKR_OPERATION_ACTIVE, "CKR_OPERATION_ACTIVE"},
    {CKR_OPERATION_NOT_INITIALIZED, "CKR_OPERATION_NOT_INITIALIZED"},
    {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT"},
    {CKR_PIN_INVALID, "CKR_PIN_INVALID"},
    {CKR_PIN_LEN_RANGE, "CKR_PIN_LEN_RANGE"},
    {CKR_PIN_EXPIRED, "CKR_PIN_EXPIRED"},
    {CKR_PIN_LOCKED, "CKR_PIN_LOCKED"},
    {CKR_SESSION_CLOSED, "CKR_SESSION_CLOSED"},
    {CKR_SESSION_COUNT, "CKR_SESSION_COUNT"},
    {CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID"},
    {CKR_SESSION_PARALLEL_NOT_SUPPORTED, "CKR_SESSION_PARALLEL_NOT_SUPPORTED"},
    {CKR_SESSION_READ_ONLY, "CKR_SESSION_READ_ONLY"},
    {CKR_SESSION_EXISTS, "CKR_SESSION_EXISTS"},
    {CKR_SESSION_READ_ONLY_EXISTS, "CKR_SESSION_READ_ONLY_EXISTS"},
    {CKR_SESSION_READ_WRITE_SO_EXISTS, "CKR_SESSION_READ_WRITE_SO_EXISTS"},
    {CKR_SIGNATURE_INVALID, "CKR_SIGNATURE_INVALID"},
    {CKR_SIGNATURE_LEN_RANGE, "CKR_SIGNATURE_LEN_RANGE"},
    {CKR_TEMPLATE_INCOMPLETE, "CKR_TEMPLATE_INCOMPLETE"},
    {CKR_TEMPLATE_INCONSISTENT, "CKR_TEMPLATE_INCONSISTENT"},
    {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT"},
    {CKR_TOKEN_NOT_RECOGNIZED, "CKR_TOKEN_NOT_RECOGNIZED"},
    {CKR_TOKEN_WRITE_PROTECTED, "CKR_TOKEN_WRITE_PROTECTED"},
    {CKR_UNWRAPPING_KEY_SIZE_RANGE, "CKR_UNWRAPPING_KEY_SIZE_RANGE"},
    {CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT, "CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT"},
    {CKR_USER_ALREADY_LOGGED_IN, "CKR_USER_ALREADY_LOGGED_IN"},
    {CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN"},
    {CKR_USER_PIN_NOT_INITIALIZED, "CKR_USER_PIN_NOT_INITIALIZED"},
    {CKR_USER_TYPE_INVALID, "CKR_USER_TYPE_INVALID"},
    {CKR_USER_ANOTHER_ALREADY_LOGGED_IN, "CKR_USER_ANOTHER_ALREADY_LOGGED_IN"},
    {CKR_USER_TOO_MANY_TYPES, "CKR_USER_TOO_MANY_TYPES"},
    {CKR_WRAPPED_KEY_INVALID, "CKR_WRAPPED_KEY_INVALID"},
    {CKR_WRAPPED_KEY_LEN_RANGE, "CKR_WRAPPED_KEY_LEN_RANGE"},
    {CKR_WRAPPING_KEY_HANDLE_INVALID, "CKR_WRAPPING_KEY_HANDLE_INVALID"},
    {CKR_WRAPPING_KEY_SIZE_RANGE, "CKR_WRAPPING_KEY_SIZE_RANGE"},
    {CKR_WRAPPING_KEY_TYPE_INCONSISTENT, "CKR_WRAPPING_KEY_TYPE_INCONSISTENT"},
    {CKR_RANDOM_SEED_NOT_SUPPORTED, "CKR_RANDOM_SEED_NOT_SUPPORTED"},
    {CKR_RANDOM_NO_RNG, "CKR_RANDOM_NO_RNG"},
    {CKR_DOMAIN_PARAMS_INVALID, "CKR_DOMAIN_PARAMS_INVALID"},
    {CKR_CURVE_NOT_SUPPORTED, "CKR_CURVE_NOT_SUPPORTED"},
    {CKR_BUFFER_TOO_SMALL, "CKR_BUFFER_TOO_SMALL"},
    {CKR_SAVED_STATE_INVALID, "CKR_SAVED_STATE_INVALID"},
    {CKR_INFORMATION_SENSITIVE, "CKR_INFORMATION_SENSITIVE"},
    {CKR_STATE_UNSAVEABLE, "CKR_STATE_UNSAVEABLE"},
    {CKR_CRYPTOKI_NOT_INITIALIZED, "CKR_CRYPTOKI_NOT_INITIALIZED"},
    {CKR_CRYPTOKI_ALREADY_INITIALIZED, "CKR_CRYPTOKI_ALREADY_INITIALIZED"},
    {CKR_MUTEX_BAD, "CKR_MUTEX_BAD"},
    {CKR_MUTEX_NOT_LOCKED, "CKR_MUTEX_NOT_LOCKED"},
    {CKR_NEW_PIN_MODE, "CKR_NEW_PIN_MODE"},
    {CKR_NEXT_OTP, "CKR_NEXT_OTP"},
    {CKR_EXCEEDED_MAX_ITERATIONS, "CKR_EXCEEDED_MAX_ITERATIONS"},
    {CKR_FIPS_SELF_TEST_FAILED, "CKR_FIPS_SELF_TEST_FAILED"},
    {CKR_LIBRARY_LOAD_FAILED, "CKR_LIBRARY_LOAD_FAILED"},
    {CKR_PIN_TOO_WEAK, "CKR_PIN_TOO_WEAK"},
    {CKR_PUBLIC_KEY_INVALID, "CKR_PUBLIC_KEY_INVALID"},
    {CKR_FUNCTION_REJECTED, "CKR_FUNCTION_REJECTED"},
};

// Checked before the slot list is resized, so a count given by the module cannot ask for an
// arbitrarily large allocation.
constexpr unsigned long kMaxRanuras = 4096;
// Counts the calls that pass a buffer, the first one included: the eighth "buffer too small" in a
// row is returned as an error.
constexpr int kIntentosRanuras = 8;

ErrorFirma dispositivo(ErrorFirma::Causa causa, std::string texto) {
  return ErrorFirma(ErrorFirma::Caso::Dispositivo, causa, std::move(texto));
}

// The components of a path with "/" as the only separator: repeated separators do not count,
// letter case does, and an absolute path never equals a relative one.
std::vector<std::string_view> componentes(std::string_view ruta) {
  std::vector<std::string_view> partes;
  // The root is a component of its own, which keeps "/a" different from "a".
  if (ruta.starts_with('/')) partes.emplace_back("/");
  std::size_t i = 0;
  while (i < ruta.size()) {
    // Without a further separator find gives npos, and min turns that into the end of the text.
    // The last component is then taken and i = size + 1 ends the loop.
    const std::size_t fin = std::min(ruta.find('/', i), ruta.size());
    // An empty piece between two separators is dropped: "/usr//lib/" gives "/", "usr" and "lib".
    if (fin > i) partes.push_back(ruta.substr(i, fin - i));
    i = fin + 1;
  }
  return partes;
}

// Compares text, not files: links and ".." are not resolved. Two spellings of one file therefore
// get two cache entries. The second load then meets a module that is already initialised, an
// answer cargar accepts.
bool misma_ruta(std::string_view a, std::string_view b) { return componentes(a) == componentes(b); }

// The file the loader will open, resolved once: links followed, a relative path taken against the
// working folder. None when that is not a regular file.
std::optional<std::string> archivo_regular(std::string_view modulo) {
  // A NUL inside the name would end the C string early, and a file other than the one named would
  // be checked and loaded.
  if (modulo.empty() || modulo.find('\0') != std::string_view::npos) return std::nullopt;
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // free and not with delete.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(std::string(modulo).c_str(), nullptr), &std::free);
  if (real == nullptr) return std::nullopt;
  struct stat datos {};
  if (::stat(real.get(), &datos) != 0 || !S_ISREG(datos.st_mode)) return std::nullopt;
  return std::string(real.get());
}

// One cache entry, looked up by the path as given and not by the resolved one. Its shared pointer
// keeps the library loaded after the callers have dropped theirs.
struct Entrada {
  std::string ruta;  // as the first caller passed it
  ModuloPkcs11 modulo;
};

// Guards the cache across the search, the load and C_Initialize, so that a module is loaded and
// initialised at most once.
std::mutex g_cerrojo;
// Never destroyed: a cached module stays loaded until the process is gone, also through the exit
// handlers of other libraries.
std::vector<Entrada>& modulos_cargados() {
  static auto* const cache = new std::vector<Entrada>;
  return *cache;
}

// Opens the library, finds its entry point, gets the function list and initialises the module, in
// that order. The caller holds g_cerrojo. Until the Modulo exists each failure has to close the
// library by hand; afterwards the destructor does it.
std::expected<ModuloPkcs11, FalloPkcs11> cargar(const std::string& real) {
  // A path with "/" is opened as it is, never searched for along the loader's path; local, so
  // that the module's symbols do not stand in for those of other libraries.
  void* biblioteca = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror may return null, and building a std::string from a null pointer is undefined, hence
  // the fallback text.
  const auto fallo_carga = [](const char* texto) {
    return FalloPkcs11{FalloPkcs11::Tipo::Carga, {}, CKR_OK, texto != nullptr ? texto : "dlopen failed"};
  };
  if (biblioteca == nullptr) return std::unexpected(fallo_carga(::dlerror()));
  ::dlerror();
  // The dlerror call above discards any older message, so the one read on failure belongs to this
  // lookup.
  auto* obtener = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(biblioteca, "C_GetFunctionList"));
  if (obtener == nullptr) {
    // The message is copied before dlclose, which may replace it or release its storage.
    auto fallo = fallo_carga(::dlerror());
    ::dlclose(biblioteca);
    return std::unexpected(fallo);
  }
  ck_function_list* funciones = nullptr;
  auto obtenida = exigir("GetFunctionList", obtener, &funciones);
  // A module can answer CKR_OK and still leave the pointer null. This turns that into a load
  // failure, since the list is dereferenced below.
  if (obtenida && funciones == nullptr) obtenida = std::unexpected(fallo_carga("C_GetFunctionList gave no list"));
  if (!obtenida) {
    ::dlclose(biblioteca);
    return std::unexpected(obtenida.error());
  }
  // From here the module owns the library: a failure below unloads it again.
  auto modulo = std::make_shared<const Modulo>(biblioteca, funciones);

  // The zeroed structure leaves the mutex callbacks null. Together with CKF_OS_LOCKING_OK this
  // tells the module that several threads may call it and that it should lock with the system's
  // own primitives.
  ck_c_initialize_args argumentos{};
  argumentos.flags = CKF_OS_LOCKING_OK;
  // llamar hands back the raw code, needed here because one answer other than CKR_OK is
  // acceptable.
  const auto iniciado = llamar("Initialize", funciones->C_Initialize, static_cast<void*>(&argumentos));
  if (!iniciado) return std::unexpected(iniciado.error());
  // Already initialised is a success: other code in the process, or an earlier load under another
  // spelling of the path, may have done it first.
  if (*iniciado != CKR_OK && *iniciado != CKR_CRYPTOKI_ALREADY_INITIALIZED)
    return std::unexpected(fallo_retorno("Initialize", *iniciado));
  return modulo;
}

}  // namespace

// The label is a fixed-size field padded with blanks and without a terminator, so its length comes
// from sizeof and not from strlen. "Firma" followed by 27 blanks gives "Firma".
std::string etiqueta(const ck_token_info& info) {
  std::string_view crudo(reinterpret_cast<const char*>(info.label), sizeof info.label);
  // Some modules pad with NUL bytes rather than blanks.
  while (!crudo.empty() && (crudo.back() == ' ' || crudo.back() == '\0')) crudo.remove_suffix(1);
  // The bytes come from the token and need not be valid UTF-8, so they are converted before they
  // are treated as text. Blanks are trimmed again afterwards, this time on the converted text.
  const std::string valido = kiv_pdf_core::json::utf8_sin_fallos(crudo);
  return std::string(kiv_pdf_core::utf8::recortar_blancos(valido));
}

// A module that reached the cache does not get here, because the cache keeps its reference. A load
// that fails in C_Initialize does.
Modulo::~Modulo() {
  // Never C_Finalize: another holder in the process may still use the module.
  if (biblioteca_ != nullptr) ::dlclose(biblioteca_);
}

// Known codes give their name. Others are printed in hex, with vendor codes relative to the start
// of their range: 0x80000005 gives "CKR_VENDOR_DEFINED+0x5".
std::string nombre_retorno(ck_rv_t valor) {
  const auto it = std::ranges::find(kRetornos, valor, &NombreRetorno::valor);
  if (it != std::end(kRetornos)) return it->nombre;
  char hex[32];
  std::snprintf(hex, sizeof hex, "%s0x%lx", valor >= CKR_VENDOR_DEFINED ? "CKR_VENDOR_DEFINED+" : "",
                static_cast<unsigned long>(valor >= CKR_VENDOR_DEFINED ? valor - CKR_VENDOR_DEFINED : valor));
  return hex;
}

// Carga and PunteroNulo name no function. Respuesta is for a call that was answered but whose
// answer cannot be used, so it shows the text and no return code. Retorno leaves the switch and is
// built from the code below.
std::string FalloPkcs11::descripcion() const {
  switch (tipo) {
    case Tipo::Carga:
      return texto;
    case Tipo::PunteroNulo:
      return "Calling a NULL function pointer";
    case Tipo::Respuesta:
      return "Function::" + funcion + ": " + texto;
    case Tipo::Retorno:
      break;
  }
  return "Function::" + funcion + ": PKCS11 error: " + nombre_retorno(valor);
}

// The kind is tested before the code because valor has a meaning only for Retorno: the Carga and
// Respuesta failures built here carry CKR_OK as a filler.
ErrorFirma error_pkcs11(const FalloPkcs11& fallo) {
  if (fallo.tipo == FalloPkcs11::Tipo::Carga)
    return dispositivo(ErrorFirma::Causa::Biblioteca, "no se pudo cargar la biblioteca: " + fallo.texto);
  if (fallo.tipo == FalloPkcs11::Tipo::Retorno) {
    switch (fallo.valor) {
      // These three codes all mean that the PIN as given was refused. A locked PIN stays separate,
      // since entering it again cannot help.
      case CKR_PIN_INCORRECT:
      case CKR_PIN_INVALID:
      case CKR_PIN_LEN_RANGE:
        return ErrorFirma(ErrorFirma::Caso::Pin);
      case CKR_PIN_LOCKED:
        return ErrorFirma(ErrorFirma::Caso::PinBloqueado);
      default:
        break;
    }
  }
  return dispositivo(ErrorFirma::Causa::Pkcs11, fallo.descripcion());
}

// Returns candidates in a fixed order without looking at the disk. The environment is a parameter,
// so the result depends on the arguments alone. A system other than "windows" or "linux" gets an
// empty list.
std::vector<std::filesystem::path> rutas_modulos(std::string_view sistema, const Entorno& entorno) {
  std::vector<std::filesystem::path> rutas;
  if (sistema == "windows") {
    // Windows paths joined by hand: this program's path type joins with "/".
    const auto unir = [](std::string izquierda, std::string_view derecha) {
      // Adds a separator only where there is none, so "C:\\" and "C:" both join to the same path.
      if (!izquierda.ends_with('\\') && !izquierda.ends_with('/')) izquierda += '\\';
      return izquierda.append(derecha);
    };
    const auto valor = [&](std::string_view nombre) {
      // An empty variable counts as unset. Otherwise an empty SystemRoot would yield "\\System32"
      // instead of falling back to the default folder.
      auto v = entorno(nombre);
      return v && !v->empty() ? v : std::nullopt;
    };
    const std::string carpeta = unir(valor("SystemRoot").value_or("C:\\Windows"), "System32");
    for (const char* nombre : {"eTPKCS11.dll", "IDPrimePKCS1164.dll", "ShuttleCsp11_3003.dll", "bit4ipki.dll",
                               "bit4xpki.dll", "opensc-pkcs11.dll"})
      rutas.emplace_back(unir(carpeta, nombre));
    // There is no default here: without ProgramFiles these two candidates are left out.
    if (const auto programas = valor("ProgramFiles")) {
      rutas.emplace_back(unir(*programas, "OpenSC Project\\OpenSC\\pkcs11\\opensc-pkcs11.dll"));
      rutas.emplace_back(unir(*programas, "Yubico\\Yubico PIV Tool\\bin\\libykcs11.dll"));
    }
  } else if (sistema == "linux") {
    // The same vendors' modules where their Debian packages or installers put them, then
    // SoftHSM2, the software token.
    for (const char* ruta :
         {"/usr/lib/libeTPkcs11.so", "/usr/lib/libIDPrimePKCS11.so", "/usr/lib/bit4id/libbit4ipki.so",
          "/usr/lib/bit4id/libbit4xpki.so", "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so",
          "/usr/lib/x86_64-linux-gnu/libykcs11.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"})
      rutas.emplace_back(ruta);
  }
  return rutas;
}

std::vector<std::filesystem::path> modulos_presentes() {
  const Entorno entorno = [](std::string_view nombre) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary
    // copy.
    const char* v = std::getenv(std::string(nombre).c_str());
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  };
  std::vector<std::filesystem::path> presentes;
  for (auto& ruta : rutas_modulos("linux", entorno)) {
    std::error_code error;
    // The overload with an error code does not throw on a path that cannot be examined; such a
    // path simply counts as absent. The order of the candidates is kept.
    if (std::filesystem::is_regular_file(ruta, error)) presentes.push_back(std::move(ruta));
  }
  return presentes;
}

// The file is checked before the cache is consulted, so a module whose file has since disappeared
// is reported as SinModulo even while it is still loaded.
std::expected<ModuloPkcs11, ErrorFirma> cargar_modulo(std::string_view modulo) {
  const auto real = archivo_regular(modulo);
  if (!real) return std::unexpected(dispositivo(ErrorFirma::Causa::SinModulo, "no existe " + std::string(modulo)));
  const std::lock_guard cerrojo(g_cerrojo);
  for (const Entrada& e : modulos_cargados())
    if (misma_ruta(e.ruta, modulo)) return e.modulo;
  // The resolved path is what gets opened, while the entry below is stored under the path as
  // given, which is what the search above compares.
  auto cargado = cargar(*real);
  if (!cargado) return std::unexpected(error_pkcs11(cargado.error()));
  // Only a successful load is stored, so after a failure the next call tries again from the start.
  modulos_cargados().push_back({std::string(modulo), *cargado});
  return std::move(*cargado);
}

// Asks for the number of slots, then for the slots, then for each token's information. No session
// or login is needed for this.
std::expected<std::vector<TokenPkcs11>, ErrorFirma> tokens_modulo(std::string_view modulo) {
  auto cargado = cargar_modulo(modulo);
  if (!cargado) return std::unexpected(std::move(cargado.error()));
  const ck_function_list& f = (*cargado)->funciones();

  std::vector<ck_slot_id_t> ranuras;
  unsigned long cuantas = 0;
  // A null list asks for the count alone, and the 1 restricts it to slots with a token present.
  if (auto contadas = exigir("GetSlotList", f.C_GetSlotList, static_cast<unsigned char>(1), nullptr, &cuantas);
      !contadas)
    return std::unexpected(error_pkcs11(contadas.error()));
  // A module that keeps growing its count, or names an absurd one, is answered with an error
  // rather than followed into a pool thread that never returns or an allocation that cannot be.
  for (int intento = 0;; ++intento) {
    // Tested on every round because the module rewrites cuantas. If a third token is inserted
    // after a count of 2, the call answers "too small" with 3, and the next round resizes to 3 and
    // asks again.
    if (cuantas > kMaxRanuras)
      return std::unexpected(error_pkcs11(FalloPkcs11{FalloPkcs11::Tipo::Respuesta, "GetSlotList", CKR_OK,
                                                      "too many slots: " + std::to_string(cuantas)}));
    ranuras.resize(cuantas);
    const auto rv = llamar("GetSlotList", f.C_GetSlotList, static_cast<unsigned char>(1), ranuras.data(), &cuantas);
    if (!rv) return std::unexpected(error_pkcs11(rv.error()));
    // On the last attempt the condition fails, and the same code becomes an error on the next
    // line.
    if (*rv == CKR_BUFFER_TOO_SMALL && intento + 1 < kIntentosRanuras) continue;
    if (*rv != CKR_OK) return std::unexpected(error_pkcs11(fallo_retorno("GetSlotList", *rv)));
    // A token removed between the two calls leaves fewer entries than were allocated, and the
    // unused tail must not be read as slot IDs. The min keeps a larger reported count from adding
    // zeroed entries.
    ranuras.resize(std::min<std::size_t>(cuantas, ranuras.size()));
    break;
  }

  std::vector<TokenPkcs11> tokens;
  for (const ck_slot_id_t ranura : ranuras) {
    ck_token_info info{};
    // A token that cannot be read, perhaps just pulled out, is skipped so that the others are
    // still listed.
    if (!exigir("GetTokenInfo", f.C_GetTokenInfo, ranura, &info)) continue;
    // A token that was never initialised has no usable label or user PIN yet.
    if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) continue;
    tokens.push_back({ranura, etiqueta(info)});
  }
  return tokens;
}

}  // namespace kiv_pdf_firma::firmantes::pkcs11

namespace kiv_pdf_firma::firmantes::pkcs11 {

namespace {

// Searches and attribute reads of a module that never settles are answered with an error rather
// than followed forever (or into an allocation no token needs).
constexpr int kIntentosLargo = 8;
// 1 MiB, applied to attribute values and also to signatures in firmar.
constexpr unsigned long kAtributoMaximo = 1ul << 20;
// Handles requested per call. Receiving fewer than this is also the sign that a search has ended.
constexpr unsigned long kLote = 10;
// Tested after each full batch, so with batches of 10 a search stops at 65540 handles, the first
// multiple of 10 to reach 65536.
constexpr std::size_t kObjetosMaximo = 1 << 16;

// The DigestInfo of SHA-256 before the digest, for CKM_RSA_PKCS.
constexpr std::uint8_t kInfoSha256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// Lets a function return the failure of a call whose value type differs from its own. The argument
// must hold an error.
template <class T>
std::unexpected<ErrorFirma> falla(const std::expected<T, FalloPkcs11>& r) {
  return std::unexpected(error_pkcs11(r.error()));
}

// Slot IDs are 32-bit where the modules were first used, and that is what is accepted.
std::expected<ck_slot_id_t, ErrorFirma> ranura_valida(std::uint64_t ranura) {
  // 4294967295 is accepted and 4294967296 is refused. Without the test a platform with a 32-bit
  // ck_slot_id_t would cut the number down and address another slot.
  if (ranura > 0xffffffffull)
    return std::unexpected(dispositivo(ErrorFirma::Causa::Ranura,
                                       "Conversion between integers failed (number too large to fit in target type)"));
  return static_cast<ck_slot_id_t>(ranura);
}

std::expected<std::unique_ptr<Sesion>, FalloPkcs11> abrir_sesion(const ModuloPkcs11& modulo, ck_slot_id_t ranura) {
  ck_session_handle_t handle = 0;
  // Read-only: listing and signing change nothing on the token.
  if (auto r =
          exigir("OpenSession", modulo->funciones().C_OpenSession, ranura, static_cast<ck_flags_t>(CKF_SERIAL_SESSION),
                 static_cast<void*>(nullptr), static_cast<ck_notify_t>(nullptr), &handle);
      !r)
    return std::unexpected(r.error());
  // From here the handle belongs to the Sesion, whose destructor closes it, so callers can return
  // early without closing anything themselves.
  return std::make_unique<Sesion>(modulo, handle);
}

// C_Login with the PIN's bytes, also none at all; logged in already counts as logged in.
std::expected<void, FalloPkcs11> entrar(const Sesion& sesion, ck_user_type_t usuario,
                                        const kiv_pdf_core::Secreto& pin) {
  const std::string_view v = pin.ver();
  // C_Login takes a pointer to non-const bytes, hence the cast. The length is passed separately
  // and comes from the view.
  auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(pin.c_str()));
  const auto rv = llamar("Login", sesion.funciones().C_Login, sesion.handle(), usuario, bytes,
                         static_cast<unsigned long>(v.size()));
  if (!rv) return std::unexpected(rv.error());
  // Login state is shared by a process's sessions on a token, so another session may have logged
  // the user in already. For CKU_CONTEXT_SPECIFIC that answer stays an error, because it would not
  // show that the pending operation had been authorised.
  if (*rv != CKR_OK && !(usuario == CKU_USER && *rv == CKR_USER_ALREADY_LOGGED_IN))
    return std::unexpected(fallo_retorno("Login", *rv));
  return {};
}

// The answer is ignored: the callers are finishing with the session and have nothing left to do
// with a failure.
void salir(const Sesion& sesion) {
  if (sesion.funciones().C_Logout != nullptr) sesion.funciones().C_Logout(sesion.handle());
}

// One attribute of an object: none when the token calls it sensitive or unknown to it. The value
// is asked for its length first, then again while the token answers that it has grown.
std::expected<std::optional<der::Bytes>, FalloPkcs11> atributo(const Sesion& sesion, ck_object_handle_t objeto,
                                                               ck_attribute_type_t tipo) {
  const auto& f = sesion.funciones();
  // A null value makes the first call return only the length. For a 1200-byte certificate round 0
  // learns 1200 and allocates, and round 1 fills the buffer and returns it.
  ck_attribute a{tipo, nullptr, 0};
  der::Bytes valor;
  for (int intento = 0;; ++intento) {
    const auto rv = llamar("GetAttributeValue", f.C_GetAttributeValue, sesion.handle(), objeto, &a, 1ul);
    if (!rv) return std::unexpected(rv.error());
    if (*rv == CKR_ATTRIBUTE_SENSITIVE || *rv == CKR_ATTRIBUTE_TYPE_INVALID) return std::nullopt;
    // Retried only when a buffer was passed. The same code in answer to a length query makes no
    // sense and is returned as an error.
    if (*rv == CKR_BUFFER_TOO_SMALL && a.value != nullptr && intento + 1 < kIntentosLargo) {
      a.value = nullptr;  // ask the length again
      continue;
    }
    if (*rv != CKR_OK) return std::unexpected(fallo_retorno("GetAttributeValue", *rv));
    // The standard's marker for a value that is unavailable, to be caught before it is taken for a
    // huge length.
    if (a.value_len == static_cast<unsigned long>(-1)) return std::nullopt;
    if (a.value != nullptr) {
      // The second call may report fewer bytes than the first, and the zeros left at the end are
      // not part of the value.
      valor.resize(std::min<std::size_t>(a.value_len, valor.size()));
      return valor;
    }
    if (a.value_len > kAtributoMaximo)
      return std::unexpected(FalloPkcs11{FalloPkcs11::Tipo::Respuesta, "GetAttributeValue", CKR_OK,
                                         "attribute too large: " + std::to_string(a.value_len)});
    // Present but empty, which is different from the "none" returned above. Going on would pass
    // the data pointer of an empty vector, which may be null and so ask for the length again
    // without end.
    if (a.value_len == 0) return valor;
    valor.assign(a.value_len, 0);
    a.value = valor.data();
  }
}

// The objects that match `plantilla`, found 10 at a time until a call leaves places empty.
std::expected<std::vector<ck_object_handle_t>, FalloPkcs11> buscar(const Sesion& sesion,
                                                                   std::span<ck_attribute> plantilla) {
  // A session allows one search at a time, so the search is finished here and the handles are
  // returned together. Callers can then read attributes or search again while walking the list.
  const auto& f = sesion.funciones();
  if (auto r = exigir("FindObjectsInit", f.C_FindObjectsInit, sesion.handle(), plantilla.data(),
                      static_cast<unsigned long>(plantilla.size()));
      !r)
    return std::unexpected(r.error());
  std::vector<ck_object_handle_t> hallados;
  // Keeps the outcome of the loop, so that C_FindObjectsFinal also runs after a failure. A search
  // left open would make the session's next C_FindObjectsInit fail.
  std::expected<void, FalloPkcs11> buscado;
  for (;;) {
    ck_object_handle_t lote[kLote];
    unsigned long cuantos = 0;
    buscado = exigir("FindObjects", f.C_FindObjects, sesion.handle(), lote, kLote, &cuantos);
    if (!buscado) break;
    // The min keeps a count larger than the batch from reading past the end of lote.
    hallados.insert(hallados.end(), lote, lote + std::min(cuantos, kLote));
    // 23 objects arrive as 10, 10 and 3. With exactly 20, a third call that returns none ends the
    // search.
    if (cuantos < kLote) break;
    if (hallados.size() >= kObjetosMaximo) {
      buscado = std::unexpected(FalloPkcs11{FalloPkcs11::Tipo::Respuesta, "FindObjects", CKR_OK,
                                            "too many objects: " + std::to_string(hallados.size())});
      break;
    }
  }
  // Its failure changes nothing of what was found.
  if (f.C_FindObjectsFinal != nullptr) f.C_FindObjectsFinal(sesion.handle());
  if (!buscado) return std::unexpected(buscado.error());
  return hallados;
}

std::expected<std::vector<ObjetoCertificado>, FalloPkcs11> certificados(const Sesion& sesion) {
  ck_object_class_t clase = CKO_CERTIFICATE;
  // The template points at the local clase, which has to stay alive until buscar returns.
  ck_attribute plantilla[] = {{CKA_CLASS, &clase, sizeof clase}};
  auto hallados = buscar(sesion, plantilla);
  if (!hallados) return std::unexpected(hallados.error());
  std::vector<ObjetoCertificado> objetos;
  for (const ck_object_handle_t h : *hallados) {
    auto valor = atributo(sesion, h, CKA_VALUE);
    if (!valor) return std::unexpected(valor.error());
    auto id = atributo(sesion, h, CKA_ID);
    if (!id) return std::unexpected(id.error());
    // Without a readable value there is no certificate to describe. A missing ID becomes empty
    // bytes instead: such a certificate cannot be selected, but abrir_token can still use it to
    // build a chain.
    if (!*valor) continue;
    objetos.push_back({std::move(**valor), id->value_or(der::Bytes{})});
  }
  return objetos;
}

// By convention a certificate and its private key share the same CKA_ID. Tokens usually hide
// private keys until login, so the callers here log in first. No match is an empty result and not
// an error, and of several matches the first is taken.
std::expected<std::optional<ck_object_handle_t>, FalloPkcs11> clave_privada(const Sesion& sesion, der::Vista id) {
  ck_object_class_t clase = CKO_PRIVATE_KEY;
  ck_attribute plantilla[] = {{CKA_CLASS, &clase, sizeof clase},
                              {CKA_ID, const_cast<std::uint8_t*>(id.data()), static_cast<unsigned long>(id.size())}};
  auto hallados = buscar(sesion, plantilla);
  if (!hallados) return std::unexpected(hallados.error());
  if (hallados->empty()) return std::nullopt;
  return hallados->front();
}

// True only when the key says so; an unreadable attribute is no.
bool pide_pin_siempre(const Sesion& sesion, ck_object_handle_t clave) {
  const auto valor = atributo(sesion, clave, CKA_ALWAYS_AUTHENTICATE);
  // Checks in turn that the call worked, that the attribute exists and that it is a single byte,
  // the size of a PKCS#11 boolean, before reading it.
  return valor && *valor && (*valor)->size() == 1 && (*valor)->front() != 0;
}

}  // namespace

Sesion::~Sesion() {
  // CKR_SESSION_CLOSED and any other answer: the session is gone for us either way.
  if (modulo_->funciones().C_CloseSession != nullptr) modulo_->funciones().C_CloseSession(handle_);
}

std::expected<std::vector<ObjetoCertificado>, ErrorFirma> objetos_certificado(const Sesion& sesion) {
  auto r = certificados(sesion);
  if (!r) return falla(r);
  return std::move(*r);
}

std::expected<std::optional<ck_object_handle_t>, ErrorFirma> buscar_objeto(const Sesion& sesion, der::Vista id) {
  auto r = clave_privada(sesion, id);
  if (!r) return falla(r);
  return *r;
}

// Tokens return an ECDSA signature as r followed by s, both of the same width, while signature
// formats such as CMS expect a DER sequence of two integers. 64 bytes give two halves of 32.
std::expected<der::Bytes, ErrorFirma> firma_ec_der(der::Vista crudo) {
  // An empty or odd length cannot be split into two equal numbers.
  if (crudo.empty() || crudo.size() % 2 != 0)
    return std::unexpected(ErrorFirma(ErrorFirma::Caso::Formato, ErrorFirma::Causa::FirmaEcdsa, "firma ECDSA"));
  const std::size_t mitad = crudo.size() / 2;
  // DER integers are signed, so a half whose first bit is set needs a zero byte in front to stay
  // positive, and surplus leading zeros are not allowed.
  const der::Bytes r = der::entero_sin_signo(crudo.first(mitad));
  const der::Bytes s = der::entero_sin_signo(crudo.subspan(mitad));
  return der::secuencia({r, s});
}

// Lists the certificates that can sign: readable, marked for signing, with a supported key type
// and a private key under the same ID on the token. An empty list is a valid result.
std::expected<std::vector<CertificadoToken>, ErrorFirma> certificados_token(std::string_view modulo,
                                                                            std::uint64_t ranura,
                                                                            const kiv_pdf_core::Secreto& pin) {
  auto cargado = cargar_modulo(modulo);
  if (!cargado) return std::unexpected(std::move(cargado.error()));
  auto slot = ranura_valida(ranura);
  if (!slot) return std::unexpected(std::move(slot.error()));
  const ck_function_list& f = (*cargado)->funciones();

  std::string token;
  // The label is only for display, so a failure here leaves it empty and the listing goes on.
  if (ck_token_info info{}; exigir("GetTokenInfo", f.C_GetTokenInfo, *slot, &info)) token = etiqueta(info);

  auto sesion = abrir_sesion(*cargado, *slot);
  if (!sesion) return falla(sesion);
  {
    // The login's own copy, wiped as soon as the token has seen it.
    const kiv_pdf_core::Secreto copia = pin.clonar();
    if (auto dentro = entrar(**sesion, CKU_USER, copia); !dentro) return falla(dentro);
  }
  // From here a failure closes the session without logging out.
  auto objetos = certificados(**sesion);
  if (!objetos) return falla(objetos);

  std::vector<CertificadoToken> lista;
  for (const ObjetoCertificado& o : *objetos) {
    auto info = der::certificado::describir_certificado(o.valor);
    // An empty ID is skipped because it links the certificate to no particular key.
    if (!info || o.id.empty() || !info->uso_firma) continue;
    if (!der::certificado::tipo_clave(o.valor)) continue;
    const auto clave = clave_privada(**sesion, o.id);
    // A failed search ends the whole listing, while a key that is merely absent only drops this
    // certificate.
    if (!clave) return falla(clave);
    if (!*clave) continue;
    // The hex form of the ID is what abrir_token compares with its id argument, so both must keep
    // using the same conversion.
    lista.push_back({ranura, token, der::certificado::hex(o.id), std::move(*info)});
  }
  // Logging out needs a live handle, so it comes before the session is closed on return.
  salir(**sesion);
  return lista;
}

// Expects a session that is already logged in, since firmar does no user login and the destructor
// logs out.
FirmanteToken::FirmanteToken(ModuloPkcs11 modulo, der::Bytes certificado, std::vector<der::Bytes> cadena,
                             kiv_pdf_core::Secreto pin, std::unique_ptr<Sesion> sesion, ck_object_handle_t clave,
                             bool siempre_autenticar, TipoClave tipo)
    : modulo_(std::move(modulo)),
      certificado_(std::move(certificado)),
      cadena_(std::move(cadena)),
      pin_(std::move(pin)),
      sesion_(std::move(sesion)),
      clave_(clave),
      siempre_autenticar_(siempre_autenticar),
      tipo_(tipo) {}

FirmanteToken::~FirmanteToken() {
  // Then, by the members' order: the session closed, the PIN wiped, the certificates released
  // and the module's reference last.
  if (sesion_ != nullptr) salir(*sesion_);
}

// Starts the operation, authorises it if the key demands that, asks for the signature's length and
// then signs. The result is ready to embed: the raw block for RSA, a DER sequence for ECDSA.
std::expected<der::Bytes, ErrorFirma> FirmanteToken::firmar(std::span<const std::uint8_t, 32> resumen) {
  const ck_function_list& f = sesion_->funciones();
  const ck_session_handle_t s = sesion_->handle();
  der::Bytes datos;
  ck_mechanism mecanismo{CKM_ECDSA, nullptr, 0};
  if (tipo_ == TipoClave::Rsa) {
    mecanismo.mechanism = CKM_RSA_PKCS;
    // CKM_RSA_PKCS adds the padding but not the hash identifier, so the prefix goes in front: 19 +
    // 32 = 51 bytes. ECDSA signs the 32 bytes of the digest alone.
    datos.assign(std::begin(kInfoSha256), std::end(kInfoSha256));
  }
  datos.insert(datos.end(), resumen.begin(), resumen.end());

  if (auto r = exigir("SignInit", f.C_SignInit, s, &mecanismo, clave_); !r) return falla(r);
  // A key that asks for the PIN on every use takes it right after the operation is started, as
  // the standard and the modules want it (before, a module has no operation to authorise).
  if (siempre_autenticar_)
    if (auto r = entrar(*sesion_, CKU_CONTEXT_SPECIFIC, pin_); !r) return falla(r);
  unsigned long largo = 0;
  // With a null output the token reports only the length and, by the standard, keeps the operation
  // open. The call below can therefore sign without another C_SignInit or PIN.
  if (auto r = exigir("Sign", f.C_Sign, s, datos.data(), static_cast<unsigned long>(datos.size()),
                      static_cast<unsigned char*>(nullptr), &largo);
      !r)
    return falla(r);
  der::Bytes firma;
  for (int intento = 0;; ++intento) {
    // Tested on every round, since each call rewrites largo.
    if (largo > kAtributoMaximo)
      return std::unexpected(error_pkcs11(
          FalloPkcs11{FalloPkcs11::Tipo::Respuesta, "Sign", CKR_OK, "signature too large: " + std::to_string(largo)}));
    firma.assign(largo, 0);
    const auto rv =
        llamar("Sign", f.C_Sign, s, datos.data(), static_cast<unsigned long>(datos.size()), firma.data(), &largo);
    if (!rv) return falla(rv);
    // By the standard, a buffer that is too small does not end the operation either, so it is
    // enough to enlarge the buffer and repeat the call.
    if (*rv == CKR_BUFFER_TOO_SMALL && intento + 1 < kIntentosLargo) continue;
    if (*rv != CKR_OK) return std::unexpected(error_pkcs11(fallo_retorno("Sign", *rv)));
    break;
  }
  // The first length may be an upper bound. If 132 was announced and 96 bytes were written,
  // keeping the tail would make firma_ec_der split at 66 instead of 48.
  firma.resize(std::min<std::size_t>(largo, firma.size()));
  if (tipo_ == TipoClave::Rsa) return firma;
  return firma_ec_der(firma);
}

// Logs in, finds the certificate with the given hex ID and its key, and hands the open session
// over to a FirmanteToken.
std::expected<std::unique_ptr<FirmanteToken>, ErrorFirma> abrir_token(std::string_view modulo, std::uint64_t ranura,
                                                                      std::string_view id,
                                                                      const kiv_pdf_core::Secreto& pin) {
  auto cargado = cargar_modulo(modulo);
  if (!cargado) return std::unexpected(std::move(cargado.error()));
  auto slot = ranura_valida(ranura);
  if (!slot) return std::unexpected(std::move(slot.error()));
  auto sesion = abrir_sesion(*cargado, *slot);
  if (!sesion) return falla(sesion);

  // Every return below closes the session without logging out and wipes this copy.
  kiv_pdf_core::Secreto copia = pin.clonar();
  if (auto dentro = entrar(**sesion, CKU_USER, copia); !dentro) return falla(dentro);
  auto objetos = certificados(**sesion);
  if (!objetos) return falla(objetos);
  // The comparison is exact, letter case included. The empty-ID test keeps an empty argument from
  // matching a certificate without an ID.
  const auto elegido = std::ranges::find_if(
      *objetos, [&](const ObjetoCertificado& o) { return !o.id.empty() && der::certificado::hex(o.id) == id; });
  // A missing certificate and, below, a missing private key give the same answer, as neither
  // leaves anything to sign with.
  if (elegido == objetos->end()) return std::unexpected(ErrorFirma(ErrorFirma::Caso::SinClave));
  const auto clave = clave_privada(**sesion, elegido->id);
  if (!clave) return falla(clave);
  if (!*clave) return std::unexpected(ErrorFirma(ErrorFirma::Caso::SinClave));
  // Read once here and kept, so that firmar does not query the token for it before each signature.
  const bool siempre = pide_pin_siempre(**sesion, **clave);

  std::vector<der::Bytes> pool;
  // Every certificate on the token goes in, also those without an ID or a key, because the issuers
  // are usually among them.
  for (const ObjetoCertificado& o : *objetos) pool.push_back(o.valor);
  std::vector<der::Bytes> cadena = der::certificado::armar_cadena(elegido->valor, pool);
  auto tipo = der::certificado::tipo_clave(elegido->valor);
  if (!tipo) return std::unexpected(std::move(tipo.error()));
  der::Bytes propio = elegido->valor;
  // From here the FirmanteToken owns the session and the PIN copy, and its destructor logs out
  // before the session is closed.
  return std::make_unique<FirmanteToken>(*cargado, std::move(propio), std::move(cadena), std::move(copia),
                                         std::move(*sesion), **clave, siempre, *tipo);
}

}  // namespace kiv_pdf_firma::firmantes::pkcs11
