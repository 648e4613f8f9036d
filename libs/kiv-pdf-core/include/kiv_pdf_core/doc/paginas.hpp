#pragma once
// Finding the pages of a document.
//
// MuPDF finds page i by walking the page tree from its root, skipping subtrees by their /Count:
// in a tree of one flat Kids array that is a walk over i kids, and a loop over every page costs
// the square of the page count. MuPDF's page map (pdf_load_page_tree) holds every page's object
// in page order, so that each look-up costs the same for the last page as for the first.
//
// The map is only right while the page tree stays as it was when it was loaded, so it is held
// for one loop over the pages at a time (the description) and dropped after it; whatever edits
// the Kids of a document must not hold it. It is not kept for the whole life of an open
// document, because of how MuPDF 1.21 uses it: while it is loaded, each look-up that MuPDF makes
// itself (loading a page, resolving a link's destination page) leaves a reference behind on the
// page's object, and loading a page with annotations can put a copy of that object in the
// cross-reference table, so that the original, with its extra reference, outlives the document.
//
// MuPDF 1.21 also sizes the map by the root's /Count, not by what the tree holds, leaves the
// entries the tree does not fill unset, and builds it by recursion. So the map is loaded only
// after a walk of our own has found that the tree holds exactly /Count pages, each a Page object
// of its own, no deeper than `kProfundidadMapa`. Any other tree keeps MuPDF's walks.

#include "kiv_pdf_core/mupdf.hpp"

#include <cstddef>
#include <expected>

namespace kiv_pdf_core::doc {

// The deepest page tree that the map is loaded for; real trees are a handful of levels deep.
inline constexpr std::size_t kProfundidadMapa = 64;

// What the page tree holds, walked as MuPDF's map walks it.
struct ArbolPaginas {
  std::size_t paginas = 0;  // Page leaves found (stops counting past the limit given)
  // The map can hold the tree: Page objects of their own as leaves, each Pages node reached once
  // and counting what it holds (below the root), no deeper than `kProfundidadMapa`, at most the
  // count given. The map then gives the pages in the order MuPDF's walks give them.
  bool mapeable = true;
};

// Walks the tree under the catalog's /Pages, in page order, counting at most `tope_paginas` + 1
// leaves. Each Pages node is walked once, so the walk costs what the tree holds.
ArbolPaginas recorrer_arbol(pdf_document* doc, std::size_t tope_paginas);

// MuPDF's page map of one document, held from `cargar` until the owner ends; the document
// outlives it.
class MapaPaginas {
public:
  MapaPaginas() = default;
  MapaPaginas(const MapaPaginas&) = delete;
  MapaPaginas& operator=(const MapaPaginas&) = delete;
  MapaPaginas(MapaPaginas&& otro) noexcept;
  MapaPaginas& operator=(MapaPaginas&& otro) noexcept;
  ~MapaPaginas();

  // Loads the map of `doc`; false (and no map) when MuPDF fails to. The caller has checked the
  // tree with `recorrer_arbol`.
  bool cargar(pdf_document* doc);
  bool cargado() const { return doc_ != nullptr; }

  // Page i's object, with a reference of its own: through the map when it is loaded, by
  // MuPDF's walk of the tree otherwise.
  std::expected<mupdf::Objeto, mupdf::Fallo> objeto(pdf_document* doc, int i) const;
private:
  void soltar() noexcept;

  pdf_document* doc_ = nullptr;  // the document whose map is loaded; it outlives this owner
};

}  // namespace kiv_pdf_core::doc
