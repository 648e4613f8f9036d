/*
 * Converts a PDF held in memory into PNG or JPEG pictures, plain text or a Word document. Each
 * conversion opens the bytes, counts the pages and handles them one at a time, reporting after
 * each one and ending with Cancelado when the callback returns false. Text and Word share
 * preparar_extraccion, which refuses documents that forbid extraction and builds a temporary page
 * tree for the loop. Results are handed over only after the last page: pictures through a
 * confirmed batch, text and Word through a single write.
 */
#include "kiv_pdf_core/convertir/convertir.hpp"

#include "doc/paginas.hpp"
#include "kiv_pdf_core/convertir/docx.hpp"
#include "kiv_pdf_core/convertir/jpeg.hpp"
#include "kiv_pdf_core/descriptor.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "lugares/estado.hpp"
#include "mupdf/de_mupdf.hpp"
#include "mupdf/lienzo.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace kiv_pdf_core::convertir {

namespace {

namespace fs = std::filesystem;
using Caso = EngineError::Caso;

std::unexpected<EngineError> cancelado() { return std::unexpected(EngineError(Caso::Cancelado)); }

// The zoom that keeps a page of `area` square points within 40 million pixels.
float zoom_de_presupuesto(float area) {
  // Pixels grow with the square of the zoom, hence the root. A page of 2000 by 2000 points gets
  // about 3.16, or some 6318 pixels a side. The floor of 1 avoids dividing by zero on an empty
  // page, and 0.999 leaves room for sizes rounded up to whole pixels.
  return static_cast<float>(std::sqrt(40000000.0 / static_cast<double>(std::max(area, 1.0f)))) * 0.999f;
}

// PNG is written by MuPDF straight from the pixmap. The JPEG branch takes three bytes per pixel,
// so it needs a pixmap with three components and no alpha.
std::expected<std::vector<std::uint8_t>, EngineError> codificar(fz_pixmap* pixmap, FormatoImagen formato) {
  std::vector<std::uint8_t> bytes;
  if (formato == FormatoImagen::Png) {
    if (auto hecho = de_mupdf(mupdf::escribir_png(pixmap, bytes)); !hecho) return fallo(hecho);
    return bytes;
  }
  fz_context* ctx = mupdf::contexto();
  const int w = fz_pixmap_width(ctx, pixmap), h = fz_pixmap_height(ctx, pixmap);
  // JPEG stores each side in 16 bits. The pixel budget does not ensure this: a long strip of 70000
  // by 500 is only 35 million pixels.
  if (w > 65535 || h > 65535) return std::unexpected(EngineError(Caso::ImagenGrande));
  const std::size_t fila = static_cast<std::size_t>(w) * 3;
  const std::size_t stride = static_cast<std::size_t>(fz_pixmap_stride(ctx, pixmap));
  const unsigned char* muestras = fz_pixmap_samples(ctx, pixmap);
  const std::size_t total = fila * static_cast<std::size_t>(h);
  // Rows already packed are read where they lie; others are packed first.
  std::vector<std::uint8_t> empaquetado;
  // This view is right only when rows have no padding; otherwise it is replaced below by the
  // packed copy, which must live until the encoder returns.
  std::span<const std::uint8_t> filas(muestras, total);
  if (stride != fila) {
    empaquetado.resize(total);
    for (int y = 0; y < h; ++y)
      std::copy_n(muestras + static_cast<std::size_t>(y) * stride, fila,
                  empaquetado.begin() + static_cast<std::ptrdiff_t>(y * fila));
    filas = empaquetado;
  }
  auto jpg = jpeg::codificar({filas, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 3}, 90);
  if (!jpg) return std::unexpected(EngineError(Caso::Internal, jpg.error()));
  return std::move(*jpg);
}

// The structured text of one page printed as MuPDF's plain text.
std::expected<std::string, EngineError> texto_de_pagina(fz_page* pagina, mupdf::Corte* corte) {
  const fz_stext_options opciones{};
  auto stext = de_mupdf(mupdf::texto_estructurado(pagina, opciones, corte));
  if (!stext) return fallo(stext);
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer, std::size_t{1024}));
  if (!buffer) return fallo(buffer);
  auto salida = de_mupdf(mupdf::llamar<mupdf::Salida>(fz_new_output_with_buffer, buffer->get()));
  if (!salida) return fallo(salida);
  if (auto hecho = de_mupdf(mupdf::llamar(fz_print_stext_page_as_text, salida->get(), stext->get())); !hecho)
    return fallo(hecho);
  // Closing flushes what the output still holds, so it has to come before the buffer is read.
  if (auto hecho = de_mupdf(mupdf::llamar(fz_close_output, salida->get())); !hecho) return fallo(hecho);
  const fz_buffer* b = buffer->get();
  // The length is passed explicitly because the buffer is not a C string, and the copy outlives
  // the buffer.
  return std::string(reinterpret_cast<const char*>(b->data), b->len);
}

}  // namespace

