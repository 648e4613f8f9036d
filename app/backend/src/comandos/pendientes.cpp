/*
 * Starts the queue with this launch's own PDF arguments; an unreadable working directory becomes
 * an empty string, so relative arguments stay relative.
 */
#include "comandos/pendientes.hpp"

#include <system_error>
#include <filesystem>

#include "comandos/rutas_pdf.hpp"

namespace kiv_pdf::comandos {

Pendientes Pendientes::desde_argumentos(const std::vector<std::string>& argumentos) {
  std::error_code error;
  const std::filesystem::path carpeta = std::filesystem::current_path(error);
  return Pendientes(rutas_pdf_de_argumentos(argumentos, error ? std::string() : carpeta.string()));
}

}  // namespace kiv_pdf::comandos
