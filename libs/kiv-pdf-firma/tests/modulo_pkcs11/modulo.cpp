// A PKCS#11 module of the tests, for what a real token cannot be made to do: each function can be
// scripted to answer a given value a number of times or be left out of the function list, slots
// and objects are declared by the test, and every call is recorded (a PIN only by its length). Each test loads its own
// copy of the file, so each copy is a fresh module with a state of its own.

#define CRYPTOKI_GNU 1
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A slot declared by kiv_prueba_ranura. Slots are listed in the order they were declared and
// looked up by `id`.
struct Ranura {
  ck_slot_id_t id;
  std::string etiqueta;
  bool inicializado;
};

// `saltar` is used up before `veces`. With veces = 2 and saltar = 1, the first call is answered as
// usual, the second and third get `valor`, and the fourth is as usual again.
struct Guion {
  unsigned long veces;  // 0 once spent
  ck_rv_t valor;
  unsigned long saltar = 0;  // calls answered as usual before the script starts
};

// Taken by every entry point for its whole length. The helpers below rely on the caller holding it
// and must not lock it themselves, since a std::mutex cannot be taken twice by one thread.
std::mutex g_cerrojo;
std::string g_llamadas;
std::map<std::string, Guion> g_guiones;
std::vector<Ranura> g_ranuras;
unsigned long g_cuenta_falsa = 0;  // when not 0, the count the module claims
// Starts zeroed; a major version of 0 means that it has not been filled yet.
ck_function_list g_lista{};

// `con_id` tells an object without CKA_ID from one whose id is empty.
struct Objeto {
  ck_object_class_t clase;
  bool con_id;
  std::string id;
  std::string valor;  // a certificate's DER
  bool siempre;       // a key's CKA_ALWAYS_AUTHENTICATE
};
std::vector<Objeto> g_objetos;  // the handle of each is its position + 1
std::string g_pin = "1234";
std::string g_firma(64, '\x11');  // the raw signature C_Sign gives
// One flag for the whole module, not one per session: closing any session clears it.
bool g_dentro = false;            // a user is logged in
// The handles matched by the last C_FindObjectsInit; g_siguiente is the position of the next one
// to hand out. There is one search for the whole module, whatever the session.
std::vector<ck_object_handle_t> g_hallados;
std::size_t g_siguiente = 0;
// Counts the handles given out, so the first session is 1 and none is reused. In PKCS#11 the
// handle 0 is invalid.
ck_session_handle_t g_sesiones = 0;
bool g_sin_fin = false;  // every search fills every place it is given, forever

std::string hex(const void* datos, unsigned long largo) {
  static const char kCifras[] = "0123456789abcdef";
  std::string h;
  for (unsigned long i = 0; i < largo; ++i) {
    const auto b = static_cast<const unsigned char*>(datos)[i];
    h += kCifras[b >> 4];
    h += kCifras[b & 15];
  }
  return h;
}

// Entries are joined by a blank, so an entry must not contain one if a test is to split the text.
void anotar(const std::string& llamada) {
  if (!g_llamadas.empty()) g_llamadas += ' ';
  g_llamadas += llamada;
}

// The scripted answer of `funcion`, if one is left.
bool guion(const char* funcion, ck_rv_t& valor) {
  auto it = g_guiones.find(funcion);
  // A spent script stays in the map and acts as if it were absent. `valor` is written just when
  // the result is true, so callers must not read it otherwise.
  if (it == g_guiones.end() || it->second.veces == 0) return false;
  if (it->second.saltar > 0) {
    --it->second.saltar;
    return false;
  }
  --it->second.veces;
  valor = it->second.valor;
  return true;
}

