#include "editar/glifos.hpp"

#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kiv_pdf_core::editar {

namespace {

using fuente_original::TipoFuente;

fz_context* ctx() { return mupdf::contexto(); }

// ---------------------------------------------------------------------------------------------
// The fonts of the page's resources, loaded before the page is run: MuPDF's store keeps a font it
// has loaded while someone holds it, so the run draws with these very fonts and its glyphs name
// them by pointer.

void cargar_fuentes(pdf_document* doc, pdf_obj* recursos, int profundidad, std::unordered_set<pdf_obj*>& vistos,
                    std::vector<GlifosPagina::Cargada>& cargadas) {
  if (profundidad > 3 || recursos == nullptr || !vistos.insert(recursos).second) return;
  pdf_obj* fuentes = tolerante::valor(recursos, PDF_NAME(Font));
  if (fuentes != nullptr && pdf_is_dict(ctx(), fuentes)) {
    const int n = std::min(mupdf::llamar(pdf_dict_len, fuentes).value_or(0), 1024);
    for (int i = 0; i < n; ++i) {
      auto v = mupdf::llamar(pdf_dict_get_val, fuentes, i);
      pdf_obj* fuente = v ? tolerante::resuelto(*v) : nullptr;
      if (fuente == nullptr || !pdf_is_dict(ctx(), fuente) || !vistos.insert(fuente).second) continue;
      // By its reference, as the interpreter loads it: MuPDF's store keeps only indirect objects.
      if (auto f = mupdf::llamar<mupdf::FuentePdf>(pdf_load_font, doc, recursos, *v); f && f->get() != nullptr)
        cargadas.push_back({*v, std::move(*f)});
    }
  }
  pdf_obj* objetos = tolerante::valor(recursos, PDF_NAME(XObject));
  if (objetos == nullptr || !pdf_is_dict(ctx(), objetos)) return;
  const int n = std::min(mupdf::llamar(pdf_dict_len, objetos).value_or(0), 256);
  for (int i = 0; i < n; ++i) {
    auto v = mupdf::llamar(pdf_dict_get_val, objetos, i);
    pdf_obj* forma = v ? tolerante::resuelto(*v) : nullptr;
    if (forma == nullptr || !pdf_is_dict(ctx(), forma)) continue;
    if (fuente_original::nombre_de_clave(forma, PDF_NAME(Subtype)) != "Form") continue;
    cargar_fuentes(doc, tolerante::valor(forma, PDF_NAME(Resources)), profundidad + 1, vistos, cargadas);
  }
}

// ---------------------------------------------------------------------------------------------
// The device: it notes every glyph of every text it is given. MuPDF calls it from C frames; the
// C++ work runs inside `sin_excepcion` and a failure fails the run.

struct Notario {
  fz_device base;  // first, so MuPDF's device pointer is ours
  std::vector<GlifosPagina::Glifo>* glifos;
  bool fallo;
};

constexpr const char* kFalloNotario = "la lectura de los glifos falló";

void anotar(fz_context* c, fz_device* dev, const fz_text* texto, fz_matrix ctm) {
  Notario& n = *reinterpret_cast<Notario*>(dev);
  if (n.fallo) return;
  const bool hecho = mupdf::sin_excepcion([&] {
    for (const fz_text_span* s = texto->head; s != nullptr; s = s->next)
      for (int i = 0; i < s->len; ++i) {
        const fz_text_item& item = s->items[i];
        if (item.gid < 0) continue;  // the further characters of one glyph
        const fz_point p = fz_transform_point(fz_make_point(item.x, item.y), ctm);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        n.glifos->push_back({s->font, p.x, p.y, item.gid, item.ucs});
      }
  });
  if (hecho) return;
  n.fallo = true;
  fz_throw(c, FZ_ERROR_GENERIC, "%s", kFalloNotario);
}

void al_rellenar(fz_context* c, fz_device* d, const fz_text* t, fz_matrix m, fz_colorspace*, const float*, float,
                 fz_color_params) {
  anotar(c, d, t, m);
}
void al_trazar(fz_context* c, fz_device* d, const fz_text* t, const fz_stroke_state*, fz_matrix m, fz_colorspace*,
               const float*, float, fz_color_params) {
  anotar(c, d, t, m);
}
void al_recortar(fz_context* c, fz_device* d, const fz_text* t, fz_matrix m, fz_rect) { anotar(c, d, t, m); }
void al_recortar_trazo(fz_context* c, fz_device* d, const fz_text* t, const fz_stroke_state*, fz_matrix m, fz_rect) {
  anotar(c, d, t, m);
}
void al_ignorar(fz_context* c, fz_device* d, const fz_text* t, fz_matrix m) { anotar(c, d, t, m); }

// fz_run_page with the cut: MuPDF ends an aborted run quietly, so the abort becomes the failure.
void correr(fz_context* c, fz_page* pagina, fz_device* dev, fz_cookie* cookie) {
  fz_run_page(c, pagina, dev, fz_identity, cookie);
  fz_close_device(c, dev);
  if (cookie != nullptr && cookie->abort) fz_throw(c, FZ_ERROR_ABORT, "lectura interrumpida");
}

// ---------------------------------------------------------------------------------------------
// Codes from glyphs

// How the font's codes are written, and how many there are: one byte, or two for a CID font of
// the Identity-H encoding (the code is the CID); none for other CMaps.
std::optional<TipoFuente> tipo_de(pdf_obj* fuente) {
  const auto subtipo = fuente_original::nombre_de_clave(fuente, PDF_NAME(Subtype));
  if (subtipo != "Type0") return TipoFuente::Simple;
  if (fuente_original::nombre_de_clave(fuente, PDF_NAME(Encoding)) == "Identity-H") return TipoFuente::Cid;
  return std::nullopt;
}

}  // namespace

