/*
 * Walks a JSON tree depth first and zeroes in place the strings stored under secret keys.
 */
#include "puente/secretos.hpp"

#include <string.h>

namespace kiv_pdf::puente {

void borrar(std::string& texto) {
  // Growing to the capacity never reallocates, so the zeroing covers this same buffer, including
  // spare bytes where longer text may linger.
  texto.resize(texto.capacity());
  explicit_bzero(texto.data(), texto.size());
  texto.clear();
}

namespace {

bool es_clave_secreta(const std::string& clave) { return clave == "contrasena" || clave == "pin"; }

}  // namespace

void borrar_secretos(nlohmann::json& valor) {
  if (valor.is_array()) {
    for (auto& elemento : valor) borrar_secretos(elemento);
    return;
  }
  if (!valor.is_object()) return;
  for (auto& [clave, miembro] : valor.items()) {
    if (es_clave_secreta(clave) && miembro.is_string()) {
      borrar(miembro.get_ref<std::string&>());
    } else {
      borrar_secretos(miembro);
    }
  }
}

}  // namespace kiv_pdf::puente
