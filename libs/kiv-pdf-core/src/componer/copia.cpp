// The trimmed copy of one source: a new document holding what the requested pages reach of the
// source opened once (a split's parts), else the source reopened from its bytes; reduced to the
// requested pages, with everything that pointed at a dropped page removed or made to point at a
// kept one.

#include "componer/comun.hpp"
#include "componer/indice.hpp"
#include "doc/guardar_en_memoria.hpp"
#include "doc/paginas.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace kiv_pdf_core::componer {

using namespace detalle;

namespace {

using Caso = EngineError::Caso;

constexpr int kProfundidadCampos = 32;
constexpr int kProfundidadNombres = 64;
constexpr int kExamenesDestino = 4;

pdf_obj* const* claves_heredables() {
  static pdf_obj* const claves[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
  return claves;
}

EngineError sin_arbol() { return EngineError(Caso::Corrupt, "sin árbol de páginas"); }

using Heredados = std::vector<std::pair<pdf_obj*, pdf_obj*>>;

// A node's own inheritable attributes replace those it got from above. Values stay borrowed: a
// page gets its own copy when the value is put on it.
void heredar(pdf_obj* nodo, Heredados& lista) {
  for (int i = 0; i < 4; ++i) {
    pdf_obj* clave = claves_heredables()[i];
    pdf_obj* v = entrada(nodo, clave);
    if (v == nullptr) continue;
    std::erase_if(lista, [&](const auto& par) { return par.first == clave; });
    lista.emplace_back(clave, v);
  }
}

}  // namespace

int detalle::entero_mupdf(pdf_obj* obj) {
  if (obj == nullptr) return 0;
  if (pdf_is_int(ctx(), obj)) return pdf_to_int(ctx(), obj);
  if (!pdf_is_real(ctx(), obj)) return 0;
  const double v = std::floor(static_cast<double>(pdf_to_real(ctx(), obj)) + 0.5);
  if (!std::isfinite(v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

Resultado<std::vector<PaginaEncontrada>> recorrer_arbol_paginas(pdf_obj* raiz, std::vector<PasoArbol>* pasos) {
  struct Pendiente {
    pdf_obj* nodo;
    const Heredados* padre;  // owned by `listas`, which only grows
    int paso;
  };
  std::vector<PaginaEncontrada> hojas;
  std::vector<std::unique_ptr<Heredados>> listas;
  std::set<int> visitados;
  const Heredados vacia;
  std::vector<Pendiente> pila{{raiz, &vacia, -1}};
  while (!pila.empty()) {
    const Pendiente actual = pila.back();
    pila.pop_back();
    pdf_obj* nodo = actual.nodo;
    if (nodo == nullptr) {
      hojas.push_back({nullptr, {}, actual.paso});
      continue;
    }
    // Nothing changes the tree meanwhile, so the values stay borrowed while walking. A leaf's own
    // attributes are its own: only what it lacks is put on it.
    Heredados propios = *actual.padre;
    pdf_obj* hijos = mupdf::tolerante::valor(nodo, PDF_NAME(Kids));
    if (hijos == nullptr || es_nombre(mupdf::tolerante::valor(nodo, PDF_NAME(Type)), "Page")) {
      hojas.push_back({nodo, std::move(propios), actual.paso});
      continue;
    }
    heredar(nodo, propios);
    if (pdf_is_indirect(ctx(), nodo) && !visitados.insert(pdf_to_num(ctx(), nodo)).second)
      return std::unexpected(EngineError(Caso::Corrupt, "árbol de páginas con ciclos"));
    listas.push_back(std::make_unique<Heredados>(std::move(propios)));
    // Last kid first, so the stack hands them out in document order.
    // A kid that names nothing (a damaged file) keeps its place, as MuPDF counts it.
    for (int i = largo(hijos) - 1; i >= 0; --i) {
      int paso = -1;
      if (pasos != nullptr) {
        paso = static_cast<int>(pasos->size());
        pasos->push_back({actual.paso, i});
      }
      pila.push_back({elemento(hijos, i), listas.back().get(), paso});
    }
  }
  return hojas;
}

Resultado<PaginaEncontrada> descender_arbol_paginas(pdf_obj* raiz, const std::vector<PasoArbol>& pasos, int paso) {
  std::vector<int> indices;
  for (int p = paso; p >= 0; p = pasos[static_cast<std::size_t>(p)].padre) {
    if (static_cast<std::size_t>(p) >= pasos.size()) return std::unexpected(sin_arbol());
    indices.push_back(pasos[static_cast<std::size_t>(p)].indice);
  }
  PaginaEncontrada hoja{raiz, {}, paso};
  heredar(raiz, hoja.heredados);
  for (auto i = indices.rbegin(); i != indices.rend(); ++i) {
    pdf_obj* hijos = mupdf::tolerante::valor(hoja.pagina, PDF_NAME(Kids));
    if (hijos == nullptr || *i >= largo(hijos)) return std::unexpected(sin_arbol());
    pdf_obj* hijo = elemento(hijos, *i);
    // A leaf that names nothing, as the walk found it.
    if (hijo == nullptr && i + 1 == indices.rend()) {
      hoja.pagina = nullptr;
      return hoja;
    }
    if (hijo == nullptr) return std::unexpected(sin_arbol());
    hoja.pagina = hijo;
    heredar(hijo, hoja.heredados);
  }
  return hoja;
}

const Resultado<ArbolPaginas>* detalle::arbol_de(Compartido* compartido, types::DocumentId id,
                                                 const doc::Documento& origen) {
  if (compartido == nullptr) return nullptr;
  auto donde = compartido->arboles.find(id);
  if (donde != compartido->arboles.end()) return &donde->second;
  Resultado<ArbolPaginas> arbol = [&]() -> Resultado<ArbolPaginas> {
    pdf_obj* raiz = entrada(catalogo_de(origen.pdf.pdf()), PDF_NAME(Pages));
    if (raiz == nullptr) return std::unexpected(sin_arbol());
    ArbolPaginas salida;
    auto hojas = recorrer_arbol_paginas(raiz, &salida.pasos);
    if (!hojas) return fallo(hojas);
    salida.hojas.reserve(hojas->size());
    for (const auto& h : *hojas) {
      const int n = numero(h.pagina);
      salida.hojas.push_back({n, h.paso});
      if (n <= 0) continue;
      if (static_cast<std::size_t>(n) >= salida.es_hoja.size()) salida.es_hoja.resize(static_cast<std::size_t>(n) + 1);
      if (!salida.es_hoja[n]) ++salida.numeros_de_hojas;
      salida.es_hoja[n] = true;
    }
    return salida;
  }();
  return &compartido->arboles.emplace(id, std::move(arbol)).first->second;
}

const DestinosConNombre* detalle::destinos_de(Compartido* compartido, types::DocumentId id,
                                              const doc::Documento& origen) {
  if (compartido == nullptr) return nullptr;
  auto donde = compartido->destinos.find(id);
  if (donde == compartido->destinos.end())
    donde = compartido->destinos.emplace(id, leer_destinos_con_nombre(catalogo_de(origen.pdf.pdf()))).first;
  return &donde->second;
}

const types::BytesCompartidos* detalle::bytes_de(Compartido* compartido, types::DocumentId id,
                                                 const doc::Documento& origen) {
  if (compartido == nullptr) return nullptr;
  auto donde = compartido->planos.find(id);
  if (donde != compartido->planos.end()) return &donde->second;
  types::BytesCompartidos planos = origen.bytes;
  if (auto abierto = doc::PdfAbierto::desde_compartidos(origen.bytes)) {
    pdf_document* doc = abierto->pdf();
    const bool cifrado = mupdf::tolerante::valor(pdf_trailer(ctx(), doc), PDF_NAME(Encrypt)) != nullptr;
    std::vector<std::uint8_t> guardado;
    // MuPDF's whole save with its defaults: nothing dropped, renumbered or recompressed.
    if (!cifrado && !doc->repair_attempted && doc::guardar_en_memoria(doc, guardado, doc::opciones::por_defecto()) &&
        !doc->repair_attempted)
      planos = types::BytesCompartidos(std::move(guardado));
  }
  return &compartido->planos.emplace(id, std::move(planos)).first->second;
}

const doc::PdfAbierto* detalle::fuente_de(Compartido* compartido, types::DocumentId id, const doc::Documento& origen) {
  if (compartido == nullptr) return nullptr;
  auto donde = compartido->fuentes.find(id);
  if (donde == compartido->fuentes.end()) {
    // The composition's own document of the source, opened from the same bytes and only read by
    // it: its page tree and name tree are already loaded there, so its object streams are not
    // parsed a second time.
    pdf_document* doc = origen.pdf.pdf();
    const bool apta = doc != nullptr && !doc->repair_attempted;
    donde = compartido->fuentes.emplace(id, apta).first;
  }
  return donde->second ? &origen.pdf : nullptr;
}

namespace {

// Values nested deeper than this are shared by the copy instead of copied; values of another
// document, which cannot be, are refused past the second.
constexpr int kProfundidadCopia = 32;
constexpr int kProfundidadOtroDocumento = mupdf::kHondoCopia;

// `v` made again from objects of its own: MuPDF 1.21 counts an object's holders in 16 bits, and a
// value shared by tens of thousands of repeats of one page would pass 32,767 holders and never be
// freed. References are new reference objects to the same number.
// With `numeracion`, a reference takes the number its object has in `doc`.
Resultado<mupdf::Objeto> valor_propio(pdf_document* doc, pdf_obj* v, int profundidad,
                                      const std::vector<int>* numeracion = nullptr) {
  fz_context* c = ctx();
  if (numeracion != nullptr) {
    // One call for the whole value: it is made again in the layer, not one call a value.
    auto copia = mupdf::copiar_renumerado(doc, v, *numeracion);
    if (!copia && copia.error().codigo == FZ_ERROR_SYNTAX)
      return std::unexpected(EngineError(Caso::Corrupt, "objeto anidado demasiado hondo"));
    return de_mupdf(std::move(copia));
  }
  if (pdf_is_indirect(c, v))
    return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_indirect, doc, pdf_to_num(c, v), pdf_to_gen(c, v)));
  if (pdf_is_int(c, v)) return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_int, pdf_to_int64(c, v)));
  if (pdf_is_real(c, v)) return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_real, pdf_to_real(c, v)));
  if (pdf_is_string(c, v))
    return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_string, pdf_to_str_buf(c, v), pdf_to_str_len(c, v)));
  if (pdf_is_name(c, v)) return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_name, pdf_to_name(c, v)));
  if (!(pdf_is_array(c, v) || pdf_is_dict(c, v))) return mupdf::mantener<mupdf::Objeto>(v);
  // A value of another document cannot be shared.
  if (profundidad >= kProfundidadCopia) return mupdf::mantener<mupdf::Objeto>(v);
  if (pdf_is_array(c, v)) {
    const int n = pdf_array_len(c, v);
    auto copia = nuevo_array(doc, n);
    if (!copia) return copia;
    for (int i = 0; i < n; ++i) {
      auto e = valor_propio(doc, pdf_array_get(c, v, i), profundidad + 1);
      if (!e) return e;
      if (auto r = agregar(copia->get(), e->get()); !r) return fallo(r);
    }
    return copia;
  }
  const int n = pdf_dict_len(c, v);
  auto copia = nuevo_diccionario(doc, n);
  if (!copia) return copia;
  for (int i = 0; i < n; ++i) {
    pdf_obj* clave = pdf_dict_get_key(c, v, i);
    pdf_obj* valor = pdf_dict_get_val(c, v, i);
    if (clave == nullptr || valor == nullptr) continue;
    auto k = valor_propio(doc, clave, profundidad + 1);
    if (!k) return k;
    auto e = valor_propio(doc, valor, profundidad + 1);
    if (!e) return e;
    if (auto r = poner(copia->get(), k->get(), e->get()); !r) return fallo(r);
  }
  return copia;
}

}  // namespace

