// A composition from several sources: a new document that receives, in reference order, the
// pages of each source's trimmed copy, one merged form and the joined outlines.

#include "componer/comun.hpp"
#include "componer/indice.hpp"
#include "mupdf/guardado.hpp"

#include <cassert>
#include <map>

namespace kiv_pdf_core::componer {

using namespace detalle;

namespace {

using Caso = EngineError::Caso;
using MapaInjerto = mupdf::Propio<pdf_graft_map, pdf_drop_graft_map>;

// What the sources' forms add up to while they are merged one by one. `campos`, `unido` and
// `fuentes` become the output's /Fields, its /AcroForm dictionary and the /Font dictionary under
// its /DR. They are created empty before the first source is merged and attached to the document
// only by `terminar_formulario`.
struct Formulario {
  mupdf::Objeto campos;
  mupdf::Objeto unido;
  mupdf::Objeto fuentes;
  // How many times each top-level name has been asked for, which also gives the next suffix to
  // try.
  std::map<std::string, std::uint32_t> nombres;
  bool necesita_apariencias = false;
  std::uint32_t marcas_firma = 0;
};

// A graft follows the references it meets, so a page still holding its /Parent would bring its
// copy's page tree along, and an annotation's /P could bring another page. `pdf_insert_page` later
// sets the new /Parent, and `componer_varios` sets /P again.
Resultado<void> separar_paginas(const CopiaRecortada& copia) {
  for (const auto& pagina : copia.paginas) {
    if (auto r = quitar(pagina.get(), PDF_NAME(Parent)); !r) return r;
    pdf_obj* anotaciones = mupdf::tolerante::valor(pagina.get(), PDF_NAME(Annots));
    const int n = anotaciones != nullptr ? largo(anotaciones) : 0;
    for (int i = 0; i < n; ++i)
      if (pdf_obj* a = elemento(anotaciones, i))
        if (auto r = quitar(a, PDF_NAME(P)); !r) return r;
  }
  return {};
}

// An object already grafted through `mapa` comes back as the same new object. That keeps a widget
// reached both from a page and from the form's fields a single object, as long as both go through
// the same map.
Resultado<mupdf::Objeto> injertar(pdf_graft_map* mapa, pdf_obj* objeto) {
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_graft_mapped_object, mapa, objeto));
}

// A top-level field's name made free among those merged so far: Total, Total (2), ...
Resultado<void> nombre_libre(Formulario& f, pdf_obj* campo) {
  // Reads and renames the grafted field, so the source's copy keeps its own name.
  pdf_obj* t = entrada(campo, PDF_NAME(T));
  if (t == nullptr) return {};
  std::string nombre;
  if (pdf_obj* texto = pdf_resolve_indirect(ctx(), t); pdf_is_string(ctx(), texto)) {
    auto leido = mupdf::llamar(pdf_to_text_string, texto);
    if (!leido) return {};  // an unreadable name is left as it is
    nombre = *leido;
  }
  // With Total, Total (2) and Total arriving in that order, the third raises the count of Total to
  // 2, finds "Total (2)" taken, raises it to 3 and becomes "Total (3)".
  const std::uint32_t cuenta = ++f.nombres[nombre];
  if (cuenta == 1) return {};
  std::string candidato = nombre + " (" + std::to_string(cuenta) + ")";
  while (f.nombres.contains(candidato)) candidato = nombre + " (" + std::to_string(++f.nombres[nombre]) + ")";
  // The new name is registered too, so a later field that is itself called "Total (2)" is renamed
  // in its turn.
  f.nombres[candidato] = 1;
  return de_mupdf(mupdf::llamar(pdf_dict_put_text_string, campo, PDF_NAME(T), candidato.c_str()));
}