ck_rv_t iniciar(void* argumentos) {
  const std::lock_guard cerrojo(g_cerrojo);
  const auto* a = static_cast<const ck_c_initialize_args*>(argumentos);
  // The standard allows a null argument, which means that the caller will not use the module from
  // several threads.
  if (a == nullptr) {
    anotar("C_Initialize(null)");
  } else {
    // A single callback is enough for the call to be recorded as "con_mutex".
    const bool sin_mutex = a->create_mutex == nullptr && a->destroy_mutex == nullptr && a->lock_mutex == nullptr &&
                           a->unlock_mutex == nullptr;
    // Typical entry: "C_Initialize(flags=2,sin_mutex)", where 2 is CKF_OS_LOCKING_OK.
    anotar("C_Initialize(flags=" + std::to_string(a->flags) + (sin_mutex ? ",sin_mutex" : ",con_mutex") +
           (a->reserved == nullptr ? "" : ",reservado") + ")");
  }
  ck_rv_t valor;
  return guion("C_Initialize", valor) ? valor : CKR_OK;
}

// Cannot be scripted and clears nothing, so the record of calls can still be read after the client
// has finished.
ck_rv_t finalizar(void*) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar("C_Finalize");
  return CKR_OK;
}

// Follows the usual two steps: a null `lista` asks for the count, then a buffer of that size gets
// the ids.
ck_rv_t lista_ranuras(unsigned char presente, ck_slot_id_t* lista, unsigned long* cuantas) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar(std::string("C_GetSlotList(") + (presente ? "presentes" : "todas") + "," +
         (lista ? std::to_string(*cuantas) : "null") + ")");
  // Scripts of this function answer the calls that bring a buffer; CKR_BUFFER_TOO_SMALL then
  // acts out a slot that appeared after the count, and went again.
  ck_rv_t valor;
  // The null test comes first so that a call asking for the count does not spend the script.
  if (lista != nullptr && guion("C_GetSlotList", valor)) {
    // Claims one slot more than there are. A client that counts again gets the usual answer, as if
    // the extra slot had gone.
    if (valor == CKR_BUFFER_TOO_SMALL) *cuantas = g_ranuras.size() + 1;
    return valor;
  }
  // The false count applies here alone; a call with a buffer still reports and fills in the slots
  // that exist.
  if (lista == nullptr) {
    *cuantas = g_cuenta_falsa != 0 ? g_cuenta_falsa : g_ranuras.size();
    return CKR_OK;
  }
  if (*cuantas < g_ranuras.size()) {
    *cuantas = g_ranuras.size();
    return CKR_BUFFER_TOO_SMALL;
  }
  for (std::size_t i = 0; i < g_ranuras.size(); ++i) lista[i] = g_ranuras[i].id;
  *cuantas = g_ranuras.size();
  return CKR_OK;
}

ck_rv_t info_token(ck_slot_id_t id, ck_token_info* info) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar("C_GetTokenInfo(" + std::to_string(id) + ")");
  ck_rv_t valor;
  // Comes before the lookup, so a declared slot can be made to fail.
  if (guion("C_GetTokenInfo", valor)) return valor;
  for (const Ranura& r : g_ranuras) {
    if (r.id != id) continue;
    std::memset(info, 0, sizeof *info);
    // PKCS#11 labels are padded with blanks and have no final null. "tok" becomes those three
    // letters and 29 blanks; a label over 32 bytes is cut.
    std::memset(info->label, ' ', sizeof info->label);
    std::memcpy(info->label, r.etiqueta.data(), std::min(r.etiqueta.size(), sizeof info->label));
    info->flags = r.inicializado ? CKF_TOKEN_INITIALIZED : 0;
    return CKR_OK;
  }
  return CKR_SLOT_ID_INVALID;
}

ck_rv_t abrir_sesion(ck_slot_id_t id, ck_flags_t flags, void* aplicacion, ck_notify_t aviso,
                     ck_session_handle_t* sesion) {
  const std::lock_guard cerrojo(g_cerrojo);
  // Records the mode and whether a callback or its data was passed, so a test can check that the
  // client opened a serial session without notifications.
  anotar("C_OpenSession(" + std::to_string(id) + "," + ((flags & CKF_RW_SESSION) ? "rw" : "ro") +
         ((flags & CKF_SERIAL_SESSION) ? ",serie" : "") + (aplicacion || aviso ? ",aviso" : "") + ")");
  ck_rv_t valor;
  // A scripted failure returns before a handle is used up, so the next successful session still
  // gets the following number.
  if (guion("C_OpenSession", valor)) return valor;
  *sesion = ++g_sesiones;
  return CKR_OK;
}

