/*
 * Routes Ctrl+Q and the termination signals to a callback kept on the heap. The shortcut's copy is
 * freed with its closure; the one for the signals is shared by them and stays.
 */
#include "shell/salida.hpp"

#include <glib-unix.h>

#include <csignal>

namespace kiv_pdf::shell {

namespace {

gboolean al_atajo(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer datos) {
  (*static_cast<std::function<void()>*>(datos))();
  return TRUE;
}

gboolean al_senal(gpointer datos) {
  (*static_cast<std::function<void()>*>(datos))();
  // Keeps the source, so a later signal asks again if this request was held back.
  return G_SOURCE_CONTINUE;
}

void liberar(gpointer datos, GClosure*) { delete static_cast<std::function<void()>*>(datos); }

}  // namespace

void conectar_atajo_salida(GtkWindow* ventana, std::function<void()> pedir) {
  GtkAccelGroup* atajos = gtk_accel_group_new();
  gtk_accel_group_connect(atajos, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                          g_cclosure_new(G_CALLBACK(al_atajo), new std::function<void()>(std::move(pedir)), liberar));
  gtk_window_add_accel_group(ventana, atajos);
  // The window holds its own reference to the group.
  g_object_unref(atajos);
}

void conectar_senales_salida(std::function<void()> pedir) {
  // Lives as long as the process: the signals may come until its very end.
  auto* funcion = new std::function<void()>(std::move(pedir));
  // GLib calls al_senal from the main loop, not inside the signal handler, so pedir may use GTK.
  for (int senal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(senal, al_senal, funcion);
}

}  // namespace kiv_pdf::shell
