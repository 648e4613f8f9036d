#pragma once
// The web view's print: a WebKitPrintOperation with GTK's print dialog, told when it has finished or
// failed. In test runs (automation permitted) KIV_PDF_IMPRIMIR_A names a PDF file that the operation
// writes through GTK's print-to-file printer, with no dialog.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include "estado/dialogo_impresion.hpp"

namespace kiv_pdf::shell::impresion {

// "auto" leaves the user's choice of paper orientation; the view ignores the page rule's size.
enum class Orientacion { Auto, Vertical, Apaisada };

constexpr auto casos_json(std::type_identity<Orientacion>) {
  return std::array<std::string_view, 3>{"auto", "portrait", "landscape"};
}

// `hecho` gets no value when the operation finished (printed or cancelled) and the system's text when
// it failed.
void imprimir(WebKitWebView* vista, GtkWindow* padre, Orientacion orientacion,
              std::function<void(std::optional<std::string> error)> hecho);

// The back end's `imprimir` dialog: GTK's print dialog over `ventana()` (read on the main thread; null
// leaves the dialog without a parent), then a print job whose source is the PDF the back end makes of
// the chosen pages, so printers and "Print to File" receive the pages themselves. Called from any
// thread but the main one, which it waits for. In test runs KIV_PDF_IMPRIMIR_A chooses, with no
// dialog, every page and the file printer writing there.
estado::DialogoImpresion dialogo_documento(std::function<GtkWindow*()> ventana);

// The printer that writes files, found by what it is and not by its translated name; null without one.
// The reference is the caller's.
GtkPrinter* impresora_a_archivo();

}  // namespace kiv_pdf::shell::impresion
