#include "editar/edicion.hpp"

#include "contenido/primitivas.hpp"
#include "contenido/texto.hpp"
#include "doc/copia.hpp"
#include "doc/guardar_en_memoria.hpp"
#include "editar/borrado.hpp"
#include "editar/etiquetas.hpp"
#include "editar/fuente_original/fuente_original.hpp"
#include "editar/glifos.hpp"
#include "editar/pagina.hpp"
#include "editar/palabras_viejas.hpp"
#include "editar/redaccion.hpp"
#include "estampar/agregar_contenido.hpp"
#include "kiv_pdf_core/editar/fuente_original/sustitutas.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace kiv_pdf_core::editar::aplicar {

namespace {

using Caso = EngineError::Caso;
using Informe = std::expected<InformeEdicion, EngineError>;

std::uint32_t pagina_de(const Marca& m) {
  return std::visit([](const auto& c) { return c.pagina; }, m.caso);
}

// The pages an edit set names, in the order their refusal is reported.
std::vector<std::uint32_t> paginas_nombradas(const Ediciones& e) {
  std::vector<std::uint32_t> paginas;
  for (const auto& t : e.textos) paginas.push_back(t.pagina);
  for (const auto& b : e.bloques) paginas.push_back(b.pagina);
  for (const auto& t : e.tapas) paginas.push_back(t.pagina);
  for (const auto& m : e.marcas) paginas.push_back(pagina_de(m));
  return paginas;
}

// Content refused on a signed or certified document, marks under certification 1 or 2, each
// needing its permission; a signed or certified document takes the marks as an update.
doc::Reglas reglas(const Ediciones& e) {
  return {.contenido = !e.textos.empty() || !e.bloques.empty() || !e.tapas.empty(),
          .anotaciones = !e.marcas.empty(),
          .permisos = true,
          .incremental = doc::Incremental::SiFirmadoOCertificado};
}

// Whether the block begins with a list item's label.
bool con_rotulo(const BloqueTexto& b) {
  const auto palabras = palabras_de(b.texto);
  return !palabras.empty() && rotulo_de_lista(palabras.front());
}

// Whether `o` holds a line of the same paragraph as the one-line block `b`, just above or below
// it: as large, a line's leading away, sharing some of its width (a producer that places each
// line on its own, a table cell's lines).
bool del_mismo_parrafo(const BloqueTexto& b, const BloqueTexto& o) {
  if (b.lineas.empty() || std::fabs(o.tamano - b.tamano) > 0.1f * b.tamano) return false;
  if (o.rect.x1 <= b.rect.x0 || o.rect.x0 >= b.rect.x1) return false;
  if (con_rotulo(b)) return false;  // a list item, a paragraph of its own
  const float base = b.lineas.front().base;
  return std::ranges::any_of(o.lineas, [&](const LineaBloque& l) {
    const float d = std::fabs(l.base - base);
    return d > 0.5f * b.tamano && d <= 1.6f * b.tamano;
  });
}

// The right edge a one-line block may reach: the page's right margin, taken as wide as the
// leftmost text's margin, or short of the nearest text to its right on its line; a line of a
// paragraph no further than the paragraph's lines around it, or its own line's other pieces, reach.
float limite_derecho(const BloqueTexto& b, const std::vector<BloqueLeido>& otros, float izquierda_pagina,
                     float ancho_pagina) {
  float margen = b.rect.x0 - izquierda_pagina;
  for (const auto& o : otros) margen = std::fmin(margen, o.bloque.rect.x0 - izquierda_pagina);
  float limite = izquierda_pagina + ancho_pagina - std::fmax(margen, 0.0f);
  std::optional<float> parrafo;  // the right side of the paragraph the block is a line of
  float linea = b.rect.x1;       // how far its line of the page reaches
  for (const auto& o : otros) {
    const auto& r = o.bloque.rect;
    if (o.bloque.indice == b.indice) continue;
    if (del_mismo_parrafo(b, o.bloque)) parrafo = std::fmax(parrafo.value_or(r.x1), r.x1);
    if (r.x0 < b.rect.x1 - 0.5f || r.y0 >= b.rect.y1 || r.y1 <= b.rect.y0) continue;
    limite = std::fmin(limite, r.x0 - 0.5f * b.tamano);
    linea = std::fmax(linea, r.x1);
  }
  if (parrafo) limite = std::fmin(limite, std::fmax(*parrafo, linea));
  return std::fmax(limite, b.rect.x1);
}

// The left edge a one-line block may reach: the page's left text margin, or short of the nearest
// text to its left on its line.
float limite_izquierdo(const BloqueTexto& b, const std::vector<BloqueLeido>& otros, float izquierda_pagina) {
  float limite = b.rect.x0;
  for (const auto& o : otros) limite = std::fmin(limite, o.bloque.rect.x0);
  limite = std::fmax(limite, izquierda_pagina);
  for (const auto& o : otros) {
    const auto& r = o.bloque.rect;
    if (o.bloque.indice == b.indice || r.x1 > b.rect.x0 + 0.5f || r.y0 >= b.rect.y1 || r.y1 <= b.rect.y0) continue;
    limite = std::fmax(limite, r.x1 + 0.5f * b.tamano);
  }
  return std::fmin(limite, b.rect.x0);
}

// The top of the nearest text below the block that shares some of its width.
float limite_inferior(const BloqueTexto& b, const std::vector<BloqueLeido>& otros, float fondo_pagina, float derecha) {
  float limite = fondo_pagina;
  for (const auto& o : otros) {
    const auto& r = o.bloque.rect;
    if (o.bloque.indice == b.indice || r.y0 < b.rect.y1 - 0.5f) continue;
    if (r.x0 < derecha && r.x1 > b.rect.x0) limite = std::fmin(limite, r.y0);
  }
  return limite;
}

// How far right a ragged block of several lines may grow: as wide as the text just below it that
// shares its left edge (a heading's column, whose width broke its lines), never past `derecha`.
float limite_columna(const BloqueTexto& b, const std::vector<BloqueLeido>& otros, float derecha) {
  const float tol = std::fmax(0.5f * b.tamano, 2.0f);
  const BloqueTexto* debajo = nullptr;
  for (const auto& o : otros) {
    const auto& r = o.bloque.rect;
    if (o.bloque.indice == b.indice || o.bloque.retenido || r.y0 < b.rect.y1 - 0.5f) continue;
    if (r.x0 >= derecha || r.x1 <= b.rect.x0) continue;
    if (debajo == nullptr || r.y0 < debajo->rect.y0) debajo = &o.bloque;
  }
  if (debajo == nullptr || std::fabs(debajo->rect.x0 - b.rect.x0) > tol) return b.rect.x1;
  return std::fmax(b.rect.x1, std::fmin(debajo->rect.x1, derecha));
}

std::expected<std::vector<CambioBloque>, EngineError> emparejar(const doc::PdfAbierto& copia, const Ediciones& e,
                                                                mupdf::Corte* corte) {
  std::set<std::uint32_t> paginas;
  for (const auto& b : e.bloques) paginas.insert(b.pagina);
  std::vector<CambioBloque> cambios;
  cambios.reserve(e.bloques.size());
  for (const std::uint32_t pagina : paginas) {
    auto texto = texto_de_pagina(copia, pagina, corte);
    if (!texto) return fallo(texto);
    // The codes of the page's glyphs: what the user leaves untouched is written with them.
    auto glifos = glifos_de_pagina(copia.pdf(), texto->pagina.get(), texto->texto.get(), corte);
    if (!glifos) return fallo(glifos);
    auto leida = leer_bloques_con_lectura(*texto, pagina, corte, Fondo::Omitir, &*glifos);
    if (!leida) return fallo(leida);
    const auto& bloques = leida->bloques;
    const auto lectura = std::make_shared<const LecturaPagina>(std::move(leida->lectura));
    const float ancho_pagina = texto->texto->mediabox.x1 - texto->texto->mediabox.x0;
    for (const auto& b : e.bloques) {
      if (b.pagina != pagina) continue;
      const auto hallado = std::ranges::find_if(bloques, [&](const BloqueLeido& l) {
        return l.bloque.indice == b.indice && !l.bloque.retenido && mismo_rect(l.bloque.rect, b.rect);
      });
      if (hallado == bloques.end()) return std::unexpected(EngineError(Caso::BloqueCambio));
      CambioBloque c{*hallado, &b, lectura, caracteres_de(*lectura, *hallado)};
      c.limite_derecho = limite_derecho(c.bloque.bloque, bloques, texto->texto->mediabox.x0, ancho_pagina);
      c.limite_inferior = limite_inferior(c.bloque.bloque, bloques, texto->texto->mediabox.y1,
                                          std::fmax(c.bloque.bloque.rect.x1, c.limite_derecho));
      c.limite_izquierdo = limite_izquierdo(c.bloque.bloque, bloques, texto->texto->mediabox.x0);
      c.limite_columna = limite_columna(c.bloque.bloque, bloques, c.limite_derecho);
      for (const auto& otro : bloques)
        if (otro.bloque.indice != b.indice) std::ranges::copy(tinta_de(otro.bloque), std::back_inserter(c.otras));
      cambios.push_back(std::move(c));
    }
  }
  // In the order of the set, which the report of a refusal follows.
  std::vector<CambioBloque> ordenados;
  ordenados.reserve(cambios.size());
  for (const auto& b : e.bloques)
    for (auto& c : cambios)
      if (c.edicion == &b) ordenados.push_back(std::move(c));
  return ordenados;
}

// ---------------------------------------------------------------------------------------------
// One page

struct Rect {
  float x0, y0, x1, y1;
};

// No page reaches this far from its origin (MuPDF keeps page boxes within about 2.1e9): a corner
// beyond it, an infinity from a number too large for a float among them, stands for the page's edge.
constexpr float kMaxCoordenada = 1e9f;

// The rectangle in order, its corners brought within reach of any page, when it has a positive area.
std::optional<Rect> ordenado(const types::RectPt& r) {
  const auto cerca = [](float v) { return std::clamp(v, -kMaxCoordenada, kMaxCoordenada); };
  const Rect o{cerca(std::fmin(r.x0, r.x1)), cerca(std::fmin(r.y0, r.y1)), cerca(std::fmax(r.x0, r.x1)),
               cerca(std::fmax(r.y0, r.y1))};
  if (!std::isfinite(o.x0) || !std::isfinite(o.y0) || !std::isfinite(o.x1) || !std::isfinite(o.y1)) return std::nullopt;
  if (!(o.x0 < o.x1 && o.y0 < o.y1)) return std::nullopt;
  return o;
}

TrabajoTexto trabajo_base(const EstiloTexto& estilo, std::string texto, FuenteTrabajo fuente) {
  TrabajoTexto t{partir_lineas(texto), std::move(fuente)};
  t.tamano = tamano_de(estilo.tamano);
  t.interlineado = interlineado_de(estilo.interlineado, t.tamano);
  t.alineacion = estilo.alineacion;
  t.color = estilo.color;
  return t;
}

std::expected<FuenteTrabajo, EngineError> sustituta(Familia familia, bool negrita, bool cursiva) {
  if (familia == Familia::Original) familia = Familia::Helvetica;
  auto f = fuente_original::fuente_para_familia(familia, negrita, cursiva);
  if (!f) return fallo(f);
  return FuenteSustituta{std::move(*f), ClaveFuente{negrita, familia, cursiva}};
}

// The page's own font for the block, when it can write every character of the text.
std::optional<FuentePropia> fuente_propia(pdf_obj* pagina, const BloqueLeido& bloque, std::string_view texto) {
  auto recursos = mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources));
  if (!recursos || *recursos == nullptr) return std::nullopt;
  const auto hallada = fuente_original::buscar_fuentes_en_recursos(*recursos, bloque.nombre_fuente, 0);
  if (!hallada) return std::nullopt;
  auto leida = fuente_original::leer_para_reescribir(hallada->fuente);
  if (!leida) return std::nullopt;
  for (char32_t c : utf8::escalares(texto))
    if (c != U' ' && c != U'\n' && !leida->codigos.contains(c)) return std::nullopt;
  return FuentePropia{hallada->referencia, std::move(*leida)};
}

