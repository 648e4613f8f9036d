/*
 * Rewrites the content of one page by running it through a MuPDF processor that hands operators on
 * to MuPDF's buffer writer, changing a few on the way. One mode puts a text matrix after the start
 * of each text object; the other stops covered paths from being painted. The handlers share one
 * state per pass: the current matrix and line width with their saved stack, the box of the path
 * being built, and the forms met. Those forms are processed once the pass has ended, each by a
 * pass of its own started at the matrix it was drawn with. New streams and copied resource
 * dictionaries are then hung on the page, so the old objects stay as they were.
 */
#include "editar/filtro.hpp"

#include "contenido/primitivas.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "mupdf/de_mupdf.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar::filtro {

namespace {

// Close it with pdf_close_processor (through `llamar`) once fed.
using Procesador = mupdf::Propio<pdf_processor, pdf_drop_processor, pdf_keep_processor>;

fz_context* ctx() { return mupdf::contexto(); }

// MatrizTexto ignores paths and zones; Trazos leaves text objects as they came.
enum class Modo { MatrizTexto, Trazos };

// Forms deeper than this are drawn as they are.
constexpr int kProfundidadFormas = 8;

// The part of the graphics state that "q" saves and "Q" restores here: just what is needed to
// place a path in page space and to know how wide its stroke is.
struct Grafico {
  fz_matrix ctm;
  // In the units of the content, before the matrix; tapado scales it.
  float grosor;
};

// One drawing of a form. The matrix is the one in force at that "Do", since the same form may be
// drawn under a zone in one place and outside it in another.
struct DoForma {
  std::string nombre;
  pdf_obj* forma;  // borrowed from the document
  fz_matrix ctm;
};

// The C++ side of one pass; the processor reaches it through a pointer.
struct Estado {
  Modo modo;
  std::span<const fz_quad> zonas;
  Grafico actual;
  std::vector<Grafico> pila;
  // Page-space box of the path under construction. Without points it is inverted (x0 > x1), which
  // tapado takes as no path.
  fz_rect caja = fz_empty_rect;
  bool quitado = false;
  // Filled while the content runs, read by rehacer_formas after it.
  std::vector<DoForma> formas;
};

// MuPDF allocates this by size and runs no constructor or destructor on it, so it holds plain
// pointers; anything that owns memory belongs in Estado. The chained processor and the state are
// borrowed.
struct Filtro {
  pdf_processor super;  // first: MuPDF sees only this
  pdf_processor* cadena;
  Estado* estado;
};

// Valid because `super` is the first member, so both pointers hold the same address.
Filtro* filtro_de(pdf_processor* p) { return reinterpret_cast<Filtro*>(p); }
pdf_processor* cadena(pdf_processor* p) { return filtro_de(p)->cadena; }

// The point is transformed when it is read, with the matrix of that moment. With a matrix of scale
// 2 and offset (10, 10), the point (5, 5) widens the box to (20, 20).
void incluir(Estado& e, float x, float y) {
  const fz_point q = fz_transform_point(fz_point{x, y}, e.actual.ctm);
  e.caja = fz_include_point_in_rect(e.caja, q);
}

// Every operator not named below goes to the buffer processor as it came.
#define KIV_REENVIO0(op)                         \
  void r_##op(fz_context* c, pdf_processor* p) { \
    if (auto* s = cadena(p); s->op) s->op(c, s); \
  }
// The parameter and argument lists come in parentheses so that their commas do not split them into
// separate macro arguments; KIV_DESPLEGAR takes the parentheses off again. A slot the next
// processor leaves null is skipped.
#define KIV_REENVIO(op, LISTA, ARGS)                                  \
  void r_##op(fz_context* c, pdf_processor* p, KIV_DESPLEGAR LISTA) { \
    if (auto* s = cadena(p); s->op) s->op(c, s, KIV_DESPLEGAR ARGS);  \
  }
#define KIV_DESPLEGAR(...) __VA_ARGS__