std::optional<CodigoGlifo> GlifosPagina::en(const fz_font* fuente, float x, float y, char32_t c) const {
  if (fuente == nullptr) return std::nullopt;
  const Glifo* hallado = nullptr;
  auto g = std::ranges::lower_bound(glifos, y - 0.01f, {}, &Glifo::y);
  for (; g != glifos.end() && g->y <= y + 0.01f; ++g) {
    if (g->fuente != fuente || std::fabs(g->x - x) > 0.01f) continue;
    // MuPDF spells out a ligature's character (U+FB00 to U+FB06) letter by letter.
    const bool ligadura = g->c >= 0xFB00 && g->c <= 0xFB06 && (c == U'f' || c == U's');
    if (static_cast<char32_t>(g->c) == c || ligadura) {
      hallado = &*g;
      break;
    }
  }
  if (hallado == nullptr) return std::nullopt;
  auto cargada = std::ranges::find_if(cargadas, [&](const Cargada& f) { return f.fuente->font == fuente; });
  if (cargada == cargadas.end()) {
    // MuPDF sometimes draws with a second load of a resource's font (a Type 3 font of
    // dvipdfm's, for one): the resource's font of that name and kind, when only one has it.
    const auto igual = [&](const Cargada& f) {
      return std::string_view(f.fuente->font->name) == fuente->name && (f.fuente->font->t3procs == nullptr) == (fuente->t3procs == nullptr);
    };
    cargada = std::ranges::find_if(cargadas, igual);
    if (cargada == cargadas.end() || std::ranges::count_if(cargadas, igual) != 1) return std::nullopt;
  }
  pdf_font_desc* desc = cargada->fuente.get();
  const auto tipo = tipo_de(tolerante::resuelto(cargada->referencia));
  if (!tipo) return std::nullopt;
  const auto cid_de = [&](int codigo) {
    return desc->encoding != nullptr ? pdf_lookup_cmap(desc->encoding, static_cast<unsigned>(codigo)) : codigo;
  };
  auto [suyos, nuevo] = codigos_.try_emplace(desc);
  if (nuevo) {
    const int ultimo = *tipo == TipoFuente::Cid ? 0xFFFF : 0xFF;
    for (int k = 0; k <= ultimo; ++k) {
      const int cid = cid_de(k);
      if (cid < 0) continue;
      if (const auto gid = mupdf::llamar(pdf_font_cid_to_gid, desc, cid)) suyos->second[*gid].push_back(k);
    }
  }
  const auto candidatos = suyos->second.find(hallado->gid);
  if (candidatos == suyos->second.end() || candidatos->second.empty()) return std::nullopt;
  // Of several codes of this glyph, one the font gives a width (the Widths of a simple font run
  // from FirstChar, and a code outside them moves the pen by nothing) and that reads as the same
  // character.
  pdf_obj* dict = tolerante::resuelto(cargada->referencia);
  const float primero = fuente_original::numero_de_clave(dict, PDF_NAME(FirstChar)).value_or(0);
  const float ultimo = fuente_original::numero_de_clave(dict, PDF_NAME(LastChar)).value_or(0xFFFF);
  const auto con_ancho = [&](int codigo) { return *tipo == TipoFuente::Cid || (codigo >= primero && codigo <= ultimo); };
  const auto lee = [&](int codigo) {
    const int cid = cid_de(codigo);
    int ucs[8] = {};
    if (desc->to_unicode != nullptr) return pdf_lookup_cmap_full(desc->to_unicode, static_cast<unsigned>(cid), ucs) > 0 && ucs[0] == hallado->c;
    return desc->cid_to_ucs != nullptr && cid >= 0 && static_cast<std::size_t>(cid) < desc->cid_to_ucs_len &&
           desc->cid_to_ucs[cid] == hallado->c;
  };
  int codigo = candidatos->second.front(), mejor = -1;
  for (const int k : candidatos->second) {
    const int valor = 2 * con_ancho(k) + lee(k);
    if (valor > mejor) codigo = k, mejor = valor;
  }
  const auto h = mupdf::llamar(pdf_lookup_hmtx, desc, cid_de(codigo));
  return CodigoGlifo{cargada->referencia, static_cast<std::uint32_t>(codigo), *tipo, h ? static_cast<float>(h->w) : 0.0f};
}

