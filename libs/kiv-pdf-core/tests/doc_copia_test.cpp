// The copy a change is made on: the record's own private document when its page tree is as the
// file has it, the document's bytes opened again otherwise; the open document never changes.

#include "doc/copia.hpp"
#include "editar/edicion.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "kiv_pdf_core/engine/propios.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::doc {
namespace {

using pruebas::CarpetaTemporal;
using pruebas::comillas;
using pruebas::correr;

// Wider than the regrouping's groups: describing the document rewrites its tree in memory.
constexpr std::size_t kPaginas = 1100;

int hijos_de_la_raiz(pdf_document* pdf) {
  fz_context* ctx = mupdf::contexto();
  return pdf_array_len(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages/Kids"));
}

int anotaciones_primera_pagina(pdf_document* pdf) {
  fz_context* ctx = mupdf::contexto();
  const auto pagina = mupdf::llamar(pdf_lookup_page_obj, pdf, 0);
  return pagina ? pdf_array_len(ctx, pdf_dict_get(ctx, *pagina, PDF_NAME(Annots))) : -1;
}

editar::Ediciones una_nota() {
  editar::Ediciones e;
  e.marcas.push_back({editar::Marca::Nota{0, 20, 20, "nota", {255, 0, 0}}});
  return e;
}

TEST(Copia, TheChangeTakesOnlyACopyWhoseTreeIsAsTheFileHasIt) {
  CarpetaTemporal tmp;
  const auto ruta = tmp.archivo("in.pdf", pruebas::pdf_simple(kPaginas));
  auto abierto = abrir(ruta);
  ASSERT_TRUE(abierto) << abierto.error().mensaje();
  ASSERT_LT(hijos_de_la_raiz(abierto->pdf.pdf()), static_cast<int>(kPaginas)) << "the open document is regrouped";
  const auto info = info_documento(*abierto);
  ASSERT_TRUE(info);

  const struct {
    const char* nombre;
    bool propia;    // a private copy made for this change
    bool descrita;  // its description is known, so counting its pages leaves its tree alone
    bool tomada;    // the change is made on the record's own document
  } casos[] = {
      {"a private copy, described", true, true, true},
      {"a private copy the count must describe", true, false, false},
      {"an open document", false, true, false},
  };
  for (const auto& c : casos) {
    engine::DocumentosPropios documentos;
    if (c.propia) {
      std::vector<engine::Retrato> retratos;
      retratos.push_back(
          {1, ruta, std::nullopt, c.descrita ? std::optional(*info) : std::nullopt, abierto->bytes, false});
      auto propios = engine::abrir_propios(std::move(retratos));
      ASSERT_TRUE(propios) << c.nombre;
      documentos = std::move(*propios);
    } else {
      auto otro = abrir(ruta);
      ASSERT_TRUE(otro) << c.nombre;
      documentos.emplace(1, std::move(*otro));
    }
    const auto destino = tmp / "out.pdf";
    const auto hecho = editar::aplicar::aplicar_ediciones(documentos, 1, una_nota(), destino);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();

    const Documento& d = documentos.at(1);
    EXPECT_EQ(d.pdf.pdf() == nullptr, c.tomada) << c.nombre;
    if (d.pdf.pdf() != nullptr) {
      EXPECT_EQ(anotaciones_primera_pagina(d.pdf.pdf()), 0) << c.nombre << ": changed";
    }
    EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0) << c.nombre;
    const auto escrito = PdfAbierto::desde_bytes(pruebas::leer(destino));
    ASSERT_TRUE(escrito) << c.nombre;
    EXPECT_EQ(hijos_de_la_raiz(escrito->pdf()), static_cast<int>(kPaginas)) << c.nombre << ": the tree of the file";
    EXPECT_EQ(anotaciones_primera_pagina(escrito->pdf()), 2) << c.nombre << ": the note and its pop-up";
  }
}

}  // namespace
}  // namespace kiv_pdf_core::doc