KIV_REENVIO(op_j, (int a), (a))
KIV_REENVIO(op_J, (int a), (a))
KIV_REENVIO(op_M, (float a), (a))
KIV_REENVIO(op_d, (pdf_obj * a, float b), (a, b))
KIV_REENVIO(op_ri, (const char* a), (a))
KIV_REENVIO(op_i, (float a), (a))
KIV_REENVIO(op_gs_begin, (const char* a, pdf_obj* b), (a, b))
KIV_REENVIO(op_gs_BM, (const char* a), (a))
KIV_REENVIO(op_gs_ca, (float a), (a))
KIV_REENVIO(op_gs_CA, (float a), (a))
KIV_REENVIO(op_gs_SMask, (pdf_obj * a, pdf_obj* b, float* d, int e), (a, b, d, e))
KIV_REENVIO0(op_gs_end)
KIV_REENVIO0(op_W)
KIV_REENVIO0(op_Wstar)
KIV_REENVIO0(op_ET)
KIV_REENVIO0(op_n)
KIV_REENVIO(op_Tc, (float a), (a))
KIV_REENVIO(op_Tw, (float a), (a))
KIV_REENVIO(op_Tz, (float a), (a))
KIV_REENVIO(op_TL, (float a), (a))
KIV_REENVIO(op_Tf, (const char* a, pdf_font_desc* b, float d), (a, b, d))
KIV_REENVIO(op_Tr, (int a), (a))
KIV_REENVIO(op_Ts, (float a), (a))
KIV_REENVIO(op_Td, (float a, float b), (a, b))
KIV_REENVIO(op_TD, (float a, float b), (a, b))
KIV_REENVIO(op_Tm, (float a, float b, float d, float e, float f, float g), (a, b, d, e, f, g))
KIV_REENVIO0(op_Tstar)
KIV_REENVIO(op_TJ, (pdf_obj * a), (a))
KIV_REENVIO(op_Tj, (char* a, size_t b), (a, b))
KIV_REENVIO(op_squote, (char* a, size_t b), (a, b))
KIV_REENVIO(op_dquote, (float a, float b, char* d, size_t e), (a, b, d, e))
KIV_REENVIO(op_d0, (float a, float b), (a, b))
KIV_REENVIO(op_d1, (float a, float b, float d, float e, float f, float g), (a, b, d, e, f, g))
KIV_REENVIO(op_CS, (const char* a, fz_colorspace* b), (a, b))
KIV_REENVIO(op_cs, (const char* a, fz_colorspace* b), (a, b))
KIV_REENVIO(op_SC_pattern, (const char* a, pdf_pattern* b, int d, float* e), (a, b, d, e))
KIV_REENVIO(op_sc_pattern, (const char* a, pdf_pattern* b, int d, float* e), (a, b, d, e))
KIV_REENVIO(op_SC_shade, (const char* a, fz_shade* b), (a, b))
KIV_REENVIO(op_sc_shade, (const char* a, fz_shade* b), (a, b))
KIV_REENVIO(op_SC_color, (int a, float* b), (a, b))
KIV_REENVIO(op_sc_color, (int a, float* b), (a, b))
KIV_REENVIO(op_G, (float a), (a))
KIV_REENVIO(op_g, (float a), (a))
KIV_REENVIO(op_RG, (float a, float b, float d), (a, b, d))
KIV_REENVIO(op_rg, (float a, float b, float d), (a, b, d))
KIV_REENVIO(op_K, (float a, float b, float d, float e), (a, b, d, e))
KIV_REENVIO(op_k, (float a, float b, float d, float e), (a, b, d, e))
KIV_REENVIO(op_BI, (fz_image * a, const char* b), (a, b))
KIV_REENVIO(op_sh, (const char* a, fz_shade* b), (a, b))
KIV_REENVIO(op_Do_image, (const char* a, fz_image* b), (a, b))
KIV_REENVIO(op_MP, (const char* a), (a))
KIV_REENVIO(op_DP, (const char* a, pdf_obj* b, pdf_obj* d), (a, b, d))
KIV_REENVIO(op_BMC, (const char* a), (a))
KIV_REENVIO(op_BDC, (const char* a, pdf_obj* b, pdf_obj* d), (a, b, d))
KIV_REENVIO0(op_EMC)
KIV_REENVIO0(op_BX)
KIV_REENVIO0(op_EX)
KIV_REENVIO(op_gs_OP, (int a), (a))
KIV_REENVIO(op_gs_op, (int a), (a))
KIV_REENVIO(op_gs_OPM, (int a), (a))
KIV_REENVIO(op_gs_UseBlackPtComp, (pdf_obj * a), (a))
KIV_REENVIO0(op_END)

#undef KIV_REENVIO0
#undef KIV_REENVIO
#undef KIV_DESPLEGAR

