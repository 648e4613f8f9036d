#include "editar/borrado.hpp"

#include "contenido/primitivas.hpp"
#include "editar/etiquetas.hpp"
#include "editar/filtro.hpp"
#include "editar/redaccion.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_pdf_core::editar::aplicar {

namespace {

fz_context* ctx() { return mupdf::contexto(); }

Resultado<pdf_obj*> obtener(pdf_obj* dic, pdf_obj* clave) { return de_mupdf(mupdf::llamar(pdf_dict_get, dic, clave)); }

Resultado<pdf_obj*> objeto_pagina(pdf_document* doc, std::uint32_t pagina) {
  return de_mupdf(mupdf::llamar(pdf_lookup_page_obj, doc, static_cast<int>(pagina)));
}

// The object number an entry refers to; 0 for a direct or unreadable one.
int numero_de(pdf_obj* o) { return o != nullptr && pdf_is_indirect(ctx(), o) ? pdf_to_num(ctx(), o) : 0; }

int numero_de_referencia(pdf_obj* dic, pdf_obj* clave) {
  auto v = mupdf::llamar(pdf_dict_get, dic, clave);
  return v ? numero_de(*v) : 0;
}

struct Entrada {
  int indice;
  pdf_obj* objeto;  // as the array holds it: a reference or a direct dictionary
  pdf_obj* dic;
  bool marcada = false;
};

void marcar_respuestas(std::vector<Entrada>& entradas) {
  for (bool nuevas = true; nuevas;) {
    nuevas = false;
    std::set<int> marcadas;
    for (const auto& e : entradas)
      if (e.marcada && numero_de(e.objeto) != 0) marcadas.insert(numero_de(e.objeto));
    for (auto& e : entradas) {
      if (e.marcada) continue;
      const int irt = numero_de_referencia(e.dic, PDF_NAME(IRT));
      if (irt != 0 && marcadas.contains(irt)) e.marcada = nuevas = true;
    }
  }
}

void marcar_emergentes(std::vector<Entrada>& entradas) {
  std::set<int> marcadas, emergentes;
  for (const auto& e : entradas) {
    if (!e.marcada) continue;
    if (const int n = numero_de(e.objeto)) marcadas.insert(n);
    if (const int p = numero_de_referencia(e.dic, PDF_NAME(Popup))) emergentes.insert(p);
  }
  for (auto& e : entradas) {
    const int n = numero_de(e.objeto);
    if (n != 0 && emergentes.contains(n)) {
      e.marcada = true;
    } else if (subtipo(e.dic) == "Popup") {
      const int padre = numero_de_referencia(e.dic, PDF_NAME(Parent));
      if (padre != 0 && marcadas.contains(padre)) e.marcada = true;
    }
  }
}

// What one pass of MuPDF's content filter takes away under the zones; its callbacks reach it
// through the filter's opaque pointer.
struct Tapado {
  std::span<const fz_quad> zonas;  // page space
  fz_matrix a_pagina;              // PDF space to page space
  int imagenes;                    // PDF_REDACT_IMAGE_*
  mutable bool grande = false;     // a covered picture too large to blank was met
};

bool en_zona(fz_point p, const Tapado& t) {
  for (const fz_quad& z : t.zonas)
    if (fz_is_point_inside_quad(p, z)) return true;
  return false;
}

// A glyph goes when the middle of its box (its advance by the font's ascender and descender) lies
// in a zone. MuPDF's own redaction takes every glyph whose box reaches into a zone, so a line
// whose ink stops above a cover, or the line beside a rewritten block, went too.
int glifo_tapado(fz_context*, void* opaco, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect caja) {
  const auto& t = *static_cast<const Tapado*>(opaco);
  const fz_rect r = fz_transform_rect(caja, fz_concat(fz_concat(trm, ctm), t.a_pagina));
  return en_zona({(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}, t) ? 1 : 0;
}

// The pixels of an image drawn under `ctm` (unit square to PDF space) that any zone touches, as a
// rectangle of the image's own pixels for each zone; answers whether any was found.
bool pixeles_tapados(const Tapado& t, fz_matrix ctm, int w, int h, fz_irect* cajas) {
  // Pixel (x, y), row 0 at the top, to page space.
  const fz_matrix m = fz_concat(fz_concat(fz_matrix{1.0f / w, 0, 0, -1.0f / h, 0, 1}, ctm), t.a_pagina);
  if (std::fabs(m.a * m.d - m.b * m.c) < 1e-12f) return false;  // drawn with no area
  const fz_matrix inversa = fz_invert_matrix(m);
  bool alguna = false;
  for (std::size_t i = 0; i < t.zonas.size(); ++i) {
    const fz_rect r = fz_transform_rect(fz_rect_from_quad(t.zonas[i]), inversa);
    fz_irect c{static_cast<int>(std::max(0.0f, std::floor(r.x0))), static_cast<int>(std::max(0.0f, std::floor(r.y0))),
               static_cast<int>(std::min(static_cast<float>(w), std::ceil(r.x1))),
               static_cast<int>(std::min(static_cast<float>(h), std::ceil(r.y1)))};
    if (c.x0 >= c.x1 || c.y0 >= c.y1) c = fz_empty_irect;
    else alguna = true;
    cajas[i] = c;
  }
  return alguna;
}

// The pixels of `caja` made white: no ink in a subtractive space (CMYK, Separation, DeviceN),
// full light in an additive one, L* 100 with neutral a* and b* in Lab; spots without ink, alpha
// opaque. MuPDF 1.21's fz_clear_pixmap_rect_with_value writes five bytes a pixel into any
// four-colorant pixmap, alpha or not, so a CMYK picture's rows spilled past the cover's edge.
void blanquear_caja(fz_context* c, fz_pixmap* p, fz_irect caja) {
  caja = fz_intersect_irect(caja, fz_pixmap_bbox(c, p));
  if (fz_is_empty_irect(caja)) return;
  const int colorantes = p->n - p->s - p->alpha;
  fz_colorspace* cs = p->colorspace;
  const bool restando = cs != nullptr && fz_colorspace_is_subtractive(c, cs);
  const bool lab = cs != nullptr && fz_colorspace_is_lab(c, cs);
  unsigned char pixel[FZ_MAX_COLORS + 2] = {};
  if (p->n > static_cast<int>(sizeof pixel)) return;
  for (int k = 0; k < colorantes; ++k) pixel[k] = restando ? 0 : lab && k > 0 ? 128 : 255;
  if (p->alpha) pixel[p->n - 1] = 255;
  for (int y = caja.y0; y < caja.y1; ++y) {
    unsigned char* fila = p->samples + static_cast<std::ptrdiff_t>(y - p->y) * p->stride;
    for (int x = caja.x0; x < caja.x1; ++x)
      std::memcpy(fila + static_cast<std::ptrdiff_t>(x - p->x) * p->n, pixel, p->n);
  }
}

// A copy of `pixmap` (shared with MuPDF's store, so never written) with `cajas` made white.
fz_pixmap* blanquear(fz_context* c, fz_pixmap* pixmap, const fz_irect* cajas, std::size_t n) {
  fz_pixmap* copia = fz_clone_pixmap(c, pixmap);
  for (std::size_t i = 0; i < n; ++i) blanquear_caja(c, copia, cajas[i]);
  return copia;
}

fz_image* imagen_blanqueada(fz_context* c, const Tapado& t, fz_matrix ctm, fz_image* imagen, fz_irect* cajas);

// The image's mask with the same pixels blanked (made opaque), so that its shape under the
// zones goes too; a new reference.
fz_image* mascara_blanqueada(fz_context* c, const Tapado& t, fz_matrix ctm, fz_image* mascara, fz_irect* cajas) {
  if (mascara == nullptr) return nullptr;
  fz_image* nueva = imagen_blanqueada(c, t, ctm, mascara, cajas);
  return nueva != nullptr ? nueva : fz_keep_image(c, mascara);
}

// A new image with the covered pixels white, or null when no zone touches the image. The
// samples come out decoded, at 8 bits in the image's colour space.
fz_image* imagen_blanqueada(fz_context* c, const Tapado& t, fz_matrix ctm, fz_image* imagen, fz_irect* cajas) {
  if (!pixeles_tapados(t, ctm, imagen->w, imagen->h, cajas)) return nullptr;
  fz_pixmap* original = nullptr;
  fz_pixmap* copia = nullptr;
  fz_image* mascara = nullptr;
  fz_image* nueva = nullptr;
  fz_var(original), fz_var(copia), fz_var(mascara);
  fz_try(c) {
    original = fz_get_pixmap_from_image(c, imagen, nullptr, nullptr, nullptr, nullptr);
    // The pixmap is the image's full size; should MuPDF hand back another, scale the boxes.
    if (original->w != imagen->w || original->h != imagen->h) pixeles_tapados(t, ctm, original->w, original->h, cajas);
    copia = blanquear(c, original, cajas, t.zonas.size());
    mascara = mascara_blanqueada(c, t, ctm, imagen->mask, cajas);
    nueva = fz_new_image_from_pixmap(c, copia, mascara);
  }
  fz_always(c) {
    fz_drop_image(c, mascara);
    fz_drop_pixmap(c, copia);
    fz_drop_pixmap(c, original);
  }
  fz_catch(c) fz_rethrow(c);
  return nueva;
}

// An inline image can hold only gray, RGB or CMYK samples with no alpha, and MuPDF's writer puts
// out only a compressed image's own data: the blanked pixels go back as raw samples.
fz_image* en_linea_blanqueada(fz_context* c, const Tapado& t, fz_matrix ctm, fz_image* imagen, fz_irect* cajas) {
  if (!pixeles_tapados(t, ctm, imagen->w, imagen->h, cajas)) return nullptr;
  fz_pixmap* original = nullptr;
  fz_pixmap* convertida = nullptr;
  fz_pixmap* copia = nullptr;
  fz_buffer* muestras = nullptr;
  fz_compressed_buffer* datos = nullptr;
  fz_image* nueva = nullptr;
  fz_var(original), fz_var(convertida), fz_var(copia), fz_var(muestras), fz_var(datos);
  fz_try(c) {
    original = fz_get_pixmap_from_image(c, imagen, nullptr, nullptr, nullptr, nullptr);
    fz_pixmap* fuente = original;
    fz_colorspace* cs = original->colorspace;
    if (cs != fz_device_gray(c) && cs != fz_device_rgb(c) && cs != fz_device_cmyk(c)) {
      cs = fz_device_rgb(c);
      convertida = fz_convert_pixmap(c, original, cs, nullptr, nullptr, fz_default_color_params, 0);
      fuente = convertida;
    }
    if (original->w != imagen->w || original->h != imagen->h) pixeles_tapados(t, ctm, original->w, original->h, cajas);
    copia = blanquear(c, fuente, cajas, t.zonas.size());
    const int n = copia->n;
    const std::size_t fila = static_cast<std::size_t>(copia->w) * n;
    muestras = fz_new_buffer(c, fila * copia->h);
    for (int y = 0; y < copia->h; ++y)
      fz_append_data(c, muestras, copia->samples + static_cast<std::size_t>(y) * copia->stride, fila);
    datos = fz_malloc_struct(c, fz_compressed_buffer);
    datos->params.type = FZ_IMAGE_RAW;
    datos->buffer = fz_keep_buffer(c, muestras);
    fz_compressed_buffer* cedidos = datos;
    datos = nullptr;  // the image owns it from here, even when making it fails
    nueva = fz_new_image_from_compressed_buffer(c, copia->w, copia->h, 8, cs, imagen->xres, imagen->yres,
                                                imagen->interpolate, 0, nullptr, nullptr, cedidos, nullptr);
  }
  fz_always(c) {
    fz_drop_compressed_buffer(c, datos);
    fz_drop_buffer(c, muestras);
    fz_drop_pixmap(c, copia);
    fz_drop_pixmap(c, convertida);
    fz_drop_pixmap(c, original);
  }
  fz_catch(c) fz_rethrow(c);
  return nueva;
}

// The bytes blanking `imagen` holds at once, from its declared size: its samples decoded at 8 bits
// and the blanked copy (an inline one also a copy in RGB and its raw samples), its mask likewise.
// MuPDF decodes a picture whole, so a 65,535 x 65,535 one in a file of a few hundred bytes asks
// for gigabytes.
std::uint64_t bytes_de_blanqueo(const fz_image* imagen, bool en_linea) {
  std::uint64_t total = 0;
  for (int nivel = 0; imagen != nullptr && nivel < 2; imagen = imagen->mask, ++nivel) {
    const std::uint64_t pixeles = std::uint64_t(std::max(imagen->w, 0)) * std::uint64_t(std::max(imagen->h, 0));
    const std::uint64_t muestras = std::max<std::uint64_t>(imagen->n, 1) + (imagen->use_colorkey ? 1 : 0);
    total += pixeles * (en_linea ? 4 * std::max<std::uint64_t>(muestras, 3) : 2 * muestras);
  }
  return total;
}

// The image to draw in place of `imagen`: itself when no zone touches it, none to remove it, else
// the same picture with the covered pixels white. One whose blanking would need more than the
// memory page pictures share is not decoded: the erasure fails, marked as too large.
fz_image* imagen_tapada(fz_context* c, void* opaco, fz_matrix ctm, const char* nombre, fz_image* imagen) {
  const auto& t = *static_cast<const Tapado*>(opaco);
  const bool en_linea = std::strcmp(nombre, "<inline>") == 0;
  if (t.imagenes == PDF_REDACT_IMAGE_PIXELS && !imagen->imagemask &&
      bytes_de_blanqueo(imagen, en_linea) > mupdf::kMemoriaPaginas && !t.zonas.empty()) {
    fz_irect* cajas = static_cast<fz_irect*>(fz_calloc(c, t.zonas.size(), sizeof(fz_irect)));
    const bool tapada = pixeles_tapados(t, ctm, imagen->w, imagen->h, cajas);
    fz_free(c, cajas);
    if (tapada) {
      t.grande = true;
      fz_throw(c, FZ_ERROR_GENERIC, "imagen demasiado grande para borrarla");
    }
  }
  fz_irect* cajas = static_cast<fz_irect*>(fz_calloc(c, t.zonas.size(), sizeof(fz_irect)));
  fz_image* salida = nullptr;
  fz_try(c) {
    if (!pixeles_tapados(t, ctm, imagen->w, imagen->h, cajas)) {
      salida = imagen;
    } else if (t.imagenes == PDF_REDACT_IMAGE_PIXELS && !imagen->imagemask) {
      // An inline image with a colour key would need alpha, which inline data cannot hold.
      if (!en_linea) salida = imagen_blanqueada(c, t, ctm, imagen, cajas);
      else if (!imagen->use_colorkey && imagen->mask == nullptr) salida = en_linea_blanqueada(c, t, ctm, imagen, cajas);
    }
  }
  fz_always(c) fz_free(c, cajas);
  fz_catch(c) fz_rethrow(c);
  // An inline image is always given back a reference of its own; an XObject only a new one.
  if (salida == imagen && en_linea) fz_keep_image(c, imagen);
  return salida;
}

// ---------------------------------------------------------------------------------------------
// What the zones reach of the page's marked content: one pass of MuPDF's filter that removes
// nothing, its glyphs and pictures judged by the same rules as the erasure, its marked-content
// operators followed on the way in. The filter's processor has no room for our state and its
// operators get no opaque pointer: the pass runs on one thread at a time, through `activo`.

using Procesador = mupdf::Propio<pdf_processor, pdf_drop_processor, pdf_keep_processor>;

struct Secuencia {
  int en_linea = -1;   // its place among the content's inline lists, -1 for none
  std::string nombre;  // its list named from the resources, empty for none
  int mcid = -1;
};

struct Analisis {
  Tapado glifos;    // every zone
  Tapado imagenes;  // erasing zones
  std::vector<Secuencia> pila{};
  std::size_t marcadas = 0;  // the open sequences below this depth hold something found already
  etiquetas::Tocado tocado{};
  decltype(pdf_processor::op_BDC) bdc = nullptr;
  decltype(pdf_processor::op_BMC) bmc = nullptr;
  decltype(pdf_processor::op_EMC) emc = nullptr;
  decltype(pdf_processor::op_DP) dp = nullptr;
  decltype(pdf_processor::op_Do_form) do_forma = nullptr;
  bool fallo = false;
};

thread_local Analisis* activo = nullptr;

// Every open sequence holds what was just found; each is marked once while it stays open.
void marcar_abiertas(Analisis& a) {
  for (std::size_t i = a.marcadas; i < a.pila.size(); ++i) {
    const Secuencia& s = a.pila[i];
    if (s.en_linea >= 0) a.tocado.en_linea.at(static_cast<std::size_t>(s.en_linea)) = true;
    if (!s.nombre.empty()) a.tocado.nombradas.insert(s.nombre);
    if (s.mcid >= 0) a.tocado.mcids.insert(s.mcid);
  }
  a.marcadas = a.pila.size();
}

template <class F>
void atender(fz_context* c, F&& trabajo) {
  Analisis* a = activo;
  if (a == nullptr || a->fallo) return;
  if (mupdf::sin_excepcion([&] { trabajo(*a); })) return;
  a->fallo = true;
  fz_throw(c, FZ_ERROR_GENERIC, "sin memoria");
}

int glifo_visto(fz_context* c, void* opaco, int* u, int n, fz_matrix trm, fz_matrix ctm, fz_rect caja) {
  auto& a = *static_cast<Analisis*>(opaco);
  if (glifo_tapado(c, &a.glifos, u, n, trm, ctm, caja) != 0) atender(c, marcar_abiertas);
  return 0;
}

fz_image* imagen_vista(fz_context* c, void* opaco, fz_matrix ctm, const char* nombre, fz_image* imagen) {
  auto& a = *static_cast<Analisis*>(opaco);
  fz_irect* cajas =
      static_cast<fz_irect*>(fz_calloc(c, std::max<std::size_t>(a.imagenes.zonas.size(), 1), sizeof(fz_irect)));
  const bool tapada = !a.imagenes.zonas.empty() && pixeles_tapados(a.imagenes, ctm, imagen->w, imagen->h, cajas);
  fz_free(c, cajas);
  if (tapada) atender(c, marcar_abiertas);
  return std::strcmp(nombre, "<inline>") == 0 ? fz_keep_image(c, imagen) : imagen;
}

// The marked-content id of an inline or named list; -1 without one.
int mcid_de(pdf_obj* lista) {
  pdf_obj* m = mupdf::tolerante::valor(lista, PDF_NAME(MCID));
  return m != nullptr && pdf_is_int(ctx(), m) && pdf_to_int(ctx(), m) >= 0 ? pdf_to_int(ctx(), m) : -1;
}

// An inline list is a direct dictionary; a named one reaches the operator as its name.
void abrir_secuencia(Analisis& a, pdf_obj* crudo, pdf_obj* lista, bool punto) {
  Secuencia s;
  if (crudo != nullptr && pdf_is_dict(ctx(), crudo) && !pdf_is_indirect(ctx(), crudo)) {
    s.en_linea = static_cast<int>(a.tocado.en_linea.size());
    a.tocado.en_linea.push_back(false);
  } else if (crudo != nullptr && pdf_is_name(ctx(), crudo)) {
    s.nombre = pdf_to_name(ctx(), crudo);
  }
  s.mcid = mcid_de(lista);
  if (!punto) a.pila.push_back(std::move(s));
}

void en_bdc(fz_context* c, pdf_processor* p, const char* etiqueta, pdf_obj* crudo, pdf_obj* lista) {
  atender(c, [&](Analisis& a) { abrir_secuencia(a, crudo, lista, false); });
  if (activo != nullptr && activo->bdc != nullptr) activo->bdc(c, p, etiqueta, crudo, lista);
}

void en_dp(fz_context* c, pdf_processor* p, const char* etiqueta, pdf_obj* crudo, pdf_obj* lista) {
  atender(c, [&](Analisis& a) { abrir_secuencia(a, crudo, lista, true); });
  if (activo != nullptr && activo->dp != nullptr) activo->dp(c, p, etiqueta, crudo, lista);
}

void en_bmc(fz_context* c, pdf_processor* p, const char* etiqueta) {
  atender(c, [](Analisis& a) { a.pila.emplace_back(); });
  if (activo != nullptr && activo->bmc != nullptr) activo->bmc(c, p, etiqueta);
}

void en_emc(fz_context* c, pdf_processor* p) {
  atender(c, [](Analisis& a) {
    if (!a.pila.empty()) a.pila.pop_back();
    a.marcadas = std::min(a.marcadas, a.pila.size());
  });
  if (activo != nullptr && activo->emc != nullptr) activo->emc(c, p);
}

// The pass does not follow forms: a sequence that draws one counts as reached when a zone is
// there at all, so that it never keeps a text the form's erased part repeats.
void en_forma(fz_context* c, pdf_processor* p, const char* nombre, pdf_obj* forma, pdf_obj* recursos) {
  atender(c, marcar_abiertas);
  if (activo != nullptr && activo->do_forma != nullptr) activo->do_forma(c, p, nombre, forma, recursos);
}

// pdf_processor* from MuPDF, its marked-content slots taken over; outside any C++ frame that
// could be jumped over.
pdf_processor* nuevo_analizador(fz_context* c, pdf_document* doc, pdf_processor* siguiente, pdf_obj* recursos,
                                pdf_obj* nuevos, pdf_filter_options* opciones, Analisis* a) {
  pdf_processor* p = pdf_new_filter_processor(c, doc, siguiente, recursos, nuevos, -1, fz_identity, opciones);
  a->bdc = p->op_BDC, a->bmc = p->op_BMC, a->emc = p->op_EMC, a->dp = p->op_DP, a->do_forma = p->op_Do_form;
  p->op_BDC = en_bdc, p->op_BMC = en_bmc, p->op_EMC = en_emc, p->op_DP = en_dp, p->op_Do_form = en_forma;
  return p;
}

// The parent-tree keys of the annotations an erasing zone will remove.
std::vector<int> anotaciones_borradas(pdf_obj* pagina, fz_matrix a_pagina, std::span<const fz_quad> zonas) {
  std::vector<int> claves;
  pdf_obj* lista = mupdf::tolerante::valor(pagina, PDF_NAME(Annots));
  if (zonas.empty() || !pdf_is_array(ctx(), lista)) return claves;
  std::vector<pdf_obj*> dics;
  for (int i = 0, n = pdf_array_len(ctx(), lista); i < n; ++i)
    if (pdf_obj* a = mupdf::tolerante::elemento(lista, i); a != nullptr && pdf_is_dict(ctx(), a)) dics.push_back(a);
  const auto tocadas = redaccion::anotaciones_tocadas(dics, a_pagina, zonas);
  for (std::size_t i = 0; i < dics.size(); ++i)
    if (tocadas[i])
      if (pdf_obj* sp = mupdf::tolerante::valor(dics[i], PDF_NAME(StructParent)))
        claves.push_back(pdf_to_int(ctx(), sp));
  return claves;
}

// MuPDF 1.21's filter takes a page's content to start with a line width of 0, where it starts
// with 1, and so drops every "0 w" (the thinnest line) met before another width was set: each
// hairline of a rewritten page came out a point wide. The content it filters first sets the
// width a page starts with, and paints nothing.
Resultado<void> ancho_inicial(pdf_document* doc, std::uint32_t indice) {
  auto pagina = objeto_pagina(doc, indice);
  if (!pagina) return fallo(pagina);
  auto contents = obtener(*pagina, PDF_NAME(Contents));
  if (!contents) return fallo(contents);
  if (*contents == nullptr) return {};
  static constexpr std::string_view kInicio = "1 w 0 0 m n\n";
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(
      fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(kInicio.data()), kInicio.size()));
  if (!buffer) return fallo(buffer);
  auto inicio =
      de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), static_cast<pdf_obj*>(nullptr), 0));
  if (!inicio) return fallo(inicio);
  auto lista = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, 4));
  if (!lista) return fallo(lista);
  if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, lista->get(), inicio->get())); !r) return fallo(r);
  if (pdf_is_array(ctx(), *contents)) {
    for (int i = 0, n = pdf_array_len(ctx(), *contents); i < n; ++i)
      if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, lista->get(), pdf_array_get(ctx(), *contents, i))); !r)
        return fallo(r);
  } else if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, lista->get(), *contents)); !r) {
    return fallo(r);
  }
  return de_mupdf(mupdf::llamar(pdf_dict_put, *pagina, PDF_NAME(Contents), lista->get()));
}