struct Trabajos {
  std::vector<TrabajoTexto> textos;
  std::vector<TrabajoTramos> tramos;
};

std::expected<Trabajos, EngineError> trabajos(pdf_obj* pagina, const std::vector<const CambioBloque*>& cambios,
                                              const std::vector<const TextoNuevo*>& textos, bool deletrea,
                                              InformeEdicion& informe) {
  Trabajos todos;
  std::vector<TrabajoTexto>& salida = todos.textos;
  for (const CambioBloque* c : cambios) {
    const EstiloTexto& estilo = c->edicion->estilo;
    const std::string texto = partir_lineas(c->edicion->texto);
    const std::uint32_t antes = informe.sustituidas;
    auto tramos = trabajo_tramos(pagina, *c, texto, deletrea, informe);
    if (!tramos) return fallo(tramos);
    if (informe.sustituidas != antes) informe.sustituidos.push_back({c->edicion->pagina, c->edicion->indice});
    if (*tramos) {
      todos.tramos.push_back(std::move(**tramos));
      continue;
    }
    std::expected<FuenteTrabajo, EngineError> fuente = std::unexpected(EngineError(Caso::Internal));
    if (estilo.familia != Familia::Original) {
      fuente = sustituta(estilo.familia, estilo.negrita, estilo.cursiva);
    } else if (auto propia = fuente_propia(pagina, c->bloque, texto)) {
      fuente = FuenteTrabajo(std::move(*propia));
    } else {
      ++informe.sustituidas;
      informe.sustituidos.push_back({c->edicion->pagina, c->edicion->indice});
      fuente = sustituta(c->bloque.bloque.familia, estilo.negrita, estilo.cursiva);
    }
    if (!fuente) return fallo(fuente);
    TrabajoTexto t = trabajo_base(estilo, texto, std::move(*fuente));
    const auto& b = c->bloque.bloque;
    t.x = b.rect.x0;
    t.ancho = b.rect.x1 - b.rect.x0;
    t.ancho_corte = ancho_corte(*c, t.ancho);
    t.base = b.lineas.empty() ? b.rect.y1 : b.lineas.front().base;
    const float tamano = t.tamano, interlineado = t.interlineado;
    auto f = escala_que_cabe(*c, t.base, interlineado, tamano, [&](float x) {
      t.tamano = tamano * x;
      t.interlineado = interlineado * x;
      return tinta_de(t);
    });
    if (!f) return fallo(f);
    t.tamano = tamano * *f;
    t.interlineado = interlineado * *f;
    if (*f < 1) informe.reducidos.push_back({c->edicion->pagina, c->edicion->indice, *f});
    salida.push_back(std::move(t));
  }
  for (const TextoNuevo* n : textos) {
    auto fuente = sustituta(n->estilo.familia, n->estilo.negrita, n->estilo.cursiva);
    if (!fuente) return fallo(fuente);
    TrabajoTexto t = trabajo_base(n->estilo, n->texto, std::move(*fuente));
    t.x = std::fmin(n->rect.x0, n->rect.x1);
    const float ancho = std::fmax(n->rect.x0, n->rect.x1) - t.x;
    t.ancho = std::isfinite(ancho) ? ancho : 0;
    t.ancho_corte = t.ancho;
    t.base = std::fmin(n->rect.y0, n->rect.y1) + 0.8f * t.tamano;
    salida.push_back(std::move(t));
  }
  return todos;
}

