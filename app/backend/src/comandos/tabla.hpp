#pragma once
// The command table: every command of the page, built or not, with where it runs, its argument
// record, what it answers and its body. Only the built commands reach the dispatcher.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "estado/estado.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

enum class Clase {
  // Answers inside the dispatcher's call, on the calling (window) thread: only work that touches
  // neither disk, MuPDF, crypto nor network.
  Sincrono,
  // Runs on the blocking pool and answers from there.
  Asincrono,
};

// The family of the values a command is rejected with besides its argument texts.
enum class Familia {
  Ninguna,     // no error of its own
  Motor,       // EngineError
  Firma,       // ErrorFirma
  Conversion,  // ErrorConversion
  Texto,       // a plain text of the command's own ("Documento", "NoDisponible")
};

struct Comando {
  std::string_view nombre;
  Clase clase;
  // The result's type as the page receives it: "DocumentoAbierto", "[Coincidencia]", "null", ...
  std::string_view resultado;
  Familia error;
  // Reads the command's argument record from a payload: the rejection text of the first argument
  // that fails, in the record's order, or none. No work, no state.
  std::optional<std::string> (*leer_args)(std::string_view nombre, const kiv_pdf_core::json::Valor& args);
  // Reads the arguments, runs the command and answers the call; none while the command is not built.
  void (*cuerpo)(estado::Aplicacion& app, puente::Llamada& llamada);

  std::optional<std::string> rechazo(const kiv_pdf_core::json::Valor& args) const { return leer_args(nombre, args); }
  bool construido() const { return cuerpo != nullptr; }
};

// Every command of the page, in the table's order.
std::span<const Comando> tabla();

// The built command named exactly `nombre`, byte for byte; none for any other name.
const Comando* buscar(std::string_view nombre);

}  // namespace kiv_pdf::comandos