Resultado<mupdf::Objeto> copiar_diccionario(pdf_document* doc, pdf_obj* diccionario) {
  return valor_propio(doc, diccionario, 0);
}

std::string texto_de_nombre(pdf_obj* objeto) {
  if (pdf_is_name(ctx(), objeto)) return pdf_to_name(ctx(), objeto);
  const char* bytes = pdf_to_str_buf(ctx(), objeto);
  return std::string(bytes, pdf_to_str_len(ctx(), objeto));
}

void recorrer_arbol_nombres(pdf_obj* nodo, int profundidad, std::set<int>& vistos, DestinosConNombre& destinos) {
  if (profundidad > kProfundidadNombres) return;
  // A node met again adds nothing new: a tree whose kids hold a node twice ends at once.
  if (const int n = numero(nodo); n > 0 && !vistos.insert(n).second) return;
  if (pdf_obj* nombres = mupdf::tolerante::valor(nodo, PDF_NAME(Names))) {
    const int n = largo(nombres);
    for (int i = 0; i + 1 < n; i += 2) {
      pdf_obj* clave = elemento(nombres, i);
      pdf_obj* v = mupdf::llamar(pdf_array_get, nombres, i + 1).value_or(nullptr);
      if (clave == nullptr || v == nullptr) continue;
      destinos[texto_de_nombre(pdf_resolve_indirect(ctx(), clave))].del_arbol.push_back(
          mupdf::mantener<mupdf::Objeto>(v));
    }
  }
  if (pdf_obj* hijos = mupdf::tolerante::valor(nodo, PDF_NAME(Kids))) {
    const int n = largo(hijos);
    for (int i = 0; i < n; ++i)
      if (pdf_obj* hijo = elemento(hijos, i)) recorrer_arbol_nombres(hijo, profundidad + 1, vistos, destinos);
  }
}

