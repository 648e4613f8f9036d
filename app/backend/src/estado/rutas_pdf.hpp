#pragma once
// Which arguments of a launch name PDF files to open: file URLs and paths, joined to the launch's
// working directory, kept only when they name an existing regular file ending in ".pdf".

#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf::estado {

// The path one argument names, or nothing when it names no PDF file.
std::optional<std::string> ruta_pdf_de_argumento(const std::string& argumento, const std::string& carpeta);

// The selected paths of the arguments after the first (the program's own path), in order.
std::vector<std::string> rutas_pdf_de_argumentos(const std::vector<std::string>& argumentos,
                                                 const std::string& carpeta);

}  // namespace kiv_pdf::estado
