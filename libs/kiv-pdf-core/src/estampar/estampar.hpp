#pragma once
// Signature pictures and date texts drawn onto a private copy of an open document and written to
// a file: into the page content of an unsigned document (saved whole), or as Stamp annotations
// in one incremental update of a signed one, so its signatures stay valid.

#include "contenido/primitivas.hpp"
#include "estampar/agregar_contenido.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/estampas.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_pdf_core::estampar {

using Documentos = std::unordered_map<types::DocumentId, doc::Documento>;
// The content of each picture file, in the order stamps index them.
using Imagenes = std::vector<std::vector<std::uint8_t>>;

// The open documents are only read: the copy, its objects and its bytes live for this call.
Resultado<types::ModoGuardado> estampar(Documentos& documentos, types::DocumentId id, const Imagenes& imagenes,
                                        const std::vector<types::EstampaPdf>& estampas,
                                        const std::vector<types::TextoFecha>& textos,
                                        const std::filesystem::path& destino);

// What one request adds to the copy once and every page shares.
struct Compartidos {
  std::map<std::uint64_t, mupdf::Objeto> imagenes;  // image XObjects by picture index
  mupdf::Objeto fuente;                             // the Helvetica object; null without texts
  mupdf::Fuente metricas;                           // Helvetica's advances; null without texts
};

// Content mode: the page's resources gain the pictures and the font, its content the drawing.
Resultado<void> fusionar_recursos(pdf_document* doc, pdf_obj* pagina, const fz_matrix& matriz,
                                  const std::vector<types::EstampaPdf>& estampas,
                                  const std::vector<types::TextoFecha>& textos, const Compartidos& compartidos);

// Annotation mode: one Stamp annotation per picture and per text, after the page's own.
Resultado<void> dibujar_estampa(pdf_document* doc, pdf_obj* pagina, const fz_matrix& matriz,
                                const std::vector<types::EstampaPdf>& estampas,
                                const std::vector<types::TextoFecha>& textos, const Compartidos& compartidos);

// The pictures (under the resource names of `nombres`, by picture index), then the texts.
std::string contenido_estampas(const fz_matrix& matriz, const std::vector<types::EstampaPdf>& estampas,
                               const std::vector<types::TextoFecha>& textos,
                               const std::map<std::uint64_t, std::string>& nombres, std::string_view fuente);

// A printable Stamp annotation named `KivFirma` whose appearance draws `contenido` in the page's
// user space; `rect` is in that space too.
Resultado<mupdf::Objeto> anotacion_sello(pdf_document* doc, const fz_rect& rect, std::string_view recursos,
                                         std::string_view contenido, int pagina, std::string_view contenidos);

}  // namespace kiv_pdf_core::estampar
