#include "kiv_pdf_core/doc/info.hpp"

#include "doc/paginas.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "lugares/estado.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <bit>
#include <string>

namespace kiv_pdf_core::doc {

namespace {

using Caso = EngineError::Caso;

std::int32_t rotacion(pdf_obj* pagina) {
  auto rotate = mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Rotate));
  if (!rotate) return 0;
  return normalizar_rotacion(mupdf::tolerante::entero(*rotate).value_or(0));
}

bool tiene_anotaciones(pdf_obj* pagina) {
  fz_context* ctx = mupdf::contexto();
  pdf_obj* anotaciones = mupdf::tolerante::valor(pagina, PDF_NAME(Annots));
  return pdf_is_array(ctx, anotaciones) && pdf_array_len(ctx, anotaciones) > 0;
}

// The page's size as MuPDF's loaded page bounds it (its box turned by its rotation), read from
// the page object: loading the page would also load its annotations and links and scan its
// resources for transparency, which the description does not need.
std::expected<types::TamanoPagina, EngineError> tamano(pdf_obj* pagina, bool& anotaciones) {
  fz_rect caja{};
  fz_matrix ctm{};
  if (auto hecho = mupdf::llamar(pdf_page_obj_transform, pagina, &caja, &ctm); !hecho)
    return std::unexpected(corrupto(std::move(hecho.error())));
  caja = fz_transform_rect(caja, ctm);
  types::TamanoPagina t{caja.x1 - caja.x0, caja.y1 - caja.y0, 0};
  if (pagina != nullptr) {
    t.rotacion = rotacion(pagina);
    if (tiene_anotaciones(pagina)) anotaciones = true;
  }
  return t;
}

// The pages of the tree as the description reads them: the regroupable tree's leaves by their
// numbers, or, for any other tree, the kids MuPDF's walk gives (null where it gives none).
struct Paginas {
  ArbolPaginas arbol;
  std::vector<pdf_obj*> como_mupdf;
};

// Page i's object, with a reference of its own: one of the tree's leaves when they were all
// found, the kid MuPDF's walk gives when that was listed, MuPDF's walk of the tree otherwise.
std::expected<mupdf::Objeto, EngineError> objeto_pagina(pdf_document* pdf, const Paginas& paginas, int i) {
  const auto k = static_cast<std::size_t>(i);
  if (!paginas.arbol.hojas.empty()) {
    auto objeto = mupdf::llamar<mupdf::Objeto>(pdf_load_object, pdf, paginas.arbol.hojas.at(k));
    if (!objeto) return std::unexpected(corrupto(std::move(objeto.error())));
    return std::move(*objeto);
  }
  if (k < paginas.como_mupdf.size() && paginas.como_mupdf[k] != nullptr)
    return mupdf::mantener<mupdf::Objeto>(paginas.como_mupdf[k]);
  auto prestado = mupdf::llamar(pdf_lookup_page_obj, pdf, i);
  if (!prestado) return std::unexpected(corrupto(std::move(prestado.error())));
  return mupdf::mantener<mupdf::Objeto>(*prestado);
}

// The tree as the description reads it; refuses a count that the tree cannot back. `n` is the
// root's /Count. Its leaves are kept only where they are every page, in order, and the tree can
// be regrouped; otherwise the kids MuPDF's walks give are listed, and `paginas` says how many
// to make room for.
std::expected<Paginas, EngineError> preparar_paginas(const Documento& documento, int n) {
  pdf_document* pdf = documento.pdf.pdf();
  const auto declaradas = static_cast<std::size_t>(n);
  Paginas paginas{recorrer_arbol(pdf, declaradas), {}};
  ArbolPaginas& arbol = paginas.arbol;
  if (arbol.mapeable && arbol.paginas == declaradas) return paginas;
  arbol.hojas.clear();
  arbol.anchos.clear();
  if (arbol.mapeable && arbol.paginas < declaradas) {
    // The tree ends before its count: the first page it lacks is where the description fails.
    if (auto falta = mupdf::llamar(pdf_lookup_page_obj, pdf, static_cast<int>(arbol.paginas)); !falta)
      return std::unexpected(corrupto(std::move(falta.error())));
  } else if (!arbol.mapeable && declaradas > documento.bytes.size()) {
    // A tree that only MuPDF's walks can read, claiming more pages than the file has bytes:
    // each page takes some bytes of it, unless subtrees are shared to multiply them.
    return std::unexpected(
        EngineError(Caso::Corrupt, "el árbol de páginas declara más páginas de las que caben en el archivo"));
  }
  arbol.paginas = std::min(arbol.paginas, declaradas);
  if (!arbol.mapeable) paginas.como_mupdf = hojas_como_mupdf(pdf, declaradas);
  return paginas;
}