Resultado<void> aplicar_redaccion(pdf_document* doc, std::uint32_t indice, const std::vector<fz_quad>& zonas,
                                  const OpcionesRedaccion& opciones) {
  auto a_pagina = contenido::transformacion_pagina(doc, indice);
  if (!a_pagina) return fallo(a_pagina);
  if (auto r = ancho_inicial(doc, indice); !r) return r;
  auto pagina = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, &doc->super, static_cast<int>(indice)));
  if (!pagina) return fallo(pagina);
  Tapado tapado{zonas, *a_pagina, opciones.imagenes};
  pdf_filter_options o{};
  o.opaque = &tapado;
  o.text_filter = glifo_tapado;
  if (opciones.imagenes != PDF_REDACT_IMAGE_NONE) o.image_filter = imagen_tapada;
  o.instance_forms = 1;
  o.sanitize = 1;
  auto* pdf = reinterpret_cast<pdf_page*>(pagina->get());
  auto r = de_mupdf(mupdf::llamar(pdf_filter_page_contents, doc, pdf, &o));
  // MuPDF may carry on past the refused picture; the edit fails either way.
  if (tapado.grande) return std::unexpected(EngineError(EngineError::Caso::ImagenGrande));
  if (!r) return fallo(r);
  return {};
}

// The image objects the XObject dictionary of `recursos` names.
std::set<int> imagenes_de(pdf_obj* recursos) {
  std::set<int> numeros;
  pdf_obj* x = mupdf::tolerante::valor(recursos, PDF_NAME(XObject));
  if (x == nullptr || !pdf_is_dict(ctx(), x)) return numeros;
  const int n = pdf_dict_len(ctx(), x);
  for (int i = 0; i < n; ++i) {
    pdf_obj* v = pdf_dict_get_val(ctx(), x, i);
    pdf_obj* tipo = mupdf::tolerante::valor(v, PDF_NAME(Subtype));
    if (numero_de(v) != 0 && tipo != nullptr && pdf_name_eq(ctx(), tipo, PDF_NAME(Image))) numeros.insert(numero_de(v));
  }
  return numeros;
}

