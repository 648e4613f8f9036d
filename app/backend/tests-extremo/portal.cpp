// Serves the desktop's file-chooser portal on the session bus the end-to-end tests start, so that the
// program's open and save dialogs (GTK_USE_PORTAL=1) are answered with the paths a scenario chose, with
// no hook in the program. Started as
//   kiv_pdf_portal <answers> <log>
// each OpenFile or SaveFile takes the first line of <answers> (and removes it): the chosen paths,
// separated by tabs; an empty line, or no line, is a cancelled dialog. Each call is appended to <log>
// as one line: the method, the suggested name, the starting folder, "carpeta" for a folder choice and the
// accept button's label, separated by tabs. "listo" on stdout says the portal's name is owned. GLib also asks the proxy
// resolver portal under that variable: every address goes direct.

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char kNombre[] = "org.freedesktop.portal.Desktop";
constexpr char kRuta[] = "/org/freedesktop/portal/desktop";
// Folder choice came with version 3 of the interface; GTK asks for it before offering one.
constexpr guint32 kVersionSelector = 3;

constexpr char kInterfaces[] = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" direction="in"/><arg type="as" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

struct Archivos {
  std::string respuestas;
  std::string registro;
};

Archivos g_archivos;
GMainLoop* g_bucle = nullptr;

/** The first line of the answers file, removed from it; nothing when the file has no line. */
std::string tomar_respuesta() {
  std::ifstream entrada(g_archivos.respuestas);
  std::vector<std::string> lineas;
  for (std::string linea; std::getline(entrada, linea);) lineas.push_back(linea);
  entrada.close();
  if (lineas.empty()) return {};
  std::ofstream salida(g_archivos.respuestas, std::ios::trunc);
  for (std::size_t i = 1; i < lineas.size(); ++i) salida << lineas[i] << '\n';
  return lineas.front();
}

std::vector<std::string> partir(const std::string& linea) {
  std::vector<std::string> partes;
  std::istringstream flujo(linea);
  for (std::string parte; std::getline(flujo, parte, '\t');) {
    if (!parte.empty()) partes.push_back(parte);
  }
  return partes;
}

std::string texto_opcion(GVariant* opciones, const char* clave) {
  const char* valor = nullptr;
  return g_variant_lookup(opciones, clave, "&s", &valor) && valor != nullptr ? valor : "";
}

/** A bytestring option (GTK sends folders that way), without its final NUL. */
std::string bytes_opcion(GVariant* opciones, const char* clave) {
  const char* valor = nullptr;
  return g_variant_lookup(opciones, clave, "^&ay", &valor) && valor != nullptr ? valor : "";
}

void anotar(const char* metodo, GVariant* opciones) {
  gboolean carpeta = FALSE;
  g_variant_lookup(opciones, "directory", "b", &carpeta);
  std::ofstream registro(g_archivos.registro, std::ios::app);
  registro << metodo << '\t' << texto_opcion(opciones, "current_name") << '\t'
           << bytes_opcion(opciones, "current_folder") << '\t' << (carpeta ? "carpeta" : "") << '\t'
           << texto_opcion(opciones, "accept_label") << '\n';
}

/** The request object's path the caller expects: its unique name without ":" and with "_" for ".", and its token. */
std::string ruta_peticion(const char* remitente, GVariant* opciones) {
  std::string nombre = remitente[0] == ':' ? remitente + 1 : remitente;
  for (char& c : nombre) {
    if (c == '.') c = '_';
  }
  std::string ficha = texto_opcion(opciones, "handle_token");
  if (ficha.empty()) ficha = "t";
  return std::string(kRuta) + "/request/" + nombre + "/" + ficha;
}

GVariant* resultado(const std::vector<std::string>& rutas) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& ruta : rutas) {
    gchar* uri = g_filename_to_uri(ruta.c_str(), nullptr, nullptr);
    if (uri != nullptr) g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
  }
  GVariantBuilder datos;
  g_variant_builder_init(&datos, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&datos, "{sv}", "uris", g_variant_builder_end(&uris));
  return g_variant_builder_end(&datos);
}

