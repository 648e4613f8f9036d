#pragma once
// The window's menu bar, built from the tree the page sends and replaced at each rebuild. Items
// report their activation to the page as "kiv:menu" with their id; the shell's own items (editing
// commands of the view, minimise, close) act here.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "kiv_pdf_core/json/tabla.hpp"

namespace kiv_pdf::shell::menu {

enum class Tipo { Submenu, Predefinido, Item, Check };

constexpr auto casos_json(std::type_identity<Tipo>) {
  return std::array<std::string_view, 4>{"submenu", "predefinido", "item", "check"};
}

// One node of the tree: `nodos` for a submenu, `clase` for a predefined item, `id` for items and
// check items. Accelerators come in GTK's notation ("<Control><Shift>s").
struct Nodo {
  Tipo tipo;
  std::string texto;
  std::optional<std::string> id;
  std::optional<std::string> clase;
  std::optional<std::string> acelerador;
  std::optional<bool> marcado;
  std::vector<Nodo> nodos;
};

constexpr auto tabla_json(std::type_identity<Nodo>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("Nodo", j::campo("tipo", &Nodo::tipo), j::con_defecto("texto", &Nodo::texto),
                     j::campo("id", &Nodo::id), j::campo("clase", &Nodo::clase),
                     j::campo("acelerador", &Nodo::acelerador), j::campo("marcado", &Nodo::marcado),
                     j::con_defecto("nodos", &Nodo::nodos));
}

// Makes `ventana` ready for a menu bar above `vista`, which it packs into a box; `salir` is the
// shell's own Ctrl+Q, kept only while the page has set no menu.
void preparar(GtkWindow* ventana, WebKitWebView* vista, GtkAccelGroup* salir);

// Replaces the menu bar of `ventana` with `nodos`; false for a window that preparar never saw.
bool establecer(GtkWindow* ventana, const std::vector<Nodo>& nodos);

// The page's notation of an accelerator that GTK does not read leaves the item without one; this
// says which it would take: key and modifiers, or none.
std::optional<std::pair<guint, GdkModifierType>> leer_acelerador(const std::string& texto);

}  // namespace kiv_pdf::shell::menu
