// The copy made as a new document from the source opened once: only the objects the kept pages
// reach are copied, numbered in the source's order.

#include "componer/comun.hpp"
#include "componer/copia.hpp"

#include <algorithm>
#include <map>

namespace kiv_pdf_core::componer {

using namespace detalle;

namespace {

using Caso = EngineError::Caso;

// Values of another document, which cannot be shared, are refused past the second level.
constexpr int kProfundidadOtroDocumento = mupdf::kHondoCopia;

// The objects of a source that a copy reaches, copied into a new document, so that the copy
// costs what it holds, not what the source does. They are found first and numbered in the
// source's order, so that the part saved compact numbers them as the source reopened and trimmed
// would. What `fuera` marks is not followed: the pages the copy leaves out, to which a reference
// becomes one to nothing, as in the source reopened once they are deleted. Nor is the page tree
// above the kept pages (a page's "Parent", a node's "Kids"): the copy writes its own tree, and
// the source's would make every part cost what the whole source holds.
class Injerto {
public:
  Injerto(pdf_document* fuente, pdf_document* destino, const std::vector<bool>& fuera, std::set<int> hojas)
      : fuente_(fuente),
        destino_(destino),
        fuera_(fuera),
        hojas_(std::move(hojas)),
        numeros_(static_cast<std::size_t>(pdf_xref_len(ctx(), fuente)), 0) {}

  // The objects `v` refers to, and what they refer to in turn, found (`sin`: keys of `v`, a
  // dictionary, not followed).
  Resultado<void> alcanzar(pdf_obj* v, std::initializer_list<const char*> sin = {}) {
    fz_context* c = ctx();
    struct Pendiente {
      pdf_obj* objeto;
      int hondo;
      int num = 0;  // the object's number when it is one loaded
    };
    std::vector<Pendiente> pila{{v, 0, 0}};
    bool primero = true;
    std::vector<mupdf::Objeto> cargados;
    while (!pila.empty()) {
      auto [o, hondo, de] = pila.back();
      pila.pop_back();
      if (pdf_is_indirect(c, o)) {
        const int num = pdf_to_num(c, o);
        if (num <= 0 || static_cast<std::size_t>(num) >= numeros_.size() || dejada(num) || numeros_[num] != 0) continue;
        numeros_[num] = -1;
        orden_.push_back(num);
        auto cargado = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_load_object, fuente_, num));
        if (!cargado) return fallo(cargado);
        pila.push_back({cargado->get(), 0, num});
        cargados.push_back(std::move(*cargado));
        continue;
      }
      if (hondo >= kProfundidadOtroDocumento)
        return std::unexpected(EngineError(Caso::Corrupt, "objeto anidado demasiado hondo"));
      if (pdf_is_dict(c, o)) {
        const Arbol arbol = hondo == 0 ? en_arbol(o, de) : Arbol::No;
        const int n = pdf_dict_len(c, o);
        for (int i = 0; i < n; ++i) {
          pdf_obj* clave = pdf_dict_get_key(c, o, i);
          if (primero && saltar(clave, sin)) continue;
          if (arbol != Arbol::No && (clave == PDF_NAME(Parent) || (arbol == Arbol::Nodo && clave == PDF_NAME(Kids))))
            continue;
          pila.push_back({pdf_dict_get_val(c, o, i), hondo + 1, 0});
        }
      } else if (pdf_is_array(c, o)) {
        const int n = pdf_array_len(c, o);
        for (int i = 0; i < n; ++i) pila.push_back({pdf_array_get(c, o, i), hondo + 1});
      }
      primero = false;
    }
    return {};
  }

  // Source object `num` found, though held by no value `alcanzar` was given.
  void alcanzar_numero(int num) {
    if (num <= 0 || static_cast<std::size_t>(num) >= numeros_.size() || numeros_[num] != 0) return;
    numeros_[num] = -1;
    orden_.push_back(num);
  }