ck_rv_t cerrar_sesion(ck_session_handle_t sesion) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar("C_CloseSession(" + std::to_string(sesion) + ")");
  // Cleared before the script is consulted: even a close that reports an error leaves the user
  // logged out.
  g_dentro = false;
  ck_rv_t valor;
  return guion("C_CloseSession", valor) ? valor : CKR_OK;
}

// The order of the checks decides the answer: a script wins over the PIN, and a wrong PIN wins
// over an existing login.
ck_rv_t entrar(ck_session_handle_t, ck_user_type_t usuario, unsigned char* pin, unsigned long largo) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar(std::string("C_Login(") +
         (usuario == CKU_USER               ? "usuario"
          : usuario == CKU_CONTEXT_SPECIFIC ? "contexto"
                                            : "otro") +
         "," + std::to_string(largo) + ")");
  ck_rv_t valor;
  if (guion("C_Login", valor)) return valor;
  // Compared by length, since a PIN arrives without a final null.
  if (std::string(reinterpret_cast<const char*>(pin), largo) != g_pin) return CKR_PIN_INCORRECT;
  // Applies to the normal user alone. A context-specific login, which some keys need before each
  // signature, is accepted while the user is logged in.
  if (usuario == CKU_USER && g_dentro) return CKR_USER_ALREADY_LOGGED_IN;
  g_dentro = true;
  return CKR_OK;
}

ck_rv_t salir(ck_session_handle_t) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar("C_Logout");
  // As in cerrar_sesion, the login ends even if a script makes the call report an error.
  g_dentro = false;
  ck_rv_t valor;
  return guion("C_Logout", valor) ? valor : CKR_OK;
}

// Handles start at 1, so handle 2 is g_objetos[1]; 0 or a number past the end gives null.
const Objeto* objeto(ck_object_handle_t h) { return h >= 1 && h <= g_objetos.size() ? &g_objetos[h - 1] : nullptr; }

ck_rv_t buscar_inicio(ck_session_handle_t, ck_attribute* plantilla, unsigned long cuantos) {
  const std::lock_guard cerrojo(g_cerrojo);
  std::string t;
  // Builds the text of the template, such as "C_FindObjectsInit(clave,id=01)" for a private key
  // whose id is the byte 01. Attributes of other types leave no trace in it.
  for (unsigned long i = 0; i < cuantos; ++i) {
    const ck_attribute& a = plantilla[i];
    if (a.type == CKA_CLASS) {
      const auto c = *static_cast<const ck_object_class_t*>(a.value);
      t += c == CKO_CERTIFICATE ? ",certificado" : c == CKO_PRIVATE_KEY ? ",clave" : ",otra";
    } else if (a.type == CKA_ID) {
      t += ",id=" + hex(a.value, a.value_len);
    }
  }
  // Drops the leading comma. An empty template needs position 0, because substr(1) of an empty
  // string throws.
  anotar("C_FindObjectsInit(" + t.substr(t.empty() ? 0 : 1) + ")");
  ck_rv_t valor;
  if (guion("C_FindObjectsInit", valor)) return valor;
  // Starting a search discards the results of the previous one.
  g_hallados.clear();
  g_siguiente = 0;
  for (std::size_t i = 0; i < g_objetos.size(); ++i) {
    // Every class or id in the template must match, and an empty template matches every object. An
    // object declared without an id does not match a template that has one, not even an empty one.
    bool coincide = true;
    for (unsigned long j = 0; j < cuantos; ++j) {
      const ck_attribute& a = plantilla[j];
      if (a.type == CKA_CLASS) coincide &= *static_cast<const ck_object_class_t*>(a.value) == g_objetos[i].clase;
      if (a.type == CKA_ID)
        coincide &=
            g_objetos[i].con_id && g_objetos[i].id == std::string(static_cast<const char*>(a.value), a.value_len);
    }
    if (coincide) g_hallados.push_back(i + 1);
  }
  return CKR_OK;
}

