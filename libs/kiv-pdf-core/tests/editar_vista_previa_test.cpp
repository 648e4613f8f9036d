// The editing screen's picture of a page with its pending edits: it is the saved file's page, pixel
// for pixel, with the save's own report, for a rewrite that wraps onto a further line and a cover
// that crosses a line of words, on a page made in code and on a TeX manual, for one-word rewrites of
// TeX paragraphs and for a paragraph the save writes in a standard font; and it is refused as the
// save is refused.

#include "editar/vista_previa.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar {
namespace {

using C = EngineError::Caso;
using pruebas::CarpetaTemporal;

const char* const kManual = "/usr/share/doc/texlive-doc/bibtex/base/btxdoc.pdf";
const char* const kMemoir = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
const char* const kSintaxis = "/usr/share/doc/texlive-doc/latex/mdwtools/syntax.pdf";

struct Pixeles {
  int ancho = 0, alto = 0, componentes = 0;
  std::vector<unsigned char> muestras;
};

Pixeles decodificar(const std::vector<std::uint8_t>& png) {
  fz_context* ctx = mupdf::contexto();
  auto buffer = mupdf::llamar<mupdf::Buffer>(fz_new_buffer_from_copied_data, png.data(), png.size());
  EXPECT_TRUE(buffer);
  auto imagen = mupdf::llamar<mupdf::Imagen>(fz_new_image_from_buffer, buffer->get());
  EXPECT_TRUE(imagen);
  auto pixmap = mupdf::llamar<mupdf::Pixmap>(fz_get_pixmap_from_image, imagen->get(),
                                             static_cast<const fz_irect*>(nullptr), static_cast<fz_matrix*>(nullptr),
                                             static_cast<int*>(nullptr), static_cast<int*>(nullptr));
  EXPECT_TRUE(pixmap);
  fz_pixmap* p = pixmap->get();
  Pixeles r{fz_pixmap_width(ctx, p), fz_pixmap_height(ctx, p), fz_pixmap_components(ctx, p), {}};
  const unsigned char* s = fz_pixmap_samples(ctx, p);
  const auto fila = static_cast<std::size_t>(r.ancho) * static_cast<std::size_t>(r.componentes);
  for (int y = 0; y < r.alto; ++y) {
    const unsigned char* inicio = s + static_cast<std::ptrdiff_t>(y) * fz_pixmap_stride(ctx, p);
    r.muestras.insert(r.muestras.end(), inicio, inicio + fila);
  }
  return r;
}

std::size_t distintas(const Pixeles& a, const Pixeles& b) {
  if (a.ancho != b.ancho || a.alto != b.alto || a.componentes != b.componentes)
    return a.muestras.size() + b.muestras.size() + 1;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.muestras.size(); ++i) n += a.muestras[i] != b.muestras[i];
  return n;
}

// Words of all the blocks: the rewrite adds 14 of them, the cover takes some.
std::size_t palabras(const std::vector<BloqueTexto>& bloques) {
  std::size_t n = 0;
  for (const auto& b : bloques)
    for (const auto& l : b.lineas) {
      bool en_palabra = false;
      for (const char c : l.texto) {
        if (c != ' ' && !en_palabra) ++n;
        en_palabra = c != ' ';
      }
    }
  return n;
}

EstiloTexto estilo_de(const BloqueTexto& b) {
  return {Familia::Original,
          b.negrita,
          b.cursiva,
          b.tamano,
          b.color,
          Alineacion::Izquierda,
          b.interlineado > 0 ? std::optional(b.interlineado) : std::nullopt};
}

// Two rows of words 15 points apart, so that a longer first row has to wrap close to the second.
std::vector<unsigned char> filas() {
  pruebas::ConstructorPdf pdf;
  pdf.pagina({.textos = {{72, 700, "Prices of the week", 12},
                         {72, 685, "Apples dozen 3.50 Pears 2.10 Figs 4.00", 12},
                         {72, 600, "An unrelated line further down", 12}}});
  return pdf.bytes();
}

struct VistaPrevia : ::testing::Test {
  CarpetaTemporal tmp;
  engine::Engine motor;

  // The two edits on page `pagina` of `pdf`: the first block that has words rewritten to a
  // text that no longer fits its line, and a cover over the lower half of the next block's first line.
  std::optional<Ediciones> dos_ediciones(types::DocumentId id, std::uint32_t pagina) {
    auto bloques = motor.bloques_texto(id, pagina);
    if (!bloques || bloques->size() < 2) return std::nullopt;
    const BloqueTexto& primero = bloques->at(0);
    const BloqueTexto& segundo = bloques->at(1);
    if (segundo.lineas.empty()) return std::nullopt;
    const auto& linea = segundo.lineas.front();
    const float medio = (linea.rect.y0 + linea.rect.y1) / 2;
    return Ediciones{
        .bloques = {{pagina, primero.indice, primero.rect,
                     primero.texto + " and a good many more words than the line can hold, so it wraps",
                     estilo_de(primero)}},
        .tapas = {{pagina, {linea.rect.x0 - 2, medio, linea.rect.x1 + 2, linea.rect.y1 + 1}, {255, 255, 255}, true}}};
  }