DestinosConNombre leer_destinos_con_nombre(pdf_obj* catalogo) {
  DestinosConNombre destinos;
  if (pdf_obj* arbol = mupdf::tolerante::valor(mupdf::tolerante::valor(catalogo, PDF_NAME(Names)), PDF_NAME(Dests))) {
    std::set<int> vistos;
    recorrer_arbol_nombres(arbol, 0, vistos, destinos);
  }
  pdf_obj* viejos = mupdf::tolerante::valor(catalogo, PDF_NAME(Dests));
  if (viejos != nullptr && pdf_is_dict(ctx(), viejos)) {
    const int n = pdf_dict_len(ctx(), viejos);
    for (int i = 0; i < n; ++i) {
      pdf_obj* clave = pdf_dict_get_key(ctx(), viejos, i);
      pdf_obj* v = pdf_dict_get_val(ctx(), viejos, i);
      if (clave == nullptr || v == nullptr) continue;
      destinos[texto_de_nombre(clave)].del_diccionario = mupdf::mantener<mupdf::Objeto>(v);
    }
  }
  return destinos;
}

pdf_obj* destino_con_nombre(const DestinosConNombre& destinos, const std::string& nombre) {
  const auto donde = destinos.find(nombre);
  if (donde == destinos.end()) return nullptr;
  if (donde->second.del_diccionario) return donde->second.del_diccionario.get();
  const auto& candidatos = donde->second.del_arbol;
  for (auto c = candidatos.rbegin(); c != candidatos.rend(); ++c) {
    auto resuelto = mupdf::llamar(pdf_resolve_indirect_chain, c->get());
    if (resuelto && *resuelto != nullptr && !pdf_is_null(ctx(), *resuelto)) return c->get();
  }
  return nullptr;
}

