/*
 * Launches the system's handler for an address, or asks the file manager over D-Bus to show an
 * item, falling back to opening its folder. A Pendiente on the heap passes through the
 * asynchronous callbacks as their user data until terminar reports the outcome and frees it.
 */
#include "shell/abridor.hpp"

#include <gio/gio.h>

namespace kiv_pdf::shell {

namespace {

struct Pendiente {
  AlAbrir hecho;
  std::string ruta;
};

// Takes ownership of both arguments, so each path must end here exactly once. An empty callback is
// skipped.
void terminar(Pendiente* p, GError* error) {
  if (p->hecho) p->hecho(error != nullptr ? std::optional<std::string>(error->message) : std::nullopt);
  if (error != nullptr) g_error_free(error);
  delete p;
}

void al_lanzar(GObject*, GAsyncResult* resultado, gpointer datos) {
  GError* error = nullptr;
  g_app_info_launch_default_for_uri_finish(resultado, &error);
  terminar(static_cast<Pendiente*>(datos), error);
}

// The root has no parent and is opened itself; for "/a/b.pdf" the folder opened is "/a".
void abrir_carpeta_de(Pendiente* p) {
  GFile* archivo = g_file_new_for_path(p->ruta.c_str());
  GFile* padre = g_file_get_parent(archivo);
  char* uri = g_file_get_uri(padre != nullptr ? padre : archivo);
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, al_lanzar, p);
  g_free(uri);
  if (padre != nullptr) g_object_unref(padre);
  g_object_unref(archivo);
}

void al_mostrar(GObject* bus, GAsyncResult* resultado, gpointer datos) {
  auto* p = static_cast<Pendiente*>(datos);
  GError* error = nullptr;
  GVariant* respuesta = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), resultado, &error);
  if (respuesta != nullptr) {
    g_variant_unref(respuesta);
    terminar(p, nullptr);
    return;
  }
  // This error is not reported: the caller hears only how opening the folder went.
  g_error_free(error);
  abrir_carpeta_de(p);
}

}  // namespace

void abrir_direccion(std::string_view url, AlAbrir hecho) {
  auto* p = new Pendiente{std::move(hecho), {}};
  g_app_info_launch_default_for_uri_async(std::string(url).c_str(), nullptr, nullptr, al_lanzar, p);
}

void mostrar_en_carpeta(const std::string& ruta, AlAbrir hecho) {
  auto* p = new Pendiente{std::move(hecho), ruta};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    abrir_carpeta_de(p);
    return;
  }
  GFile* archivo = g_file_new_for_path(ruta.c_str());
  char* uri = g_file_get_uri(archivo);
  // The "^as" format needs the closing null and copies the strings, so `uri` can be freed while
  // the call is still pending.
  const char* uris[] = {uri, nullptr};
  // The file managers' common interface selects the item in its folder.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, al_mostrar, p);
  g_free(uri);
  g_object_unref(archivo);
  g_object_unref(bus);
}

}  // namespace kiv_pdf::shell
