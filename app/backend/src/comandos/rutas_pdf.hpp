#pragma once
// Which command-line arguments name PDF files to open: this launch's own and those that a second
// launch hands over.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf::comandos {

// A lower-case "file://" argument is a file URL: its host must be empty or "localhost" and its
// path is percent-decoded, each segment to UTF-8. Any other argument is a path, joined to
// `directorio` when relative (and `directorio` is known). The path is kept when it names an
// existing regular file (links followed) whose extension is "pdf" in any letter case, and is
// UTF-8 text. The path is not normalised otherwise.
std::optional<std::string> ruta_pdf_de_argumento(std::string_view argumento, std::string_view directorio);

// The selected paths of the arguments after the first (the program itself), in order, repeats kept.
std::vector<std::string> rutas_pdf_de_argumentos(std::span<const std::string> argumentos,
                                                 std::string_view directorio);

// The path of a file URL as the argument rule reads it; none when it names no local file.
std::optional<std::string> ruta_de_url_archivo(std::string_view url);

}  // namespace kiv_pdf::comandos
