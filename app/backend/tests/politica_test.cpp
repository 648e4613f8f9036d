/*
 * Checks the rules that decide what the app's window may load, open and call: which address is the
 * page, which links go to the opener, where a navigation leads and which bridge names are
 * admitted. It also covers the helpers that join and split paths, turn dropped addresses into
 * local paths, build file dialog patterns and choose a dialog's first folder. Most checks compare
 * an input with its expected answer, and the tables print the input when a row fails. Only the
 * last test creates files.
 */
#include "shell/politica.hpp"
#include "shell/dialogos.hpp"
#include "shell/facilidades.hpp"
#include "shell/rutas.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kiv_pdf::shell {
namespace {

TEST(Politica, OnlyTheAppPageIsThePage) {
  struct Caso {
    const char* uri;
    bool esperado;
  };
  // A query or a fragment may follow the page's path, but host and path must match whole:
  // index.htmlx and localhost.evil both begin like a valid address and are refused.
  const Caso casos[] = {
      {"kivapp://localhost/index.html", true},
      {"kivapp://localhost/index.html#x", true},
      {"kivapp://localhost/index.html?a=1", true},
      {"kivapp://localhost/index.htmlx", false},
      {"kivapp://localhost/", false},
      {"kivapp://otro/index.html", false},
      {"kivapp://localhost.evil/index.html", false},
      {"http://localhost/index.html", false},
      {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(es_pagina_app(c.uri), c.esperado) << c.uri;
}

TEST(Politica, OpenerTakesWebMailAndPhoneOnly) {
  struct Caso {
    const char* url;
    bool esperado;
  };
  const Caso casos[] = {
      {"https://example.com/a", true},
      {"http://example.com", true},
      {"mailto:a@b.c", true},
      {"tel:+34600000000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {"ftp://x", false},
      {"kivapp://localhost/index.html", false},
      {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(abridor_admite(c.url), c.esperado) << c.url;
}

TEST(Politica, NavigationStaysOnThePage) {
  struct Caso {
    Navegacion n;
    Destino esperado;
  };
  // The same address gets a different answer by how it was reached: the page is allowed on a plain
  // load, but not on a reload, a history step or in a new window. An outside link goes to the
  // opener only when the user caused the navigation, and file: and data: stay refused even then.
  const Caso casos[] = {
      {{.uri = "kivapp://localhost/index.html"}, Destino::Permitir},
      {{.uri = "about:srcdoc"}, Destino::Permitir},
      {{.uri = "kivapp://localhost/index.html", .recarga_o_historial = true}, Destino::Negar},
      {{.uri = "kivapp://localhost/index.html", .ventana_nueva = true}, Destino::Negar},
      {{.uri = "https://example.com"}, Destino::Negar},
      {{.uri = "https://example.com", .del_usuario = true}, Destino::Abridor},
      {{.uri = "mailto:a@b.c", .ventana_nueva = true, .del_usuario = true}, Destino::Abridor},
      {{.uri = "file:///home/u/a.pdf", .del_usuario = true}, Destino::Negar},
      {{.uri = "file:///home/u/a.pdf"}, Destino::Negar},
      {{.uri = "kivapp://localhost/assets/x.js"}, Destino::Negar},
      {{.uri = "data:text/html,<p>x</p>", .del_usuario = true}, Destino::Negar},
  };
  for (const auto& c : casos) EXPECT_EQ(decidir(c.n), c.esperado) << c.n.uri;
}

TEST(Facilidades, AllowListHoldsExactlyTheBridgeNames) {
  for (const char* nombre : {"shell:dialogo.abrir",       "shell:dialogo.guardar",     "shell:dialogo.mensaje",
                             "shell:dialogo.confirmar",   "shell:abridor.abrir",       "shell:abridor.mostrar",
                             "shell:proceso.reiniciar",   "shell:app.nombre",          "shell:app.version",
                             "shell:ventana.destruir",    "shell:rutas.escritorio",    "shell:rutas.unir",
                             "shell:rutas.carpeta",       "shell:rutas.base",          "shell:menu.establecer",
                             "shell:vista.imprimir",      "shell:actualizador.buscar", "shell:actualizador.instalar",
                             "shell:actualizador.cerrar", "shell:app.avisos",          "shell:app.codigo"}) {
    EXPECT_TRUE(facilidad_admitida(nombre)) << nombre;
  }
  // Near misses: the whole name has to match, so a different letter case, a trailing space, a lost
  // prefix or the prefix alone is enough to be refused.
  for (const char* nombre : {"shell:proceso.salir", "shell:ventana.cerrar", "shell:ventana.titulo", "shell:App.nombre",
                             "shell:app.nombre ", "app.nombre", "shell:"}) {
    EXPECT_FALSE(facilidad_admitida(nombre)) << nombre;
  }
}

TEST(Rutas, JoinParentAndName) {
  EXPECT_EQ(rutas::unir({"/home/u", "Escritorio", "a.pdf"}), "/home/u/Escritorio/a.pdf");
  // An absolute part discards what came before it, as operator/ of std::filesystem::path does.
  EXPECT_EQ(rutas::unir({"/home/u", "/tmp", "a.pdf"}), "/tmp/a.pdf");
  EXPECT_EQ(rutas::unir({}), "");
  EXPECT_EQ(rutas::carpeta("/home/u/a.pdf").value(), "/home/u");
  // A trailing slash is ignored: the parent of /home/u/ is /home, not /home/u, and further down
  // its last name is u, not an empty one.
  EXPECT_EQ(rutas::carpeta("/home/u/").value(), "/home");
  EXPECT_EQ(rutas::carpeta("/a").value(), "/");
  // The root and a bare name have no parent to give, so the answer holds no value instead of an
  // empty string or a dot.
  EXPECT_FALSE(rutas::carpeta("/").has_value());
  EXPECT_FALSE(rutas::carpeta("a.pdf").has_value());
  EXPECT_EQ(rutas::base("/home/u/a b.pdf").value(), "a b.pdf");
  EXPECT_EQ(rutas::base("/home/u/").value(), "u");
  EXPECT_FALSE(rutas::base("/").has_value());
  EXPECT_FALSE(rutas::base("").has_value());
}

TEST(Rutas, DroppedUrisGiveLocalPathsOnly) {
  // Addresses that are not file:, that name another machine or that cannot be read are left out
  // without an error; the rest keep their order and have %20 decoded.
  const auto rutas = rutas::de_uris({"file:///home/u/a%20b.pdf", "https://example.com/x.pdf",
                                     "file://otra-maquina/x.pdf", "file:///tmp/c.txt", "no es uri"});
  EXPECT_EQ(rutas, (std::vector<std::string>{"/home/u/a b.pdf", "/tmp/c.txt"}));
}

TEST(Dialogos, FilterPatternsIgnoreLetterCase) {
  // Each letter becomes a bracket with both of its cases, while dots and digits are copied as they
  // are.
  EXPECT_EQ(dialogos::patron("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(dialogos::patron("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(dialogos::patron("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(dialogos::patron("*"), "*");
  // The bracket is wrapped in brackets of its own, [[], so the pattern matches it literally
  // instead of starting a set there.
  EXPECT_EQ(dialogos::patron("a[b"), "*.[aA][[][bB]");
}

TEST(Dialogos, AnOpenDialogStartsInTheFolderAskedForElseInTheHomeFolder) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path carpeta =
      std::filesystem::path(testing::TempDir()) / ("kiv-dialogos-" + std::to_string(getpid()));
  std::filesystem::create_directories(carpeta);
  const std::filesystem::path archivo = carpeta / "a.pdf";
  { std::ofstream(archivo) << "%PDF-1.7\n"; }
  const std::string casa = "/home/prueba";
  EXPECT_EQ(dialogos::carpeta_inicial(carpeta.string(), casa), carpeta.string());
  // Only an existing folder is used as asked: no value, an empty string, a file and a path that
  // does not exist all fall back to casa.
  EXPECT_EQ(dialogos::carpeta_inicial(std::nullopt, casa), casa);
  EXPECT_EQ(dialogos::carpeta_inicial(std::string(), casa), casa);
  EXPECT_EQ(dialogos::carpeta_inicial(archivo.string(), casa), casa);
  EXPECT_EQ(dialogos::carpeta_inicial((carpeta / "no-existe").string(), casa), casa);
  std::filesystem::remove_all(carpeta);
}

}  // namespace
}  // namespace kiv_pdf::shell