  // The first block of the page whose text holds `pista` and `palabra`, that word changed to `nueva`.
  std::optional<Ediciones> una_palabra(types::DocumentId id, std::uint32_t pagina, std::string_view pista,
                                       std::string_view palabra, std::string_view nueva) {
    auto bloques = motor.bloques_texto(id, pagina);
    if (!bloques) return std::nullopt;
    const auto b = std::ranges::find_if(*bloques, [&](const BloqueTexto& x) {
      return !x.retenido && x.texto.find(pista) != std::string::npos && x.texto.find(palabra) != std::string::npos;
    });
    if (b == bloques->end()) return std::nullopt;
    std::string texto = b->texto;
    texto.replace(texto.find(palabra), palabra.size(), nueva);
    return Ediciones{.bloques = {{pagina, b->indice, b->rect, texto, estilo_de(*b)}}};
  }

  // The preview of page `pagina` against the page of the file the same set saves.
  void como_el_guardado(const std::filesystem::path& pdf, std::uint32_t pagina) {
    auto abierto = motor.abrir_documento(pdf);
    ASSERT_TRUE(abierto) << abierto.error().mensaje();
    const auto e = dos_ediciones(abierto->id, pagina);
    ASSERT_TRUE(e) << "the page has no two blocks to edit";
    como_guarda(abierto->id, pagina, *e, true);
    motor.cerrar_documento(abierto->id);
  }

  // The preview and its report against the page and the report of the save of `e`.
  void como_guarda(types::DocumentId id, std::uint32_t pagina, const Ediciones& e, bool crece) {
    for (const float escala : {1.0f, 1.5f}) {
      SCOPED_TRACE(escala);
      const auto vista = motor.vista_edicion(id, pagina, e, escala);
      ASSERT_TRUE(vista) << vista.error().mensaje();
      const auto destino = tmp / "guardado.pdf";
      const auto informe = motor.editar(id, e, destino);
      ASSERT_TRUE(informe) << informe.error().mensaje();
      // What the screen says comes from the run that drew it: the save's own report.
      EXPECT_EQ(json::a_texto(vista->informe), json::a_texto(*informe));
      auto guardado = motor.abrir_documento(destino);
      ASSERT_TRUE(guardado);
      const auto pagina_guardada = motor.renderizar_pagina(guardado->id, pagina, escala);
      const auto original = motor.renderizar_pagina(id, pagina, escala);
      const auto leidos = motor.bloques_texto(guardado->id, pagina);
      motor.cerrar_documento(guardado->id);
      ASSERT_TRUE(pagina_guardada && original && leidos);
      const Pixeles mostrada = decodificar(vista->pagina.png);
      EXPECT_EQ(mostrada.ancho, static_cast<int>(vista->pagina.ancho));
      EXPECT_EQ(mostrada.alto, static_cast<int>(vista->pagina.alto));
      EXPECT_EQ(distintas(mostrada, decodificar(pagina_guardada->png)), 0u);
      EXPECT_GT(distintas(mostrada, decodificar(original->png)), 0u) << "the preview shows the edits";
      if (!crece) continue;
      // The case is the one that matters: the rewrite took a further line, and the cover took words.
      const auto reescrito =
          std::ranges::find_if(*leidos, [](const BloqueTexto& b) { return b.texto.ends_with("wraps"); });
      ASSERT_NE(reescrito, leidos->end());
      const auto antes = motor.bloques_texto(id, pagina);
      ASSERT_TRUE(antes);
      EXPECT_GT(reescrito->lineas.size(), antes->at(0).lineas.size());
      EXPECT_LT(palabras(*leidos), palabras(*antes) + 14) << "the cover erased words";
    }
  }
};

TEST_F(VistaPrevia, IsTheSavedPageForAWrappingRewriteAndACoverAcrossWords) {
  como_el_guardado(tmp.archivo("filas.pdf", filas()), 0);
}

TEST_F(VistaPrevia, IsTheSavedPageOfATeXManual) {
  if (!std::filesystem::exists(kManual)) GTEST_SKIP() << "no " << kManual;
  como_el_guardado(kManual, 0);
}