ck_rv_t buscar(ck_session_handle_t, ck_object_handle_t* lista, unsigned long maximo, unsigned long* cuantos) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar("C_FindObjects(" + std::to_string(maximo) + ")");
  ck_rv_t valor;
  if (guion("C_FindObjects", valor)) return valor;
  *cuantos = 0;
  // Hands the results out in portions: with three matches and a maximum of 2, successive calls
  // give 2, 1 and 0, and the 0 tells the client to stop. In the endless mode that 0 does not come
  // while there is room, and handle 1 is repeated even if no object exists.
  while (*cuantos < maximo && (g_sin_fin || g_siguiente < g_hallados.size()))
    lista[(*cuantos)++] = g_sin_fin ? 1 : g_hallados[g_siguiente++];
  return CKR_OK;
}

// Leaves the results in place; the next C_FindObjectsInit clears them.
ck_rv_t buscar_fin(ck_session_handle_t) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar("C_FindObjectsFinal");
  ck_rv_t valor;
  return guion("C_FindObjectsFinal", valor) ? valor : CKR_OK;
}

// One attribute per call, as the client asks. A script of CKR_BUFFER_TOO_SMALL answers a call
// that brings a buffer, as if the value had grown since its length was told.
ck_rv_t atributos(ck_session_handle_t, ck_object_handle_t h, ck_attribute* lista, unsigned long cuantos) {
  const std::lock_guard cerrojo(g_cerrojo);
  const Objeto* o = objeto(h);
  std::string t;
  // A "?" marks a request for the length alone, so reading a certificate is recorded as
  // "C_GetAttributeValue(1,valor?)" and then "C_GetAttributeValue(1,valor)".
  for (unsigned long i = 0; i < cuantos; ++i)
    t += std::string(i ? "," : "") +
         (lista[i].type == CKA_VALUE                 ? "valor"
          : lista[i].type == CKA_ID                  ? "id"
          : lista[i].type == CKA_ALWAYS_AUTHENTICATE ? "siempre"
                                                     : "otro") +
         (lista[i].value ? "" : "?");
  anotar("C_GetAttributeValue(" + std::to_string(h) + "," + t + ")");
  // An unknown handle is refused before the script is looked at, so it does not spend one.
  if (o == nullptr) return CKR_OBJECT_HANDLE_INVALID;
  ck_rv_t valor;
  const auto escrito = g_guiones.find("C_GetAttributeValue");
  const bool solo_con_bufer = escrito != g_guiones.end() && escrito->second.valor == CKR_BUFFER_TOO_SMALL;
  // guion() must stay last in the condition because it spends a call. For a script of
  // CKR_BUFFER_TOO_SMALL, the request for the length stops at the left side and the script is kept
  // for the call with the buffer.
  if ((cuantos == 0 || lista[0].value != nullptr || !solo_con_bufer) && guion("C_GetAttributeValue", valor)) {
    // In PKCS#11 a length of -1 marks an attribute that cannot be given, so a client that reads
    // the length instead of the result sees the failure too.
    if (valor == CKR_ATTRIBUTE_SENSITIVE || valor == CKR_ATTRIBUTE_TYPE_INVALID)
      for (unsigned long i = 0; i < cuantos; ++i) lista[i].value_len = static_cast<unsigned long>(-1);
    return valor;
  }
  ck_rv_t rv = CKR_OK;
  for (unsigned long i = 0; i < cuantos; ++i) {
    ck_attribute& a = lista[i];
    std::string v;
    if (a.type == CKA_VALUE && o->clase == CKO_CERTIFICATE) {
      v = o->valor;
    } else if (a.type == CKA_ID && o->con_id) {
      v = o->id;
    } else if (a.type == CKA_ALWAYS_AUTHENTICATE && o->clase == CKO_PRIVATE_KEY) {
      // The value is a CK_BBOOL, a single byte of 1 or 0.
      v = std::string(1, o->siempre ? '\1' : '\0');
    } else {
      // A failing attribute does not end the loop: the others are still filled in, and the result
      // is the code of the last one that failed.
      a.value_len = static_cast<unsigned long>(-1);
      rv = CKR_ATTRIBUTE_TYPE_INVALID;
      continue;
    }
    if (a.value != nullptr) {
      if (a.value_len < v.size()) {
        a.value_len = static_cast<unsigned long>(-1);
        rv = CKR_BUFFER_TOO_SMALL;
        continue;
      }
      std::memcpy(a.value, v.data(), v.size());
    }
    // The true length is set both for a request without a buffer and after a copy.
    a.value_len = v.size();
  }
  return rv;
}

