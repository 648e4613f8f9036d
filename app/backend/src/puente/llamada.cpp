/*
 * Settles a page's call once and wraps the outcome as JSON text. Resolving and rejecting both go
 * through one delivery step that empties the stored callback, and an empty callback is what marks
 * an answer as settled. Moving an answer passes that duty on, and destroying or overwriting a
 * pending one rejects it.
 */
#include "puente/llamada.hpp"

#include "kiv_pdf_core/json/valor.hpp"
#include "kiv_pdf_core/utf8.hpp"

namespace kiv_pdf::puente {

std::string sobre(const Desenlace& desenlace) {
  std::string texto = desenlace.ok ? R"({"ok":true,"valor":)" : R"({"ok":false,"error":)";
  // Inserted unescaped, so it must already be valid JSON.
  texto += desenlace.json;
  texto += '}';
  return texto;
}

std::string texto_no_encontrado(std::string_view nombre) {
  // No command's name comes near this: a longer one is cut (where a character begins) before
  // it is repeated back.
  constexpr std::size_t kLargoNombre = 64;
  if (nombre.size() <= kLargoNombre) return "command " + std::string(nombre) + " not found";
  const std::size_t corte = kiv_pdf_core::utf8::corte(nombre, kLargoNombre);
  // A 70-byte ASCII name gives its first 64 bytes, then "… (70 bytes) not found".
  return "command " + std::string(nombre.substr(0, corte)) + "… (" + std::to_string(nombre.size()) +
         " bytes) not found";
}

Respuesta::Respuesta(Entrega entrega) : entrega_(std::move(entrega)) {}

// A moved-from callable has an unspecified state; without the reset the source could still count
// as pending and reject in its destructor.
Respuesta::Respuesta(Respuesta&& otra) noexcept : entrega_(std::move(otra.entrega_)) { otra.entrega_ = nullptr; }

Respuesta& Respuesta::operator=(Respuesta&& otra) noexcept {
  if (this != &otra) {
    if (pendiente()) rechazar("la llamada se abandonó sin respuesta");
    entrega_ = std::move(otra.entrega_);
    otra.entrega_ = nullptr;
  }
  return *this;
}

Respuesta::~Respuesta() {
  if (pendiente()) rechazar("la llamada terminó sin respuesta");
}

void Respuesta::resolver(std::string valor_json) { entregar({true, std::move(valor_json)}); }

void Respuesta::rechazar(const nlohmann::json& error) { entregar({false, kiv_pdf_core::json::texto_de(error)}); }

void Respuesta::entregar(Desenlace desenlace) {
  if (!entrega_) return;
  // Emptied before the call, so an attempt to settle again from inside the callback does nothing.
  auto entrega = std::move(entrega_);
  entrega_ = nullptr;
  entrega(std::move(desenlace));
}

Llamada::Llamada(std::string nombre, nlohmann::json args, std::string ventana, Respuesta respuesta,
                 FuenteCanales canales)
    : nombre(std::move(nombre)),
      args(std::move(args)),
      ventana(std::move(ventana)),
      respuesta(std::move(respuesta)),
      canales(std::move(canales)) {}

// Every text, so a password or PIN under any key goes with the rest.
Llamada::~Llamada() { kiv_pdf_core::json::borrar_textos(args); }

}  // namespace kiv_pdf::puente
