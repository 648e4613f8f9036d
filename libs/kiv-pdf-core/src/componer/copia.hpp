#pragma once
// The steps of a trimmed copy that its files share, each defined in the file of its subject:
// the walk of the source's tree (heredados.cpp), its named destinations (destinos.cpp), the
// copy's annotations (anotaciones.cpp) and page tree (arbol.cpp), and the copy made as a new
// document (injerto.cpp).

#include "kiv_pdf_core/componer/componer.hpp"

namespace kiv_pdf_core::componer::detalle {

// The keys a page inherits from the nodes above it, four of them.
pdf_obj* const* claves_heredables();

// `Corrupt` "sin árbol de páginas": a page tree that cannot be followed.
EngineError sin_arbol();

// `v` made again from objects of its own: MuPDF 1.21 counts an object's holders in 16 bits, and a
// value shared by tens of thousands of repeats of one page would pass 32,767 holders and never be
// freed. References are new reference objects to the same number.
// With `numeracion`, a reference takes the number its object has in `doc`.
Resultado<mupdf::Objeto> valor_propio(pdf_document* doc, pdf_obj* v, int profundidad,
                                      const std::vector<int>* numeracion = nullptr);

// A destination put into the copy: one found in the source's own document (a named destination
// read once for several copies) is made again from objects of the copy, whose numbers are the
// source's.
Resultado<void> poner_destino(const Recorte& recorte, pdf_obj* dic, const char* clave, pdf_obj* destino);

// The page object of output position k, pushed-down attributes included.
Resultado<mupdf::Objeto> pagina_de_salida(Recorte& recorte, PaginaEncontrada& hoja);

// Links re-pointed or dropped, then cross-references to annotations no page keeps.
Resultado<void> limpiar_anotaciones(Recorte& recorte, const std::vector<mupdf::Objeto>& paginas);

// Every output page directly under the old root, which keeps its other entries.
Resultado<void> reconstruir_arbol(pdf_document* doc, pdf_obj* catalogo, const std::vector<mupdf::Objeto>& paginas);

struct Injertado {
  doc::PdfAbierto documento;
  std::vector<int> numeracion;
};

// The output document from a source opened once: a new document whose trailer and catalog are the source's,
// holding what they reach but the pages left out, and the catalog entries the trimming drops
// unread (the outline is written again, the page labels and named destinations go). `guardadas`:
// the kept pages as found in the source's tree, with what they inherit there, which the copy
// reaches in place of the tree above them.
Resultado<Injertado> injertar(pdf_document* fuente, const ArbolPaginas& arbol_fuente,
                              const std::vector<std::uint32_t>& paginas,
                              const std::map<std::uint32_t, PaginaEncontrada>& guardadas);

}  // namespace kiv_pdf_core::componer::detalle
