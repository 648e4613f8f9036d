#include "shell/ventana.hpp"

#include "configuracion/configuracion.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "shell/automatizacion.hpp"
#include "shell/esquema_app.hpp"
#include "shell/esquema_kivpdf.hpp"
#include "shell/facilidades.hpp"
#include "shell/menu.hpp"
#include "shell/politica.hpp"
#include "shell/rutas.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv_pdf::shell {

namespace {

using json = nlohmann::json;

std::string carpeta_de(const char* base) {
  return std::string(base) + "/" + std::string(configuracion::kIdentificador);
}

// The page decides on its close request: it asks about unsaved work and destroys the window
// itself. A page that does not listen (none loaded, or a broken one) lets the window close.
void al_contar_oyentes(GObject* vista, GAsyncResult* resultado, gpointer datos) {
  auto* ventana = static_cast<GtkWidget*>(datos);
  JSCValue* valor = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vista), resultado, nullptr);
  const bool escucha = valor != nullptr && jsc_value_is_number(valor) && jsc_value_to_int32(valor) > 0;
  if (valor != nullptr) g_object_unref(valor);
  if (!escucha) gtk_widget_destroy(ventana);
  g_object_unref(ventana);
}

// What an exit request of the user does: the guard may hold it back; otherwise the window goes.
struct Salida {
  WebKitWebView* vista;
  std::function<bool()> retener;
};

Salida* salida_de(GtkWindow* ventana) {
  return static_cast<Salida*>(g_object_get_data(G_OBJECT(ventana), "kiv-salida"));
}

// The close button: with unsaved work reported, the guard holds it back and the page is asked
// through "pedir-salir". Otherwise the page still decides, by its own newer knowledge of its tabs.
gboolean al_pedir_cierre(GtkWidget* ventana, GdkEvent*, gpointer datos) {
  auto* salida = static_cast<Salida*>(datos);
  if (salida->retener()) return TRUE;
  const char* uri = webkit_web_view_get_uri(salida->vista);
  if (uri == nullptr || !es_pagina_app(uri)) return FALSE;
  static constexpr char kScript[] = "window.kiv ? window.kiv.__evento(\"kiv:cerrar-ventana\", null) : 0";
  webkit_web_view_evaluate_javascript(salida->vista, kScript, -1, nullptr, nullptr, nullptr, al_contar_oyentes,
                                      g_object_ref(ventana));
  return TRUE;
}

gboolean al_pulsar_salir(GtkAccelGroup*, GObject* ventana, guint, GdkModifierType, gpointer) {
  pedir_salida(GTK_WINDOW(ventana));
  return TRUE;
}

// Files dropped from outside reach the page as "kiv:soltar" with their paths; WebKit would
// otherwise navigate to them. Drags inside the page stay the page's.
struct Soltar {
  bool esperando = false;
};

GdkAtom lista_uri() { return gdk_atom_intern_static_string("text/uri-list"); }

gboolean al_soltar(GtkWidget* vista, GdkDragContext* contexto, gint, gint, guint tiempo, gpointer datos) {
  if (gtk_drag_get_source_widget(contexto) != nullptr) return FALSE;
  if (g_list_find(gdk_drag_context_list_targets(contexto), lista_uri()) == nullptr) return FALSE;
  static_cast<Soltar*>(datos)->esperando = true;
  gtk_drag_get_data(vista, contexto, lista_uri(), tiempo);
  g_signal_stop_emission_by_name(vista, "drag-drop");
  return TRUE;
}

void al_recibir(GtkWidget* vista, GdkDragContext* contexto, gint, gint, GtkSelectionData* seleccion, guint,
                guint tiempo, gpointer datos) {
  auto* soltar = static_cast<Soltar*>(datos);
  if (!soltar->esperando) return;
  soltar->esperando = false;
  std::vector<std::string> uris;
  if (gchar** lista = gtk_selection_data_get_uris(seleccion)) {
    for (gchar** u = lista; *u != nullptr; ++u) uris.emplace_back(*u);
    g_strfreev(lista);
  }
  const std::vector<std::string> rutas = rutas::de_uris(uris);
  gtk_drag_finish(contexto, !rutas.empty(), FALSE, tiempo);
  g_signal_stop_emission_by_name(vista, "drag-data-received");
  if (!rutas.empty()) emitir_evento("kiv:soltar", kiv_pdf_core::json::texto_de({{"paths", rutas}}));
}

void al_destruir_ventana(GtkWidget*, gpointer) { gtk_main_quit(); }

}  // namespace

void pedir_salida(GtkWindow* ventana) {
  Salida* salida = salida_de(ventana);
  if (salida != nullptr && !salida->retener()) gtk_widget_destroy(GTK_WIDGET(ventana));
}