ck_rv_t firmar_inicio(ck_session_handle_t, ck_mechanism* mecanismo, ck_object_handle_t clave) {
  const std::lock_guard cerrojo(g_cerrojo);
  // The key's handle is recorded but not checked, so a test sees in the record which key the
  // client chose.
  anotar("C_SignInit(" +
         std::string(mecanismo->mechanism == CKM_ECDSA      ? "ecdsa"
                     : mecanismo->mechanism == CKM_RSA_PKCS ? "rsa_pkcs"
                                                            : "otro") +
         (mecanismo->parameter ? ",param" : "") + "," + std::to_string(clave) + ")");
  ck_rv_t valor;
  return guion("C_SignInit", valor) ? valor : CKR_OK;
}

ck_rv_t firmar(ck_session_handle_t, unsigned char* datos, unsigned long largo, unsigned char* firma,
               unsigned long* largo_firma) {
  const std::lock_guard cerrojo(g_cerrojo);
  // The data is written out in hex, so a test can compare exactly what was handed over to be
  // signed.
  anotar("C_Sign(" + hex(datos, largo) + "," + (firma ? std::to_string(*largo_firma) : "null") + ")");
  ck_rv_t valor;
  // As in C_GetSlotList, a request for the length does not spend the script.
  if (firma != nullptr && guion("C_Sign", valor)) return valor;
  if (firma != nullptr) {
    // The needed length is told together with the error, so the client can retry with a larger
    // buffer. The signature is g_firma whatever the data was.
    if (*largo_firma < g_firma.size()) {
      *largo_firma = g_firma.size();
      return CKR_BUFFER_TOO_SMALL;
    }
    std::memcpy(firma, g_firma.data(), g_firma.size());
  }
  *largo_firma = g_firma.size();
  return CKR_OK;
}