// MuPDF reads `datos.bytes` where they lie: the callers hold them for as long as the document.
std::expected<mupdf::DocumentoPdf, EngineError> abrir_desde_bytes(const types::DatosDocumento& datos) {
  auto doc = mupdf::abrir_pdf_sin_copia(datos.bytes);
  if (!doc) return std::unexpected(EngineError(Caso::Corrupt, doc.error().mensaje));
  auto necesita = de_mupdf(mupdf::llamar(pdf_needs_password, doc->get()));
  if (!necesita) return fallo(necesita);
  if (*necesita == 0) return std::move(*doc);
  // A missing password and a rejected one both give Locked, which keeps them apart from the
  // Corrupt given for bytes that do not open.
  if (!datos.contrasena) return std::unexpected(EngineError(Caso::Locked));
  auto aceptada = de_mupdf(mupdf::llamar(pdf_authenticate_password, doc->get(), datos.contrasena->c_str()));
  if (!aceptada) return fallo(aceptada);
  if (*aceptada == 0) return std::unexpected(EngineError(Caso::Locked));
  return std::move(*doc);
}

std::expected<mupdf::DocumentoPdf, EngineError> abrir_para_extraer(const types::DatosDocumento& datos) {
  auto doc = abrir_desde_bytes(datos);
  if (!doc) return doc;
  // In the PDF permission flags, 0x10 is the right to copy or extract text. When no permissions
  // are reported, nothing is restricted.
  if (const auto p = lugares::permisos_cifrado(doc->get()); p && (*p & 0x10) == 0)
    return std::unexpected(EngineError(Caso::Restringido));
  return doc;
}

std::expected<std::uint32_t, EngineError> contar_paginas(fz_document* doc) {
  auto n = de_mupdf(mupdf::llamar(fz_count_pages, doc));
  if (!n) return fallo(n);
  // A negative count is raised to zero first, since the cast would turn it into a huge page
  // number.
  return static_cast<std::uint32_t>(std::max(*n, 0));
}

namespace {

// The document reopened for extracting its text, with its page count (none is SinPaginas); the
// first report goes out once the count is known.
struct Extraccion {
  // Declared before `arbol` so that it is destroyed after it: the tree's objects belong to this
  // document.
  mupdf::DocumentoPdf doc;
  std::uint32_t paginas;
  // A balanced tree over the pages MuPDF's walk finds, lent to MuPDF while the pages are loaded
  // one after another: in a flat tree each load would walk the kids before its page, and a loop
  // over the pages would cost the square of their count. Null when it cannot be made (MuPDF's
  // walks then find the same pages).
  mupdf::Objeto arbol;
};

// Returns an empty Objeto when the Pages entry is not a reference, when no leaves or a null leaf
// are found, or when the tree cannot be built. None of these is an error, as the tree only saves
// time.
mupdf::Objeto arbol_de_paso(pdf_document* pdf, std::uint32_t paginas) {
  fz_context* ctx = mupdf::contexto();
  pdf_obj* raiz = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root)), PDF_NAME(Pages));
  if (!pdf_is_indirect(ctx, raiz)) return {};
  const auto hojas = doc::hojas_como_mupdf(pdf, paginas);
  if (hojas.empty() || std::find(hojas.begin(), hojas.end(), nullptr) != hojas.end()) return {};
  auto arbol = doc::arbol_de_hojas(pdf, hojas, static_cast<int>(paginas));
  return arbol ? std::move(*arbol) : mupdf::Objeto{};
}

std::expected<Extraccion, EngineError> preparar_extraccion(const types::DatosDocumento& datos,
                                                           const Progreso& progreso) {
  auto doc = abrir_para_extraer(datos);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto total = contar_paginas(&(*doc)->super);
  if (!total) return fallo(total);
  // Checked before the first report, so a document without pages never calls `progreso`.
  if (*total == 0) return std::unexpected(EngineError(Caso::SinPaginas));
  if (!progreso(0, *total)) return cancelado();
  // Built after the first report, so a conversion cancelled at once does not pay for it.
  mupdf::Objeto arbol = arbol_de_paso(doc->get(), *total);
  return Extraccion{std::move(*doc), *total, std::move(arbol)};
}

}  // namespace