void traer_al_frente(GtkWindow* ventana) {
  gtk_window_deiconify(ventana);
  gtk_widget_show(GTK_WIDGET(ventana));
  gtk_window_present(ventana);
}

// Megabytes of memory at which the web view's processes start to free what they hold (the web
// process at half of its limit, hard at three quarters), and how often they look, in seconds.
constexpr guint kLimiteWebMB = 400;
constexpr guint kLimiteRedMB = 100;
constexpr double kSondeoMemoria = 2.0;

WebKitWebContext* contexto_web() {
  static WebKitWebContext* contexto = [] {
    const std::string datos = carpeta_de(g_get_user_data_dir());
    const std::string cache = carpeta_de(g_get_user_cache_dir());
    // Without limits the web process keeps every page image it decoded while the user scrolls (over a
    // gigabyte for a long manual); past these it drops its caches and collects, before anything is
    // started. The network process only relays the kivpdf and app schemes.
    WebKitMemoryPressureSettings* red = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(red, kLimiteRedMB);
    webkit_memory_pressure_settings_set_poll_interval(red, kSondeoMemoria);
    webkit_website_data_manager_set_memory_pressure_settings(red);
    webkit_memory_pressure_settings_free(red);
    WebKitWebsiteDataManager* almacen = webkit_website_data_manager_new("base-data-directory", datos.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitMemoryPressureSettings* web = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(web, kLimiteWebMB);
    // The strict threshold first: a conservative one at or above the strict one in force (0.5 by
    // default) is refused with a warning and the default kept.
    webkit_memory_pressure_settings_set_strict_threshold(web, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(web, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(web, kSondeoMemoria);
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", almacen,
                                              "memory-pressure-settings", web, nullptr));
    webkit_memory_pressure_settings_free(web);
    g_object_unref(almacen);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    registrar_esquema_app(c);
    registrar_esquema_kivpdf(c);
    automatizacion::preparar(c);
    return c;
  }();
  return contexto;
}

VentanaPrincipal crear_ventana_principal(Despacho despacho, PaginaPerdida pagina_perdida,
                                         std::function<void(std::string nota)> reiniciar,
                                         std::function<bool()> retener_salida) {
  const auto& config = configuracion::kVentana;
  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ventana), std::string(config.titulo).c_str());
  gtk_window_set_default_size(GTK_WINDOW(ventana), config.ancho, config.alto);
  GdkGeometry minimo{};
  minimo.min_width = config.ancho_minimo;
  minimo.min_height = config.alto_minimo;
  gtk_window_set_geometry_hints(GTK_WINDOW(ventana), nullptr, &minimo, GDK_HINT_MIN_SIZE);

  auto* facilidades = new Facilidades{GTK_WINDOW(ventana), nullptr, std::move(reiniciar)};
  WebKitWebView* vista =
      crear_vista(contexto_web(), std::string(config.etiqueta), std::move(despacho), std::move(pagina_perdida),
                  [facilidades](const std::string& nombre, const nlohmann::json& args, puente::Respuesta respuesta) {
                    atender_facilidad(facilidades, nombre, args, std::move(respuesta));
                  });
  facilidades->vista = vista;
  automatizacion::entregar(vista);

  auto* salida = new Salida{vista, std::move(retener_salida)};
  g_object_set_data_full(
      G_OBJECT(ventana), "kiv-salida", salida, +[](gpointer s) { delete static_cast<Salida*>(s); });
  g_signal_connect(ventana, "delete-event", G_CALLBACK(al_pedir_cierre), salida);
  GtkAccelGroup* teclas = gtk_accel_group_new();
  gtk_accel_group_connect(teclas, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(al_pulsar_salir), nullptr, nullptr));
  gtk_window_add_accel_group(GTK_WINDOW(ventana), teclas);
  g_object_unref(teclas);
  menu::preparar(GTK_WINDOW(ventana), vista, teclas);
  g_signal_connect(ventana, "destroy", G_CALLBACK(al_destruir_ventana), nullptr);
  g_signal_connect(ventana, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer f) { static_cast<Facilidades*>(f)->ventana = nullptr; }),
                   facilidades);
  auto* soltar = new Soltar;
  g_signal_connect(vista, "drag-drop", G_CALLBACK(al_soltar), soltar);
  g_signal_connect(vista, "drag-data-received", G_CALLBACK(al_recibir), soltar);

  webkit_web_view_load_uri(vista, std::string(kPaginaApp).c_str());
  gtk_widget_show_all(ventana);
  gtk_window_present(GTK_WINDOW(ventana));
  return {GTK_WINDOW(ventana), vista};
}

}  // namespace kiv_pdf::shell
