/*
 * Puts pictures and short texts on the pages of an open document and saves the result to a path.
 * The request is checked first, then a copy is taken, and all the changes are made on that copy.
 * Pictures and the font are added to it once and shared by the pages, which are then handled one
 * at a time. On an unsigned document the stamps join the page's own resources and content; on a
 * signed one each becomes a stamp annotation with its own appearance, and the page's content stays
 * as it was. The first error ends the work before anything is saved.
 */
#include "estampar/estampar.hpp"
#include "mupdf/de_mupdf.hpp"

#include "contenido/texto.hpp"
#include "doc/copia.hpp"
#include "doc/guardar_en_memoria.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace kiv_pdf_core::estampar {

namespace {

using Caso = EngineError::Caso;
using contenido::agregar_imagen;
using contenido::agregar_recurso;
using contenido::kFuenteHelvetica;
using contenido::linea_texto;
using contenido::matriz_estampa;
using contenido::matriz_pagina;
using contenido::matriz_texto;
using contenido::numero_pdf;
using contenido::recursos_pagina;

fz_context* ctx() { return mupdf::contexto(); }

// Serves twice: as the base of the picture names in a page's resources (picture 2 asks for
// "KivFirma2") and as the /Name of the annotations.
constexpr const char* kNombreSello = "KivFirma";
constexpr const char* kFuente = "KivHelv";

// What can be refused before anything is copied: nothing to stamp, a page the document lacks, a
// picture not given.
Resultado<doc::Documento*> comprobar(Documentos& documentos, types::DocumentId id, const Imagenes& imagenes,
                                     const std::vector<types::EstampaPdf>& estampas,
                                     const std::vector<types::TextoFecha>& textos) {
  if (estampas.empty() && textos.empty()) return std::unexpected(EngineError(Caso::SinPaginas));
  std::vector<std::uint32_t> paginas;
  for (const auto& e : estampas) paginas.push_back(e.pagina);
  for (const auto& t : textos) paginas.push_back(t.pagina);
  auto documento = doc::comprobar(documentos, id, paginas);
  if (!documento) return fallo(documento);
  // The later lookups with `at` rely on this check: an index past the pictures given would throw
  // there instead of returning an error.
  for (const auto& e : estampas)
    if (e.imagen >= imagenes.size())
      return std::unexpected(EngineError(Caso::Internal, "imagen " + std::to_string(e.imagen) + " inexistente"));
  return documento;
}

// Stamps become annotations on a signed document, saved as an update; certification levels 1
// and 2 allow none.
constexpr doc::Reglas kReglas{.anotaciones = true, .incremental = doc::Incremental::SiFirmado};

// `objeto` must be an indirect reference: a direct object has number 0 and would give "0 0 R".
// Generation 0 is right for objects newly added to the copy.
std::string referencia(pdf_obj* objeto) { return std::to_string(pdf_to_num(ctx(), objeto)) + " 0 R"; }

// Extends the page's annotation array in place when there is one, so the annotations it already
// had stay, in their order and before the new ones.
Resultado<void> adjuntar(pdf_document* doc, pdf_obj* pagina, const std::vector<mupdf::Objeto>& anotaciones) {
  auto actual = de_mupdf(mupdf::llamar(pdf_dict_get, pagina, PDF_NAME(Annots)));
  if (!actual) return fallo(actual);
  if (pdf_is_array(ctx(), *actual)) {
    for (const auto& a : anotaciones)
      if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, *actual, a.get())); !r) return r;
    return {};
  }
  // Without an array, a new one is filled first and put on the page last, so a failed push leaves
  // the page without a half-filled list.
  auto nuevas = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, static_cast<int>(anotaciones.size())));
  if (!nuevas) return fallo(nuevas);
  for (const auto& a : anotaciones)
    if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, nuevas->get(), a.get())); !r) return r;
  return de_mupdf(mupdf::llamar(pdf_dict_put, pagina, PDF_NAME(Annots), nuevas->get()));
}

}  // namespace