// Adds one source's form to `f`. Fields accumulate and flags are joined, but for a font name, /DA
// or /Q the first source that has it wins, so the order of the calls shows in the result.
Resultado<void> unir_formulario(Formulario& f, pdf_graft_map* mapa, pdf_obj* formulario) {
  if (pdf_obj* campos = mupdf::tolerante::valor(formulario, PDF_NAME(Fields))) {
    const int n = largo(campos);
    for (int i = 0; i < n; ++i) {
      pdf_obj* campo = elemento(campos, i);
      if (campo == nullptr) continue;
      auto nuevo = injertar(mapa, campo);
      if (!nuevo) return fallo(nuevo);
      // Renaming needs the names of all fields merged before this one, so it happens as each field
      // is added.
      if (auto r = nombre_libre(f, nuevo->get()); !r) return r;
      if (auto r = agregar(f.campos.get(), nuevo->get()); !r) return r;
    }
  }
  if (pdf_obj* fuentes = mupdf::tolerante::valor(mupdf::tolerante::valor(formulario, PDF_NAME(DR)), PDF_NAME(Font))) {
    const int n = pdf_dict_len(ctx(), fuentes);
    for (int i = 0; i < n; ++i) {
      pdf_obj* clave = pdf_dict_get_key(ctx(), fuentes, i);
      pdf_obj* v = pdf_dict_get_val(ctx(), fuentes, i);
      // Checked before grafting, so a font whose name is already held is not copied into the
      // output for nothing.
      if (clave == nullptr || v == nullptr || pdf_dict_get(ctx(), f.fuentes.get(), clave) != nullptr) continue;
      auto nueva = injertar(mapa, v);
      if (!nueva) return fallo(nueva);
      if (auto r = poner(f.fuentes.get(), clave, nueva->get()); !r) return r;
    }
  }
  for (pdf_obj* clave : {PDF_NAME(DA), PDF_NAME(Q)}) {
    pdf_obj* v = entrada(formulario, clave);
    if (v == nullptr || pdf_dict_get(ctx(), f.unido.get(), clave) != nullptr) continue;
    auto nuevo = injertar(mapa, v);
    if (!nuevo) return fallo(nuevo);
    if (auto r = poner(f.unido.get(), clave, nuevo->get()); !r) return r;
  }
  // One source asking for it is enough; a value that is not a boolean is ignored.
  if (pdf_obj* v = valor(formulario, "NeedAppearances"); v != nullptr && pdf_is_bool(ctx(), v))
    f.necesita_apariencias = f.necesita_apariencias || pdf_to_bool(ctx(), v);
  // The flags are joined bit by bit: a source with 1 and another with 2 leave 3.
  if (pdf_obj* v = mupdf::tolerante::valor(formulario, PDF_NAME(SigFlags)))
    f.marcas_firma |= static_cast<std::uint32_t>(entero_mupdf(v));
  return {};
}

// Without any field the output gets no /AcroForm at all, even if fonts or defaults were gathered.
Resultado<void> terminar_formulario(pdf_document* doc, Formulario& f) {
  if (largo(f.campos.get()) == 0) return {};
  if (auto r = poner(f.unido.get(), PDF_NAME(Fields), f.campos.get()); !r) return r;
  if (pdf_dict_len(ctx(), f.fuentes.get()) > 0) {
    auto recursos = nuevo_diccionario(doc, 1);
    if (!recursos) return fallo(recursos);
    if (auto r = poner(recursos->get(), PDF_NAME(Font), f.fuentes.get()); !r) return r;
    if (auto r = poner(f.unido.get(), PDF_NAME(DR), recursos->get()); !r) return r;
  }
  if (f.necesita_apariencias)
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_puts, f.unido.get(), "NeedAppearances", PDF_TRUE)); !r) return r;
  if (f.marcas_firma != 0)
    if (auto r = poner_entero(f.unido.get(), PDF_NAME(SigFlags), static_cast<std::int32_t>(f.marcas_firma)); !r)
      return r;
  auto indirecto = nuevo_indirecto(doc, f.unido.get());
  if (!indirecto) return fallo(indirecto);
  return poner(catalogo_de(doc), PDF_NAME(AcroForm), indirecto->get());
}

}  // namespace

