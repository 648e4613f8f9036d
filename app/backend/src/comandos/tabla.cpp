#include "comandos/tabla.hpp"

#include <algorithm>
#include <iterator>

#include "comandos/generales.hpp"

namespace kiv_pdf::comandos {

namespace {

void plataforma(main::Aplicacion&, puente::Llamada& llamada) {
  llamada.respuesta.resolver("\"" + std::string(kPlataforma) + "\"");
}

constexpr Comando kComandos[] = {
    {"plataforma", Clase::Sincrono, plataforma},
};

}  // namespace

const Comando* buscar(std::string_view nombre) {
  const auto it = std::ranges::find(kComandos, nombre, &Comando::nombre);
  return it == std::end(kComandos) ? nullptr : &*it;
}

}  // namespace kiv_pdf::comandos