// Pictures come first and texts after them, so a text is painted over a picture it overlaps. A
// picture fills the unit square, which the matrix carries to its place; the q and Q around it keep
// that matrix from reaching the next one. `nombres` must hold every picture used by `estampas`, or
// `at` throws.
std::string contenido_estampas(const fz_matrix& matriz, const std::vector<types::EstampaPdf>& estampas,
                               const std::vector<types::TextoFecha>& textos,
                               const std::map<std::uint64_t, std::string>& nombres, std::string_view fuente) {
  std::string salida;
  for (const auto& e : estampas)
    salida += "q " + contenido::texto_matriz(matriz_estampa(e.rect, e.rotacion, matriz)) + " cm /" +
              nombres.at(e.imagen) + " Do Q\n";
  for (const auto& t : textos) salida += linea_texto(fuente, matriz_texto(t, matriz), t.texto);
  return salida;
}

// "/P n 0 R" for a page that is an object of its own; nothing for one written directly in a Kids
// array, which has no number to refer to.
std::string pagina_de_anotacion(int numero) { return numero > 0 ? " /P " + std::to_string(numero) + " 0 R" : ""; }

// The same box serves as /BBox of the appearance and /Rect of the annotation, and the form has no
// /Matrix. A viewer therefore maps the box onto itself, and `contenido` can use page coordinates
// unchanged. Making the two differ would move or scale the drawing.
Resultado<mupdf::Objeto> anotacion_sello(pdf_document* doc, const fz_rect& rect, std::string_view recursos,
                                         std::string_view contenido, int pagina, std::string_view contenidos) {
  const std::string caja = "[" + numero_pdf(rect.x0) + " " + numero_pdf(rect.y0) + " " + numero_pdf(rect.x1) + " " +
                           numero_pdf(rect.y1) + "]";
  auto dic = de_mupdf(mupdf::objeto_de_texto(
      doc, "<< /Type /XObject /Subtype /Form /BBox " + caja + " /Resources " + std::string(recursos) + " >>"));
  if (!dic) return fallo(dic);
  auto datos = de_mupdf(mupdf::llamar<mupdf::Buffer>(
      fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(contenido.data()), contenido.size()));
  if (!datos) return fallo(datos);
  // Added before the annotation is written, because the annotation's text quotes this object's
  // number.
  auto apariencia = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, datos->get(), dic->get(), 0));
  if (!apariencia) return fallo(apariencia);
  auto anotacion = de_mupdf(
      mupdf::objeto_de_texto(doc, "<< /Type /Annot /Subtype /Stamp /Rect " + caja + " /F 4 /Name /" + kNombreSello +
                                      pagina_de_anotacion(pagina) + " /AP << /N " + referencia(apariencia->get()) +
                                      " >> /Contents " + contenido::texto_pdf(contenidos) + " >>"));
  if (!anotacion) return fallo(anotacion);
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, anotacion->get()));
}

// The way for unsigned documents: gives the page names for the shared objects, then appends the
// drawing that uses those names.
Resultado<void> fusionar_recursos(pdf_document* doc, pdf_obj* pagina, const fz_matrix& matriz,
                                  const std::vector<types::EstampaPdf>& estampas,
                                  const std::vector<types::TextoFecha>& textos, const Compartidos& compartidos) {
  auto recursos = recursos_pagina(doc, pagina);
  if (!recursos) return fallo(recursos);
  std::map<std::uint64_t, std::string> nombres;
  for (const auto& e : estampas) {
    // A picture stamped several times on the page needs one name only; each stamp finds it through
    // the map.
    if (nombres.contains(e.imagen)) continue;
    // The drawing must use the name that comes back, not the one asked for.
    auto nombre = agregar_recurso(doc, recursos->get(), PDF_NAME(XObject), kNombreSello + std::to_string(e.imagen),
                                  compartidos.imagenes.at(e.imagen).get());
    if (!nombre) return fallo(nombre);
    nombres.emplace(e.imagen, std::move(*nombre));
  }
  // Without texts this name stays as it is and the drawing does not mention it.
  std::string fuente = kFuente;
  if (!textos.empty() && compartidos.fuente) {
    auto nombre = agregar_recurso(doc, recursos->get(), PDF_NAME(Font), kFuente, compartidos.fuente.get());
    if (!nombre) return fallo(nombre);
    fuente = std::move(*nombre);
  }
  // Resources may be inherited from a parent node, so the dictionary is set on the page itself.
  // The content added next refers to names in it.
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, pagina, PDF_NAME(Resources), recursos->get())); !r) return r;
  return agregar_contenido(doc, pagina, contenido_estampas(matriz, estampas, textos, nombres, fuente));
}