// Whether the content may use resource `nombre`: its name token appears there. A "#" anywhere
// (a name written with escapes) counts as a use, so a picture is never dropped from a page
// that might draw it.
bool usa(const std::string& contenido, const std::string& nombre) {
  if (contenido.find('#') != std::string::npos) return true;
  const std::string token = "/" + nombre;
  for (auto pos = contenido.find(token); pos != std::string::npos; pos = contenido.find(token, pos + 1)) {
    const auto fin = pos + token.size();
    if (fin == contenido.size() ||
        std::string_view(" \t\r\n\f/[]()<>{}%").find(contenido[fin]) != std::string_view::npos)
      return true;
  }
  return false;
}

struct EntradaImagen {
  pdf_obj* xobjetos;
  std::string nombre;
  int numero;
};

// The entries of XObject dictionary `x` (held in `recursos`) that name one of `numeros`.
void entradas_de(pdf_obj* recursos, const std::set<int>& numeros, std::vector<EntradaImagen>& salida) {
  pdf_obj* x = mupdf::tolerante::valor(recursos, PDF_NAME(XObject));
  if (x == nullptr || !pdf_is_dict(ctx(), x)) return;
  const int n = pdf_dict_len(ctx(), x);
  for (int i = 0; i < n; ++i) {
    pdf_obj* k = pdf_dict_get_key(ctx(), x, i);
    const int numero = numero_de(pdf_dict_get_val(ctx(), x, i));
    if (pdf_is_name(ctx(), k) && numeros.contains(numero)) salida.push_back({x, pdf_to_name(ctx(), k), numero});
  }
}

