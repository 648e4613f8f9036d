// A PKCS#11 module of the tests, for what a real token cannot be made to do: each function can be
// scripted to answer a given value a number of times or be left out of the function list, slots
// are declared by the test, and every call is recorded. Each test loads its own copy of the file,
// so each copy is a fresh module with a state of its own.

#define CRYPTOKI_GNU 1
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Ranura {
  ck_slot_id_t id;
  std::string etiqueta;
  bool inicializado;
};

struct Guion {
  unsigned long veces;  // 0 once spent
  ck_rv_t valor;
};

std::mutex g_cerrojo;
std::string g_llamadas;
std::map<std::string, Guion> g_guiones;
std::vector<Ranura> g_ranuras;
unsigned long g_cuenta_falsa = 0;  // when not 0, the count the module claims
ck_function_list g_lista{};

void anotar(const std::string& llamada) {
  if (!g_llamadas.empty()) g_llamadas += ' ';
  g_llamadas += llamada;
}

// The scripted answer of `funcion`, if one is left.
bool guion(const char* funcion, ck_rv_t& valor) {
  auto it = g_guiones.find(funcion);
  if (it == g_guiones.end() || it->second.veces == 0) return false;
  --it->second.veces;
  valor = it->second.valor;
  return true;
}

ck_rv_t iniciar(void* argumentos) {
  const std::lock_guard cerrojo(g_cerrojo);
  const auto* a = static_cast<const ck_c_initialize_args*>(argumentos);
  if (a == nullptr) {
    anotar("C_Initialize(null)");
  } else {
    const bool sin_mutex = a->create_mutex == nullptr && a->destroy_mutex == nullptr && a->lock_mutex == nullptr &&
                           a->unlock_mutex == nullptr;
    anotar("C_Initialize(flags=" + std::to_string(a->flags) + (sin_mutex ? ",sin_mutex" : ",con_mutex") +
           (a->reserved == nullptr ? "" : ",reservado") + ")");
  }
  ck_rv_t valor;
  return guion("C_Initialize", valor) ? valor : CKR_OK;
}

ck_rv_t finalizar(void*) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar("C_Finalize");
  return CKR_OK;
}

ck_rv_t lista_ranuras(unsigned char presente, ck_slot_id_t* lista, unsigned long* cuantas) {
  const std::lock_guard cerrojo(g_cerrojo);
  anotar(std::string("C_GetSlotList(") + (presente ? "presentes" : "todas") + "," + (lista ? std::to_string(*cuantas) : "null") + ")");
  // Scripts of this function answer the calls that bring a buffer; CKR_BUFFER_TOO_SMALL then
  // acts out a slot that appeared after the count, and went again.
  ck_rv_t valor;
  if (lista != nullptr && guion("C_GetSlotList", valor)) {
    if (valor == CKR_BUFFER_TOO_SMALL) *cuantas = g_ranuras.size() + 1;
    return valor;
  }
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
  if (guion("C_GetTokenInfo", valor)) return valor;
  for (const Ranura& r : g_ranuras) {
    if (r.id != id) continue;
    std::memset(info, 0, sizeof *info);
    std::memset(info->label, ' ', sizeof info->label);
    std::memcpy(info->label, r.etiqueta.data(), std::min(r.etiqueta.size(), sizeof info->label));
    info->flags = r.inicializado ? CKF_TOKEN_INITIALIZED : 0;
    return CKR_OK;
  }
  return CKR_SLOT_ID_INVALID;
}

void llenar_lista() {
  g_lista.version = {2, 40};
  g_lista.C_Initialize = &iniciar;
  g_lista.C_Finalize = &finalizar;
  g_lista.C_GetSlotList = &lista_ranuras;
  g_lista.C_GetTokenInfo = &info_token;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ck_rv_t C_GetFunctionList(ck_function_list** lista) {
  const std::lock_guard cerrojo(g_cerrojo);
  if (g_lista.C_Initialize == nullptr && g_lista.version.major == 0) llenar_lista();
  anotar("C_GetFunctionList");
  *lista = &g_lista;
  return CKR_OK;
}

// `funcion` ("C_Initialize") answers `valor` the next `veces` calls.
__attribute__((visibility("default"))) void kiv_prueba_responder(const char* funcion, ck_rv_t valor, unsigned long veces) {
  const std::lock_guard cerrojo(g_cerrojo);
  g_guiones[funcion] = {veces, valor};
}

// Leaves `funcion` out of the function list.
__attribute__((visibility("default"))) void kiv_prueba_quitar(const char* funcion) {
  const std::lock_guard cerrojo(g_cerrojo);
  if (g_lista.version.major == 0) llenar_lista();
  if (std::strcmp(funcion, "C_Initialize") == 0) g_lista.C_Initialize = nullptr;
  if (std::strcmp(funcion, "C_GetSlotList") == 0) g_lista.C_GetSlotList = nullptr;
  if (std::strcmp(funcion, "C_GetTokenInfo") == 0) g_lista.C_GetTokenInfo = nullptr;
}

__attribute__((visibility("default"))) void kiv_prueba_ranura(ck_slot_id_t id, const char* etiqueta, int inicializado) {
  const std::lock_guard cerrojo(g_cerrojo);
  g_ranuras.push_back({id, etiqueta, inicializado != 0});
}

// The count of slots the module claims, whatever it holds.
__attribute__((visibility("default"))) void kiv_prueba_cuenta(unsigned long cuenta) {
  const std::lock_guard cerrojo(g_cerrojo);
  g_cuenta_falsa = cuenta;
}

// The calls so far, separated by blanks; the text stays valid until the next call of the module.
__attribute__((visibility("default"))) const char* kiv_prueba_llamadas() {
  const std::lock_guard cerrojo(g_cerrojo);
  static std::string copia;
  copia = g_llamadas;
  return copia.c_str();
}

}