std::vector<fz_quad> zonas_de(const std::vector<const Tapa*>& tapas) {
  std::vector<fz_quad> zonas;
  for (const Tapa* t : tapas)
    if (t->borrar)
      if (const auto r = ordenado(t->rect))
        zonas.push_back({{r->x0, r->y0}, {r->x1, r->y0}, {r->x0, r->y1}, {r->x1, r->y1}});
  return zonas;
}

// The old text of each rewritten block: one band over the block's whole width, from the top of
// its first line's band to the bottom of its last, so that nothing between its lines stays; the
// bands sit on the lines' main baselines. Each line read character by character also gets a band
// through the middles of all its characters, so a raised or lowered mark goes too.
std::vector<fz_quad> lineas_viejas(const std::vector<const CambioBloque*>& cambios) {
  std::vector<fz_quad> bandas;
  for (const CambioBloque* c : cambios) {
    const BloqueTexto& b = c->bloque.bloque;
    if (b.lineas.empty()) continue;
    std::vector<float> bases;
    for (const auto& l : b.lineas) bases.push_back(l.base);
    const float primera = *std::ranges::min_element(bases), ultima = *std::ranges::max_element(bases);
    const auto arriba = redaccion::banda_linea(b.tamano, b.rect.x0, b.rect.x1, primera);
    const auto abajo = redaccion::banda_linea(b.tamano, b.rect.x0, b.rect.x1, ultima);
    if (arriba && abajo) bandas.push_back({arriba->ul, arriba->ur, abajo->ll, abajo->lr});
    for (const auto& linea : c->letras) {
      float y0 = INFINITY, y1 = -INFINITY;
      for (const auto& l : linea) {
        const float medio = (l.caja.y0 + l.caja.y1) / 2;
        if (!utf8::es_blanco(l.c) && std::isfinite(medio)) y0 = std::fmin(y0, medio), y1 = std::fmax(y1, medio);
      }
      if (!(y0 <= y1)) continue;
      const float x0 = b.rect.x0, x1 = b.rect.x1;
      bandas.push_back({{x0, y0 - 0.5f}, {x1, y0 - 0.5f}, {x0, y1 + 0.5f}, {x1, y1 + 0.5f}});
    }
  }
  return bandas;
}