// The redaction gives the page resources of its own with the covered pictures replaced, but the
// originals stay reachable through the resources the page inherited from the page tree, or
// through other pages' resources that name them. Such an entry goes unless a page draws it (the
// picture is visible there), so the save's garbage collection drops the covered samples.
Resultado<void> soltar_imagenes_cubiertas(pdf_document* doc, std::uint32_t indice, const std::set<int>& antes) {
  auto pagina = objeto_pagina(doc, indice);
  if (!pagina) return fallo(pagina);
  const std::set<int> ahora = imagenes_de(mupdf::tolerante::valor(*pagina, PDF_NAME(Resources)));
  std::set<int> cubiertas;
  for (const int n : antes)
    if (!ahora.contains(n)) cubiertas.insert(n);
  if (cubiertas.empty()) return {};

  std::vector<EntradaImagen> entradas;
  pdf_obj* nodo = mupdf::tolerante::valor(*pagina, PDF_NAME(Parent));
  for (int profundidad = 0; nodo != nullptr && profundidad < 64; ++profundidad) {
    entradas_de(mupdf::tolerante::valor(nodo, PDF_NAME(Resources)), cubiertas, entradas);
    nodo = mupdf::tolerante::valor(nodo, PDF_NAME(Parent));
  }
  std::set<int> dibujadas;
  auto paginas = de_mupdf(mupdf::llamar(pdf_count_pages, doc));
  if (!paginas) return fallo(paginas);
  for (int i = 0; i < *paginas; ++i) {
    if (i == static_cast<int>(indice)) continue;
    auto otra = objeto_pagina(doc, static_cast<std::uint32_t>(i));
    if (!otra) return fallo(otra);
    auto recursos = de_mupdf(mupdf::llamar(pdf_dict_get_inheritable, *otra, PDF_NAME(Resources)));
    if (!recursos) return fallo(recursos);
    std::vector<EntradaImagen> suyas;
    entradas_de(*recursos, cubiertas, suyas);
    if (suyas.empty()) continue;
    // As the page holds it: a stream is known as one only through its reference.
    auto contents = obtener(*otra, PDF_NAME(Contents));
    if (!contents) return fallo(contents);
    auto contenido = etiquetas::contenido_de(*contents);
    if (!contenido) return fallo(contenido);
    for (auto& e : suyas) {
      if (usa(*contenido, e.nombre)) dibujadas.insert(e.numero);
      entradas.push_back(std::move(e));
    }
  }
  for (const auto& e : entradas)
    if (!dibujadas.contains(e.numero))
      if (auto r = de_mupdf(mupdf::llamar(pdf_dict_dels, e.xobjetos, e.nombre.c_str())); !r) return r;
  return {};
}

}  // namespace