void f_close(fz_context* c, pdf_processor* p) { pdf_close_processor(c, cadena(p)); }

// The width is noted before forwarding because a later stroke needs it to grow its box.
void f_w(fz_context* c, pdf_processor* p, float w) {
  filtro_de(p)->estado->actual.grosor = w;
  if (auto* s = cadena(p); s->op_w) s->op_w(c, s, w);
}

void f_q(fz_context* c, pdf_processor* p) {
  Estado& e = *filtro_de(p)->estado;
  // push_back may throw, and a C++ exception must not cross MuPDF's C frames. It is caught inside
  // the lambda and raised again as a MuPDF error.
  if (!mupdf::sin_excepcion([&] { e.pila.push_back(e.actual); })) fz_throw(c, FZ_ERROR_GENERIC, "sin memoria");
  if (auto* s = cadena(p); s->op_q) s->op_q(c, s);
}

void f_Q(fz_context* c, pdf_processor* p) {
  Estado& e = *filtro_de(p)->estado;
  // A "Q" without its "q" leaves the state alone but is still written out, as it was in the
  // content.
  if (!e.pila.empty()) {
    e.actual = e.pila.back();
    e.pila.pop_back();
  }
  if (auto* s = cadena(p); s->op_Q) s->op_Q(c, s);
}

void f_cm(fz_context* c, pdf_processor* p, float a, float b, float d, float e, float f, float g) {
  Estado& es = *filtro_de(p)->estado;
  // The new matrix applies first, then the one in force. With a scale of 2 in force, "1 0 0 1 10 0
  // cm" sends the origin to (10, 0) and then to (20, 0).
  es.actual.ctm = fz_concat(fz_matrix{a, b, d, e, f, g}, es.actual.ctm);
  if (auto* s = cadena(p); s->op_cm) s->op_cm(c, s, a, b, d, e, f, g);
}

void f_m(fz_context* c, pdf_processor* p, float x, float y) {
  incluir(*filtro_de(p)->estado, x, y);
  if (auto* s = cadena(p); s->op_m) s->op_m(c, s, x, y);
}
void f_l(fz_context* c, pdf_processor* p, float x, float y) {
  incluir(*filtro_de(p)->estado, x, y);
  if (auto* s = cadena(p); s->op_l) s->op_l(c, s, x, y);
}
// A curve lies within the hull of its control points.
void f_c(fz_context* c, pdf_processor* p, float x1, float y1, float x2, float y2, float x3, float y3) {
  Estado& e = *filtro_de(p)->estado;
  incluir(e, x1, y1), incluir(e, x2, y2), incluir(e, x3, y3);
  if (auto* s = cadena(p); s->op_c) s->op_c(c, s, x1, y1, x2, y2, x3, y3);
}
// The first control point of "v" is the current point, which an earlier operator has already put
// in the box.
void f_v(fz_context* c, pdf_processor* p, float x2, float y2, float x3, float y3) {
  Estado& e = *filtro_de(p)->estado;
  incluir(e, x2, y2), incluir(e, x3, y3);
  if (auto* s = cadena(p); s->op_v) s->op_v(c, s, x2, y2, x3, y3);
}
// In "y" the end point is also the second control point, so two points cover the whole curve.
void f_y(fz_context* c, pdf_processor* p, float x1, float y1, float x3, float y3) {
  Estado& e = *filtro_de(p)->estado;
  incluir(e, x1, y1), incluir(e, x3, y3);
  if (auto* s = cadena(p); s->op_y) s->op_y(c, s, x1, y1, x3, y3);
}
// Closing returns to the start of the subpath, already in the box, so there is nothing to add.
void f_h(fz_context* c, pdf_processor* p) {
  if (auto* s = cadena(p); s->op_h) s->op_h(c, s);
}
void f_re(fz_context* c, pdf_processor* p, float x, float y, float w, float h) {
  Estado& e = *filtro_de(p)->estado;
  // All four corners are needed: under a rotated matrix two opposite ones would not span the box.
  // A negative width or height needs no special case either.
  incluir(e, x, y), incluir(e, x + w, y), incluir(e, x, y + h), incluir(e, x + w, y + h);
  if (auto* s = cadena(p); s->op_re) s->op_re(c, s, x, y, w, h);
}