std::expected<GlifosPagina, EngineError> glifos_de_pagina(pdf_document* documento, fz_page* pagina,
                                                          mupdf::Corte* corte) {
  GlifosPagina salida;
  pdf_obj* objeto = reinterpret_cast<pdf_page*>(pagina)->obj;
  if (auto recursos = mupdf::llamar(pdf_dict_get_inheritable, objeto, PDF_NAME(Resources)); recursos && *recursos) {
    std::unordered_set<pdf_obj*> vistos;
    cargar_fuentes(documento, tolerante::resuelto(*recursos), 0, vistos, salida.cargadas);
  }
  auto dispositivo = de_mupdf(mupdf::llamar<mupdf::Dispositivo>(fz_new_device_of_size, static_cast<int>(sizeof(Notario))));
  if (!dispositivo) return fallo(dispositivo);
  auto& n = *reinterpret_cast<Notario*>(dispositivo->get());
  n.base.fill_text = al_rellenar;
  n.base.stroke_text = al_trazar;
  n.base.clip_text = al_recortar;
  n.base.clip_stroke_text = al_recortar_trazo;
  n.base.ignore_text = al_ignorar;
  n.glifos = &salida.glifos;
  n.fallo = false;
  auto corrido = mupdf::llamar(correr, pagina, dispositivo->get(), corte != nullptr ? corte->cookie() : nullptr);
  // MuPDF's interpreter may swallow a handler's error and go on: the kept failure decides.
  if (n.fallo) return std::unexpected(EngineError::desde_mupdf({FZ_ERROR_GENERIC, kFalloNotario}));
  if (auto r = de_mupdf(std::move(corrido)); !r) return fallo(r);
  std::ranges::stable_sort(salida.glifos, [](const auto& a, const auto& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
  return salida;
}

}  // namespace kiv_pdf_core::editar