  // Every object found takes its number in the new document, in the source's order.
  Resultado<void> numerar() {
    std::sort(orden_.begin(), orden_.end());
    for (const int num : orden_) {
      auto creado = de_mupdf(mupdf::llamar(pdf_create_object, destino_));
      if (!creado) return fallo(creado);
      numeros_[num] = *creado;
    }
    return {};
  }

  // The number source object `num` has in the new document (0: left out, or no object).
  int numero(int num) const {
    if (num <= 0 || static_cast<std::size_t>(num) >= numeros_.size()) return 0;
    return std::max(numeros_[num], 0);
  }

  // `v` as a value of the new document.
  Resultado<mupdf::Objeto> valor(pdf_obj* v) { return valor_propio(destino_, v, 0, &numeros_); }

  // A node of the page tree as a value of the new document, its "Kids" kept in their place with
  // nothing under them.
  Resultado<mupdf::Objeto> sin_hijos(pdf_obj* nodo) {
    fz_context* c = ctx();
    const int n = pdf_dict_len(c, nodo);
    auto copia = nuevo_diccionario(destino_, n);
    if (!copia) return copia;
    for (int i = 0; i < n; ++i) {
      pdf_obj* clave = pdf_dict_get_key(c, nodo, i);
      pdf_obj* v = pdf_dict_get_val(c, nodo, i);
      if (clave == nullptr || v == nullptr) continue;
      if (clave == PDF_NAME(Kids)) {
        if (auto r = poner(copia->get(), clave, PDF_NULL); !r) return fallo(r);
        continue;
      }
      auto e = valor(v);
      if (!e) return e;
      if (auto r = poner(copia->get(), clave, e->get()); !r) return fallo(r);
    }
    return copia;
  }

  // Every object found but those in `propios` (put by the caller) copied; a stream keeps its
  // bytes as stored.
  Resultado<void> copiar(std::initializer_list<int> propios) {
    for (const int num : orden_) {
      if (std::find(propios.begin(), propios.end(), num) != propios.end()) continue;
      if (auto r = de_mupdf(mupdf::copiar_objeto_renumerado(fuente_, num, destino_, numeros_[num], numeros_)); !r)
        return r;
    }
    return {};
  }

  std::vector<int> numeracion() && {
    for (int& n : numeros_) n = std::max(n, 0);
    return std::move(numeros_);
  }

private:
  static bool saltar(pdf_obj* clave, std::initializer_list<const char*> sin) {
    return std::any_of(sin.begin(), sin.end(), [&](const char* k) { return es_nombre(clave, k); });
  }

  enum class Arbol { No, Hoja, Nodo };

  // What an object of the source is in its page tree: a kept page (by its number or its type) or a
  // node above pages.
  Arbol en_arbol(pdf_obj* dic, int num) const {
    if (num > 0 && hojas_.contains(num)) return Arbol::Hoja;
    pdf_obj* tipo = pdf_dict_get(ctx(), dic, PDF_NAME(Type));
    if (pdf_name_eq(ctx(), tipo, PDF_NAME(Page))) return Arbol::Hoja;
    if (pdf_name_eq(ctx(), tipo, PDF_NAME(Pages))) return Arbol::Nodo;
    return Arbol::No;
  }

  // A page the copy leaves out.
  bool dejada(int num) const {
    return static_cast<std::size_t>(num) < fuera_.size() && fuera_[num] && !hojas_.contains(num);
  }

  pdf_document* fuente_;
  pdf_document* destino_;
  const std::vector<bool>& fuera_;  // every page of the source
  std::set<int> hojas_;             // the kept pages' numbers
  // -1: found, not numbered yet.
  std::vector<int> numeros_;
  std::vector<int> orden_;
};