std::expected<pdf_obj*, EngineError> objeto_fuente(pdf_document* doc, const FuenteTrabajo& f, CacheFuentes& cache) {
  if (const auto* propia = std::get_if<FuentePropia>(&f)) return propia->diccionario;
  const auto& s = std::get<FuenteSustituta>(f);
  if (const auto hallada = cache.find(s.clave); hallada != cache.end()) return hallada->second.get();
  auto nueva = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_simple_font, doc, s.fuente.get(),
                                                     static_cast<int>(PDF_SIMPLE_ENCODING_LATIN)));
  if (!nueva) return fallo(nueva);
  return cache.emplace(s.clave, std::move(*nueva)).first->second.get();
}

// The widths the rewrite's new letters need that their fonts' dictionaries lack, by dictionary:
// written into a copy of the font the new text is drawn with, each such letter advances as far as
// its glyph is wide, while the page's other text (an untouched copy of the paragraph, another
// page) keeps drawing its glyphs with the font as it was.
std::map<pdf_obj*, std::map<std::uint32_t, float>> anchos_que_faltan(const Trabajos& lista) {
  std::map<pdf_obj*, std::map<std::uint32_t, float>> faltan;
  const auto anotar = [&](const FuenteTrabajo& f, char32_t c) {
    const auto* propia = std::get_if<FuentePropia>(&f);
    if (propia == nullptr || propia->fuente.anchos_nuevos.empty()) return;
    const auto codigo = propia->fuente.codigos.find(c);
    if (codigo == propia->fuente.codigos.end() || !propia->fuente.anchos_nuevos.contains(codigo->second)) return;
    faltan[propia->diccionario][codigo->second] = propia->fuente.anchos.at(codigo->second);
  };
  for (const TrabajoTramos& t : lista.tramos)
    for (const LetraTramo& l : t.letras)
      if (!l.glifo) anotar(t.fuentes.at(l.fuente), l.c);
  for (const TrabajoTexto& t : lista.textos)
    for (const char32_t c : utf8::escalares(t.texto)) anotar(t.fuente, c);
  return faltan;
}

}  // namespace