// Whether the path just ended is to be dropped, and the path forgotten.
bool tapado(Estado& e, bool trazo) {
  // The box is taken and reset before any early return, so that the next path starts empty
  // whatever is decided about this one.
  fz_rect caja = e.caja;
  e.caja = fz_empty_rect;
  // Not fz_is_empty_rect: MuPDF 1.21 calls a box of no height empty, and a straight rule is one.
  if (e.modo != Modo::Trazos || caja.x0 > caja.x1 || caja.y0 > caja.y1) return false;
  // A stroke reaches half its width beyond the path. The square root of the determinant turns that
  // width into page units: at scale 2 the determinant is 4, so a width of 3 grows the box by 3 * 2
  // / 2 = 3 on every side.
  if (trazo) {
    const fz_matrix& m = e.actual.ctm;
    const float escala = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    const float mitad = std::fabs(e.actual.grosor) * escala / 2;
    caja = {caja.x0 - mitad, caja.y0 - mitad, caja.x1 + mitad, caja.y1 + mitad};
  }
  if (!dentro_de_zona(caja, e.zonas)) return false;
  // Tells procesar that the content differs, so that its new bytes get used.
  e.quitado = true;
  return true;
}

// The path's construction operators are already in the buffer by now, so a dropped painting
// operator needs a substitute to end the path. "n" does that without painting, and a pending "W"
// still takes effect.
#define KIV_PINTAR(op, TRAZO)                    \
  void f_##op(fz_context* c, pdf_processor* p) { \
    auto* s = cadena(p);                         \
    if (tapado(*filtro_de(p)->estado, TRAZO)) {  \
      if (s->op_n) s->op_n(c, s);                \
    } else if (s->op) {                          \
      s->op(c, s);                               \
    }                                            \
  }
// The flag says whether the operator strokes. The "B" family fills and strokes, so its box grows
// as for "S"; a plain fill is judged by the bare box.
KIV_PINTAR(op_S, true)
KIV_PINTAR(op_s, true)
KIV_PINTAR(op_F, false)
KIV_PINTAR(op_f, false)
KIV_PINTAR(op_fstar, false)
KIV_PINTAR(op_B, true)
KIV_PINTAR(op_Bstar, true)
KIV_PINTAR(op_b, true)
KIV_PINTAR(op_bstar, true)
#undef KIV_PINTAR

void f_n(fz_context* c, pdf_processor* p) {
  // This path paints nothing, so it is not tested, but its points must go or they would widen the
  // box of the next path.
  filtro_de(p)->estado->caja = fz_empty_rect;
  r_op_n(c, p);
}

// "Tm" is only allowed inside a text object, hence after the forwarded "BT". The identity is the
// matrix "BT" has just set, so the text stays where it was.
void f_BT(fz_context* c, pdf_processor* p) {
  auto* s = cadena(p);
  if (s->op_BT) s->op_BT(c, s);
  if (filtro_de(p)->estado->modo == Modo::MatrizTexto && s->op_Tm) s->op_Tm(c, s, 1, 0, 0, 1, 0, 0);
}

// The "Do" is written back with its name unchanged; a replaced form is later stored under that
// same name. The name is copied into a string, so the record does not depend on the pointer given
// here.
void f_Do_form(fz_context* c, pdf_processor* p, const char* nombre, pdf_obj* forma, pdf_obj* recursos) {
  Estado& e = *filtro_de(p)->estado;
  if (!mupdf::sin_excepcion([&] { e.formas.push_back({nombre, forma, e.actual.ctm}); }))
    fz_throw(c, FZ_ERROR_GENERIC, "sin memoria");
  if (auto* s = cadena(p); s->op_Do_form) s->op_Do_form(c, s, nombre, forma, recursos);
}

