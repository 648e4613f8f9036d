#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/impresion.hpp"
#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

// Answers the first print dialog shown as the user's Cancel does; it runs inside the dialog's own loop.
gboolean cancelar_dialogo(gpointer) {
  GList* ventanas = gtk_window_list_toplevels();
  bool hecho = false;
  for (GList* l = ventanas; l != nullptr && !hecho; l = l->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
      hecho = true;
    }
  }
  g_list_free(ventanas);
  return hecho ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST(Impresion, ACancelledPrintDialogAnswersOnceWithNoFailure) {
  esperar_pagina(entorno().principal.vista);
  // With no file to print to, the operation shows GTK's dialog.
  g_unsetenv("KIV_PDF_IMPRIMIR_A");
  g_timeout_add(50, cancelar_dialogo, nullptr);
  int respuestas = 0;
  std::optional<std::string> error = "no answer";
  shell::impresion::imprimir(entorno().principal.vista, entorno().principal.ventana,
                             shell::impresion::Orientacion::Auto, [&](std::optional<std::string> e) {
                               ++respuestas;
                               error = std::move(e);
                             });
  EXPECT_TRUE(esperar([&] { return respuestas > 0; }));
  // A second answer would come from the operation's signals, which a cancelled dialog must not wait for.
  const gint64 fin = g_get_monotonic_time() + 300'000;
  while (g_get_monotonic_time() < fin) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(respuestas, 1);
  EXPECT_EQ(error, std::nullopt);
}

}  // namespace
}  // namespace kiv_pdf::pruebas