// The way for signed documents: one annotation for each stamp and each text, all attached together
// at the end. On the page itself, only its annotation list changes.
Resultado<void> dibujar_estampa(pdf_document* doc, pdf_obj* pagina, const fz_matrix& matriz,
                                const std::vector<types::EstampaPdf>& estampas,
                                const std::vector<types::TextoFecha>& textos, const Compartidos& compartidos) {
  // Is 0 for a page written directly in its parent's array; the annotations then go without /P.
  const int numero = pdf_to_num(ctx(), pagina);
  std::vector<mupdf::Objeto> anotaciones;
  for (const auto& e : estampas) {
    // Carries the unit square to the stamp's place on the page. Its four corners are therefore
    // already in page coordinates, which is why the box below is taken with the identity. If it
    // scales by 100 and 50 and moves by 20 and 30, the corners give the box from (20, 30) to (120,
    // 80).
    const fz_matrix l = matriz_estampa(e.rect, e.rotacion, matriz);
    const fz_rect caja =
        contenido::caja_transformada(fz_identity, {fz_transform_point({0, 0}, l), fz_transform_point({1, 0}, l),
                                                   fz_transform_point({0, 1}, l), fz_transform_point({1, 1}, l)});
    // The appearance has its own resources, so the fixed name "Im" cannot clash with the page's
    // names or with other stamps. It must match the name in `recursos` below.
    const std::string contenido = contenido_estampas(matriz, {e}, {}, {{e.imagen, "Im"}}, kFuente);
    const std::string recursos = "<< /XObject << /Im " + referencia(compartidos.imagenes.at(e.imagen).get()) + " >> >>";
    auto anotacion = anotacion_sello(doc, caja, recursos, contenido, numero, "Firma");
    if (!anotacion) return fallo(anotacion);
    anotaciones.push_back(std::move(*anotacion));
  }
  // The font is set only when the request has texts.
  if (compartidos.fuente) {
    for (const auto& t : textos) {
      // The box follows Helvetica's own advances: upper-case names are wider than an average
      // letter, and the appearance is clipped to the box.
      const float s = t.tamano;
      // An empty text still gets a width, 6.2 at size 10, so its box does not shrink to the
      // margins. The measuring needs `metricas`, which estampar loads only for signed documents,
      // the only ones that come here.
      const float ancho =
          t.texto.empty() ? 0.62f * s : contenido::ancho_texto_fuente(compartidos.metricas.get(), t.texto, s);
      // Leaves 1 unit at each side, a full size before t.y and 0.3 of it after. At x 100, y 200,
      // size 10 and width 40 it runs from 99 to 141 and from 190 to 203, before the page matrix is
      // applied.
      const fz_rect caja = contenido::caja_transformada(
          matriz, {fz_point{t.x - 1, t.y - s}, fz_point{t.x + 1 + ancho, t.y - s}, fz_point{t.x - 1, t.y + 0.3f * s},
                   fz_point{t.x + 1 + ancho, t.y + 0.3f * s}});
      const std::string contenido = contenido_estampas(matriz, {}, {t}, {}, kFuente);
      const std::string recursos =
          std::string("<< /Font << /") + kFuente + " " + referencia(compartidos.fuente.get()) + " >> >>";
      // The text is also the annotation's /Contents, where picture stamps carry "Firma".
      auto anotacion = anotacion_sello(doc, caja, recursos, contenido, numero, t.texto);
      if (!anotacion) return fallo(anotacion);
      anotaciones.push_back(std::move(*anotacion));
    }
  }
  return adjuntar(doc, pagina, anotaciones);
}