// Our own tree over the pages MuPDF's walk found, for a tree that is not regrouped, once. Only
// where the catalog names its tree by reference, so that lending ours and giving the tree back
// are one change of the catalog each (a tree written in the catalog would be walked whole at
// each change). A tree that cannot be made leaves MuPDF's walks, which find the same pages.
void hacer_arbol_propio(Documento& documento, const Paginas& paginas, int n) {
  if (documento.arbol_propio || paginas.como_mupdf.empty()) return;
  fz_context* ctx = mupdf::contexto();
  pdf_document* pdf = documento.pdf.pdf();
  pdf_obj* raiz = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root)), PDF_NAME(Pages));
  if (!pdf_is_indirect(ctx, raiz)) return;
  if (auto arbol = arbol_de_hojas(pdf, paginas.como_mupdf, n)) documento.arbol_propio = std::move(*arbol);
}

bool cifrado(const PdfAbierto& pdf) {
  return mupdf::tolerante::valor(pdf_trailer(mupdf::contexto(), pdf.pdf()), PDF_NAME(Encrypt)) != nullptr;
}

}  // namespace

std::int32_t normalizar_rotacion(std::int32_t grados) {
  std::int32_t r = grados % 360;
  if (r < 0) r += 360;
  return r - r % 90;
}

std::optional<std::string> titulo(fz_document* doc) {
  static constexpr const char* kClave = "info:Title";
  auto largo = mupdf::llamar(fz_lookup_metadata, doc, kClave, static_cast<char*>(nullptr), 0);
  if (!largo || *largo <= 0) return std::nullopt;
  std::string texto(static_cast<std::size_t>(*largo), '\0');
  auto escrito = mupdf::llamar(fz_lookup_metadata, doc, kClave, texto.data(), *largo);
  if (!escrito || *escrito <= 0) return std::nullopt;
  texto.resize(texto.find('\0'));
  if (utf8::recortar_blancos(texto).empty()) return std::nullopt;
  return texto;
}

std::expected<types::InfoDocumento, EngineError> info_documento(Documento& documento) {
  if (documento.locked) return std::unexpected(EngineError(Caso::Locked));
  if (documento.info) return *documento.info;

  auto cuenta = mupdf::llamar(fz_count_pages, documento.pdf.fz());
  if (!cuenta) return std::unexpected(corrupto(std::move(cuenta.error())));
  const int n = std::max(*cuenta, 0);

  types::InfoDocumento info;
  pdf_document* pdf = documento.pdf.pdf();
  auto paginas = preparar_paginas(documento, n);
  if (!paginas) return std::unexpected(std::move(paginas.error()));
  info.pages.reserve(paginas->arbol.paginas);
  for (int i = 0; i < n; ++i) {
    auto objeto = objeto_pagina(pdf, *paginas, i);
    if (!objeto) return std::unexpected(std::move(objeto.error()));
    auto t = tamano(objeto->get(), info.anotaciones);
    if (!t) return std::unexpected(std::move(t.error()));
    info.pages.push_back(*t);
  }
  // From here on every look-up MuPDF makes (drawing, searching, links, the outline) is short.
  if (auto hecho = agrupar_arbol(pdf, paginas->arbol); !hecho)
    return std::unexpected(corrupto(std::move(hecho.error())));
  hacer_arbol_propio(documento, *paginas, n);
  info.page_count = static_cast<std::uint32_t>(n);
  info.title = titulo(documento.pdf.fz());
  info.path = documento.ruta.string();

  const auto firmas = lugares::tiene_firmas_digitales(documento.pdf.pdf());
  info.firmado = firmas.hay_campo;
  info.firmas_digitales = firmas.hay_firma;
  info.cifrado = cifrado(documento.pdf);
  // Without a permission word everything is allowed.
  const auto p = lugares::permisos_cifrado(documento.pdf.pdf());
  info.permite_editar = !p || (*p & 8) != 0;
  info.permite_anotar = !p || (*p & 32) != 0;
  info.permite_imprimir = !p || (*p & 4) != 0;
  info.reparado = pdf->repair_attempted != 0;
  if (const auto nivel = lugares::nivel_certificacion(documento.pdf.pdf()))
    info.docmdp = std::bit_cast<std::int32_t>(*nivel);

  documento.info = info;
  return info;
}

std::expected<std::uint32_t, EngineError> cuenta_paginas(Documento& documento) {
  const bool descrito = documento.info.has_value();
  auto info = info_documento(documento);
  if (!descrito) documento.info.reset();
  if (!info) return std::unexpected(info.error().clonar());
  return info->page_count;
}

}  // namespace kiv_pdf_core::doc
