#include "editar/glifos.hpp"

#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "mupdf/cookie.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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
  pdf_obj* fuentes = mupdf::tolerante::valor(recursos, PDF_NAME(Font));
  if (fuentes != nullptr && pdf_is_dict(ctx(), fuentes)) {
    const int n = std::min(mupdf::llamar(pdf_dict_len, fuentes).value_or(0), 1024);
    for (int i = 0; i < n; ++i) {
      auto v = mupdf::llamar(pdf_dict_get_val, fuentes, i);
      pdf_obj* fuente = v ? mupdf::tolerante::resuelto(*v) : nullptr;
      if (fuente == nullptr || !pdf_is_dict(ctx(), fuente) || !vistos.insert(fuente).second) continue;
      // By its reference, as the interpreter loads it: MuPDF's store keeps only indirect objects.
      if (auto f = mupdf::llamar<mupdf::FuentePdf>(pdf_load_font, doc, recursos, *v); f && f->get() != nullptr)
        cargadas.push_back({*v, std::move(*f)});
    }
  }
  pdf_obj* objetos = mupdf::tolerante::valor(recursos, PDF_NAME(XObject));
  if (objetos == nullptr || !pdf_is_dict(ctx(), objetos)) return;
  const int n = std::min(mupdf::llamar(pdf_dict_len, objetos).value_or(0), 256);
  for (int i = 0; i < n; ++i) {
    auto v = mupdf::llamar(pdf_dict_get_val, objetos, i);
    pdf_obj* forma = v ? mupdf::tolerante::resuelto(*v) : nullptr;
    if (forma == nullptr || !pdf_is_dict(ctx(), forma)) continue;
    if (fuente_original::nombre_de_clave(forma, PDF_NAME(Subtype)) != "Form") continue;
    cargar_fuentes(doc, mupdf::tolerante::valor(forma, PDF_NAME(Resources)), profundidad + 1, vistos, cargadas);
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
  if (mupdf::cookie_cortada(cookie)) fz_throw(c, FZ_ERROR_ABORT, "lectura interrumpida");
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

// The ITC Zapf Dingbats glyph list (Adobe's zapfdingbats.txt): glyph aN and its character.
constexpr std::pair<int, char32_t> kDingbats[] = {
    {1, 0x2701},   {2, 0x2702},   {3, 0x2704},   {4, 0x260E},   {5, 0x2706},   {6, 0x271D},   {7, 0x271E},
    {8, 0x271F},   {9, 0x2720},   {10, 0x2721},  {11, 0x261B},  {12, 0x261E},  {13, 0x270C},  {14, 0x270D},
    {15, 0x270E},  {16, 0x270F},  {17, 0x2711},  {18, 0x2712},  {19, 0x2713},  {20, 0x2714},  {21, 0x2715},
    {22, 0x2716},  {23, 0x2717},  {24, 0x2718},  {25, 0x2719},  {26, 0x271A},  {27, 0x271B},  {28, 0x271C},
    {29, 0x2722},  {30, 0x2723},  {31, 0x2724},  {32, 0x2725},  {33, 0x2726},  {34, 0x2727},  {35, 0x2605},
    {36, 0x2729},  {37, 0x272A},  {38, 0x272B},  {39, 0x272C},  {40, 0x272D},  {41, 0x272E},  {42, 0x272F},
    {43, 0x2730},  {44, 0x2731},  {45, 0x2732},  {46, 0x2733},  {47, 0x2734},  {48, 0x2735},  {49, 0x2736},
    {50, 0x2737},  {51, 0x2738},  {52, 0x2739},  {53, 0x273A},  {54, 0x273B},  {55, 0x273C},  {56, 0x273D},
    {57, 0x273E},  {58, 0x273F},  {59, 0x2740},  {60, 0x2741},  {61, 0x2742},  {62, 0x2743},  {63, 0x2744},
    {64, 0x2745},  {65, 0x2746},  {66, 0x2747},  {67, 0x2748},  {68, 0x2749},  {69, 0x274A},  {70, 0x274B},
    {71, 0x25CF},  {72, 0x274D},  {73, 0x25A0},  {74, 0x274F},  {75, 0x2751},  {76, 0x25B2},  {77, 0x25BC},
    {78, 0x25C6},  {79, 0x2756},  {81, 0x25D7},  {82, 0x2758},  {83, 0x2759},  {84, 0x275A},  {85, 0x276F},
    {86, 0x2771},  {87, 0x2772},  {88, 0x2773},  {89, 0x2768},  {90, 0x2769},  {91, 0x276C},  {92, 0x276D},
    {93, 0x276A},  {94, 0x276B},  {95, 0x2774},  {96, 0x2775},  {97, 0x275B},  {98, 0x275C},  {99, 0x275D},
    {100, 0x275E}, {101, 0x2761}, {102, 0x2762}, {103, 0x2763}, {104, 0x2764}, {105, 0x2710}, {106, 0x2765},
    {107, 0x2766}, {108, 0x2767}, {109, 0x2660}, {110, 0x2665}, {111, 0x2666}, {112, 0x2663}, {117, 0x2709},
    {118, 0x2708}, {119, 0x2707}, {120, 0x2460}, {121, 0x2461}, {122, 0x2462}, {123, 0x2463}, {124, 0x2464},
    {125, 0x2465}, {126, 0x2466}, {127, 0x2467}, {128, 0x2468}, {129, 0x2469}, {130, 0x2776}, {131, 0x2777},
    {132, 0x2778}, {133, 0x2779}, {134, 0x277A}, {135, 0x277B}, {136, 0x277C}, {137, 0x277D}, {138, 0x277E},
    {139, 0x277F}, {140, 0x2780}, {141, 0x2781}, {142, 0x2782}, {143, 0x2783}, {144, 0x2784}, {145, 0x2785},
    {146, 0x2786}, {147, 0x2787}, {148, 0x2788}, {149, 0x2789}, {150, 0x278A}, {151, 0x278B}, {152, 0x278C},
    {153, 0x278D}, {154, 0x278E}, {155, 0x278F}, {156, 0x2790}, {157, 0x2791}, {158, 0x2792}, {159, 0x2793},
    {160, 0x2794}, {161, 0x2192}, {162, 0x27A3}, {163, 0x2194}, {164, 0x2195}, {165, 0x2799}, {166, 0x279B},
    {167, 0x279C}, {168, 0x279D}, {169, 0x279E}, {170, 0x279F}, {171, 0x27A0}, {172, 0x27A1}, {173, 0x27A2},
    {174, 0x27A4}, {175, 0x27A5}, {176, 0x27A6}, {177, 0x27A7}, {178, 0x27A8}, {179, 0x27A9}, {180, 0x27AB},
    {181, 0x27AD}, {182, 0x27AF}, {183, 0x27B2}, {184, 0x27B3}, {185, 0x27B5}, {186, 0x27B8}, {187, 0x27BA},
    {188, 0x27BB}, {189, 0x27BC}, {190, 0x27BD}, {191, 0x27BE}, {192, 0x279A}, {193, 0x27AA}, {194, 0x27B6},
    {195, 0x27B9}, {196, 0x2798}, {197, 0x27B4}, {198, 0x27B7}, {199, 0x27AC}, {200, 0x27AE}, {201, 0x27B1},
    {202, 0x2703}, {203, 0x2750}, {204, 0x2752}, {205, 0x276E}, {206, 0x2770},
};

// A name "a" and digits: its character from the list, or U+FFFD when the list has none.
// Nothing for any other name.
std::optional<char32_t> de_dingbat(std::string_view nombre) {
  if (nombre.size() < 2 || nombre.size() > 4 || nombre[0] != 'a') return std::nullopt;
  int n = 0;
  for (const char d : nombre.substr(1)) {
    if (d < '0' || d > '9') return std::nullopt;
    n = n * 10 + (d - '0');
  }
  const auto h = std::ranges::lower_bound(kDingbats, n, {}, &std::pair<int, char32_t>::first);
  return h != std::end(kDingbats) && h->first == n ? h->second : U'\uFFFD';
}

}  // namespace