// Returns how the stamps were saved: Incremental for a signed document, Contenido for the others.
Resultado<types::ModoGuardado> estampar(Documentos& documentos, types::DocumentId id, const Imagenes& imagenes,
                                        const std::vector<types::EstampaPdf>& estampas,
                                        const std::vector<types::TextoFecha>& textos,
                                        const std::filesystem::path& destino) {
  auto documento = comprobar(documentos, id, imagenes, estampas, textos);
  if (!documento) return fallo(documento);
  auto copia = doc::tomar_copia(**documento, kReglas);
  if (!copia) return fallo(copia);
  pdf_document* doc = copia->pdf.pdf();
  // Decides the drawing method, the need for metrics and the mode returned, so the three stay in
  // agreement.
  const bool firmado = copia->firmado;

  Compartidos compartidos;
  // Each picture is embedded once for the whole document: one stamped on three pages gives one
  // object and three references to it.
  for (const auto& e : estampas) {
    if (compartidos.imagenes.contains(e.imagen)) continue;
    auto objeto = agregar_imagen(doc, imagenes.at(e.imagen));
    if (!objeto) return fallo(objeto);
    compartidos.imagenes.emplace(e.imagen, std::move(objeto->objeto));
  }
  if (!textos.empty()) {
    auto dic = de_mupdf(mupdf::objeto_de_texto(doc, kFuenteHelvetica));
    if (!dic) return fallo(dic);
    auto fuente = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, dic->get()));
    if (!fuente) return fallo(fuente);
    compartidos.fuente = std::move(*fuente);
    // Only the annotation boxes need text widths, so an unsigned document does without the
    // metrics.
    if (firmado) {
      auto metricas = de_mupdf(mupdf::llamar<mupdf::Fuente>(fz_new_base14_font, "Helvetica"));
      if (!metricas) return fallo(metricas);
      compartidos.metricas = std::move(*metricas);
    }
  }

  // A set, so that each page is visited once. Every visit draws all the stamps and texts of its
  // page, and a second one would draw them again.
  std::set<std::uint32_t> paginas;
  for (const auto& e : estampas) paginas.insert(e.pagina);
  for (const auto& t : textos) paginas.insert(t.pagina);
  for (const std::uint32_t i : paginas) {
    std::vector<types::EstampaPdf> suyas;
    // Keeps the order of the request, so of two overlapping stamps the later one lies on top.
    std::ranges::copy_if(estampas, std::back_inserter(suyas), [i](const auto& e) { return e.pagina == i; });
    std::vector<types::TextoFecha> suyos;
    std::ranges::copy_if(textos, std::back_inserter(suyos), [i](const auto& t) { return t.pagina == i; });
    auto matriz = matriz_pagina(doc, i);
    if (!matriz) return fallo(matriz);
    // The page object is borrowed from the document, so it is not released here and must not be
    // used after the copy is gone.
    auto pagina = de_mupdf(mupdf::llamar(pdf_lookup_page_obj, doc, static_cast<int>(i)));
    if (!pagina) return fallo(pagina);
    auto hecho = firmado ? dibujar_estampa(doc, *pagina, *matriz, suyas, suyos, compartidos)
                         : fusionar_recursos(doc, *pagina, *matriz, suyas, suyos, compartidos);
    if (!hecho) return fallo(hecho);
  }

  // Both sets of options are handed over, one for a complete rewrite and one for an update
  // appended to the file.
  if (auto r =
          doc::guardar(*copia, {doc::opciones::estampado_completo(), doc::opciones::estampado_incremental()}, destino);
      !r)
    return fallo(r);
  return firmado ? types::ModoGuardado::Incremental : types::ModoGuardado::Contenido;
}

}  // namespace kiv_pdf_core::estampar
