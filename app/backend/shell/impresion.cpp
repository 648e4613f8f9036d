/*
 * Runs two kinds of print: the web view's own, through a WebKitPrintOperation, and that of a PDF
 * file, through GTK's printer dialog and a print job. `imprimir` serves the first, and its answer
 * comes from signal handlers. `dialogo_documento` serves the second: the calling thread waits
 * while the main thread asks, and gets back the chosen pages with a function that sends a finished
 * file. Both first look for a test destination, which replaces the dialog with the file printer.
 * State that outlives a call travels as the signals' user data and is freed by the handler that
 * gives the answer.
 */
#include "shell/impresion.hpp"

#include "shell/automatizacion.hpp"
#include "shell/cola_principal.hpp"

#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <utility>

namespace kiv_pdf::shell::impresion {

namespace {

// Made by `imprimir` and shared by both signal handlers. `al_terminar` frees it, so nothing may
// use it after "finished".
struct Operacion {
  std::function<void(std::optional<std::string>)> hecho;
  std::optional<std::string> error;
};

// Only notes the text. The record must stay alive here, because "finished" still comes with the
// same pointer.
void al_fallar(WebKitPrintOperation*, GError* error, gpointer datos) {
  auto* op = static_cast<Operacion*>(datos);
  op->error = error != nullptr && error->message != nullptr ? error->message : "print failed";
}

// "finished" follows "failed" too, so the answer is given once, here.
void al_terminar(WebKitPrintOperation* operacion, gpointer datos) {
  std::unique_ptr<Operacion> op(static_cast<Operacion*>(datos));
  // Matching by data removes both handlers at once, so neither can be called with the record that
  // is about to be freed.
  g_signal_handlers_disconnect_by_data(operacion, datos);
  // The callback and the text are moved out and the operation is released first; the callback then
  // runs with nothing of this print pending.
  auto hecho = std::move(op->hecho);
  auto error = std::move(op->error);
  g_object_unref(operacion);
  hecho(std::move(error));
}

gboolean al_enumerar(GtkPrinter* impresora, gpointer datos) {
  // `datos` is the address of the caller's pointer. The match is stored with a reference of its
  // own, since the enumeration keeps only its own hold on the printer.
  auto** elegida = static_cast<GtkPrinter**>(datos);
  // The file printer is the virtual one that takes PDF; the LPR printer is virtual too but takes only PostScript.
  if (gtk_printer_is_virtual(impresora) && gtk_printer_accepts_pdf(impresora)) {
    *elegida = GTK_PRINTER(g_object_ref(impresora));
    // TRUE ends the enumeration, so the first match wins.
    return TRUE;
  }
  return FALSE;
}

// The test setting, honoured only where automation is permitted.
std::optional<std::string> destino_de_prueba() {
  if (!automatizacion::permitida()) return std::nullopt;
  const char* ruta = std::getenv("KIV_PDF_IMPRIMIR_A");
  // A relative path is refused because g_filename_to_uri accepts only absolute ones.
  if (ruta == nullptr || *ruta == '\0' || !g_path_is_absolute(ruta)) return std::nullopt;
  return std::string(ruta);
}

// The caller owns the new page setup and must unref it.
GtkPageSetup* hoja(Orientacion orientacion) {
  GtkPageSetup* hoja = gtk_page_setup_new();
  gtk_page_setup_set_orientation(
      hoja, orientacion == Orientacion::Apaisada ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
  return hoja;
}

using estado::EleccionImpresion;
using estado::SeleccionPaginas;
using RespuestaDialogo = std::expected<std::optional<EleccionImpresion>, std::string>;

template <class T>
struct Soltar {
  void operator()(T* objeto) const { g_object_unref(objeto); }
};
template <class T>
using Propio = std::shared_ptr<T>;
// Takes over a reference and adds none. A borrowed object therefore needs g_object_ref before it
// is passed in, or the deleter would drop somebody else's reference.
template <class T>
Propio<T> adoptar(T* objeto) {
  return Propio<T>(objeto, Soltar<T>{});
}

// What GTK's settings ask for; the pages are then made by the back end, so the settings tell the
// printer to print the file once, as it stands.
SeleccionPaginas seleccion_de(GtkPrintSettings* ajustes) {
  SeleccionPaginas s;
  // The ranges count only when the user chose ranges; otherwise the list stays empty, which stands
  // for every page.
  if (gtk_print_settings_get_print_pages(ajustes) == GTK_PRINT_PAGES_RANGES) {
    gint n = 0;
    GtkPageRange* rangos = gtk_print_settings_get_page_ranges(ajustes, &n);
    for (gint i = 0; i < n; ++i) {
      // GTK counts pages from 0 and a negative end means an open range: start 2 with end -1
      // becomes 2 to 2147483647. A negative start becomes 0, and a range that ends before it
      // starts is dropped.
      const gint desde = std::max(rangos[i].start, 0);
      const gint hasta = rangos[i].end < 0 ? std::numeric_limits<gint>::max() : rangos[i].end;
      if (hasta >= desde) s.rangos.emplace_back(static_cast<std::uint32_t>(desde), static_cast<std::uint32_t>(hasta));
    }
    g_free(rangos);
    // Ranges that hold nothing print nothing, not every page.
    if (s.rangos.empty()) s.rangos.emplace_back(std::numeric_limits<std::uint32_t>::max(), 0);
  }
  switch (gtk_print_settings_get_page_set(ajustes)) {
    case GTK_PAGE_SET_EVEN:
      s.conjunto = SeleccionPaginas::Conjunto::Pares;
      break;
    case GTK_PAGE_SET_ODD:
      s.conjunto = SeleccionPaginas::Conjunto::Impares;
      break;
    default:
      break;
  }
  s.invertir = gtk_print_settings_get_reverse(ajustes);
  // Zero or negative copies become 1, before the cast could turn a negative number into a huge
  // one.
  s.copias = static_cast<std::uint32_t>(std::max(gtk_print_settings_get_n_copies(ajustes), 1));
  s.intercalar = gtk_print_settings_get_collate(ajustes);
  // These resets must follow the reads above, as they overwrite the same object that later goes
  // into the job. With copies left at 3, a file already holding three copies would come out as
  // nine.
  gtk_print_settings_set_print_pages(ajustes, GTK_PRINT_PAGES_ALL);
  gtk_print_settings_set_page_ranges(ajustes, nullptr, 0);
  gtk_print_settings_set_page_set(ajustes, GTK_PAGE_SET_ALL);
  gtk_print_settings_set_reverse(ajustes, FALSE);
  gtk_print_settings_set_n_copies(ajustes, 1);
  gtk_print_settings_set_collate(ajustes, FALSE);
  return s;
}

// Lives on the stack of the thread that sends. The pointer given to GTK stays valid because that
// thread waits on the future until the promise is set.
struct Envio {
  std::promise<std::expected<void, std::string>> hecho;
};

// Runs once the job has been sent or has failed. Setting the promise wakes the waiting thread and
// ends the life of `envio`, so it must not be touched afterwards.
void al_enviar(GtkPrintJob* trabajo, gpointer datos, const GError* error) {
  auto* envio = static_cast<Envio*>(datos);
  if (error != nullptr) {
    // GTK's text follows the system's language: the page is told the kind, the log keeps the text.
    g_warning("print job: %s", error->message != nullptr ? error->message : "");
    envio->hecho.set_value(std::unexpected(std::string("Impresora")));
  } else {
    envio->hecho.set_value({});
  }
  g_object_unref(trabajo);
}

// The chosen printer with its settings; each file handed over becomes one job, sent from the main thread.
EleccionImpresion eleccion(SeleccionPaginas seleccion, GtkPrinter* impresora, GtkPrintSettings* ajustes,
                           GtkPageSetup* hoja, std::string titulo) {
  // The parameters remain the caller's. These extra references let the returned function use the
  // printer and settings after the dialog is gone.
  auto i = adoptar(GTK_PRINTER(g_object_ref(impresora)));
  auto a = adoptar(GTK_PRINT_SETTINGS(g_object_ref(ajustes)));
  auto h = adoptar(GTK_PAGE_SETUP(g_object_ref(hoja)));
  auto enviar = [i, a, h, titulo = std::move(titulo)](const std::filesystem::path& pdf) {
    Envio envio;
    auto resultado = envio.hecho.get_future();
    // The references captured here hold because the calling thread stays in this function until
    // the promise is set.
    en_principal([&] {
      GtkPrintJob* trabajo = gtk_print_job_new(titulo.c_str(), i.get(), a.get(), h.get());
      GError* error = nullptr;
      // On failure `al_enviar` is not going to run, so this branch has to set the promise and
      // release the job itself; otherwise the caller would wait forever.
      if (!gtk_print_job_set_source_file(trabajo, pdf.c_str(), &error)) {
        g_warning("print job: %s", error != nullptr && error->message != nullptr ? error->message : "");
        envio.hecho.set_value(std::unexpected(std::string("Impresora")));
        g_clear_error(&error);
        g_object_unref(trabajo);
        return;
      }
      gtk_print_job_send(trabajo, al_enviar, &envio, nullptr);
    });
    // Blocks until the job's outcome is known. On the main thread it would stop the very loop that
    // delivers `al_enviar`.
    return resultado.get();
  };
  return EleccionImpresion{std::move(seleccion), std::move(enviar)};
}

// Carries the title and the callback from `preguntar` to `al_responder`, which takes ownership and
// frees it.
struct Pregunta {
  std::string titulo;
  std::function<void(RespuestaDialogo)> hecho;
};

// Each path destroys the dialog and answers exactly once. Cancelling, closing the window or having
// no printer selected gives an empty choice, which is not an error.
void al_responder(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  std::unique_ptr<Pregunta> pregunta(static_cast<Pregunta*>(datos));
  auto* unix = GTK_PRINT_UNIX_DIALOG(dialogo);
  if (respuesta != GTK_RESPONSE_OK) {
    gtk_widget_destroy(GTK_WIDGET(dialogo));
    return pregunta->hecho(std::nullopt);
  }
  GtkPrinter* impresora = gtk_print_unix_dialog_get_selected_printer(unix);
  if (impresora == nullptr) {
    gtk_widget_destroy(GTK_WIDGET(dialogo));
    return pregunta->hecho(std::nullopt);
  }
  // The printer and the page setup belong to the dialog and need a reference before it is
  // destroyed; the settings come as a new object and are adopted as they are.
  auto i = adoptar(GTK_PRINTER(g_object_ref(impresora)));
  auto a = adoptar(gtk_print_unix_dialog_get_settings(unix));
  auto h = adoptar(GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(unix))));
  gtk_widget_destroy(GTK_WIDGET(dialogo));
  // A printer that takes only PostScript gets the page pictures of the view's print instead.
  if (!gtk_printer_accepts_pdf(i.get())) return pregunta->hecho(std::unexpected(std::string("SinPdf")));
  SeleccionPaginas seleccion = seleccion_de(a.get());
  pregunta->hecho(eleccion(std::move(seleccion), i.get(), a.get(), h.get(), pregunta->titulo));
}

// On the main thread: the dialog, or in test runs the file printer at once.
void preguntar(GtkWindow* padre, std::uint32_t paginas, std::string titulo,
               std::function<void(RespuestaDialogo)> hecho) {
  if (titulo.empty()) titulo = "Kiv PDF";
  // The test route answers within this call, while the dialog route returns at once and answers
  // later from `al_responder`.
  if (const std::optional<std::string> archivo = destino_de_prueba()) {
    GtkPrinter* impresora = impresora_a_archivo();
    if (impresora == nullptr) return hecho(std::unexpected(std::string("NoDisponible")));
    auto i = adoptar(impresora);
    auto a = adoptar(gtk_print_settings_new());
    auto h = adoptar(gtk_page_setup_new());
    gtk_print_settings_set_printer(a.get(), gtk_printer_get_name(i.get()));
    gchar* uri = g_filename_to_uri(archivo->c_str(), nullptr, nullptr);
    gtk_print_settings_set(a.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    gtk_print_settings_set(a.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    return hecho(eleccion(SeleccionPaginas{}, i.get(), a.get(), h.get(), std::move(titulo)));
  }
  GtkWidget* dialogo = gtk_print_unix_dialog_new(nullptr, padre);
  auto* unix = GTK_PRINT_UNIX_DIALOG(dialogo);
  // The pages, their order and their copies are made here; the file is the only format made.
  gtk_print_unix_dialog_set_manual_capabilities(
      unix, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                                              GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                                              GTK_PRINT_CAPABILITY_GENERATE_PDF));
  (void)paginas;
  gtk_window_set_modal(GTK_WINDOW(dialogo), TRUE);
  // Must outlive this function, since the dialog only gets shown here and the response comes later
  // through the main loop.
  auto* pregunta = new Pregunta{std::move(titulo), std::move(hecho)};
  g_signal_connect(dialogo, "response", G_CALLBACK(al_responder), pregunta);
  gtk_widget_show(dialogo);
}

}  // namespace

estado::DialogoImpresion dialogo_documento(std::function<GtkWindow*()> ventana) {
  return [ventana = std::move(ventana)](const std::string&, std::uint32_t paginas,
                                        const std::string& titulo) -> RespuestaDialogo {
    // The promise is a local captured by reference. It lasts until the answer because this thread
    // does not leave before `futura.get()` returns.
    std::promise<RespuestaDialogo> respuesta;
    auto futura = respuesta.get_future();
    en_principal([&] {
      preguntar(ventana ? ventana() : nullptr, paginas, titulo,
                [&respuesta](RespuestaDialogo r) { respuesta.set_value(std::move(r)); });
    });
    return futura.get();
  };
}

GtkPrinter* impresora_a_archivo() {
  GtkPrinter* elegida = nullptr;
  // The last argument makes the call wait until the enumeration is over, so `elegida` is final on
  // return, still null when nothing matched.
  gtk_enumerate_printers(al_enumerar, &elegida, nullptr, TRUE);
  return elegida;
}

void imprimir(WebKitWebView* vista, GtkWindow* padre, Orientacion orientacion,
              std::function<void(std::optional<std::string>)> hecho) {
  WebKitPrintOperation* operacion = webkit_print_operation_new(vista);
  if (orientacion != Orientacion::Auto) {
    // The operation keeps its own reference to the page setup, so the local one is dropped right
    // after.
    GtkPageSetup* h = hoja(orientacion);
    webkit_print_operation_set_page_setup(operacion, h);
    g_object_unref(h);
  }
  // From here the record belongs to the handlers, except on the path without a file printer, which
  // frees it below.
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
    // Disconnected before the record is freed, so releasing the operation cannot reach it through
    // a signal.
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
  // The settings must be in place before the print starts, as no dialog will supply a printer. The
  // outcome then comes through the same two signals.
  webkit_print_operation_set_print_settings(operacion, ajustes);
  g_object_unref(ajustes);
  webkit_print_operation_print(operacion);
}

}  // namespace kiv_pdf::shell::impresion