// Every slot of the processor filled, so that no operator is lost.
void armar(Filtro& f) {
  pdf_processor& p = f.super;
  p.close_processor = f_close;
#define KIV_R(op) p.op = r_##op
  KIV_R(op_j);
  KIV_R(op_J);
  KIV_R(op_M);
  KIV_R(op_d);
  KIV_R(op_ri);
  KIV_R(op_i);
  KIV_R(op_gs_begin);
  KIV_R(op_gs_BM);
  KIV_R(op_gs_ca);
  KIV_R(op_gs_CA);
  KIV_R(op_gs_SMask);
  KIV_R(op_gs_end);
  KIV_R(op_W);
  KIV_R(op_Wstar);
  KIV_R(op_ET);
  KIV_R(op_Tc);
  KIV_R(op_Tw);
  KIV_R(op_Tz);
  KIV_R(op_TL);
  KIV_R(op_Tf);
  KIV_R(op_Tr);
  KIV_R(op_Ts);
  KIV_R(op_Td);
  KIV_R(op_TD);
  KIV_R(op_Tm);
  KIV_R(op_Tstar);
  KIV_R(op_TJ);
  KIV_R(op_Tj);
  KIV_R(op_squote);
  KIV_R(op_dquote);
  KIV_R(op_d0);
  KIV_R(op_d1);
  KIV_R(op_CS);
  KIV_R(op_cs);
  KIV_R(op_SC_pattern);
  KIV_R(op_sc_pattern);
  KIV_R(op_SC_shade);
  KIV_R(op_sc_shade);
  KIV_R(op_SC_color);
  KIV_R(op_sc_color);
  KIV_R(op_G);
  KIV_R(op_g);
  KIV_R(op_RG);
  KIV_R(op_rg);
  KIV_R(op_K);
  KIV_R(op_k);
  KIV_R(op_BI);
  KIV_R(op_sh);
  KIV_R(op_Do_image);
  KIV_R(op_MP);
  KIV_R(op_DP);
  KIV_R(op_BMC);
  KIV_R(op_BDC);
  KIV_R(op_EMC);
  KIV_R(op_BX);
  KIV_R(op_EX);
  KIV_R(op_gs_OP);
  KIV_R(op_gs_op);
  KIV_R(op_gs_OPM);
  KIV_R(op_gs_UseBlackPtComp);
  KIV_R(op_END);
#undef KIV_R
// "n" belongs with this group, not with the plain forwarders above, because f_n also clears the
// path box.
#define KIV_F(op, fn) p.op = f_##fn
  KIV_F(op_w, w);
  KIV_F(op_q, q);
  KIV_F(op_Q, Q);
  KIV_F(op_cm, cm);
  KIV_F(op_m, m);
  KIV_F(op_l, l);
  KIV_F(op_c, c);
  KIV_F(op_v, v);
  KIV_F(op_y, y);
  KIV_F(op_h, h);
  KIV_F(op_re, re);
  KIV_F(op_S, op_S);
  KIV_F(op_s, op_s);
  KIV_F(op_F, op_F);
  KIV_F(op_f, op_f);
  KIV_F(op_fstar, op_fstar);
  KIV_F(op_B, op_B);
  KIV_F(op_Bstar, op_Bstar);
  KIV_F(op_b, op_b);
  KIV_F(op_bstar, op_bstar);
  KIV_F(op_n, n);
  KIV_F(op_BT, BT);
  KIV_F(op_Do_form, Do_form);
#undef KIV_F
}

// pdf_processor* is what pdf_new_processor hands back; armed here, outside any C++ frame that
// could be jumped over.
pdf_processor* nuevo_filtro(fz_context* c, pdf_processor* siguiente, Estado* estado) {
  auto* f = static_cast<Filtro*>(pdf_new_processor(c, sizeof(Filtro)));
  // No reference is taken: the next processor and the state must outlive the filter. In procesar
  // they are declared before it and so destroyed after it.
  f->cadena = siguiente;
  f->estado = estado;
  armar(*f);
  return &f->super;
}

struct Procesado {
  std::string bytes;
  bool cambiado = false;
  mupdf::Objeto recursos;  // a changed copy of the resources, or none
};

// Declared ahead because procesar and rehacer_formas call each other, one level of nesting per
// round.
Resultado<Procesado> procesar(pdf_document* doc, pdf_obj* contenido, pdf_obj* recursos, fz_matrix ctm, Modo modo,
                              std::span<const fz_quad> zonas, int profundidad);

// A new form for this drawing of `forma`: its dictionary copied, the content and resources given.
Resultado<mupdf::Objeto> forma_nueva(pdf_document* doc, pdf_obj* forma, const Procesado& hecho) {
  // The copy keeps entries such as the form's matrix and box, and the original dictionary is not
  // touched.
  auto dic = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, forma));
  if (!dic) return fallo(dic);
  // These entries describe the old encoded bytes; the new stream holds plain ones, and a leftover
  // filter would make it unreadable.
  for (pdf_obj* clave : {PDF_NAME(Length), PDF_NAME(Filter), PDF_NAME(DecodeParms)})
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_del, dic->get(), clave)); !r) return fallo(r);
  // Set only when a nested form was replaced; otherwise the copy keeps the resources it had, or
  // goes on having none.
  if (hecho.recursos)
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, dic->get(), PDF_NAME(Resources), hecho.recursos.get())); !r)
      return fallo(r);
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(
      fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(hecho.bytes.data()), hecho.bytes.size()));
  if (!buffer) return fallo(buffer);
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), dic->get(), 0));
}

