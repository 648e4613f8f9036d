#pragma once
// Composition: a new PDF made of pages of open documents, in a given order, each with an added
// rotation. Pages of one document give a trimmed copy of that document (its metadata, form,
// encryption and attachments kept as far as they still make sense); pages of several give a new
// document assembled from trimmed copies of each. The open documents are only read.

#include "kiv_pdf_core/componer/reemplazo.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_pdf_core::componer {

template <class T>
using Resultado = std::expected<T, EngineError>;

using Documentos = std::unordered_map<types::DocumentId, doc::Documento>;

// Where an outline item leads inside the document: MuPDF's view (kind and numbers, in MuPDF's
// page space) and the page index.
struct DestinoIndice {
  fz_link_dest vista{};
  std::uint32_t pagina = 0;
};

// One outline item as MuPDF loads it.
struct ElementoIndice {
  std::string titulo;
  std::optional<std::string> uri;
  std::optional<DestinoIndice> destino;
  std::vector<ElementoIndice> hijos;
};

struct CopiaRecortada {
  doc::PdfAbierto documento;
  // One page object (an indirect reference) per requested index, in the requested order.
  std::vector<mupdf::Objeto> paginas;
  // The source outline against the output positions.
  std::vector<ElementoIndice> indice;
  // Opened from bytes that hold no object stream (see `detalle::bytes_de`), or made in memory
  // from the objects the pages reach: nothing to sweep before the save.
  bool sin_flujos_de_objetos = false;
  // Made in memory from an encrypted source: its key, which the source's document owns and lends
  // to the save. Null otherwise (a reopened copy holds its own).
  pdf_crypt* cifrado = nullptr;
};

// One step down a page tree: the index in the "Kids" array of the node reached by step `padre`
// (-1: the root). Leaves share the steps to their common nodes, so any depth costs one step a node.
struct PasoArbol {
  int padre = -1;
  int indice = 0;
};

// A source's page-tree leaves as a walk of the open source finds them: each leaf's object number
// (0 for a page written inside "Kids") and its last step from the root (-1: the root is the leaf).
// A copy opened from the same bytes has the same tree, so the steps find the page there.
struct ArbolPaginas {
  struct Hoja {
    int numero = 0;
    int paso = -1;
  };
  std::vector<PasoArbol> pasos;
  std::vector<Hoja> hojas;
  // By object number, whether it is a leaf's; and how many numbers are, so that a part needs no
  // walk over every leaf to tell the pages it leaves out.
  std::vector<bool> es_hoja;
  std::size_t numeros_de_hojas = 0;
};

// A name's values as found, unresolved, so that only the names a link asks for load theirs: the
// name tree's in tree order, of which the last that leads to an object counts, and the old "Dests"
// dictionary's, which wins whatever it leads to.
struct ValoresDeNombre {
  std::vector<mupdf::Objeto> del_arbol;
  mupdf::Objeto del_diccionario;
};
using DestinosConNombre = std::unordered_map<std::string, ValoresDeNombre>;

// What several compositions from the same open documents share (a split's parts): each source's
// page count, outline and page-tree leaves, taken by the first composition that needs them. Only
// what the sources hold is kept; every composition still builds documents of its own.
// With `lote`, each composition is added to that lot instead of written to its destination.
struct Compartido {
  doc::Lote* lote = nullptr;
  std::map<types::DocumentId, std::uint32_t> paginas;
  std::map<types::DocumentId, std::vector<ElementoIndice>> indices;
  std::map<types::DocumentId, Resultado<ArbolPaginas>> arboles;
  // Each source's named destinations, read from its name tree once: values of the source's own
  // document, which a copy takes as objects of its own.
  std::map<types::DocumentId, DestinosConNombre> destinos;
  // The bytes each source's copies open from (see `detalle::bytes_de`).
  std::map<types::DocumentId, types::BytesCompartidos> planos;
  // Whether the copies take their objects from each source's own document (see `detalle::fuente_de`).
  std::map<types::DocumentId, bool> fuentes;
};

// Checks every reference, builds the document and writes it to `destino` atomically. With
// `compartido`, the sources' counts and outlines come from it and what is missing is added.
Resultado<void> componer_paginas(Documentos& documentos, const std::vector<types::PaginaRef>& paginas,
                                 const std::filesystem::path& destino, Reemplazo reemplazo = Reemplazo::Cualquiera,
                                 Compartido* compartido = nullptr);

// The trimmed copy of `origen` holding `paginas` (source indices, repeats allowed) in that order.
// `un_origen`: the copy is the output itself, so its own outline is rewritten; otherwise the
// rebuilt outline is only returned. `indice`: the source's outline as loaded, when known.
// `arbol`: the walk of the source's page tree, when known; the copy then visits only the requested
// pages' places instead of walking its whole tree.
// `destinos`: the source's named destinations read from `origen`'s own document, when known.
// `bytes`: what the copy opens from in place of `origen.bytes`: the same objects under the same
// numbers.
// `fuente`: the source opened once for several copies, with `arbol` and `destinos`: the copy is a
// new document holding only the objects of `fuente` its pages can reach, under their own numbers,
// instead of the whole source opened again from its bytes; it is encrypted as the source is, with
// `fuente`'s key.
Resultado<CopiaRecortada> copiar_paginas(const doc::Documento& origen, const std::vector<std::uint32_t>& paginas,
                                         bool un_origen, const std::vector<ElementoIndice>* indice = nullptr,
                                         const Resultado<ArbolPaginas>* arbol = nullptr,
                                         const DestinosConNombre* destinos = nullptr,
                                         const types::BytesCompartidos* bytes = nullptr,
                                         const doc::PdfAbierto* fuente = nullptr);

