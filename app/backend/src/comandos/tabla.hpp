#pragma once
// The command table: every command the page may call, how it runs and its body.

#include <string_view>

#include "main/estado.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

enum class Clase {
  Sincrono,   // answers inside the dispatcher's call
  Asincrono,  // runs on the blocking pool and answers from there
};

struct Comando {
  std::string_view nombre;
  Clase clase;
  // Reads the arguments, runs the command and answers the call.
  void (*cuerpo)(main::Aplicacion& app, puente::Llamada& llamada);
};

// The command named exactly `nombre`, byte for byte; none for any other name.
const Comando* buscar(std::string_view nombre);

}  // namespace kiv_pdf::comandos
