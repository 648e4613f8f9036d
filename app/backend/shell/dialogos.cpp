/*
 * Builds GTK file choosers and message boxes that answer through a callback instead of blocking.
 * Each opening function moves the caller's callback into a heap-allocated Espera and connects a
 * response handler with it; the handler turns GTK's answer into plain values, calls the callback,
 * then deletes the Espera and releases the dialog. This needs GTK's event loop running, and
 * hablar_como has to come before a dialog whose built-in texts should follow the interface's
 * language.
 */
#include "shell/dialogos.hpp"

#include <cctype>
#include <filesystem>

namespace kiv_pdf::shell::dialogos {

namespace {

// Carries a callback through GTK's untyped gpointer. The handler must cast back to the exact
// Espera type that was allocated, or the call and the delete are undefined.
template <typename F>
struct Espera {
  F hecho;
};

std::vector<std::string> elegidas_de(GtkFileChooser* selector) {
  std::vector<std::string> rutas;
  // GTK hands over both the list and the names in it: each name is freed after it is copied, the
  // list nodes at the end.
  GSList* lista = gtk_file_chooser_get_filenames(selector);
  for (GSList* i = lista; i != nullptr; i = i->next) {
    rutas.emplace_back(static_cast<char*>(i->data));
    g_free(i->data);
  }
  g_slist_free(lista);
  return rutas;
}

// The new filter has a floating reference, which gtk_file_chooser_add_filter takes over, so the
// callers do not release it.
GtkFileFilter* filtro_gtk(const Filtro& filtro) {
  GtkFileFilter* f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, filtro.nombre.c_str());
  for (const std::string& extension : filtro.extensiones) gtk_file_filter_add_pattern(f, patron(extension).c_str());
  return f;
}

using AlAbrir = std::function<void(std::vector<std::string>)>;
using AlGuardar = std::function<void(std::optional<std::string>)>;

void al_responder_abrir(GtkNativeDialog* dialogo, gint respuesta, gpointer datos) {
  auto* espera = static_cast<Espera<AlAbrir>*>(datos);
  std::vector<std::string> rutas;
  // Any other response, closing the window included, leaves the list empty, which is how the
  // caller learns of a cancel.
  if (respuesta == GTK_RESPONSE_ACCEPT) rutas = elegidas_de(GTK_FILE_CHOOSER(dialogo));
  espera->hecho(std::move(rutas));
  delete espera;
  // A native dialog is not a widget that GTK holds, so the reference from its creation is given
  // back here.
  g_object_unref(dialogo);
}

void al_responder_guardar(GtkNativeDialog* dialogo, gint respuesta, gpointer datos) {
  auto* espera = static_cast<Espera<AlGuardar>*>(datos);
  std::optional<std::string> ruta;
  if (respuesta == GTK_RESPONSE_ACCEPT) {
    if (char* nombre = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialogo))) {
      ruta = nombre;
      g_free(nombre);
    }
  }
  espera->hecho(std::move(ruta));
  delete espera;
  g_object_unref(dialogo);
}

void al_responder_mensaje(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  auto* espera = static_cast<Espera<std::function<void(bool)>>*>(datos);
  // Escape or the window's close button give another response code and so count as false.
  espera->hecho(respuesta == GTK_RESPONSE_ACCEPT);
  delete espera;
  gtk_widget_destroy(GTK_WIDGET(dialogo));
}

GtkWidget* caja(GtkWindow* padre, GtkMessageType tipo, const std::string& titulo, const std::string& texto) {
  // Outside text is shown as text, never as markup.
  GtkWidget* d =
      gtk_message_dialog_new(padre, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             tipo, GTK_BUTTONS_NONE, "%s", titulo.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", texto.c_str());
  gtk_window_set_title(GTK_WINDOW(d), titulo.c_str());
  return d;
}

}  // namespace