Resultado<std::optional<etiquetas::Tocado>> contenido_tocado(pdf_document* doc, std::uint32_t indice,
                                                             std::span<const fz_quad> zonas,
                                                             std::span<const fz_quad> bandas) {
  auto a_pagina = contenido::transformacion_pagina(doc, indice);
  if (!a_pagina) return fallo(a_pagina);
  auto pagina = objeto_pagina(doc, indice);
  if (!pagina) return fallo(pagina);
  std::vector<fz_quad> todas(zonas.begin(), zonas.end());
  todas.insert(todas.end(), bandas.begin(), bandas.end());
  Analisis a{.glifos = {todas, *a_pagina, PDF_REDACT_IMAGE_NONE},
             .imagenes = {zonas, *a_pagina, PDF_REDACT_IMAGE_PIXELS}};
  a.tocado.anotaciones = anotaciones_borradas(*pagina, *a_pagina, zonas);

  auto contents = obtener(*pagina, PDF_NAME(Contents));
  if (!contents) return fallo(contents);
  if (*contents == nullptr) return std::optional(std::move(a.tocado));
  auto recursos = de_mupdf(mupdf::llamar(pdf_dict_get_inheritable, *pagina, PDF_NAME(Resources)));
  if (!recursos) return fallo(recursos);
  auto nuevos = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_dict, doc, 1));
  if (!nuevos) return fallo(nuevos);
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer, static_cast<size_t>(1024)));
  if (!buffer) return fallo(buffer);
  auto escritor = de_mupdf(mupdf::llamar<Procesador>(pdf_new_buffer_processor, buffer->get(), 0));
  if (!escritor) return fallo(escritor);
  pdf_filter_options o{};
  o.opaque = &a;
  o.text_filter = glifo_visto;
  o.image_filter = imagen_vista;
  o.sanitize = 1;
  auto analizador =
      de_mupdf(mupdf::llamar<Procesador>(nuevo_analizador, doc, escritor->get(), *recursos, nuevos->get(), &o, &a));
  if (!analizador) return fallo(analizador);
  activo = &a;
  // MuPDF 1.21 takes the resources before the content, whatever the header's names say.
  auto corrido = mupdf::llamar(pdf_process_contents, analizador->get(), doc, *recursos, *contents,
                               static_cast<fz_cookie*>(nullptr));
  auto cerrado = corrido ? mupdf::llamar(pdf_close_processor, analizador->get()) : corrido;
  activo = nullptr;
  // Content this pass cannot follow is cleaned whole.
  if (!corrido || !cerrado || a.fallo) return std::optional<etiquetas::Tocado>();
  return std::optional(std::move(a.tocado));
}