// The forms drawn by a content, each processed where it is drawn. A form drawn more than once
// under one name with different results is left as it is: one name can hold one form.
Resultado<mupdf::Objeto> rehacer_formas(pdf_document* doc, pdf_obj* recursos, const std::vector<DoForma>& formas,
                                        Modo modo, std::span<const fz_quad> zonas, int profundidad) {
  std::map<std::string, std::vector<const DoForma*>> por_nombre;
  for (const auto& f : formas) por_nombre[f.nombre].push_back(&f);
  mupdf::Objeto nuevos;
  for (const auto& [nombre, usos] : por_nombre) {
    std::optional<Procesado> primero;
    bool distinto = false;
    for (const DoForma* uso : usos) {
      // A form without resources of its own looks its names up in those of the content that draws
      // it.
      pdf_obj* propios = mupdf::tolerante::valor(uso->forma, PDF_NAME(Resources));
      // The form's matrix applies before the matrix in force at its "Do"; together they take the
      // form's coordinates to page space.
      const fz_matrix matriz = mupdf::llamar(pdf_dict_get_matrix, uso->forma, PDF_NAME(Matrix)).value_or(fz_identity);
      auto hecho = procesar(doc, uso->forma, propios != nullptr ? propios : recursos, fz_concat(matriz, uso->ctm), modo,
                            zonas, profundidad + 1);
      if (!hecho) return fallo(hecho);
      if (!primero) primero = std::move(*hecho);
      else if (hecho->bytes != primero->bytes) distinto = true;
    }
    // An unchanged form gets no new object and its name keeps pointing to the old one.
    if (!primero || !primero->cambiado || distinto) continue;
    pdf_obj* forma = usos.front()->forma;
    auto nueva = forma_nueva(doc, forma, *primero);
    if (!nueva) return fallo(nueva);
    // The resources are copied when the first replaced form turns up. If there is none, the result
    // stays empty, which procesar reads as nothing changed below.
    if (!nuevos) {
      // The forms were found through these resources, so they hold an XObject dictionary.
      auto copia = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, recursos));
      if (!copia) return fallo(copia);
      pdf_obj* viejos = mupdf::tolerante::valor(recursos, PDF_NAME(XObject));
      if (viejos == nullptr) continue;
      // pdf_copy_dict is shallow, so the XObject dictionary needs a copy of its own; writing in
      // the shared one would change the form for others that use it.
      auto xobjetos = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, viejos));
      if (!xobjetos) return fallo(xobjetos);
      if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, copia->get(), PDF_NAME(XObject), xobjetos->get())); !r)
        return fallo(r);
      nuevos = std::move(*copia);
    }
    pdf_obj* xobjetos = pdf_dict_get(ctx(), nuevos.get(), PDF_NAME(XObject));
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_puts, xobjetos, nombre.c_str(), nueva->get())); !r) return fallo(r);
  }
  return nuevos;
}

