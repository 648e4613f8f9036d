#pragma once
// Wiping the passwords and PINs that a call carried, once its command has read them.

#include <string>

#include <nlohmann/json.hpp>

namespace kiv_pdf::puente {

// Overwrites every byte the text holds, spare capacity included, and leaves it empty.
void borrar(std::string& texto);

// Wipes every string under a key "contrasena" or "pin", at any depth.
void borrar_secretos(nlohmann::json& valor);

}  // namespace kiv_pdf::puente