std::vector<std::string> nombres_de_imagenes(std::string_view base, const std::vector<std::uint32_t>& paginas,
                                             std::uint32_t total, FormatoImagen formato) {
  // Numbers are padded to the digits of the whole document's count, not of the selection: with 120
  // pages, index 4 becomes "base-005.png". Pictures from separate selections thus sort together.
  const std::size_t ancho = std::to_string(std::max<std::uint32_t>(total, 1)).size();
  const std::string extension = formato == FormatoImagen::Png ? "png" : "jpg";
  const auto nombre = [&](std::uint32_t p) {
    // Widened to 64 bits so that adding one cannot wrap.
    std::string numero = std::to_string(std::uint64_t{p} + 1);
    if (numero.size() < ancho) numero.insert(0, ancho - numero.size(), '0');
    return std::string(base) + "-" + numero + "." + extension;
  };
  std::vector<std::string> nombres;
  // An empty list means every page. Otherwise the order given is kept, and a page listed twice
  // gives the same name twice.
  if (paginas.empty())
    for (std::uint32_t p = 0; p < total; ++p) nombres.push_back(nombre(p));
  else
    for (const std::uint32_t p : paginas) nombres.push_back(nombre(p));
  return nombres;
}

std::expected<std::vector<fs::path>, EngineError> pdf_a_imagenes(const types::DatosDocumento& datos,
                                                                 const OpcionesImagenes& opciones,
                                                                 const Progreso& progreso, mupdf::Corte* corte) {
  auto doc = abrir_desde_bytes(datos);
  if (!doc) return std::unexpected(std::move(doc.error()));
  fz_document* fz = &(*doc)->super;
  auto total = contar_paginas(fz);
  if (!total) return fallo(total);
  std::vector<std::uint32_t> seleccion = opciones.paginas;
  if (seleccion.empty())
    for (std::uint32_t p = 0; p < *total; ++p) seleccion.push_back(p);
  if (seleccion.empty()) return std::unexpected(EngineError(Caso::SinPaginas));
  // The whole selection is checked first, so a bad index fails before any page is drawn.
  for (const std::uint32_t p : seleccion)
    if (p >= *total) return std::unexpected(EngineError::page_out_of_range(p, *total));
  const auto nombres = nombres_de_imagenes(opciones.base.texto, seleccion, *total, opciones.formato);
  // PDF points are 1/72 inch, so 150 ppp is a zoom of about 2.08. Requests outside 36 to 600 are
  // brought to the nearest limit.
  const float pedido = static_cast<float>(std::clamp<std::uint32_t>(opciones.ppp, 36, 600)) / 72.0f;

  const auto n = static_cast<std::uint32_t>(seleccion.size());
  if (!progreso(0, n)) return cancelado();
  // Nothing is replaced until every picture is whole; a failure leaves the folder as it was.
  doc::Lote lote;
  std::vector<fs::path> rutas;
  mupdf::Lienzo lienzo;  // one canvas for every page
  for (std::uint32_t i = 0; i < n; ++i) {
    // `nombres` was built from `seleccion`, so index i means the same page in both.
    const fs::path ruta = opciones.carpeta / nombres[i];
    std::vector<std::uint8_t> bytes;
    {
      // The inner block releases the page and the pixmap before the file is staged, leaving only
      // the encoded bytes in memory.
      if (corte != nullptr) corte->empezar();  // each page has its own budget
      auto pagina = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, fz, static_cast<int>(seleccion[i])));
      if (!pagina) return fallo(pagina);
      auto caja = de_mupdf(mupdf::llamar(fz_bound_page, pagina->get()));
      if (!caja) return fallo(caja);
      // The smaller zoom wins: 600 ppp asks for 8.33, which a page of 612 by 792 points gets in
      // full, while one of 2000 by 2000 is held to about 3.16.
      const float zoom = std::min(pedido, zoom_de_presupuesto((caja->x1 - caja->x0) * (caja->y1 - caja->y0)));
      auto pixmap = de_mupdf(mupdf::dibujar_pagina(pagina->get(), zoom, lienzo, corte));
      if (!pixmap) return fallo(pixmap);
      auto codificado = codificar(pixmap->get(), opciones.formato);
      if (!codificado) return fallo(codificado);
      bytes = std::move(*codificado);
    }
    // The writer refers to `bytes`, which ends with this iteration, so it must have run by the
    // time agregar returns.
    if (auto hecho = lote.agregar(ruta, [&bytes](doc::Flujo& flujo) { return flujo.escribir(bytes); }); !hecho)
      return fallo(hecho);
    rutas.push_back(ruta);
    // Returning here skips confirmar, so a cancel at the last report still discards the batch.
    if (!progreso(i + 1, n)) return cancelado();
  }
  if (auto hecho = lote.confirmar(); !hecho) return fallo(hecho);
  return rutas;
}