bool es_dingbats(const fz_font* fuente) {
  if (fuente == nullptr || fuente->t3procs != nullptr) return false;
  std::string n = fuente->name;
  for (char& c : n) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return n.find("dingbats") != std::string::npos;
}

namespace {

// The glyphs' tolerance around a place, in points: the run and the structured text may place one
// glyph a rounding apart.
constexpr float kCerca = 0.01f;

double fila_de(float y) { return std::floor(static_cast<double>(y) / kCerca); }

// A glyph's place in the index (fonts ordered by address, which `<` on pointers does not promise).
auto clave_de(const fz_font* fuente, int c, double fila, float x) {
  return std::tuple(reinterpret_cast<std::uintptr_t>(fuente), c, fila, x);
}

}  // namespace

void GlifosPagina::indexar() {
  std::ranges::stable_sort(glifos, {}, [](const Glifo& g) { return clave_de(g.fuente, g.c, fila_de(g.y), g.x); });
}

const GlifosPagina::Glifo* GlifosPagina::en_fila(const fz_font* fuente, int c, double fila, float x, float y) const {
  const auto clave = [](const Glifo& g) { return clave_de(g.fuente, g.c, fila_de(g.y), g.x); };
  auto g = std::ranges::lower_bound(glifos, clave_de(fuente, c, fila, x - kCerca), {}, clave);
  for (; g != glifos.end() && g->fuente == fuente && g->c == c && fila_de(g->y) == fila && g->x <= x + kCerca; ++g)
    if (std::fabs(g->y - y) <= kCerca) return &*g;
  return nullptr;
}