pdf_obj* resolver_destino(const Recorte& recorte, pdf_obj* destino) {
  const DestinosConNombre& destinos =
      recorte.destinos_compartidos != nullptr ? *recorte.destinos_compartidos : recorte.destinos_con_nombre;
  pdf_obj* actual = destino;
  for (int examen = 0; examen < kExamenesDestino && actual != nullptr; ++examen) {
    pdf_obj* resuelto = mupdf::llamar(pdf_resolve_indirect_chain, actual).value_or(nullptr);
    if (resuelto == nullptr) return nullptr;
    if (pdf_is_array(ctx(), resuelto)) return actual;
    if (pdf_is_dict(ctx(), resuelto)) {
      actual = entrada(resuelto, PDF_NAME(D));
    } else if (pdf_is_name(ctx(), resuelto) || pdf_is_string(ctx(), resuelto)) {
      actual = destino_con_nombre(destinos, texto_de_nombre(resuelto));
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

namespace {

// A destination put into the copy: one found in the source's own document (a named destination
// read once for several copies) is made again from objects of the copy, whose numbers are the
// source's.
Resultado<void> poner_destino(const Recorte& recorte, pdf_obj* dic, const char* clave, pdf_obj* destino) {
  if (pdf_get_bound_document(ctx(), destino) == recorte.doc || pdf_get_bound_document(ctx(), destino) == nullptr)
    return poner(dic, clave, destino);
  auto propio = valor_propio(recorte.doc, destino, 0, recorte.numeracion);
  if (!propio) return fallo(propio);
  return poner(dic, clave, propio->get());
}

}  // namespace

bool destino_en_paginas(const Recorte& recorte, pdf_obj* destino) {
  pdf_obj* primero = mupdf::llamar(pdf_array_get, destino, 0).value_or(nullptr);
  if (primero == nullptr) return false;
  if (pdf_is_indirect(ctx(), primero)) {
    int n = pdf_to_num(ctx(), primero);
    // A value of the source's own document names the source's page.
    if (recorte.numeracion != nullptr && pdf_get_bound_document(ctx(), primero) != recorte.doc)
      n = n > 0 && static_cast<std::size_t>(n) < recorte.numeracion->size() ? (*recorte.numeracion)[n] : 0;
    return n > 0 && recorte.usadas.contains(n);
  }
  return pdf_is_int(ctx(), primero);
}

Resultado<Decision> reasignar_accion(const Recorte& recorte, pdf_obj* accion) {
  if (!es_nombre(mupdf::tolerante::valor(accion, PDF_NAME(S)), "GoTo")) return Decision::Conservar;
  pdf_obj* d = entrada(accion, PDF_NAME(D));
  if (d == nullptr) return Decision::Descartar;
  pdf_obj* explicito = resolver_destino(recorte, d);
  if (explicito == nullptr || !destino_en_paginas(recorte, explicito)) return Decision::Descartar;
  if (auto r = poner_destino(recorte, accion, "D", explicito); !r) return fallo(r);
  return Decision::Conservar;
}

Resultado<Decision> reasignar_enlaces(const Recorte& recorte, pdf_obj* anotacion) {
  const bool es_enlace = es_nombre(mupdf::tolerante::valor(anotacion, PDF_NAME(Subtype)), "Link");
  bool quitado = false;
  if (pdf_obj* dest = entrada(anotacion, PDF_NAME(Dest))) {
    pdf_obj* explicito = resolver_destino(recorte, dest);
    if (explicito != nullptr && destino_en_paginas(recorte, explicito)) {
      if (auto r = poner_destino(recorte, anotacion, "Dest", explicito); !r) return fallo(r);
    } else {
      if (auto r = quitar(anotacion, PDF_NAME(Dest)); !r) return fallo(r);
      quitado = true;
    }
  }
  if (pdf_obj* accion = mupdf::tolerante::valor(anotacion, PDF_NAME(A))) {
    auto decision = reasignar_accion(recorte, accion);
    if (!decision) return decision;
    if (*decision == Decision::Descartar) {
      if (auto r = quitar(anotacion, PDF_NAME(A)); !r) return fallo(r);
      quitado = true;
    }
  }
  return es_enlace && quitado ? Decision::Descartar : Decision::Conservar;
}

Resultado<Decision> filtrar_campos(Recorte& recorte, pdf_obj* campo, int profundidad, std::set<int>& vistos) {
  if (profundidad > kProfundidadCampos) return Decision::Descartar;
  const int n = numero(campo);
  // A field met again in this walk is not walked again: a field whose kids hold itself twice
  // would otherwise be visited about 2^32 times.
  if (n > 0 && !vistos.insert(n).second) return Decision::Descartar;
  if (pdf_obj* hijos = mupdf::tolerante::valor(campo, PDF_NAME(Kids))) {
    auto conservados = nuevo_array(recorte.doc, largo(hijos));
    if (!conservados) return fallo(conservados);
    const int total = largo(hijos);
    for (int i = 0; i < total; ++i) {
      pdf_obj* hijo = elemento(hijos, i);
      if (hijo == nullptr) continue;
      auto decision = filtrar_campos(recorte, hijo, profundidad + 1, vistos);
      if (!decision) return decision;
      if (*decision == Decision::Conservar)
        if (auto r = agregar(conservados->get(), hijo); !r) return fallo(r);
    }
    const bool alguno = largo(conservados->get()) > 0;
    if (auto r = poner(campo, PDF_NAME(Kids), conservados->get()); !r) return fallo(r);
    if (!alguno) return Decision::Descartar;
    if (n > 0) recorte.campos_conservados.insert(n);
    return Decision::Conservar;
  }
  if (n > 0 && recorte.anotaciones_conservadas.contains(n)) {
    recorte.campos_conservados.insert(n);
    return Decision::Conservar;
  }
  return Decision::Descartar;
}

Resultado<void> limpiar_formulario(Recorte& recorte, pdf_obj* catalogo) {
  pdf_obj* formulario = mupdf::tolerante::valor(catalogo, PDF_NAME(AcroForm));
  if (formulario == nullptr) return {};
  if (auto r = quitar(formulario, PDF_NAME(XFA)); !r) return r;
  if (auto r = quitar(formulario, "NeedsRendering"); !r) return r;
  pdf_obj* campos = mupdf::tolerante::valor(formulario, PDF_NAME(Fields));
  if (campos == nullptr) return {};
  auto nuevos = nuevo_array(recorte.doc, largo(campos));
  if (!nuevos) return fallo(nuevos);
  std::set<int> vistos;
  const int n = largo(campos);
  for (int i = 0; i < n; ++i) {
    pdf_obj* campo = elemento(campos, i);
    if (campo == nullptr) continue;
    auto decision = filtrar_campos(recorte, campo, 0, vistos);
    if (!decision) return fallo(decision);
    if (*decision == Decision::Conservar)
      if (auto r = agregar(nuevos->get(), campo); !r) return r;
  }
  if (largo(nuevos->get()) == 0) return quitar(catalogo, PDF_NAME(AcroForm));
  if (auto r = poner(formulario, PDF_NAME(Fields), nuevos->get()); !r) return r;
  pdf_obj* orden = valor(formulario, "CO");
  if (orden == nullptr) return {};
  auto nuevo_orden = nuevo_array(recorte.doc, largo(orden));
  if (!nuevo_orden) return fallo(nuevo_orden);
  const int m = largo(orden);
  for (int i = 0; i < m; ++i) {
    pdf_obj* e = mupdf::llamar(pdf_array_get, orden, i).value_or(nullptr);
    if (e != nullptr && pdf_is_indirect(ctx(), e) && recorte.campos_conservados.contains(pdf_to_num(ctx(), e)))
      if (auto r = agregar(nuevo_orden->get(), e); !r) return r;
  }
  return poner(formulario, "CO", nuevo_orden->get());
}

namespace {

// The page object of output position k, pushed-down attributes included.
Resultado<mupdf::Objeto> pagina_de_salida(Recorte& recorte, PaginaEncontrada& hoja) {
  mupdf::Objeto pagina;
  if (pdf_is_indirect(ctx(), hoja.pagina)) {
    pagina = mupdf::mantener<mupdf::Objeto>(hoja.pagina);
  } else {
    auto nueva = nuevo_indirecto(recorte.doc, hoja.pagina);
    if (!nueva) return nueva;
    pagina = std::move(*nueva);
    hoja.pagina = pagina.get();  // later uses of this leaf are repeats of this object
  }
  for (const auto& [clave, v] : hoja.heredados) {
    if (pdf_dict_get(ctx(), pagina.get(), clave) != nullptr) continue;
    auto copia = valor_propio(recorte.doc, v, 0);
    if (!copia) return copia;
    if (auto r = poner(pagina.get(), clave, copia->get()); !r) return fallo(r);
  }
  const int n = pdf_to_num(ctx(), pagina.get());
  if (recorte.usadas.insert(n).second) return pagina;

  // A repeat: a page of its own, whose annotations other than widgets are copies of their own.
  auto copia = copiar_diccionario(recorte.doc, pdf_resolve_indirect(ctx(), pagina.get()));
  if (!copia) return copia;
  if (pdf_obj* anotaciones = mupdf::tolerante::valor(copia->get(), PDF_NAME(Annots))) {
    auto nuevas = nuevo_array(recorte.doc, largo(anotaciones));
    if (!nuevas) return fallo(nuevas);
    const int total = largo(anotaciones);
    for (int i = 0; i < total; ++i) {
      pdf_obj* a = elemento(anotaciones, i);
      if (a == nullptr || es_nombre(mupdf::tolerante::valor(a, PDF_NAME(Subtype)), "Widget")) continue;
      auto dic = copiar_diccionario(recorte.doc, pdf_resolve_indirect(ctx(), a));
      if (!dic) return dic;
      auto indirecta = nuevo_indirecto(recorte.doc, dic->get());
      if (!indirecta) return indirecta;
      if (auto r = agregar(nuevas->get(), indirecta->get()); !r) return fallo(r);
    }
    if (auto r = poner(copia->get(), PDF_NAME(Annots), nuevas->get()); !r) return fallo(r);
  }
  auto nueva = nuevo_indirecto(recorte.doc, copia->get());
  if (!nueva) return nueva;
  recorte.duplicadas.insert(pdf_to_num(ctx(), nueva->get()));
  return nueva;
}

// Links re-pointed or dropped, then cross-references to annotations no page keeps.
Resultado<void> limpiar_anotaciones(Recorte& recorte, const std::vector<mupdf::Objeto>& paginas) {
  std::vector<std::vector<pdf_obj*>> conservadas(paginas.size());
  for (std::size_t k = 0; k < paginas.size(); ++k) {
    pdf_obj* pagina = paginas[k].get();
    if (auto r = quitar(pagina, PDF_NAME(B)); !r) return r;
    pdf_obj* anotaciones = mupdf::tolerante::valor(pagina, PDF_NAME(Annots));
    if (anotaciones == nullptr) continue;
    const int total = largo(anotaciones);
    for (int i = 0; i < total; ++i) {
      pdf_obj* a = elemento(anotaciones, i);
      if (a == nullptr) continue;
      auto decision = reasignar_enlaces(recorte, a);
      if (!decision) return fallo(decision);
      if (*decision == Decision::Descartar) continue;
      if (auto r = poner(a, PDF_NAME(P), pagina); !r) return r;
      if (const int n = numero(a); n > 0) recorte.anotaciones_conservadas.insert(n);
      conservadas[k].push_back(a);
    }
  }
  for (std::size_t k = 0; k < paginas.size(); ++k) {
    pdf_obj* pagina = paginas[k].get();
    if (conservadas[k].empty()) {
      if (auto r = quitar(pagina, PDF_NAME(Annots)); !r) return r;
      continue;
    }
    auto nuevas = nuevo_array(recorte.doc, static_cast<int>(conservadas[k].size()));
    if (!nuevas) return fallo(nuevas);
    for (pdf_obj* a : conservadas[k]) {
      for (pdf_obj* clave : {PDF_NAME(IRT), PDF_NAME(Popup), PDF_NAME(Parent)}) {
        pdf_obj* v = entrada(a, clave);
        if (v == nullptr) continue;
        if (clave == PDF_NAME(Parent) && mupdf::tolerante::valor(v, PDF_NAME(Subtype)) == nullptr) continue;
        if (!pdf_is_indirect(ctx(), v) || recorte.anotaciones_conservadas.contains(pdf_to_num(ctx(), v))) continue;
        if (auto r = quitar(a, clave); !r) return r;
      }
      if (auto r = agregar(nuevas->get(), a); !r) return r;
    }
    if (auto r = poner(pagina, PDF_NAME(Annots), nuevas->get()); !r) return r;
  }
  return {};
}

// The open action and the catalog parts that describe the old page sequence.
Resultado<void> limpiar_catalogo(const Recorte& recorte, pdf_obj* catalogo, bool alguna_descartada) {
  if (pdf_obj* accion = entrada(catalogo, "OpenAction")) {
    if (pdf_is_array(ctx(), accion)) {
      pdf_obj* explicito = resolver_destino(recorte, accion);
      auto r = explicito != nullptr && destino_en_paginas(recorte, explicito)
                   ? poner_destino(recorte, catalogo, "OpenAction", explicito)
                   : quitar(catalogo, "OpenAction");
      if (!r) return r;
    } else {
      auto decision = reasignar_accion(recorte, pdf_resolve_indirect(ctx(), accion));
      if (!decision) return fallo(decision);
      if (*decision == Decision::Descartar)
        if (auto r = quitar(catalogo, "OpenAction"); !r) return r;
    }
  }
  if (pdf_obj* nombres = mupdf::tolerante::valor(catalogo, PDF_NAME(Names))) {
    for (const char* clave : {"Dests", "Pages", "Templates"})
      if (auto r = quitar(nombres, clave); !r) return r;
    if (alguna_descartada)
      if (auto r = quitar(nombres, PDF_NAME(EmbeddedFiles)); !r) return r;
  }
  if (alguna_descartada)
    if (auto r = quitar(catalogo, "AF"); !r) return r;
  for (const char* clave : {"Dests", "StructTreeRoot", "MarkInfo", "PageLabels", "Threads", "Perms"})
    if (auto r = quitar(catalogo, clave); !r) return r;
  return {};
}

// Every output page directly under the old root, which keeps its other entries.
Resultado<void> reconstruir_arbol(pdf_document* doc, pdf_obj* catalogo, const std::vector<mupdf::Objeto>& paginas) {
  pdf_obj* raiz = entrada(catalogo, PDF_NAME(Pages));
  if (raiz == nullptr) return std::unexpected(sin_arbol());
  mupdf::Objeto raiz_indirecta;
  if (!pdf_is_indirect(ctx(), raiz)) {
    // Pages point back at their root: a direct root would be written once inside every page.
    auto nueva = nuevo_indirecto(doc, raiz);
    if (!nueva) return fallo(nueva);
    raiz_indirecta = std::move(*nueva);
    if (auto r = poner(catalogo, PDF_NAME(Pages), raiz_indirecta.get()); !r) return r;
    raiz = raiz_indirecta.get();
  }
  auto hijos = nuevo_array(doc, static_cast<int>(paginas.size()));
  if (!hijos) return fallo(hijos);
  for (const auto& pagina : paginas) {
    // A reference of its own for each page: one object held by every page would pass MuPDF
    // 1.21's 16-bit count of holders past 32,767 pages, and never be freed.
    auto padre =
        de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_indirect, doc, pdf_to_num(ctx(), raiz), pdf_to_gen(ctx(), raiz)));
    if (!padre) return fallo(padre);
    if (auto r = poner(pagina.get(), PDF_NAME(Parent), padre->get()); !r) return r;
    if (auto r = agregar(hijos->get(), pagina.get()); !r) return r;
  }
  if (auto r = poner(raiz, PDF_NAME(Kids), hijos->get()); !r) return r;
  if (auto r = poner_entero(raiz, PDF_NAME(Count), static_cast<int64_t>(paginas.size())); !r) return r;
  for (int i = 0; i < 4; ++i)
    if (auto r = quitar(raiz, claves_heredables()[i]); !r) return r;
  return {};
}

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

}  // namespace

Resultado<CopiaRecortada> copiar_paginas(const doc::Documento& origen, const std::vector<std::uint32_t>& paginas,
                                         bool un_origen, const std::vector<ElementoIndice>* indice,
                                         const Resultado<ArbolPaginas>* arbol, const DestinosConNombre* destinos,
                                         const types::BytesCompartidos* bytes, const doc::PdfAbierto* fuente) {
  // 1. The copy: what the pages reach of the source opened once, else the source reopened from
  // the bytes it was opened from (or the same objects saved again). A source the new document
  // cannot be filled from (a load that repairs it, say) is reopened.
  std::optional<doc::PdfAbierto> injertado;
  std::vector<int> numeracion;
  bool nuevo = false;
  // The requested leaves as the source's tree has them, when the copy is a new document.
  std::map<std::uint32_t, PaginaEncontrada> de_la_fuente;
  if (fuente != nullptr && !fuente->pdf()->repair_attempted && arbol != nullptr && *arbol && destinos != nullptr &&
      indice != nullptr) {
    const auto& hojas_arbol = (*arbol)->hojas;
    pdf_obj* raiz_fuente = entrada(catalogo_de(fuente->pdf()), PDF_NAME(Pages));
    bool halladas = raiz_fuente != nullptr;
    for (const std::uint32_t i : paginas) {
      if (!halladas || i >= hojas_arbol.size() || de_la_fuente.contains(i)) continue;
      auto hoja = descender_arbol_paginas(raiz_fuente, (*arbol)->pasos, hojas_arbol[i].paso);
      // A tree that no longer holds the walk's steps is left to the reopened copy to report.
      if (!hoja) halladas = false;
      else de_la_fuente.emplace(i, std::move(*hoja));
    }
    if (halladas)
      if (auto hecho = injertar(fuente->pdf(), **arbol, paginas, de_la_fuente)) {
        injertado = std::move(hecho->documento);
        numeracion = std::move(hecho->numeracion);
        nuevo = true;
      }
  }
  if (!injertado) {
    auto abierto = doc::PdfAbierto::desde_compartidos(bytes != nullptr ? *bytes : origen.bytes);
    if (!abierto) return std::unexpected(corrupto(std::move(abierto.error())));
    injertado = std::move(*abierto);
  }
  CopiaRecortada copia{std::move(*injertado), {}, {}, nuevo || (bytes != nullptr && !(*bytes == origen.bytes))};
  if (nuevo) copia.cifrado = fuente->pdf()->crypt;
  pdf_document* doc = copia.documento.pdf();
  if (origen.contrasena && !nuevo)
    if (auto r = de_mupdf(mupdf::llamar(pdf_authenticate_password, doc, origen.contrasena->c_str())); !r)
      return fallo(r);

  // 2, 3. The leaves of the page tree: the walk of the source when it is known (the copy has the
  // same tree), else a walk of the copy's own. Of a leaf nobody asked for only the number counts.
  pdf_obj* catalogo = catalogo_de(doc);
  pdf_obj* raiz = entrada(catalogo, PDF_NAME(Pages));
  if (raiz == nullptr) return std::unexpected(sin_arbol());
  std::vector<PaginaEncontrada> recorridas;
  std::vector<int> numeros;
  if (arbol != nullptr) {
    if (!*arbol) return std::unexpected(arbol->error().clonar());
    // A new document needs no number of the pages it left out (see `alguna_descartada`).
    if (!nuevo) {
      numeros.reserve((*arbol)->hojas.size());
      for (const auto& h : (*arbol)->hojas) numeros.push_back(h.numero);
    }
  } else {
    auto hojas = recorrer_arbol_paginas(raiz);
    if (!hojas) return fallo(hojas);
    recorridas = std::move(*hojas);
    numeros.reserve(recorridas.size());
    for (const auto& h : recorridas) numeros.push_back(numero(h.pagina));
  }
  // The leaf of source index i; a repeat finds the record its first use left. A new document
  // holds no tree above its pages: its leaves are the source's made values of the copy.
  std::map<std::uint32_t, PaginaEncontrada> descendidas;
  std::vector<mupdf::Objeto> traducidos;
  if (nuevo)
    for (const auto& [i, hoja] : de_la_fuente) {
      PaginaEncontrada propia{nullptr, {}, hoja.paso};
      if (hoja.pagina != nullptr) {
        auto pagina = valor_propio(doc, hoja.pagina, 0, &numeracion);
        if (!pagina) return fallo(pagina);
        propia.pagina = pagina->get();
        traducidos.push_back(std::move(*pagina));
        for (const auto& [clave, v] : hoja.heredados) {
          auto valor = valor_propio(doc, v, 0, &numeracion);
          if (!valor) return fallo(valor);
          propia.heredados.emplace_back(clave, valor->get());
          traducidos.push_back(std::move(*valor));
        }
      }
      descendidas.emplace(i, std::move(propia));
    }
  const auto hoja_de = [&](std::uint32_t i) -> Resultado<PaginaEncontrada*> {
    if (arbol == nullptr) return &recorridas[i];
    auto donde = descendidas.find(i);
    if (donde == descendidas.end()) {
      auto hoja = descender_arbol_paginas(raiz, (*arbol)->pasos, (*arbol)->hojas[i].paso);
      if (!hoja) return fallo(hoja);
      donde = descendidas.emplace(i, std::move(*hoja)).first;
    }
    return &donde->second;
  };

  const std::size_t total = arbol != nullptr ? (*arbol)->hojas.size() : recorridas.size();

  // 4. The output pages.
  Recorte recorte;
  recorte.doc = doc;
  if (nuevo) recorte.numeracion = &numeracion;
  std::map<std::uint32_t, std::uint32_t> posiciones;
  copia.paginas.reserve(paginas.size());
  for (std::size_t k = 0; k < paginas.size(); ++k) {
    const std::uint32_t indice = paginas[k];
    if (indice >= total)
      return std::unexpected(EngineError::page_out_of_range(indice, static_cast<std::uint32_t>(total)));
    auto hoja = hoja_de(indice);
    if (!hoja) return fallo(hoja);
    if ((*hoja)->pagina == nullptr) return std::unexpected(doc::pagina_ausente(indice));
    auto pagina = pagina_de_salida(recorte, **hoja);
    if (!pagina) return fallo(pagina);
    posiciones.try_emplace(indice, static_cast<std::uint32_t>(k));
    copia.paginas.push_back(std::move(*pagina));
  }

  // 5, 6. A leaf written inside "Kids" has no number, and once used its new object is in `usadas`.
  bool alguna_descartada = false;
  for (const int n : numeros)
    if (n != 0 && !recorte.usadas.contains(n)) alguna_descartada = true;
  // Of a new document's source, a page left out is a numbered leaf whose number no kept leaf has.
  if (nuevo) {
    std::set<int> guardadas;
    for (const auto& [i, hoja] : de_la_fuente)
      if (const int n = (*arbol)->hojas[i].numero; n > 0) guardadas.insert(n);
    alguna_descartada = guardadas.size() < (*arbol)->numeros_de_hojas;
  }
  if (destinos != nullptr) recorte.destinos_compartidos = destinos;
  else recorte.destinos_con_nombre = leer_destinos_con_nombre(catalogo);

  // 7 to 12.
  if (auto r = limpiar_anotaciones(recorte, copia.paginas); !r) return fallo(r);
  if (auto r = limpiar_formulario(recorte, catalogo); !r) return fallo(r);
  if (auto r = limpiar_catalogo(recorte, catalogo, alguna_descartada); !r) return fallo(r);

  // 13. The outline, from the engine's own document (the same content as the copy).
  std::vector<ElementoIndice> cargado;
  if (indice == nullptr) {
    cargado = cargar_indice(origen.pdf.fz());
    indice = &cargado;
  }
  copia.indice = copiar_indice(*indice, [&](std::uint32_t p) -> std::optional<std::uint32_t> {
    const auto donde = posiciones.find(p);
    if (donde == posiciones.end()) return std::nullopt;
    return donde->second;
  });

  // 14, 15 (a new document never took the pages left out).
  if (auto r = reconstruir_arbol(doc, catalogo, copia.paginas); !r) return fallo(r);
  if (!nuevo)
    for (const int n : numeros)
      if (n > 0 && !recorte.usadas.contains(n) && !recorte.duplicadas.contains(n))
        if (auto r = de_mupdf(mupdf::llamar(pdf_delete_object, doc, n)); !r) return fallo(r);

  // 16.
  if (un_origen) {
    if (auto r = quitar(catalogo, PDF_NAME(Outlines)); !r) return fallo(r);
    if (!copia.indice.empty())
      if (auto r = escribir_indice(doc, copia.indice); !r) return fallo(r);
  }
  return copia;
}

std::vector<ElementoIndice> copiar_indice(const std::vector<ElementoIndice>& elementos, const MapaPaginas& mapa) {
  std::vector<ElementoIndice> salida;
  for (const auto& e : elementos) {
    auto hijos = copiar_indice(e.hijos, mapa);
    if (e.destino) {
      if (const auto nueva = mapa(e.destino->pagina)) {
        salida.push_back({e.titulo, std::nullopt, DestinoIndice{e.destino->vista, *nueva}, std::move(hijos)});
      } else {
        for (auto& h : hijos) salida.push_back(std::move(h));
      }
    } else if (e.uri && (e.uri->empty() || !e.uri->starts_with('#'))) {
      salida.push_back({e.titulo, e.uri, std::nullopt, std::move(hijos)});
    } else if (!hijos.empty()) {
      salida.push_back({e.titulo, std::nullopt, std::nullopt, std::move(hijos)});
    }
  }
  return salida;
}

}  // namespace kiv_pdf_core::componer
