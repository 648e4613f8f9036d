// The trimmed copy of one source: a new document holding what the requested pages reach of the
// source opened once (a split's parts), else the source reopened from its bytes; reduced to the
// requested pages, with everything that pointed at a dropped page removed or made to point at a
// kept one.

#include "componer/copia.hpp"
#include "componer/comun.hpp"
#include "componer/indice.hpp"
#include "doc/guardar_en_memoria.hpp"
#include "doc/paginas.hpp"
#include "mupdf/de_mupdf.hpp"

#include <cmath>
#include <limits>
#include <map>

namespace kiv_pdf_core::componer {

using namespace detalle;

namespace {

using Caso = EngineError::Caso;

// Values nested deeper than this are shared by the copy instead of copied.
constexpr int kProfundidadCopia = 32;

}  // namespace

int detalle::entero_mupdf(pdf_obj* obj) {
  if (obj == nullptr) return 0;
  if (pdf_is_int(ctx(), obj)) return pdf_to_int(ctx(), obj);
  if (!pdf_is_real(ctx(), obj)) return 0;
  const double v = std::floor(static_cast<double>(pdf_to_real(ctx(), obj)) + 0.5);
  if (!std::isfinite(v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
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

Resultado<mupdf::Objeto> detalle::valor_propio(pdf_document* doc, pdf_obj* v, int profundidad,
                                               const std::vector<int>* numeracion) {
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

Resultado<mupdf::Objeto> copiar_diccionario(pdf_document* doc, pdf_obj* diccionario) {
  return valor_propio(doc, diccionario, 0);
}

namespace {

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