const GlifosPagina::Glifo* GlifosPagina::buscar(const fz_font* fuente, float x, float y, char32_t c) const {
  if (fuente == nullptr) return nullptr;
  // The baseline's own row first, then the rows a rounding reaches.
  const double propia = fila_de(y);
  double filas[3] = {propia, propia, propia};
  int n = 1;
  for (const double f : {fila_de(y - kCerca), fila_de(y + kCerca)})
    if (f != propia && (n == 1 || f != filas[1])) filas[n++] = f;
  const auto hallar = [&](int cc) -> const Glifo* {
    for (int i = 0; i < n; ++i)
      if (const Glifo* g = en_fila(fuente, cc, filas[i], x, y)) return g;
    return nullptr;
  };
  if (const Glifo* g = hallar(static_cast<int>(c))) return g;
  // MuPDF spells out a ligature's character (U+FB00 to U+FB06) letter by letter.
  if (c == U'f' || c == U's')
    for (int ligadura = 0xFB00; ligadura <= 0xFB06; ++ligadura)
      if (const Glifo* g = hallar(ligadura)) return g;
  return nullptr;
}

const GlifosPagina::Cargada* GlifosPagina::cargada_de(const fz_font* fuente) const {
  auto [hallada, nueva] = cargada_.try_emplace(fuente, nullptr);
  if (!nueva) return hallada->second;
  auto cargada = std::ranges::find_if(cargadas, [&](const Cargada& f) { return f.fuente->font == fuente; });
  if (cargada == cargadas.end()) {
    // MuPDF sometimes draws with a second load of a resource's font (a Type 3 font of
    // dvipdfm's, for one): the resource's font of that name and kind, when only one has it.
    const auto igual = [&](const Cargada& f) {
      return std::string_view(f.fuente->font->name) == fuente->name &&
             (f.fuente->font->t3procs == nullptr) == (fuente->t3procs == nullptr);
    };
    cargada = std::ranges::find_if(cargadas, igual);
    if (cargada == cargadas.end() || std::ranges::count_if(cargadas, igual) != 1) return nullptr;
  }
  return hallada->second = &*cargada;
}

pdf_obj* GlifosPagina::referencia_de(const fz_font* fuente) const {
  const Cargada* cargada = cargada_de(fuente);
  return cargada == nullptr ? nullptr : cargada->referencia;
}

