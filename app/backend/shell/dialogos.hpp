#pragma once
// Native file choosers and message boxes for the page, each answered once it is closed.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kiv_pdf_core/json/tabla.hpp"

#include <gtk/gtk.h>

namespace kiv_pdf::shell::dialogos {

struct Filtro {
  std::string nombre;
  std::vector<std::string> extensiones;  // without the dot; "*" for every file
};

// {nombre, extensiones}; a filter without extensions has none.
constexpr auto tabla_json(std::type_identity<Filtro>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("Filtro", json::campo("nombre", &Filtro::nombre),
                        json::con_defecto("extensiones", &Filtro::extensiones));
}

struct Abrir {
  bool multiple = false;
  bool directorio = false;
  std::vector<Filtro> filtros;
  std::optional<std::string> carpeta;
  std::optional<std::string> aceptar;  // the accept button's label; GTK's own when absent
};

struct Guardar {
  std::optional<std::string> ruta;  // starting folder joined with a proposed name
  std::optional<Filtro> filtro;
};

enum class Tipo { Info, Aviso, Error };

constexpr auto casos_json(std::type_identity<Tipo>) {
  return std::array<std::string_view, 3>{"info", "aviso", "error"};
}

// `elegidas` is empty when the user cancelled.
void abrir(GtkWindow* padre, const Abrir& opciones, std::function<void(std::vector<std::string> elegidas)> hecho);
// The dialog asks before the user picks a file that exists; the page asks of a name it completes itself.
void guardar(GtkWindow* padre, const Guardar& opciones, std::function<void(std::optional<std::string>)> hecho);
void mensaje(GtkWindow* padre, const std::string& titulo, const std::string& texto, Tipo tipo,
             std::function<void()> hecho);
void confirmar(GtkWindow* padre, const std::string& titulo, const std::string& texto, const std::string& aceptar,
               const std::string& cancelar, std::function<void(bool aceptado)> hecho);

// GTK's own dialogs (the file choosers, printing) speak the interface's language ("es" or "en"), not the
// system's: gettext reads LANGUAGE at each lookup, so it is set, when it changes, before a dialog is made.
// Any other value leaves it. Under the plain "C" locale gettext ignores it and GTK speaks English.
void hablar_como(const std::optional<std::string>& idioma);

// The glob that matches `extension` in any letter case: "pdf" gives "*.[pP][dD][fF]".
std::string patron(const std::string& extension);

// The folder an open dialog starts in: the one asked for while it is a folder, else `casa`. GTK's own start,
// its list of recent files, is never where the user keeps the document.
std::string carpeta_inicial(const std::optional<std::string>& pedida, const std::string& casa);

}  // namespace kiv_pdf::shell::dialogos