std::string subtipo(pdf_obj* anotacion) {
  pdf_obj* s = mupdf::tolerante::valor(anotacion, PDF_NAME(Subtype));
  if (s == nullptr || !pdf_is_name(ctx(), s)) return {};
  return pdf_to_name(ctx(), s);
}

Resultado<int> quitar_referencias(pdf_obj* arreglo, int numero) {
  const int n = pdf_array_len(ctx(), arreglo);
  for (int i = n - 1; i >= 0; --i) {
    auto e = mupdf::llamar(pdf_array_get, arreglo, i);
    if (!e || *e == nullptr || !pdf_is_indirect(ctx(), *e) || pdf_to_num(ctx(), *e) != numero) continue;
    if (auto r = de_mupdf(mupdf::llamar(pdf_array_delete, arreglo, i)); !r) return fallo(r);
  }
  return pdf_array_len(ctx(), arreglo);
}

Resultado<void> quitar_de_formulario(pdf_document* doc, pdf_obj* objeto, int profundidad) {
  const int n = numero_de(objeto);
  if (n == 0 || profundidad > 32) return {};
  pdf_obj* formulario =
      mupdf::tolerante::valor(mupdf::tolerante::valor(pdf_trailer(ctx(), doc), PDF_NAME(Root)), PDF_NAME(AcroForm));
  pdf_obj* co = nullptr;
  if (formulario != nullptr)
    if (auto v = mupdf::llamar(pdf_dict_gets, formulario, "CO")) co = mupdf::tolerante::resuelto(*v);
  if (pdf_is_array(ctx(), co))
    if (auto r = quitar_referencias(co, n); !r) return fallo(r);
  pdf_obj* padre = mupdf::tolerante::valor(objeto, PDF_NAME(Parent));
  if (padre == nullptr) {
    if (pdf_obj* campos = mupdf::tolerante::valor(formulario, PDF_NAME(Fields)); pdf_is_array(ctx(), campos))
      if (auto r = quitar_referencias(campos, n); !r) return fallo(r);
    return {};
  }
  pdf_obj* hijos = mupdf::tolerante::valor(padre, PDF_NAME(Kids));
  if (!pdf_is_array(ctx(), hijos)) return {};
  auto quedan = quitar_referencias(hijos, n);
  if (!quedan) return fallo(quedan);
  if (*quedan > 0) return {};
  auto referencia = obtener(objeto, PDF_NAME(Parent));
  if (!referencia) return fallo(referencia);
  return quitar_de_formulario(doc, *referencia, profundidad + 1);
}

