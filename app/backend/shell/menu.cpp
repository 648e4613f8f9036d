/*
 * Turns a tree of nodes into a GTK menu bar and swaps the bar on each rebuild. preparar has to run
 * first: it hangs an Estado on the window, which establecer looks up before it drops the old bar
 * and accelerator group and makes new ones. construir then gives a widget for each top node and
 * goes down through submenu; a null result means the node is skipped. Items with an id send it to
 * the page as an event, while the predefined ones act straight on the view or the window.
 */
#include "shell/menu.hpp"

#include "kiv_pdf_core/json/valor.hpp"
#include "shell/vista.hpp"

#include <memory>

#include <nlohmann/json.hpp>

namespace kiv_pdf::shell::menu {

namespace {

// What the window keeps of its menu: the box that holds bar and view, the bar shown now and its
// accelerators, and the shell's own Ctrl+Q while no menu is set.
struct Estado {
  GtkWindow* ventana;
  GtkBox* caja;
  WebKitWebView* vista;
  GtkWidget* barra = nullptr;
  // Holds a reference of its own, given back when the next rebuild makes a new group.
  GtkAccelGroup* teclas = nullptr;
  // Borrowed: no reference is taken here, and it turns null once the first menu is set.
  GtkAccelGroup* salir = nullptr;
};

Estado* estado_de(GtkWindow* ventana) { return static_cast<Estado*>(g_object_get_data(G_OBJECT(ventana), "kiv-menu")); }

void al_activar_item(GtkMenuItem*, gpointer id) {
  const std::string& nombre = *static_cast<std::string*>(id);
  emitir_evento("kiv:menu", kiv_pdf_core::json::texto_de({{"id", nombre}}));
}

void liberar_id(gpointer id, GClosure*) { delete static_cast<std::string*>(id); }

// Each item gets its own heap copy of the id, because the tree belongs to the caller and may go
// while the bar lives. liberar_id frees the copy when GTK drops the handler, as it does when the
// item is destroyed.
void conectar_id(GtkWidget* item, const std::string& id) {
  g_signal_connect_data(item, "activate", G_CALLBACK(al_activar_item), new std::string(id), liberar_id,
                        GConnectFlags{});
}

// Needs e.teclas to be set already. An absent or unreadable accelerator leaves the item usable,
// only without a key.
void poner_acelerador(GtkWidget* item, Estado& e, const std::optional<std::string>& texto) {
  if (!texto) return;
  const auto tecla = leer_acelerador(*texto);
  if (!tecla) return;
  gtk_widget_add_accelerator(item, "activate", e.teclas, tecla->first, tecla->second, GTK_ACCEL_VISIBLE);
}

// The editing items only show their keys: the view keeps Ctrl+X, C, V and A for its fields and the
// page's own uses (selecting every page of the organiser), which a window accelerator would take.
void mostrar_teclas(GtkWidget* item, guint tecla) {
  GtkWidget* etiqueta = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_ACCEL_LABEL(etiqueta)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(etiqueta), tecla, GDK_CONTROL_MASK);
}

struct Edicion {
  std::string_view clase;
  // A string literal, so items can store the bare pointer without copying or freeing it.
  const char* orden;
  guint tecla;
};

constexpr Edicion kEdicion[] = {
    {"Cut", WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x},
    {"Copy", WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c},
    {"Paste", WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v},
    {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a},
};

// datos is the menu item itself: a handler gets a single pointer and this one needs both the view
// and the command, so predefinido hangs the two on the item.
void al_editar(GtkMenuItem*, gpointer datos) {
  auto* e = static_cast<Estado*>(g_object_get_data(G_OBJECT(datos), "kiv-menu-estado"));
  const auto* orden = static_cast<const char*>(g_object_get_data(G_OBJECT(datos), "kiv-menu-orden"));
  if (e != nullptr && orden != nullptr) webkit_web_view_execute_editing_command(e->vista, orden);
}

// The shell's own items on this system; kinds that exist only elsewhere are left out.
GtkWidget* predefinido(Estado& e, const Nodo& nodo) {
  const std::string clase = nodo.clase.value_or("");
  if (clase == "Separator") return gtk_separator_menu_item_new();
  for (const Edicion& ed : kEdicion) {
    if (clase != ed.clase) continue;
    GtkWidget* item = gtk_menu_item_new_with_label(nodo.texto.c_str());
    g_object_set_data(G_OBJECT(item), "kiv-menu-estado", &e);
    g_object_set_data(G_OBJECT(item), "kiv-menu-orden", const_cast<char*>(ed.orden));
    g_signal_connect(item, "activate", G_CALLBACK(al_editar), item);
    mostrar_teclas(item, ed.tecla);
    return item;
  }
  if (clase == "Minimize") {
    GtkWidget* item = gtk_menu_item_new_with_label(nodo.texto.c_str());
    // Swapped, so the window arrives as first argument; a plain connection would pass the menu
    // item to gtk_window_iconify.
    g_signal_connect_swapped(item, "activate", G_CALLBACK(gtk_window_iconify), e.ventana);
    return item;
  }
  if (clase == "CloseWindow") {
    // The window's close request, which the page answers like the close button.
    GtkWidget* item = gtk_menu_item_new_with_label(nodo.texto.c_str());
    g_signal_connect_swapped(item, "activate", G_CALLBACK(gtk_window_close), e.ventana);
    return item;
  }
  // Reached by an unknown or missing clase, which puts nothing in the menu.
  return nullptr;
}

GtkWidget* construir(Estado& e, const Nodo& nodo);

GtkWidget* submenu(Estado& e, const Nodo& nodo) {
  GtkWidget* item = gtk_menu_item_new_with_label(nodo.texto.c_str());
  GtkWidget* lista = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(lista), e.teclas);
  for (const Nodo& hijo : nodo.nodos)
    if (GtkWidget* w = construir(e, hijo)) gtk_menu_shell_append(GTK_MENU_SHELL(lista), w);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), lista);
  return item;
}