// Runs one content, of the page or of a form, through a fresh filter and writer, then redoes the
// forms it drew. The bytes count only when `cambiado` is set.
Resultado<Procesado> procesar(pdf_document* doc, pdf_obj* contenido, pdf_obj* recursos, fz_matrix ctm, Modo modo,
                              std::span<const fz_quad> zonas, int profundidad) {
  Procesado salida;
  // The page is depth 0, so forms nested 1 to 8 deep are processed; at 9 the empty result says
  // unchanged and the form is kept.
  if (profundidad > kProfundidadFormas) return salida;
  // The line width starts at 1, the PDF default.
  Estado estado{modo, zonas, {ctm, 1.0f}, {}, fz_empty_rect, false, {}};
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer, static_cast<size_t>(1024)));
  if (!buffer) return fallo(buffer);
  auto escritor = de_mupdf(mupdf::llamar<Procesador>(pdf_new_buffer_processor, buffer->get(), 0));
  if (!escritor) return fallo(escritor);
  auto filtro = de_mupdf(mupdf::llamar<Procesador>(nuevo_filtro, escritor->get(), &estado));
  if (!filtro) return fallo(filtro);
  // MuPDF 1.21 takes the resources before the content, whatever the header's names say.
  if (auto r = de_mupdf(mupdf::llamar(pdf_process_contents, filtro->get(), doc, recursos, contenido,
                                      static_cast<fz_cookie*>(nullptr)));
      !r)
    return fallo(r);
  // Closing the filter closes the writer too, through f_close. It has to come before the buffer is
  // read, so that the output is complete.
  if (auto r = de_mupdf(mupdf::llamar(pdf_close_processor, filtro->get())); !r) return fallo(r);
  unsigned char* datos = nullptr;
  // `datos` points into the buffer, which goes away on return; hence the copy into the result.
  const std::size_t largo = fz_buffer_storage(ctx(), buffer->get(), &datos);
  salida.bytes.assign(reinterpret_cast<const char*>(datos), largo);
  auto formas = rehacer_formas(doc, recursos, estado.formas, modo, zonas, profundidad);
  if (!formas) return fallo(formas);
  salida.recursos = std::move(*formas);
  // The text matrix mode always counts as changed, so the page and the forms it follows are
  // written anew even without any text object.
  salida.cambiado = modo == Modo::MatrizTexto || estado.quitado || salida.recursos;
  return salida;
}

// Starting from the page transformation puts path boxes in the same space as the zones.
Resultado<void> pasar(pdf_document* doc, std::uint32_t indice, Modo modo, std::span<const fz_quad> zonas) {
  auto transformacion = contenido::transformacion_pagina(doc, indice);
  if (!transformacion) return fallo(transformacion);
  const fz_matrix t = *transformacion;
  auto objeto = de_mupdf(mupdf::llamar(pdf_lookup_page_obj, doc, static_cast<int>(indice)));
  if (!objeto) return fallo(objeto);
  auto contenido = de_mupdf(mupdf::llamar(pdf_dict_get, *objeto, PDF_NAME(Contents)));
  if (!contenido) return fallo(contenido);
  // A page without content has nothing to rewrite.
  if (*contenido == nullptr) return {};
  // Resources may sit on a parent node of the page tree.
  auto recursos = de_mupdf(mupdf::llamar(pdf_dict_get_inheritable, *objeto, PDF_NAME(Resources)));
  if (!recursos) return fallo(recursos);
  auto hecho = procesar(doc, *contenido, *recursos, t, modo, zonas, 0);
  if (!hecho) return fallo(hecho);
  if (!hecho->cambiado) return {};
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer_from_copied_data,
                                                      reinterpret_cast<const unsigned char*>(hecho->bytes.data()),
                                                      hecho->bytes.size()));
  if (!buffer) return fallo(buffer);
  auto flujo =
      de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), static_cast<pdf_obj*>(nullptr), 0));
  if (!flujo) return fallo(flujo);
  // The page gets one new stream in place of its old stream or array of streams, which other pages
  // may still use.
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, *objeto, PDF_NAME(Contents), flujo->get())); !r) return r;
  // Stored on the page itself, where it takes precedence over inherited resources and leaves
  // sibling pages with theirs.
  if (hecho->recursos)
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, *objeto, PDF_NAME(Resources), hecho->recursos.get())); !r)
      return r;
  return {};
}

}  // namespace

// Each zone is read as an upright rectangle from its upper left and lower right corners, and
// touching an edge counts as inside. One zone must hold the whole box: a box from x 0 to 20 is not
// covered by zones 0 to 10 and 10 to 20 together. Without zones the answer is false.
bool dentro_de_zona(fz_rect caja, std::span<const fz_quad> zonas) {
  for (const fz_quad& z : zonas)
    if (caja.x0 >= z.ul.x && caja.x1 <= z.lr.x && caja.y0 >= z.ul.y && caja.y1 <= z.lr.y) return true;
  return false;
}

// No zones are passed, since tapado returns in this mode before looking at them.
Resultado<void> fijar_matriz_texto(pdf_document* doc, std::uint32_t pagina) {
  return pasar(doc, pagina, Modo::MatrizTexto, {});
}

Resultado<void> quitar_trazos(pdf_document* doc, std::uint32_t pagina, std::span<const fz_quad> zonas) {
  return pasar(doc, pagina, Modo::Trazos, zonas);
}

}  // namespace kiv_pdf_core::editar::filtro