Resultado<void> vaciar_anotacion(pdf_obj* anotacion) {
  pdf_obj* dic = mupdf::tolerante::resuelto(anotacion);
  if (dic == nullptr || !pdf_is_dict(ctx(), dic)) return {};
  std::vector<pdf_obj*> claves;
  const int n = pdf_dict_len(ctx(), dic);
  for (int i = 0; i < n; ++i)
    if (pdf_obj* k = pdf_dict_get_key(ctx(), dic, i); pdf_is_name(ctx(), k)) claves.push_back(k);
  for (pdf_obj* k : claves) {
    if (pdf_name_eq(ctx(), k, PDF_NAME(Type)) || pdf_name_eq(ctx(), k, PDF_NAME(Subtype))) continue;
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_del, dic, k)); !r) return r;
  }
  return {};
}

Resultado<void> quitar_anotaciones(pdf_document* doc, std::uint32_t indice, std::span<const fz_quad> zonas) {
  auto t = contenido::transformacion_pagina(doc, indice);
  if (!t) return fallo(t);
  auto pagina = objeto_pagina(doc, indice);
  if (!pagina) return fallo(pagina);
  auto lista = obtener(*pagina, PDF_NAME(Annots));
  if (!lista) return fallo(lista);
  if (!pdf_is_array(ctx(), *lista)) return {};

  std::vector<Entrada> entradas;
  const int n = pdf_array_len(ctx(), *lista);
  for (int i = 0; i < n; ++i) {
    auto e = de_mupdf(mupdf::llamar(pdf_array_get, *lista, i));
    if (!e) return fallo(e);
    pdf_obj* dic = mupdf::tolerante::resuelto(*e);
    if (dic != nullptr && pdf_is_dict(ctx(), dic)) entradas.push_back({i, *e, dic});
  }
  std::vector<pdf_obj*> dics;
  for (const auto& e : entradas) dics.push_back(e.dic);
  const auto tocadas = redaccion::anotaciones_tocadas(dics, *t, zonas);
  for (std::size_t i = 0; i < entradas.size(); ++i) entradas[i].marcada = tocadas[i];
  marcar_respuestas(entradas);
  marcar_emergentes(entradas);

  for (auto e = entradas.rbegin(); e != entradas.rend(); ++e)
    if (e->marcada)
      if (auto r = de_mupdf(mupdf::llamar(pdf_array_delete, *lista, e->indice)); !r) return r;
  for (const auto& e : entradas)
    if (e.marcada && subtipo(e.dic) == "Widget")
      if (auto r = quitar_de_formulario(doc, e.objeto, 0); !r) return r;
  for (const auto& e : entradas) {
    if (!e.marcada) continue;
    if (pdf_obj* emergente = mupdf::tolerante::valor(e.dic, PDF_NAME(Popup)))
      if (auto r = vaciar_anotacion(emergente); !r) return r;
    if (auto r = vaciar_anotacion(e.dic); !r) return r;
  }
  return {};
}