// `paginas_por_origen` must list each source's pages in the order `paginas` refers to them,
// because step 4 takes the next page of that source's copy at each reference. Each document named
// in `paginas` must also be in `origenes`.
Resultado<std::vector<std::uint8_t>> componer_varios(
    Documentos& documentos, const std::vector<types::PaginaRef>& paginas,
    const std::vector<types::DocumentId>& origenes,
    const std::map<types::DocumentId, std::vector<std::uint32_t>>& paginas_por_origen, Compartido* compartido) {
  // 1. The copies, their pages cut loose from their page trees and annotations' pages.
  std::map<types::DocumentId, CopiaRecortada> copias;
  for (const auto id : origenes) {
    const auto donde = documentos.find(id);
    if (donde == documentos.end()) return std::unexpected(EngineError(Caso::NoSuchDoc));
    const doc::PdfAbierto* fuente = fuente_de(compartido, id, donde->second);
    auto copia =
        copiar_paginas(donde->second, paginas_por_origen.at(id), false, indice_de(compartido, id, donde->second),
                       arbol_de(compartido, id, donde->second), destinos_de(compartido, id, donde->second),
                       fuente != nullptr ? nullptr : bytes_de(compartido, id, donde->second), fuente);
    if (!copia) return fallo(copia);
    if (auto r = separar_paginas(*copia); !r) return fallo(r);
    // A graft copies every stream it reaches, sized by its /Length: lengths that cannot be are
    // read up to "endstream" first.
    if (auto r = de_mupdf(mupdf::preparar_guardado(copia->documento.pdf(), mupdf::Alcance::Alcanzables)); !r)
      return fallo(r);
    copias.emplace(id, std::move(*copia));
  }

  // 2, 3. The new document and one graft map per source.
  auto nuevo = de_mupdf(mupdf::llamar<mupdf::DocumentoPdf>(pdf_create_document));
  if (!nuevo) return fallo(nuevo);
  pdf_document* doc = nuevo->get();
  // Object numbers mean something only within one source, so maps are not shared between sources.
  // Pages and form of the same source do share one.
  std::map<types::DocumentId, MapaInjerto> injertos;
  for (const auto id : origenes) {
    auto mapa = de_mupdf(mupdf::llamar<MapaInjerto>(pdf_new_graft_map, doc));
    if (!mapa) return fallo(mapa);
    injertos.emplace(id, std::move(*mapa));
  }

  // 4. The pages in reference order.
  std::map<types::DocumentId, std::uint32_t> contadores;
  // From a source and a position in its copy to the output page. For references A, B, A it holds
  // (A, 0) to 0, (B, 0) to 1 and (A, 1) to 2; the outlines are redirected with it.
  std::map<std::pair<types::DocumentId, std::uint32_t>, std::uint32_t> posiciones_salida;
  std::vector<mupdf::Objeto> paginas_nuevas;
  paginas_nuevas.reserve(paginas.size());
  for (std::size_t i = 0; i < paginas.size(); ++i) {
    const auto id = paginas[i].doc;
    // A reference into the map, so the increment at the end of the turn moves this source on to
    // its next page.
    std::uint32_t& k = contadores[id];
    const auto mapa = injertos.find(id);
    assert(mapa != injertos.end() && "mapa por origen");
    auto pagina = injertar(mapa->second.get(), copias.at(id).paginas.at(k).get());
    if (!pagina) return fallo(pagina);
    // Pages go in from first to last, so `i` is also the number of pages already there and each
    // one lands at the end.
    if (auto r = de_mupdf(mupdf::llamar(pdf_insert_page, doc, static_cast<int>(i), pagina->get())); !r) return fallo(r);
    if (pdf_obj* anotaciones = mupdf::tolerante::valor(pagina->get(), PDF_NAME(Annots))) {
      const int n = largo(anotaciones);
      for (int j = 0; j < n; ++j)
        if (pdf_obj* a = elemento(anotaciones, j))
          if (auto r = poner(a, PDF_NAME(P), pagina->get()); !r) return fallo(r);
    }
    posiciones_salida[{id, k}] = static_cast<std::uint32_t>(i);
    ++k;
    paginas_nuevas.push_back(std::move(*pagina));
  }

  // 5, 6. The merged form.
  Formulario formulario;
  auto campos = nuevo_array(doc, 8);
  if (!campos) return fallo(campos);
  formulario.campos = std::move(*campos);
  for (auto* destino : {&formulario.unido, &formulario.fuentes}) {
    auto d = nuevo_diccionario(doc, 4);
    if (!d) return fallo(d);
    *destino = std::move(*d);
  }
  // Runs after the pages and through their graft maps, so widgets that came in with a page are
  // reused by their fields instead of being copied again.
  for (const auto id : origenes) {
    pdf_obj* acro = mupdf::tolerante::valor(catalogo_de(copias.at(id).documento.pdf()), PDF_NAME(AcroForm));
    if (acro == nullptr) continue;
    if (auto r = unir_formulario(formulario, injertos.at(id).get(), acro); !r) return fallo(r);
  }
  if (auto r = terminar_formulario(doc, formulario); !r) return fallo(r);

  // 7. The outlines, in source order.
  std::vector<ElementoIndice> indice;
  // Destinations in a copy's outline count pages within that copy; the function given here turns
  // them into output positions, or nothing when the page has none.
  for (const auto id : origenes) {
    auto parte = copiar_indice(copias.at(id).indice, [&](std::uint32_t k) -> std::optional<std::uint32_t> {
      const auto donde = posiciones_salida.find({id, k});
      if (donde == posiciones_salida.end()) return std::nullopt;
      return donde->second;
    });
    for (auto& e : parte) indice.push_back(std::move(e));
  }
  if (!indice.empty())
    if (auto r = escribir_indice(doc, indice); !r) return fallo(r);

  // 8, 9.
  for (std::size_t i = 0; i < paginas_nuevas.size() && i < paginas.size(); ++i)
    if (auto r = aplicar_rotacion(paginas_nuevas[i].get(), paginas[i].rotacion); !r) return fallo(r);
  return guardar_documento(doc, false, compartido != nullptr);
}

}  // namespace kiv_pdf_core::componer