std::string patron(const std::string& extension) {
  if (extension == "*") return "*";
  std::string p = "*.";
  // Unsigned, since std::isalpha is undefined for the negative values a plain char may hold. "7z"
  // keeps its digit and becomes "*.7[zZ]"; a wildcard is bracketed to stand for itself, so "a?"
  // gives "*.[aA][?]".
  for (const unsigned char c : extension) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

std::string carpeta_inicial(const std::optional<std::string>& pedida, const std::string& casa) {
  std::error_code error;
  // The overload with an error code yields false for a missing or unreadable folder instead of
  // throwing, so a folder that has since been removed falls back to casa.
  if (pedida && !pedida->empty() && std::filesystem::is_directory(*pedida, error)) return *pedida;
  return casa;
}

void hablar_como(const std::optional<std::string>& idioma) {
  if (!idioma || (*idioma != "es" && *idioma != "en")) return;
  const char* actual = g_getenv("LANGUAGE");
  // LANGUAGE may hold a list such as "es:en"; that differs from "es" and is overwritten by the
  // single language.
  if (actual != nullptr && *idioma == actual) return;
  g_setenv("LANGUAGE", idioma->c_str(), TRUE);
}

void abrir(GtkWindow* padre, const Abrir& opciones, std::function<void(std::vector<std::string>)> hecho) {
  const auto accion = opciones.directorio ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* d = gtk_file_chooser_native_new(
      nullptr, padre, accion, opciones.aceptar ? opciones.aceptar->c_str() : nullptr, nullptr);
  auto* selector = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_select_multiple(selector, opciones.multiple);
  for (const Filtro& filtro : opciones.filtros) gtk_file_chooser_add_filter(selector, filtro_gtk(filtro));
  gtk_file_chooser_set_current_folder(selector, carpeta_inicial(opciones.carpeta, g_get_home_dir()).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  g_signal_connect(d, "response", G_CALLBACK(al_responder_abrir), new Espera<AlAbrir>{std::move(hecho)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

void guardar(GtkWindow* padre, const Guardar& opciones, std::function<void(std::optional<std::string>)> hecho) {
  GtkFileChooserNative* d = gtk_file_chooser_native_new(nullptr, padre, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* selector = GTK_FILE_CHOOSER(d);
  // The page asks before an existing file is replaced, in the interface's language; GTK's own question would
  // follow the system's language and ask a second time.
  gtk_file_chooser_set_do_overwrite_confirmation(selector, FALSE);
  if (opciones.filtro) gtk_file_chooser_add_filter(selector, filtro_gtk(*opciones.filtro));
  // For /home/u/informe.pdf, a file, the dialog starts in /home/u with informe.pdf as the name; an
  // existing folder sets the place alone, and a bare name sets no folder.
  if (opciones.ruta) {
    const std::filesystem::path ruta(*opciones.ruta);
    if (std::filesystem::is_directory(ruta)) {
      gtk_file_chooser_set_current_folder(selector, ruta.c_str());
    } else {
      if (ruta.has_parent_path()) gtk_file_chooser_set_current_folder(selector, ruta.parent_path().c_str());
      gtk_file_chooser_set_current_name(selector, ruta.filename().c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  g_signal_connect(d, "response", G_CALLBACK(al_responder_guardar), new Espera<AlGuardar>{std::move(hecho)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

void mensaje(GtkWindow* padre, const std::string& titulo, const std::string& texto, Tipo tipo,
             std::function<void()> hecho) {
  const GtkMessageType clase = tipo == Tipo::Error   ? GTK_MESSAGE_ERROR
                               : tipo == Tipo::Aviso ? GTK_MESSAGE_WARNING
                                                     : GTK_MESSAGE_INFO;
  GtkWidget* d = caja(padre, clase, titulo, texto);
  gtk_dialog_add_button(GTK_DIALOG(d), "Aceptar", GTK_RESPONSE_ACCEPT);
  // The shared handler reports accepted or not; a message drops that value, so hecho runs
  // whichever way the user closes the box.
  auto* espera = new Espera<std::function<void(bool)>>{[hecho = std::move(hecho)](bool) { hecho(); }};
  g_signal_connect(d, "response", G_CALLBACK(al_responder_mensaje), espera);
  gtk_widget_show_all(d);
}

void confirmar(GtkWindow* padre, const std::string& titulo, const std::string& texto, const std::string& aceptar,
               const std::string& cancelar, std::function<void(bool)> hecho) {
  GtkWidget* d = caja(padre, GTK_MESSAGE_QUESTION, titulo, texto);
  gtk_dialog_add_button(GTK_DIALOG(d), cancelar.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), aceptar.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  g_signal_connect(d, "response", G_CALLBACK(al_responder_mensaje),
                   new Espera<std::function<void(bool)>>{std::move(hecho)});
  gtk_widget_show_all(d);
}

}  // namespace kiv_pdf::shell::dialogos