// Two TeX paragraphs, one word changed in each: the first paragraph of a chapter over its first heading in
// memoir's 615-page manual, and one whose text reads a backslash and "LaTeX" that its roman font does not
// draw. The save writes the word in the paragraph's fonts, and the screen shows and says what the save does.
TEST_F(VistaPrevia, IsTheSavedPageAndReportOfAOneWordRewriteInATeXParagraph) {
  const struct {
    const char* archivo;
    std::uint32_t pagina;
    const char* pista;
    const char* palabra;
    const char* nueva;
  } casos[] = {
      {kMemoir, 72, "Presumably", "little", "bit"},
      {kSintaxis, 1, "\\", "libraries", "packages"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.archivo);
    if (!std::filesystem::exists(c.archivo)) GTEST_SKIP() << "no " << c.archivo;
    auto abierto = motor.abrir_documento(c.archivo);
    ASSERT_TRUE(abierto) << abierto.error().mensaje();
    const auto e = una_palabra(abierto->id, c.pagina, c.pista, c.palabra, c.nueva);
    ASSERT_TRUE(e) << "no paragraph with " << c.pista << " and " << c.palabra;
    como_guarda(abierto->id, c.pagina, *e, false);
    motor.cerrar_documento(abierto->id);
  }
}

// A letter the block's font has not: the save writes the paragraph in a standard font, and so does the
// preview, whose report names that paragraph as the save's does.
TEST_F(VistaPrevia, NamesTheParagraphTheSaveWritesInAStandardFont) {
  auto abierto = motor.abrir_documento(tmp.archivo("filas.pdf", filas()));
  ASSERT_TRUE(abierto);
  auto e = una_palabra(abierto->id, 0, "Prices", "week", "w\u03a9ek");
  ASSERT_TRUE(e);
  const auto vista = motor.vista_edicion(abierto->id, 0, *e, 1);
  ASSERT_TRUE(vista) << vista.error().mensaje();
  ASSERT_EQ(vista->informe.sustituidos.size(), 1u);
  EXPECT_EQ(vista->informe.sustituidos[0].indice, e->bloques[0].indice);
  como_guarda(abierto->id, 0, *e, false);
  motor.cerrar_documento(abierto->id);
}

// Only the page's texts, blocks and covers are drawn: its marks and other pages' edits are not.
TEST_F(VistaPrevia, TakesTheContentEditsOfItsPageOnly) {
  const Ediciones e{.textos = {{0, {1, 1, 9, 9}, "a", estilo_de({})}, {1, {1, 1, 9, 9}, "b", estilo_de({})}},
                    .tapas = {{1, {0, 0, 5, 5}, {0, 0, 0}, true}},
                    .marcas = {{Marca::Nota{0, 20, 20, "hola", {255, 0, 0}}}}};
  const Ediciones suyas = aplicar::de_la_pagina(e, 1);
  ASSERT_EQ(suyas.textos.size(), 1u);
  EXPECT_EQ(suyas.textos[0].texto, "b");
  EXPECT_EQ(suyas.tapas.size(), 1u);
  EXPECT_TRUE(suyas.bloques.empty());
  EXPECT_TRUE(suyas.marcas.empty());
}

TEST_F(VistaPrevia, IsRefusedAsTheSaveIsRefused) {
  auto abierto = motor.abrir_documento(tmp.archivo("filas.pdf", filas()));
  ASSERT_TRUE(abierto);
  const types::DocumentId id = abierto->id;
  const Tapa tapa{0, {0, 0, 5, 5}, {0, 0, 0}, true};
  const struct {
    const char* nombre;
    types::DocumentId id;
    std::uint32_t pagina;
    Ediciones e;
    EngineError error;
  } casos[] = {
      {"no edit on the page",
       id,
       0,
       {.marcas = {{Marca::Nota{0, 20, 20, "hola", {255, 0, 0}}}}},
       EngineError(C::SinPaginas)},
      {"an id not open", 999, 0, {.tapas = {tapa}}, EngineError(C::NoSuchDoc)},
      {"a page past the end",
       id,
       1,
       {.tapas = {{1, {0, 0, 5, 5}, {0, 0, 0}, true}}},
       EngineError::page_out_of_range(1, 1)},
      {"a block that is not there",
       id,
       0,
       {.bloques = {{0, 7, {0, 0, 9, 9}, "x", estilo_de({})}}},
       EngineError(C::BloqueCambio)},
  };
  for (const auto& c : casos) {
    const auto vista = motor.vista_edicion(c.id, c.pagina, c.e, 1);
    ASSERT_FALSE(vista) << c.nombre;
    EXPECT_EQ(vista.error(), c.error) << c.nombre << ": " << vista.error().mensaje();
  }
}

}  // namespace
}  // namespace kiv_pdf_core::editar