void elegir(GDBusConnection* conexion, const char* remitente, const char* metodo, GVariant* parametros,
            GDBusMethodInvocation* llamada) {
  GVariant* opciones = g_variant_get_child_value(parametros, 2);
  anotar(metodo, opciones);
  const std::string peticion = ruta_peticion(remitente, opciones);
  g_variant_unref(opciones);
  g_dbus_method_invocation_return_value(llamada, g_variant_new("(o)", peticion.c_str()));

  const std::vector<std::string> rutas = partir(tomar_respuesta());
  // 0 is a choice, 1 a cancelled dialog. A cancelled answer still carries "uris", empty: GTK 3's portal file
  // chooser reads the list from every answer and, when the key is missing, walks an unset pointer.
  const guint32 codigo = rutas.empty() ? 1 : 0;
  GVariant* datos = resultado(rutas);
  // The caller waits without a match rule: the answer goes to it alone.
  GError* error = nullptr;
  if (!g_dbus_connection_emit_signal(conexion, remitente, peticion.c_str(), "org.freedesktop.portal.Request",
                                     "Response", g_variant_new("(u@a{sv})", codigo, datos), &error)) {
    std::fprintf(stderr, "kiv_pdf_portal: %s\n", error->message);
    g_error_free(error);
  }
}

void al_llamar(GDBusConnection* conexion, const char* remitente, const char*, const char* interfaz, const char* metodo,
               GVariant* parametros, GDBusMethodInvocation* llamada, gpointer) {
  if (g_str_equal(interfaz, "org.freedesktop.portal.ProxyResolver")) {
    const char* directo[] = {"direct://", nullptr};
    g_dbus_method_invocation_return_value(llamada, g_variant_new("(^as)", directo));
    return;
  }
  elegir(conexion, remitente, metodo, parametros, llamada);
}

GVariant* al_leer(GDBusConnection*, const char*, const char*, const char* interfaz, const char*, GError**, gpointer) {
  return g_variant_new_uint32(g_str_equal(interfaz, "org.freedesktop.portal.FileChooser") ? kVersionSelector : 1);
}

const GDBusInterfaceVTable kTabla = {al_llamar, al_leer, nullptr, {}};

void al_conectar(GDBusConnection* conexion, const char*, gpointer datos) {
  auto* nodo = static_cast<GDBusNodeInfo*>(datos);
  for (GDBusInterfaceInfo** i = nodo->interfaces; *i != nullptr; ++i) {
    GError* error = nullptr;
    if (g_dbus_connection_register_object(conexion, kRuta, *i, &kTabla, nullptr, nullptr, &error) == 0) {
      std::fprintf(stderr, "kiv_pdf_portal: %s\n", error->message);
      g_error_free(error);
      g_main_loop_quit(g_bucle);
    }
  }
}

void al_obtener_nombre(GDBusConnection*, const char*, gpointer) {
  std::puts("listo");
  std::fflush(stdout);
}

void al_perder_nombre(GDBusConnection*, const char*, gpointer) {
  std::fprintf(stderr, "kiv_pdf_portal: the portal's name is taken or the bus is gone\n");
  g_main_loop_quit(g_bucle);
}

gboolean al_terminar(gpointer) {
  g_main_loop_quit(g_bucle);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <answers> <log>\n", argv[0]);
    return 2;
  }
  g_archivos = {argv[1], argv[2]};
  GError* error = nullptr;
  GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(kInterfaces, &error);
  if (nodo == nullptr) {
    std::fprintf(stderr, "kiv_pdf_portal: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  g_bucle = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, al_terminar, nullptr);
  g_unix_signal_add(SIGINT, al_terminar, nullptr);
  const guint dueno = g_bus_own_name(G_BUS_TYPE_SESSION, kNombre, G_BUS_NAME_OWNER_FLAGS_NONE, al_conectar,
                                     al_obtener_nombre, al_perder_nombre, nodo, nullptr);
  g_main_loop_run(g_bucle);
  g_bus_unown_name(dueno);
  g_main_loop_unref(g_bucle);
  g_dbus_node_info_unref(nodo);
  return 0;
}