GtkWidget* construir(Estado& e, const Nodo& nodo) {
  switch (nodo.tipo) {
    case Tipo::Submenu:
      return submenu(e, nodo);
    case Tipo::Predefinido:
      return predefinido(e, nodo);
    case Tipo::Item: {
      if (!nodo.id) return nullptr;
      GtkWidget* item = gtk_menu_item_new_with_label(nodo.texto.c_str());
      poner_acelerador(item, e, nodo.acelerador);
      conectar_id(item, *nodo.id);
      return item;
    }
    case Tipo::Check: {
      if (!nodo.id) return nullptr;
      GtkWidget* item = gtk_check_menu_item_new_with_label(nodo.texto.c_str());
      // Set before the handler is connected: changing the state emits "activate", so the other
      // order would report an activation to the page for a checked item while it is being built.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), nodo.marcado.value_or(false));
      poner_acelerador(item, e, nodo.acelerador);
      conectar_id(item, *nodo.id);
      return item;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::pair<guint, GdkModifierType>> leer_acelerador(const std::string& texto) {
  guint tecla = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(texto.c_str(), &tecla, &mods);
  // GTK reports text it cannot parse as key 0; gtk_accelerator_valid also turns down keys that
  // cannot serve, such as a lone Shift. "<Control><Shift>s" gives GDK_KEY_s with both modifiers.
  if (tecla == 0 || !gtk_accelerator_valid(tecla, mods)) return std::nullopt;
  return std::pair{tecla, mods};
}

void preparar(GtkWindow* ventana, WebKitWebView* vista, GtkAccelGroup* salir) {
  GtkWidget* caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end, so a bar packed later from the start lands above the view at each
  // rebuild.
  gtk_box_pack_end(GTK_BOX(caja), GTK_WIDGET(vista), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(ventana), caja);
  auto* e = new Estado{ventana, GTK_BOX(caja), vista};
  e->salir = salir;
  g_object_set_data_full(
      G_OBJECT(ventana), "kiv-menu", e, +[](gpointer p) { delete static_cast<Estado*>(p); });
}

bool establecer(GtkWindow* ventana, const std::vector<Nodo>& nodos) {
  Estado* e = ventana == nullptr ? nullptr : estado_de(ventana);
  if (e == nullptr) return false;
  if (e->barra != nullptr) gtk_widget_destroy(e->barra);
  if (e->teclas != nullptr) {
    gtk_window_remove_accel_group(ventana, e->teclas);
    g_object_unref(e->teclas);
  }
  // From now on Ctrl+Q is the menu's quit item, so one press never runs both.
  if (e->salir != nullptr) {
    gtk_window_remove_accel_group(ventana, e->salir);
    e->salir = nullptr;
  }
  // The group comes before the items, because construir registers their keys in it.
  e->teclas = gtk_accel_group_new();
  gtk_window_add_accel_group(ventana, e->teclas);
  e->barra = gtk_menu_bar_new();
  for (const Nodo& nodo : nodos)
    if (GtkWidget* w = construir(*e, nodo)) gtk_menu_shell_append(GTK_MENU_SHELL(e->barra), w);
  gtk_box_pack_start(e->caja, e->barra, FALSE, FALSE, 0);
  gtk_widget_show_all(e->barra);
  return true;
}

}  // namespace kiv_pdf::shell::menu