Resultado<void> redactar_zonas(pdf_document* doc, std::uint32_t indice, std::vector<fz_quad> zonas,
                               const OpcionesRedaccion& opciones) {
  if (zonas.empty()) return {};
  std::set<int> imagenes;
  if (opciones.imagenes != PDF_REDACT_IMAGE_NONE) {
    auto pagina = objeto_pagina(doc, indice);
    if (!pagina) return fallo(pagina);
    auto recursos = de_mupdf(mupdf::llamar(pdf_dict_get_inheritable, *pagina, PDF_NAME(Resources)));
    if (!recursos) return fallo(recursos);
    imagenes = imagenes_de(*recursos);
  }
  if (auto r = filtro::fijar_matriz_texto(doc, indice); !r) return r;
  if (auto r = aplicar_redaccion(doc, indice, zonas, opciones); !r) return r;
  if (!imagenes.empty())
    if (auto r = soltar_imagenes_cubiertas(doc, indice, imagenes); !r) return r;
  if (opciones.trazos) return filtro::quitar_trazos(doc, indice, zonas);
  return {};
}

Resultado<void> redactar_texto(pdf_document* doc, std::uint32_t pagina, std::vector<fz_quad> lineas) {
  return redactar_zonas(doc, pagina, std::move(lineas), kTextoViejo);
}

}  // namespace kiv_pdf_core::editar::aplicar