// An encrypted source's part says it is encrypted as the source is: the source's encryption
// dictionary, held directly in the trailer beside the source's /ID. The objects were copied
// decrypted, as MuPDF reads them; the save encrypts each again under its new number with the
// source's own key (`CopiaRecortada::cifrado`).
Resultado<void> cifrar_como_fuente(pdf_document* fuente, pdf_document* doc, Injerto& injerto) {
  fz_context* c = ctx();
  pdf_obj* cifrado = pdf_resolve_indirect(c, pdf_dict_get(c, pdf_trailer(c, fuente), PDF_NAME(Encrypt)));
  if (fuente->crypt == nullptr || !pdf_is_dict(c, cifrado)) return {};
  auto copia = injerto.valor(cifrado);
  if (!copia) return fallo(copia);
  return poner(pdf_trailer(c, doc), PDF_NAME(Encrypt), copia->get());
}

}  // namespace

Resultado<Injertado> detalle::injertar(pdf_document* fuente, const ArbolPaginas& arbol_fuente,
                                       const std::vector<std::uint32_t>& paginas,
                                       const std::map<std::uint32_t, PaginaEncontrada>& guardadas) {
  fz_context* c = ctx();
  std::set<int> numeros_guardados;
  for (const std::uint32_t i : paginas)
    if (i < arbol_fuente.hojas.size() && arbol_fuente.hojas[i].numero > 0)
      numeros_guardados.insert(arbol_fuente.hojas[i].numero);

  auto nuevo = de_mupdf(mupdf::llamar<mupdf::DocumentoPdf>(pdf_create_document));
  if (!nuevo) return fallo(nuevo);
  pdf_document* doc = nuevo->get();
  // The part declares the source's version, as the source reopened would.
  doc->version = fuente->version;
  // The new document's own first objects give way to the source's.
  for (int n = 1; n < pdf_xref_len(c, doc); ++n)
    if (auto r = de_mupdf(mupdf::llamar(pdf_delete_object, doc, n)); !r) return fallo(r);

  // "Names" is copied on its own, without its named destinations, when it is a dictionary.
  static constexpr std::initializer_list<const char*> kFueraDelCatalogo = {
      "Outlines", "Dests", "StructTreeRoot", "PageLabels", "Threads", "Perms", "Names"};
  static constexpr std::initializer_list<const char*> kFueraDelCatalogoConNombres = {
      "Outlines", "Dests", "StructTreeRoot", "PageLabels", "Threads", "Perms"};
  static constexpr std::initializer_list<const char*> kFueraDeNombres = {"Dests", "Pages", "Templates"};
  Injerto injerto(fuente, doc, arbol_fuente.es_hoja, std::move(numeros_guardados));
  pdf_obj* trailer_fuente = pdf_trailer(c, fuente);
  pdf_obj* raiz = pdf_dict_get(c, trailer_fuente, PDF_NAME(Root));
  pdf_obj* catalogo = pdf_resolve_indirect(c, raiz);
  if (!pdf_is_indirect(c, raiz) || !pdf_is_dict(c, catalogo)) return std::unexpected(sin_arbol());
  pdf_obj* nombres = pdf_dict_get(c, catalogo, PDF_NAME(Names));
  pdf_obj* nombres_resueltos = pdf_resolve_indirect(c, nombres);
  if (!pdf_is_dict(c, nombres_resueltos)) nombres = nombres_resueltos = nullptr;
  const auto fuera_del_catalogo = nombres_resueltos != nullptr ? kFueraDelCatalogo : kFueraDelCatalogoConNombres;
  const int num_raiz = pdf_to_num(c, raiz);
  const int num_nombres = pdf_is_indirect(c, nombres) ? pdf_to_num(c, nombres) : 0;
  pdf_obj* arbol = pdf_dict_get(c, catalogo, PDF_NAME(Pages));
  const int num_arbol = pdf_is_indirect(c, arbol) ? pdf_to_num(c, arbol) : 0;

  injerto.alcanzar_numero(num_raiz);
  injerto.alcanzar_numero(num_nombres);
  if (auto r = injerto.alcanzar(catalogo, fuera_del_catalogo); !r) return fallo(r);
  if (nombres_resueltos != nullptr)
    if (auto r = injerto.alcanzar(nombres_resueltos, kFueraDeNombres); !r) return fallo(r);
  for (const auto& [indice, hoja] : guardadas) {
    if (hoja.pagina == nullptr) continue;
    if (auto r = injerto.alcanzar(hoja.pagina, {"Parent"}); !r) return fallo(r);
    for (const auto& [clave, v] : hoja.heredados)
      if (auto r = injerto.alcanzar(v); !r) return fallo(r);
  }
  for (pdf_obj* clave : {PDF_NAME(Info), PDF_NAME(ID)})
    if (pdf_obj* v = pdf_dict_get(c, trailer_fuente, clave))
      if (auto r = injerto.alcanzar(v); !r) return fallo(r);
  if (auto r = injerto.numerar(); !r) return fallo(r);

  // A key left out keeps its place with nothing under it: the trimming deletes it where it would
  // from the source's own dictionary (MuPDF moves the last key into a deleted one's place), so
  // the part's keys come in the same order.
  const auto sin = [&](pdf_obj* dic, std::initializer_list<const char*> claves) -> Resultado<mupdf::Objeto> {
    auto copia = injerto.valor(dic);
    if (!copia) return copia;
    for (const char* clave : claves)
      if (pdf_dict_gets(c, copia->get(), clave) != nullptr)
        if (auto r = poner(copia->get(), clave, PDF_NULL); !r) return fallo(r);
    return copia;
  };
  auto nuevo_catalogo = sin(catalogo, fuera_del_catalogo);
  if (!nuevo_catalogo) return fallo(nuevo_catalogo);
  if (nombres_resueltos != nullptr) {
    auto copia = sin(nombres_resueltos, kFueraDeNombres);
    if (!copia) return fallo(copia);
    if (num_nombres > 0) {
      if (auto r = de_mupdf(mupdf::llamar(pdf_update_object, doc, injerto.numero(num_nombres), copia->get())); !r)
        return fallo(r);
      auto ref = injerto.valor(nombres);
      if (!ref) return fallo(ref);
      copia = std::move(ref);
    }
    if (auto r = poner(nuevo_catalogo->get(), PDF_NAME(Names), copia->get()); !r) return fallo(r);
  }
  if (auto r = de_mupdf(mupdf::llamar(pdf_update_object, doc, injerto.numero(num_raiz), nuevo_catalogo->get())); !r)
    return fallo(r);
  // The tree's root without its kids, which the copy writes anew: a flat tree holds every page
  // of the source there.
  if (num_arbol > 0 && injerto.numero(num_arbol) > 0) {
    auto copia = injerto.sin_hijos(pdf_resolve_indirect(c, arbol));
    if (!copia) return fallo(copia);
    if (auto r = de_mupdf(mupdf::llamar(pdf_update_object, doc, injerto.numero(num_arbol), copia->get())); !r)
      return fallo(r);
  }
  if (auto r = injerto.copiar({num_raiz, num_nombres, num_arbol}); !r) return fallo(r);

  pdf_obj* trailer = pdf_trailer(c, doc);
  auto ref_raiz = injerto.valor(raiz);
  if (!ref_raiz) return fallo(ref_raiz);
  if (auto r = poner(trailer, PDF_NAME(Root), ref_raiz->get()); !r) return fallo(r);
  for (pdf_obj* clave : {PDF_NAME(Info), PDF_NAME(ID)}) {
    pdf_obj* v = pdf_dict_get(c, trailer_fuente, clave);
    if (v == nullptr) {
      if (auto r = quitar(trailer, clave); !r) return fallo(r);
      continue;
    }
    auto copia = injerto.valor(v);
    if (!copia) return fallo(copia);
    if (auto r = poner(trailer, clave, copia->get()); !r) return fallo(r);
  }
  if (auto r = cifrar_como_fuente(fuente, doc, injerto); !r) return fallo(r);
  // A load that repaired the source has renumbered what the copy took.
  if (fuente->repair_attempted) return std::unexpected(EngineError(Caso::Corrupt, "fuente reparada"));
  return Injertado{doc::PdfAbierto::de_memoria(std::move(*nuevo)), std::move(injerto).numeracion()};
}

}  // namespace kiv_pdf_core::componer
