// The exit guard on the window: its close button and Ctrl+Q.

#include <gtest/gtest.h>

#include <mutex>

#include "main/al_evento.hpp"
#include "main/despachar_comando.hpp"
#include "shell/programa.hpp"
#include "shell/salida.hpp"
#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

// The back end's events of this test's own state, kept instead of reaching the page: the
// interface would settle "pedir-salir" at once, as no tab of it holds unsaved work.
class Registro final : public puente::Eventos {
public:
  void emitir(std::string_view evento, std::string) override {
    std::lock_guard lock(m_);
    eventos_.emplace_back(evento);
  }
  std::vector<std::string> eventos() {
    std::lock_guard lock(m_);
    return eventos_;
  }

private:
  std::mutex m_;
  std::vector<std::string> eventos_;
};

// A window "main" guarded by a state of its own.
struct Guardada {
  Registro registro;
  main::Aplicacion app{{}, entorno().artefactos + "/guardada/Kiv PDF", registro};
  shell::VentanaPrincipal principal;
  bool destruida = false;

  Guardada() {
    principal = shell::crear_ventana_principal([this](puente::Llamada& l) { return main::despachar_comando(app, l); },
                                               [] {}, [this] { return shell::retener_cierre(app); });
    g_signal_connect(principal.ventana, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                       *static_cast<bool*>(d) = true;
                     }), &destruida);
    esperar_pagina(principal.vista);
    // Once the interface listens (an empty drop does nothing), its own first report of unsaved
    // work has gone out and cannot overwrite the test's.
    EXPECT_EQ(js(principal.vista, R"(
      while (window.kiv.__evento("kiv:soltar", {paths: []}) === 0) await new Promise(r => setTimeout(r, 10));
      return true;)"), "true");
  }
  ~Guardada() {
    if (destruida) return;
    g_idle_add_once(+[](gpointer v) { gtk_widget_destroy(GTK_WIDGET(v)); }, principal.ventana);
    esperar([this] { return destruida; });
  }
  void marcar(bool hay) {
    ASSERT_EQ(js(principal.vista, "await window.kiv.invoke(\"marcar_cambios\", {hay: " +
                                      std::string(hay ? "true" : "false") + "}); return true;"),
              "true");
  }
  // A few rounds of the loop, for anything the request set going.
  void girar() {
    int rondas = 0;
    esperar([&] { return ++rondas > 20; });
  }
};

TEST(Salida, ACloseWithUnsavedWorkIsHeldOnceAndTheNextAfterTheAnswerCloses) {
  Guardada g;
  g.marcar(true);
  gtk_window_close(g.principal.ventana);
  g.girar();
  EXPECT_FALSE(g.destruida) << "held back";
  EXPECT_EQ(g.registro.eventos(), std::vector<std::string>{"pedir-salir"});
  EXPECT_TRUE(g.app.hay_cambios.salida_pedida.load());

  g.marcar(true);  // the user kept working: guarded again
  gtk_window_close(g.principal.ventana);
  g.girar();
  EXPECT_FALSE(g.destruida);
  EXPECT_EQ(g.registro.eventos().size(), 2u);

  g.marcar(false);  // the user let the work go
  gtk_window_close(g.principal.ventana);
  EXPECT_TRUE(esperar([&] { return g.destruida; }));
  EXPECT_EQ(g.registro.eventos().size(), 2u);
}

TEST(Salida, ASecondCloseBeforeTheAnswerIsNotHeld) {
  Guardada g;
  g.marcar(true);
  gtk_window_close(g.principal.ventana);
  g.girar();
  ASSERT_FALSE(g.destruida);
  gtk_window_close(g.principal.ventana);
  EXPECT_TRUE(esperar([&] { return g.destruida; }));
  EXPECT_EQ(g.registro.eventos(), std::vector<std::string>{"pedir-salir"});
}

TEST(Salida, CtrlQIsAnExitRequestWithoutCode) {
  Guardada g;
  std::vector<main::Salida> decisiones;
  shell::conectar_atajo_salida(g.principal.ventana,
                               [&] { decisiones.push_back(main::al_evento(g.app, {})); });
  g.marcar(true);
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(g.principal.ventana), GDK_KEY_q, GDK_CONTROL_MASK));
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(g.principal.ventana), GDK_KEY_q, GDK_CONTROL_MASK));
  EXPECT_EQ(decisiones, (std::vector<main::Salida>{main::Salida::Retenida, main::Salida::Procede}));
  EXPECT_EQ(g.registro.eventos(), std::vector<std::string>{"pedir-salir"});
}

}  // namespace
}  // namespace kiv_pdf::pruebas
