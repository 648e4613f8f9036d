/*
 * Joins and splits paths as text, without looking at the disk, and turns file URIs into local
 * paths. carpeta and base first drop trailing separators, so both read "/a/b/" as "/a/b".
 */
#include "shell/rutas.hpp"

#include <filesystem>

namespace kiv_pdf::shell::rutas {

namespace fs = std::filesystem;

namespace {

// "/a/b/" names the same item as "/a/b".
fs::path sin_separador_final(const std::string& ruta) {
  // The last character stays, so "/" and "//" both end as "/".
  std::string texto = ruta;
  while (texto.size() > 1 && texto.back() == '/') texto.pop_back();
  return fs::path(texto);
}

}  // namespace

std::string unir(const std::vector<std::string>& partes) {
  fs::path ruta;
  // The parts "a", "/b", "c" give "/b/c".
  for (const std::string& parte : partes) ruta /= parte;
  return ruta.string();
}

std::expected<std::string, std::string> carpeta(const std::string& ruta) {
  const fs::path p = sin_separador_final(ruta);
  const fs::path padre = p.parent_path();
  // A bare "a.pdf" has an empty parent and "/" is its own parent; both are errors.
  if (padre.empty() || padre == p) return std::unexpected("la ruta no tiene carpeta: " + ruta);
  return padre.string();
}

std::expected<std::string, std::string> base(const std::string& ruta) {
  const fs::path nombre = sin_separador_final(ruta).filename();
  if (nombre.empty() || nombre == "/" || nombre == "." || nombre == "..") {
    return std::unexpected("la ruta no tiene nombre: " + ruta);
  }
  return nombre.string();
}

}  // namespace kiv_pdf::shell::rutas

#include <glib.h>

namespace kiv_pdf::shell::rutas {

std::vector<std::string> de_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> rutas;
  for (const std::string& uri : uris) {
    gchar* maquina = nullptr;
    gchar* ruta = g_filename_from_uri(uri.c_str(), &maquina, nullptr);
    // A file of another machine is no path here.
    const bool local = maquina == nullptr || g_strcmp0(maquina, "localhost") == 0;
    if (ruta != nullptr && local) rutas.emplace_back(ruta);
    g_free(ruta);
    g_free(maquina);
  }
  return rutas;
}

}  // namespace kiv_pdf::shell::rutas
