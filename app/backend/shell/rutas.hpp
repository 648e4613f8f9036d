#pragma once
// The path helpers the page uses: join, parent folder, last component.

#include <expected>
#include <string>
#include <vector>

namespace kiv_pdf::shell::rutas {

// Joins in order; a part that is an absolute path starts over from it.
std::string unir(const std::vector<std::string>& partes);
// The folder that holds `ruta`; an error text when it has none.
std::expected<std::string, std::string> carpeta(const std::string& ruta);
// The last component of `ruta`, trailing separators ignored; an error text when it has none.
std::expected<std::string, std::string> base(const std::string& ruta);

}  // namespace kiv_pdf::shell::rutas

namespace kiv_pdf::shell::rutas {

// The local paths among dropped URIs (text/uri-list entries); other URIs are skipped.
std::vector<std::string> de_uris(const std::vector<std::string>& uris);

}  // namespace kiv_pdf::shell::rutas