void llenar_lista() {
  // A major version other than 0 also marks the list as filled. Functions not assigned below stay
  // null.
  g_lista.version = {2, 40};
  g_lista.C_Initialize = &iniciar;
  g_lista.C_Finalize = &finalizar;
  g_lista.C_GetSlotList = &lista_ranuras;
  g_lista.C_GetTokenInfo = &info_token;
  g_lista.C_OpenSession = &abrir_sesion;
  g_lista.C_CloseSession = &cerrar_sesion;
  g_lista.C_Login = &entrar;
  g_lista.C_Logout = &salir;
  g_lista.C_FindObjectsInit = &buscar_inicio;
  g_lista.C_FindObjects = &buscar;
  g_lista.C_FindObjectsFinal = &buscar_fin;
  g_lista.C_GetAttributeValue = &atributos;
  g_lista.C_SignInit = &firmar_inicio;
  g_lista.C_Sign = &firmar;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ck_rv_t C_GetFunctionList(ck_function_list** lista) {
  const std::lock_guard cerrojo(g_cerrojo);
  // The version is checked as well because kiv_prueba_quitar may have removed C_Initialize on
  // purpose; filling the list again would bring it back.
  if (g_lista.C_Initialize == nullptr && g_lista.version.major == 0) llenar_lista();
  anotar("C_GetFunctionList");
  *lista = &g_lista;
  return CKR_OK;
}

// `funcion` ("C_Initialize") answers `valor` `veces` calls, after `saltar` calls answered as usual.
__attribute__((visibility("default"))) void kiv_prueba_responder(const char* funcion, ck_rv_t valor,
                                                                 unsigned long veces, unsigned long saltar) {
  const std::lock_guard cerrojo(g_cerrojo);
  // Replaces an earlier script of the same function, including what was left of it. The fields go
  // in the order of Guion, not in that of the parameters.
  g_guiones[funcion] = {veces, valor, saltar};
}

// Leaves `funcion` out of the function list.
__attribute__((visibility("default"))) void kiv_prueba_quitar(const char* funcion) {
  const std::lock_guard cerrojo(g_cerrojo);
  // Filled before removing: otherwise the first C_GetFunctionList would fill the list and undo the
  // removal.
  if (g_lista.version.major == 0) llenar_lista();
  // These five names are the ones that can be removed; another name leaves the list as it is.
  if (std::strcmp(funcion, "C_Initialize") == 0) g_lista.C_Initialize = nullptr;
  if (std::strcmp(funcion, "C_GetSlotList") == 0) g_lista.C_GetSlotList = nullptr;
  if (std::strcmp(funcion, "C_GetTokenInfo") == 0) g_lista.C_GetTokenInfo = nullptr;
  if (std::strcmp(funcion, "C_Login") == 0) g_lista.C_Login = nullptr;
  if (std::strcmp(funcion, "C_Sign") == 0) g_lista.C_Sign = nullptr;
}

// An object: `clase` CKO_CERTIFICATE or CKO_PRIVATE_KEY, an id of `largo_id` bytes (none when
// `largo_id` is -1), a certificate's DER, a key's CKA_ALWAYS_AUTHENTICATE.
__attribute__((visibility("default"))) void kiv_prueba_objeto(ck_object_class_t clase, const char* id, long largo_id,
                                                              const char* valor, unsigned long largo_valor,
                                                              int siempre) {
  const std::lock_guard cerrojo(g_cerrojo);
  // The id is copied by length, so it may contain zero bytes, and a length of 0 declares an id
  // that is present but empty. The first object declared gets handle 1.
  g_objetos.push_back({clase, largo_id >= 0, largo_id >= 0 ? std::string(id, static_cast<std::size_t>(largo_id)) : "",
                       std::string(valor ? valor : "", largo_valor), siempre != 0});
}

// Nothing turns this off again, so it lasts as long as the loaded copy.
__attribute__((visibility("default"))) void kiv_prueba_busqueda_sin_fin() {
  const std::lock_guard cerrojo(g_cerrojo);
  g_sin_fin = true;
}

__attribute__((visibility("default"))) void kiv_prueba_pin(const char* pin) {
  const std::lock_guard cerrojo(g_cerrojo);
  g_pin = pin;
}

// The raw signature C_Sign gives from now on.
__attribute__((visibility("default"))) void kiv_prueba_firma(const char* firma, unsigned long largo) {
  const std::lock_guard cerrojo(g_cerrojo);
  // Copied by length, so the signature may contain zero bytes and be of a size the client does not
  // expect.
  g_firma.assign(firma, largo);
}

__attribute__((visibility("default"))) void kiv_prueba_ranura(ck_slot_id_t id, const char* etiqueta, int inicializado) {
  const std::lock_guard cerrojo(g_cerrojo);
  // Does not look for a repeated id; C_GetTokenInfo answers with the first slot that has it.
  g_ranuras.push_back({id, etiqueta, inicializado != 0});
}

// The count of slots the module claims, whatever it holds.
__attribute__((visibility("default"))) void kiv_prueba_cuenta(unsigned long cuenta) {
  const std::lock_guard cerrojo(g_cerrojo);
  // A count of 0 goes back to the number of slots declared.
  g_cuenta_falsa = cuenta;
}

// The calls so far, separated by blanks; the text stays valid until the next call of the module.
__attribute__((visibility("default"))) const char* kiv_prueba_llamadas() {
  const std::lock_guard cerrojo(g_cerrojo);
  static std::string copia;
  // A copy is handed out because g_llamadas keeps growing and may move its buffer; the pointer
  // returned is touched by this function alone.
  copia = g_llamadas;
  return copia.c_str();
}
}
