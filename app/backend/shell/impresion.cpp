#include "shell/impresion.hpp"

#include "shell/automatizacion.hpp"

#include <cstdlib>
#include <memory>
#include <utility>

namespace kiv_pdf::shell::impresion {

namespace {

struct Operacion {
  std::function<void(std::optional<std::string>)> hecho;
  std::optional<std::string> error;
};

void al_fallar(WebKitPrintOperation*, GError* error, gpointer datos) {
  auto* op = static_cast<Operacion*>(datos);
  op->error = error != nullptr && error->message != nullptr ? error->message : "print failed";
}

// "finished" follows "failed" too, so the answer is given once, here.
void al_terminar(WebKitPrintOperation* operacion, gpointer datos) {
  std::unique_ptr<Operacion> op(static_cast<Operacion*>(datos));
  g_signal_handlers_disconnect_by_data(operacion, datos);
  auto hecho = std::move(op->hecho);
  auto error = std::move(op->error);
  g_object_unref(operacion);
  hecho(std::move(error));
}

gboolean al_enumerar(GtkPrinter* impresora, gpointer datos) {
  auto** elegida = static_cast<GtkPrinter**>(datos);
  // The file printer is the virtual one that takes PDF; the LPR printer is virtual too but takes only PostScript.
  if (gtk_printer_is_virtual(impresora) && gtk_printer_accepts_pdf(impresora)) {
    *elegida = GTK_PRINTER(g_object_ref(impresora));
    return TRUE;
  }
  return FALSE;
}

// The test setting, honoured only where automation is permitted.
std::optional<std::string> destino_de_prueba() {
  if (!automatizacion::permitida()) return std::nullopt;
  const char* ruta = std::getenv("KIV_PDF_IMPRIMIR_A");
  if (ruta == nullptr || *ruta == '\0' || !g_path_is_absolute(ruta)) return std::nullopt;
  return std::string(ruta);
}

GtkPageSetup* hoja(Orientacion orientacion) {
  GtkPageSetup* hoja = gtk_page_setup_new();
  gtk_page_setup_set_orientation(
      hoja, orientacion == Orientacion::Apaisada ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
  return hoja;
}

}  // namespace

GtkPrinter* impresora_a_archivo() {
  GtkPrinter* elegida = nullptr;
  gtk_enumerate_printers(al_enumerar, &elegida, nullptr, TRUE);
  return elegida;
}

void imprimir(WebKitWebView* vista, GtkWindow* padre, Orientacion orientacion,
              std::function<void(std::optional<std::string>)> hecho) {
  WebKitPrintOperation* operacion = webkit_print_operation_new(vista);
  if (orientacion != Orientacion::Auto) {
    GtkPageSetup* h = hoja(orientacion);
    webkit_print_operation_set_page_setup(operacion, h);
    g_object_unref(h);
  }
  auto* op = new Operacion{std::move(hecho), std::nullopt};
  g_signal_connect(operacion, "failed", G_CALLBACK(al_fallar), op);
  g_signal_connect(operacion, "finished", G_CALLBACK(al_terminar), op);

  const std::optional<std::string> archivo = destino_de_prueba();
  if (!archivo) {
    // A cancelled dialog starts no printing, so neither signal follows: the answer is given here.
    if (webkit_print_operation_run_dialog(operacion, padre) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
      al_terminar(operacion, op);
    return;
  }
  GtkPrinter* impresora = impresora_a_archivo();
  if (impresora == nullptr) {
    g_signal_handlers_disconnect_by_data(operacion, op);
    g_object_unref(operacion);
    std::unique_ptr<Operacion> fin(op);
    fin->hecho("no printer writes files on this system");
    return;
  }
  GtkPrintSettings* ajustes = gtk_print_settings_new();
  gtk_print_settings_set_printer(ajustes, gtk_printer_get_name(impresora));
  gchar* uri = g_filename_to_uri(archivo->c_str(), nullptr, nullptr);
  gtk_print_settings_set(ajustes, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  gtk_print_settings_set(ajustes, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  g_free(uri);
  g_object_unref(impresora);
  webkit_print_operation_set_print_settings(operacion, ajustes);
  g_object_unref(ajustes);
  webkit_print_operation_print(operacion);
}

}  // namespace kiv_pdf::shell::impresion
