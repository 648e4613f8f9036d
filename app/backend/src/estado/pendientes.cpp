/*
 * Fills the launch queue from the arguments; the working directory is read with an error code, so
 * an unreadable one does not throw.
 */
#include "estado/pendientes.hpp"

#include <filesystem>
#include <system_error>

#include "estado/rutas_pdf.hpp"

namespace kiv_pdf::estado {

Pendientes Pendientes::desde_argumentos(const std::vector<std::string>& argumentos) {
  std::error_code error;
  const std::filesystem::path carpeta = std::filesystem::current_path(error);
  return Pendientes(rutas_pdf_de_argumentos(argumentos, error ? std::string() : carpeta.string()));
}

}  // namespace kiv_pdf::estado
