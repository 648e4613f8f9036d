// PDF objects parsed from text, and the q/Q count of content streams.

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/lexico.hpp"

namespace kiv_pdf_core::mupdf {

namespace {

// C-shaped helpers for `llamar`: only trivially destructible locals, cleanup in fz_always.

pdf_obj* parsear(fz_context* ctx, pdf_document* doc, const char* texto, size_t largo) {
  fz_stream* flujo = nullptr;
  pdf_obj* objeto = nullptr;
  pdf_lexbuf lexbuf;
  pdf_lexbuf_init(ctx, &lexbuf, PDF_LEXBUF_SMALL);
  fz_var(flujo);
  fz_var(objeto);
  fz_try(ctx) {
    flujo = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(texto), largo);
    objeto = pdf_parse_stm_obj(ctx, doc, flujo, &lexbuf);
  }
  fz_always(ctx) {
    fz_drop_stream(ctx, flujo);
    pdf_lexbuf_fin(ctx, &lexbuf);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return objeto;
}

// Leaves the byte after the closing EI for the lexer.
void saltar_imagen(fz_context* ctx, fz_stream* flujo) {
  FinImagenEnLinea fin;
  for (;;) {
    const int c = fz_peek_byte(ctx, flujo);
    if (fin.mirar(c == EOF ? -1 : c) || c == EOF) return;
    (void)fz_read_byte(ctx, flujo);
  }
}

void contar(fz_context* ctx, pdf_obj* objeto, ProfundidadQ* profundidad) {
  fz_stream* flujo = nullptr;
  pdf_lexbuf lexbuf;
  pdf_lexbuf_init(ctx, &lexbuf, PDF_LEXBUF_SMALL);
  fz_var(flujo);
  fz_try(ctx) {
    flujo = pdf_open_stream(ctx, objeto);
    for (;;) {
      const pdf_token t = pdf_lex(ctx, flujo, &lexbuf);
      if (t == PDF_TOK_EOF) break;
      if (t != PDF_TOK_KEYWORD) continue;
      if (strcmp(lexbuf.scratch, "q") == 0) {
        ++profundidad->neta;
      } else if (strcmp(lexbuf.scratch, "Q") == 0) {
        --profundidad->neta;
        if (profundidad->neta < profundidad->minima) profundidad->minima = profundidad->neta;
      } else if (strcmp(lexbuf.scratch, "ID") == 0) {
        saltar_imagen(ctx, flujo);
      }
    }
  }
  fz_always(ctx) {
    fz_drop_stream(ctx, flujo);
    pdf_lexbuf_fin(ctx, &lexbuf);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

bool FinImagenEnLinea::mirar(int c) {
  const bool cierra = es_blanco(antes_) && e_ == 'E' && i_ == 'I' &&
                      (c == -1 || es_blanco(c) || es_delimitador(c));
  antes_ = e_, e_ = i_, i_ = c;
  return cierra;
}

std::expected<Objeto, Fallo> objeto_de_texto(pdf_document* doc, std::string_view texto) {
  return llamar<Objeto>(parsear, doc, texto.data(), texto.size());
}

std::expected<void, Fallo> contar_q(pdf_obj* flujo, ProfundidadQ& profundidad) {
  // Counted into a copy, so a stream that fails halfway adds nothing.
  ProfundidadQ cuenta = profundidad;
  if (auto hecho = llamar(contar, flujo, &cuenta); !hecho) return hecho;
  profundidad = cuenta;
  return {};
}

}  // namespace kiv_pdf_core::mupdf
