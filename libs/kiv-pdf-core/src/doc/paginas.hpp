#pragma once
// Finding the pages of a document.
//
// MuPDF finds page i by walking the page tree from its root, skipping subtrees by their /Count,
// and finds the number of a page object (a link's destination, an outline item) by walking up
// its /Parent chain and counting the kids before it at each level. In a tree of one flat Kids
// array each of those walks goes over up to every page, and a loop over the pages (describing,
// searching) costs the square of the page count.
//
// So the open document's tree is regrouped once, when it is first described: the kids of every
// Pages node wider than `kHijosMaximos` go under new Pages nodes of that many kids (level upon
// level, until the node itself is no wider), each kid whose /Parent was that node pointing to
// its new group. The new nodes hold nothing to inherit, so every page inherits what it did and
// keeps its place; MuPDF's own walks then cost about the logarithm of the page count, wherever
// MuPDF makes them (loading a page, its links, the outline, resolving a link). The change lives
// only in memory: the open document is never saved (copies and saves start from the file's
// bytes).
//
// MuPDF's page map (pdf_load_page_tree) is not used: in MuPDF 1.21, while it is loaded, each
// look-up that MuPDF makes itself (loading a page, reading a link whose destination is a page
// number) leaves a reference behind on the page object, which then outlives the document.
//
// Only a tree that the regrouping keeps exactly as MuPDF reads it is regrouped: one holding
// exactly the root's /Count pages, each a Page object of its own, every Pages node reached once
// and counting what it holds (below the root), no deeper than `kProfundidadMapa`.
//
// Any other tree (a page written inside Kids, a count below the root that is wrong, a page or a
// subtree listed twice) keeps its shape, and MuPDF's walk of it is what says which page is page
// i: it skips a subtree by its /Count whatever the subtree holds, and gives a kid written in Kids
// as it is. `hojas_como_mupdf` lists, in one pass, the leaf that walk reaches for every i, and
// `arbol_de_hojas` hangs those leaves under a balanced tree of our own with right counts; a
// search lends that tree to MuPDF (`ArbolPrestado`) while it loads the pages one after another,
// so each load finds its leaf in a few steps, and page i is the object MuPDF's own walk gives.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

namespace kiv_pdf_core::doc {

// The deepest page tree that is regrouped; real trees are a handful of levels deep.
inline constexpr std::size_t kProfundidadMapa = 64;
// Wider Pages nodes are regrouped, in groups of this many kids. Real files rarely have a node this
// wide, and MuPDF's walk over one is still quick. Narrower groups would make more new objects,
// and MuPDF 1.21 grows its table of objects by one entry at a time.
inline constexpr std::size_t kHijosMaximos = 1024;

// What the page tree holds, walked as MuPDF's walks read it.
struct ArbolPaginas {
  std::size_t paginas = 0;  // Page leaves found (stops counting past the limit given)
  // The tree can be regrouped: Page objects of their own as leaves, each Pages node reached once
  // and counting what it holds (below the root), no deeper than `kProfundidadMapa`, at most the
  // count given.
  bool mapeable = true;
  std::vector<int> anchos;  // object numbers of the Pages nodes wider than `kHijosMaximos`
  std::vector<int> hojas;   // object numbers of the leaves counted, in page order
};

// Walks the tree under the catalog's /Pages, in page order, counting at most `tope_paginas` + 1
// leaves. Each Pages node is walked once, so the walk costs what the tree holds.
ArbolPaginas recorrer_arbol(pdf_document* doc, std::size_t tope_paginas);

// Regroups the wide nodes of a tree that `recorrer_arbol` found mappable and holding the root's
// /Count pages. A node whose kids are not all indirect objects is left as it is. On a failure
// (MuPDF out of memory) the node being regrouped is put back as it was, as far as MuPDF allows.
std::expected<void, mupdf::Fallo> agrupar_arbol(pdf_document* doc, const ArbolPaginas& arbol);

// Kids of the nodes of our own tree over the leaves: MuPDF's walk looks at up to this many kids
// a level, and the nodes are direct objects, so narrow ones cost nothing in its object table.
inline constexpr std::size_t kHijosPropios = 32;

// The kid MuPDF's walk of the page tree (pdf_lookup_page_obj without a page map) gives for each
// page index below `paginas`, as it is written in its parent's Kids (a reference, or a page
// written there); null where that walk finds none (it fails there). Borrowed from the tree's
// nodes. Empty when the walk's skips would pass what MuPDF's own counter holds. The walk visits
// each node once for each run of pages it finds there, never more than MuPDF's walks of those
// pages would.
std::vector<pdf_obj*> hojas_como_mupdf(pdf_document* doc, std::size_t paginas);

// A new object: a Pages node with the count `cuenta` over `hojas` (none of them null), in nodes
// of at most `kHijosPropios` kids that count what they hold and hold nothing to inherit. Pages
// keep their own /Parent, so what they inherit and the numbers MuPDF finds for them (through
// their parents) are unchanged. A page written in Kids now also lies in one of our nodes.
std::expected<mupdf::Objeto, mupdf::Fallo> arbol_de_hojas(pdf_document* doc, const std::vector<pdf_obj*>& hojas,
                                                          int cuenta);

// The page tree lists page `indice` (from 0), but its object is not in the file (a cut or damaged
// file): the one error of every change that reaches such a page.
EngineError pagina_ausente(std::uint32_t indice);

// Page `indice`'s object as MuPDF's walk of the tree gives it (borrowed), for a page within the
// count; `pagina_ausente` when it names nothing in the file. MuPDF hands such a kid out as it is,
// and the first dictionary operation on it fails as an internal error.
std::expected<pdf_obj*, EngineError> objeto_pagina(pdf_document* doc, std::uint32_t indice);

// While it lives, the catalog's /Pages is `arbol` (null: nothing changes), so MuPDF's page walks
// go down our tree; then the catalog gets its own /Pages back. Only for work that holds the
// document alone and reads pages through MuPDF meanwhile, never the tree itself.
class ArbolPrestado {
public:
  ArbolPrestado(pdf_document* doc, pdf_obj* arbol);
  ~ArbolPrestado();
  ArbolPrestado(const ArbolPrestado&) = delete;
  ArbolPrestado& operator=(const ArbolPrestado&) = delete;

private:
  pdf_obj* catalogo_ = nullptr;  // set while our tree is lent
  mupdf::Objeto propio_;         // the catalog's own /Pages, held while it is out
};

}  // namespace kiv_pdf_core::doc