bool mismo_rect(const types::RectPt& leido, const types::RectPt& editado) {
  const auto cerca = [](float a, float b) { return std::fabs(a - b) <= 0.5f; };
  return cerca(leido.x0, editado.x0) && cerca(leido.y0, editado.y0) && cerca(leido.x1, editado.x1) &&
         cerca(leido.y1, editado.y1);
}

std::expected<void, EngineError> aplicar_en_pagina(pdf_document* doc, std::uint32_t indice,
                                                   const std::vector<const Tapa*>& tapas,
                                                   const std::vector<const CambioBloque*>& cambios,
                                                   const std::vector<const TextoNuevo*>& textos, CacheFuentes& cache,
                                                   InformeEdicion& informe) {
  const auto pagina_obj = [&] { return de_mupdf(mupdf::llamar(pdf_lookup_page_obj, doc, static_cast<int>(indice))); };
  auto pagina = pagina_obj();
  if (!pagina) return fallo(pagina);
  // Read before the erasure takes the block's own spans away.
  bool deletrea = false;
  if (!cambios.empty()) {
    auto d = etiquetas::deletrea(*pagina);
    if (!d) return fallo(d);
    deletrea = *d;
  }
  auto lista = trabajos(*pagina, cambios, textos, deletrea, informe);
  if (!lista) return fallo(lista);
  for (TrabajoTramos& t : lista->tramos) t.deletrear = deletrea;
  // The redaction gives the page new resources: a font dictionary written inside the old ones
  // must outlive them.
  std::vector<mupdf::Objeto> propias;
  for (const TrabajoTexto& t : lista->textos)
    if (const auto* p = std::get_if<FuentePropia>(&t.fuente))
      propias.push_back(mupdf::mantener<mupdf::Objeto>(p->diccionario));
  for (const TrabajoTramos& t : lista->tramos)
    for (const auto& f : t.fuentes)
      if (const auto* p = std::get_if<FuentePropia>(&f))
        propias.push_back(mupdf::mantener<mupdf::Objeto>(p->diccionario));

  for (const char* clave : {"Thumb", "PieceInfo"})
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_dels, *pagina, clave)); !r) return r;
  const auto zonas = zonas_de(tapas);
  auto viejas = lineas_viejas(cambios);
  // Before anything is erased: what the erasure will reach is found on the page as it was.
  if (!zonas.empty() || !cambios.empty()) {
    auto tocado = contenido_tocado(doc, indice, zonas, viejas);
    if (!tocado) return fallo(tocado);
    if (auto r = etiquetas::quitar_texto_alternativo(doc, indice, *tocado ? &**tocado : nullptr); !r) return r;
  }
  if (!zonas.empty())
    if (auto r = quitar_anotaciones(doc, indice, zonas); !r) return r;
  if (auto r = redactar_zonas(doc, indice, zonas, kBorrado); !r) return r;
  if (!viejas.empty())
    if (auto r = redactar_texto(doc, indice, std::move(viejas)); !r) return r;

  auto inversa = contenido::matriz_pagina(doc, indice);
  if (!inversa) return fallo(inversa);
  pagina = pagina_obj();
  if (!pagina) return fallo(pagina);
  auto recursos = contenido::recursos_pagina(doc, *pagina);
  if (!recursos) return fallo(recursos);

  std::map<pdf_obj*, mupdf::Objeto> con_anchos;  // each font the new text needs widths in, as its copy
  for (const auto& [fuente, anchos] : anchos_que_faltan(*lista)) {
    auto copia = fuente_original::con_anchos(fuente, anchos);
    if (!copia) return std::unexpected(EngineError(Caso::Internal, "no se pudieron escribir los anchos de la fuente"));
    con_anchos.emplace(fuente, std::move(*copia));
  }
  const auto objeto = [&](const FuenteTrabajo& f) -> std::expected<pdf_obj*, EngineError> {
    auto fuente = objeto_fuente(doc, f, cache);
    if (!fuente) return fallo(fuente);
    const auto copia = con_anchos.find(*fuente);
    return copia == con_anchos.end() ? *fuente : copia->second.get();
  };

  std::string contenido = "q " + contenido::texto_matriz(*inversa) + " cm\n";
  for (const Tapa* t : tapas)
    if (const auto r = ordenado(t->rect))
      contenido += texto_color(t->color) + " rg " + contenido::numero_pdf(r->x0) + " " + contenido::numero_pdf(r->y0) +
                   " " + contenido::numero_pdf(r->x1 - r->x0) + " " + contenido::numero_pdf(r->y1 - r->y0) + " re f\n";
  for (const TrabajoTramos& t : lista->tramos) {
    std::vector<std::string> nombres;
    for (const auto& f : t.fuentes) {
      auto fuente = objeto(f);
      if (!fuente) return fallo(fuente);
      auto nombre = contenido::agregar_recurso(doc, recursos->get(), PDF_NAME(Font), "KivTexto", *fuente);
      if (!nombre) return fallo(nombre);
      nombres.push_back(std::move(*nombre));
    }
    contenido += escribir_tramos(t, nombres, informe.sin_letra);
  }
  for (const TrabajoTexto& t : lista->textos) {
    auto fuente = objeto(t.fuente);
    if (!fuente) return fallo(fuente);
    auto nombre = contenido::agregar_recurso(doc, recursos->get(), PDF_NAME(Font), "KivTexto", *fuente);
    if (!nombre) return fallo(nombre);
    contenido += escribir_texto(t, *nombre, informe.sin_letra);
  }
  contenido += "Q\n";
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, *pagina, PDF_NAME(Resources), recursos->get())); !r) return r;
  return estampar::agregar_contenido(doc, *pagina, contenido);
}

