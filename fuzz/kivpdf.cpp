// A kivpdf request against an engine with one open two-page document and a library with one
// saved picture, as the scheme handler asks the router.

#include "objetivos.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "firmas/biblioteca.hpp"
#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"
#include "protocolo/responder.hpp"

namespace kiv_pdf::fuzz {

namespace {

struct Estado {
  kiv_pdf_core::pruebas::CarpetaTemporal carpeta;
  kiv_pdf_core::engine::Engine motor;
  firmas::Biblioteca biblioteca{carpeta / "firmas"};
  estado::VistasEdicion vistas;

  Estado() {
    kiv_pdf_core::pruebas::ConstructorPdf pdf;
    pdf.pagina({.ancho = 200, .alto = 100, .textos = {{.x = 10, .y = 40, .texto = "Hola"}}});
    pdf.pagina({.ancho = 100, .alto = 50, .rotacion = 90});
    const auto ruta = carpeta.archivo("a.pdf", pdf.bytes());
    // The requests of the committed seeds name this document as 1.
    const auto abierto = motor.abrir_documento(ruta);
    if (!abierto || abierto->id != 1) std::abort();
    const auto pagina = motor.renderizar_pagina(1, 0, 0.2f);
    if (!pagina || !biblioteca.guardar("Ana", "dibujada", pagina->png, pagina->ancho, pagina->alto)) std::abort();
    // An edit preview's picture, number 1 of document 1, for the "/edicion/" addresses.
    if (vistas.guardar(1, pagina->png) != 1) std::abort();
  }
};

// Made on first use and kept for the process: the engine thread serves every input.
Estado& estado() {
  static Estado propio;
  return propio;
}

}  // namespace

void kivpdf(Entrada bytes) {
  const std::string_view texto(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto salto = texto.find('\n');
  std::optional<std::string_view> consulta;
  if (salto != std::string_view::npos) consulta = texto.substr(salto + 1);
  Estado& e = estado();
  (void)protocolo::responder(e.motor, e.biblioteca, e.vistas, texto.substr(0, salto), consulta);
}

}  // namespace kiv_pdf::fuzz