// The outline with every page index passed through `mapa`; items on pages it drops give way to
// their children.
using MapaPaginas = std::function<std::optional<std::uint32_t>(std::uint32_t)>;
std::vector<ElementoIndice> copiar_indice(const std::vector<ElementoIndice>& elementos, const MapaPaginas& mapa);

// The bytes of a new document made of the pages of several sources, rotated and saved unencrypted.
// With `compartido` (a split's part) the bytes are compact, as `guardar_documento` writes them.
Resultado<std::vector<std::uint8_t>> componer_varios(
    Documentos& documentos, const std::vector<types::PaginaRef>& paginas,
    const std::vector<types::DocumentId>& origenes,
    const std::map<types::DocumentId, std::vector<std::uint32_t>>& paginas_por_origen,
    Compartido* compartido = nullptr);

// The page's own "Rotate" plus `rotacion`, written back as 0, 90, 180 or 270.
Resultado<void> aplicar_rotacion(pdf_obj* pagina, std::int32_t rotacion);

// The whole document saved with the composition's write options. `compacto`: the objects kept are
// numbered again from 1 with no free entries between them (a split's part, which would otherwise
// carry a cross-reference entry for every object of its source). `sin_flujos_de_objetos`: the
// document holds no object stream, so the save loads only what it keeps. `conservar_cifrado`
// keeps the encryption of a document MuPDF did not repair, with `cifrado` as its key when given
// (`CopiaRecortada::cifrado`); a repaired one is written decrypted. An object the save cannot
// read is `Corrupt`.
Resultado<std::vector<std::uint8_t>> guardar_documento(pdf_document* documento, bool conservar_cifrado,
                                                       bool compacto = false, bool sin_flujos_de_objetos = false,
                                                       pdf_crypt* cifrado = nullptr);

// ---------------------------------------------------------------------------------------------
// The steps of the trimmed copy, for its tests.

// A leaf of the page tree and the inheritable attributes in force there.
struct PaginaEncontrada {
  pdf_obj* pagina = nullptr;  // borrowed from the tree
  // What the leaf inherits, borrowed from its ancestors, which nothing changes while the leaves
  // are used: a hold on each value for each leaf would give the values of a node above tens of
  // thousands of pages more holders than MuPDF 1.21's 16-bit count holds.
  std::vector<std::pair<pdf_obj*, pdf_obj*>> heredados;
  int paso = -1;  // the last step down to the leaf, in the walk's `pasos` (-1: the root)
};

// The leaves under `raiz` in document order. An indirect node with kids met twice is
// `Corrupt` "árbol de páginas con ciclos". A kid that names nothing is a leaf without a page
// (null), in its place, as MuPDF counts it. Walks with its own stack: any depth is fine. With
// `pasos`, the steps down to every leaf are recorded there.
Resultado<std::vector<PaginaEncontrada>> recorrer_arbol_paginas(pdf_obj* raiz, std::vector<PasoArbol>* pasos = nullptr);

// The leaf that step `paso` of `pasos` reaches under `raiz`, with what it inherits on the way
// down, as the walk finds it. A step the tree does not have is `Corrupt` "sin árbol de páginas".
Resultado<PaginaEncontrada> descender_arbol_paginas(pdf_obj* raiz, const std::vector<PasoArbol>& pasos, int paso);

// A new dictionary holding the same values under the same keys, each made of objects of its own
// (references are new references to the same objects), so that no value gains a holder for each
// repeat of a page.
Resultado<mupdf::Objeto> copiar_diccionario(pdf_document* doc, pdf_obj* diccionario);

// The named destinations of the name tree and of the old "Dests" dictionary (which wins).
DestinosConNombre leer_destinos_con_nombre(pdf_obj* catalogo);
// The value that counts for `nombre`; null when it has none.
pdf_obj* destino_con_nombre(const DestinosConNombre& destinos, const std::string& nombre);
// Adds the pairs of the name tree under `nodo`; a node met again is not walked again.
void recorrer_arbol_nombres(pdf_obj* nodo, int profundidad, std::set<int>& vistos, DestinosConNombre& destinos);
std::string texto_de_nombre(pdf_obj* objeto);

// The state a trimmed copy shares among its steps, keyed by object number.
struct Recorte {
  pdf_document* doc = nullptr;
  std::set<int> usadas;
  std::set<int> duplicadas;
  std::set<int> anotaciones_conservadas;
  std::set<int> campos_conservados;
  DestinosConNombre destinos_con_nombre;
  // Read once for several copies, in place of `destinos_con_nombre`.
  const DestinosConNombre* destinos_compartidos = nullptr;
  // For a copy made as a new document: the number each object of the source has in it (0: not
  // copied), which the source's own values (`destinos_compartidos`) are read through.
  const std::vector<int>* numeracion = nullptr;
};

enum class Decision : std::uint8_t { Conservar, Descartar };

// The explicit destination array a destination value leads to, examined at most four times.
pdf_obj* resolver_destino(const Recorte& recorte, pdf_obj* destino);
bool destino_en_paginas(const Recorte& recorte, pdf_obj* destino);
Resultado<Decision> reasignar_accion(const Recorte& recorte, pdf_obj* accion);
Resultado<Decision> reasignar_enlaces(const Recorte& recorte, pdf_obj* anotacion);
Resultado<void> limpiar_formulario(Recorte& recorte, pdf_obj* catalogo);
// `vistos`: the fields of this walk already met; one met again is dropped from its second place.
Resultado<Decision> filtrar_campos(Recorte& recorte, pdf_obj* campo, int profundidad, std::set<int>& vistos);

}  // namespace kiv_pdf_core::componer