std::expected<doc::Copia, EngineError> copia_para(Documentos& documentos, types::DocumentId id, const Ediciones& e) {
  if (e.textos.empty() && e.bloques.empty() && e.tapas.empty() && e.marcas.empty())
    return std::unexpected(EngineError(Caso::SinPaginas));
  auto documento = doc::comprobar(documentos, id, paginas_nombradas(e));
  if (!documento) return fallo(documento);
  return doc::tomar_copia(**documento, reglas(e));
}

std::expected<InformeEdicion, EngineError> aplicar_en_copia(doc::Copia& copia, const Ediciones& e,
                                                            mupdf::Corte* corte) {
  pdf_document* doc = copia.pdf.pdf();
  auto cambios = emparejar(copia.pdf, e, corte);
  if (!cambios) return fallo(cambios);

  InformeEdicion informe;
  informe.modo = copia.incremental ? types::ModoGuardado::Incremental : types::ModoGuardado::Contenido;
  CacheFuentes cache;
  std::set<std::uint32_t> paginas;
  for (const auto& t : e.textos) paginas.insert(t.pagina);
  for (const auto& b : e.bloques) paginas.insert(b.pagina);
  for (const auto& t : e.tapas) paginas.insert(t.pagina);
  for (const std::uint32_t p : paginas) {
    std::vector<const Tapa*> tapas;
    for (const auto& t : e.tapas)
      if (t.pagina == p) tapas.push_back(&t);
    std::vector<const CambioBloque*> suyos;
    for (const auto& c : *cambios)
      if (c.edicion->pagina == p) suyos.push_back(&c);
    std::vector<const TextoNuevo*> textos;
    for (const auto& t : e.textos)
      if (t.pagina == p) textos.push_back(&t);
    if (auto r = aplicar_en_pagina(doc, p, tapas, suyos, textos, cache, informe); !r) return fallo(r);
  }
  if (auto r = crear_marcas(doc, e.marcas); !r) return fallo(r);
  return informe;
}

std::expected<InformeEdicion, EngineError> aplicar_ediciones(Documentos& documentos, types::DocumentId id,
                                                             const Ediciones& e, const std::filesystem::path& destino,
                                                             mupdf::Corte* corte) {
  auto copia = copia_para(documentos, id, e);
  if (!copia) return fallo(copia);
  auto informe = aplicar_en_copia(*copia, e, corte);
  if (!informe) return informe;
  if (auto r = doc::guardar(*copia, {doc::opciones::edicion_completa(), doc::opciones::edicion_incremental()}, destino);
      !r)
    return fallo(r);
  return informe;
}

}  // namespace kiv_pdf_core::editar::aplicar