std::uint64_t contar_visibles(std::string_view texto) {
  std::uint64_t n = 0;
  // Counts characters, not bytes: "é a" gives 2.
  for (const char32_t c : utf8::escalares(texto))
    if (!utf8::es_blanco(c)) ++n;
  return n;
}

std::expected<std::uint64_t, EngineError> pdf_a_texto(const types::DatosDocumento& datos, const fs::path& destino,
                                                      const Progreso& progreso, mupdf::Corte* corte) {
  auto extraccion = preparar_extraccion(datos, progreso);
  if (!extraccion) return std::unexpected(std::move(extraccion.error()));
  fz_document* fz = &extraccion->doc->super;
  // Declared after `extraccion` so that it ends first on every return, while the document and the
  // tree it was given still exist.
  const doc::ArbolPrestado prestado(extraccion->doc.get(), extraccion->arbol.get());
  const std::uint32_t n = extraccion->paginas;
  std::string texto;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Form feeds go between pages only, so three pages add two, and a page without text still
    // keeps its place.
    if (i > 0) texto += '\f';
    if (corte != nullptr) corte->empezar();  // each page has its own budget
    auto pagina = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, fz, static_cast<int>(i)));
    if (!pagina) return fallo(pagina);
    auto de_pagina = texto_de_pagina(pagina->get(), corte);
    if (!de_pagina) return fallo(de_pagina);
    texto += *de_pagina;
    // Lets the page go before the callback runs and the next page is loaded.
    pagina->reset();
    if (!progreso(i + 1, n)) return cancelado();
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(texto.data());
  // The only write to `destino`; a failed page or a cancel returns before it, leaving an existing
  // file alone.
  if (auto hecho = doc::escribir_atomico(destino, {bytes, texto.size()}); !hecho) return fallo(hecho);
  // Zero tells the caller that the pages gave no visible text, as with scans that hold only
  // pictures.
  return contar_visibles(texto);
}

std::expected<void, EngineError> pdf_a_word(const types::DatosDocumento& datos, const fs::path& destino,
                                            const Progreso& progreso, mupdf::Corte* corte) {
  auto extraccion = preparar_extraccion(datos, progreso);
  if (!extraccion) return std::unexpected(std::move(extraccion.error()));
  fz_document* fz = &extraccion->doc->super;
  // Must not outlive `extraccion`, so it is declared after it, as in pdf_a_texto.
  const doc::ArbolPrestado prestado(extraccion->doc.get(), extraccion->arbol.get());
  const std::uint32_t n = extraccion->paginas;

  const auto titulo = doc::titulo(fz);
  // A document without a title gets an empty one; otherwise blanks around it are trimmed.
  docx::Docx docx = docx::Docx::nuevo(titulo ? std::string(utf8::recortar_blancos(*titulo)) : std::string());
  for (std::uint32_t i = 0; i < n; ++i) {
    if (corte != nullptr) corte->empezar();  // each page has its own budget
    auto pagina = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, fz, static_cast<int>(i)));
    if (!pagina) return fallo(pagina);
    // Pages are added to the same `docx` in order, so the document grows in memory and nothing
    // reaches `destino` until the loop ends.
    if (auto hecho = docx::escribir_pagina_docx(docx, pagina->get(), corte); !hecho) return fallo(hecho);
    pagina->reset();
    if (!progreso(i + 1, n)) return cancelado();
  }
  return escribir_docx(destino, docx);
}

std::expected<void, EngineError> escribir_docx(const fs::path& destino, const docx::Docx& docx) {
  // The package is produced directly into the stream, without first being gathered here in one
  // byte vector as the text conversion does with its string.
  return doc::escribir_atomico_por_partes(
      destino, [&docx](doc::Flujo& flujo) { return docx::escribir_paquete_docx(docx, flujo); });
}

}  // namespace kiv_pdf_core::convertir