char32_t GlifosPagina::leido(const fz_stext_char& ch) const {
  const auto c = static_cast<char32_t>(ch.c);
  if (!es_dingbats(ch.font)) return c;
  const Glifo* g = buscar(ch.font, ch.origin.x, ch.origin.y, c);
  if (g == nullptr) return c;
  char nombre[64] = {};
  if (!mupdf::llamar(fz_get_glyph_name, const_cast<fz_font*>(ch.font), g->gid, static_cast<char*>(nombre),
                     static_cast<int>(sizeof nombre)))
    return c;
  return de_dingbat(nombre).value_or(c);
}

std::optional<CodigoGlifo> GlifosPagina::en(const fz_font* fuente, float x, float y, char32_t c) const {
  const Glifo* hallado = buscar(fuente, x, y, c);
  if (hallado == nullptr) return std::nullopt;
  const Cargada* cargada = cargada_de(fuente);
  if (cargada == nullptr) return std::nullopt;
  pdf_font_desc* desc = cargada->fuente.get();
  const auto tipo = tipo_de(mupdf::tolerante::resuelto(cargada->referencia));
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
  pdf_obj* dict = mupdf::tolerante::resuelto(cargada->referencia);
  const float primero = fuente_original::numero_de_clave(dict, PDF_NAME(FirstChar)).value_or(0);
  const float ultimo = fuente_original::numero_de_clave(dict, PDF_NAME(LastChar)).value_or(0xFFFF);
  const auto con_ancho = [&](int codigo) {
    return *tipo == TipoFuente::Cid || (codigo >= primero && codigo <= ultimo);
  };
  const auto lee = [&](int codigo) {
    const int cid = cid_de(codigo);
    int ucs[8] = {};
    if (desc->to_unicode != nullptr)
      return pdf_lookup_cmap_full(desc->to_unicode, static_cast<unsigned>(cid), ucs) > 0 && ucs[0] == hallado->c;
    return desc->cid_to_ucs != nullptr && cid >= 0 && static_cast<std::size_t>(cid) < desc->cid_to_ucs_len &&
           desc->cid_to_ucs[cid] == hallado->c;
  };
  int codigo = candidatos->second.front(), mejor = -1;
  for (const int k : candidatos->second) {
    const int valor = 2 * con_ancho(k) + lee(k);
    if (valor > mejor) codigo = k, mejor = valor;
  }
  const auto h = mupdf::llamar(pdf_lookup_hmtx, desc, cid_de(codigo));
  return CodigoGlifo{cargada->referencia, static_cast<std::uint32_t>(codigo), *tipo,
                     h ? static_cast<float>(h->w) : 0.0f, static_cast<char32_t>(hallado->c)};
}

std::expected<GlifosPagina, EngineError> glifos_de_pagina(pdf_document* documento, fz_page* pagina,
                                                          const fz_stext_page* texto, mupdf::Corte* corte) {
  GlifosPagina salida;
  std::size_t caracteres = 0;
  for (const fz_stext_block* b = texto->first_block; b != nullptr; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next)
      for (const fz_stext_char* ch = l->first_char; ch != nullptr; ch = ch->next) ++caracteres;
  }
  salida.glifos.reserve(caracteres);
  pdf_obj* objeto = reinterpret_cast<pdf_page*>(pagina)->obj;
  if (auto recursos = mupdf::llamar(pdf_dict_get_inheritable, objeto, PDF_NAME(Resources)); recursos && *recursos) {
    std::unordered_set<pdf_obj*> vistos;
    cargar_fuentes(documento, mupdf::tolerante::resuelto(*recursos), 0, vistos, salida.cargadas);
  }
  auto dispositivo =
      de_mupdf(mupdf::llamar<mupdf::Dispositivo>(fz_new_device_of_size, static_cast<int>(sizeof(Notario))));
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
  salida.indexar();
  return salida;
}

}  // namespace kiv_pdf_core::editar
