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

// A value that holds no others, made again. MuPDF's constants (null, booleans, the names it
// knows) are not counted and stand for themselves.
pdf_obj* hoja_renumerada(fz_context* ctx, pdf_document* doc, pdf_obj* v, const int* numeros, size_t largo) {
  if (v < PDF_LIMIT) return v;
  if (pdf_is_indirect(ctx, v)) {
    const int num = pdf_to_num(ctx, v);
    const int nuevo = num > 0 && static_cast<size_t>(num) < largo ? numeros[num] : 0;
    return pdf_new_indirect(ctx, doc, nuevo > 0 ? nuevo : 0, pdf_to_gen(ctx, v));
  }
  if (pdf_is_int(ctx, v)) return pdf_new_int(ctx, pdf_to_int64(ctx, v));
  if (pdf_is_real(ctx, v)) return pdf_new_real(ctx, pdf_to_real(ctx, v));
  if (pdf_is_string(ctx, v)) return pdf_new_string(ctx, pdf_to_str_buf(ctx, v), pdf_to_str_len(ctx, v));
  if (pdf_is_name(ctx, v)) return pdf_new_name(ctx, pdf_to_name(ctx, v));
  return pdf_keep_obj(ctx, v);
}

bool es_contenedor(fz_context* ctx, pdf_obj* v) {
  return v >= PDF_LIMIT && !pdf_is_indirect(ctx, v) && (pdf_is_array(ctx, v) || pdf_is_dict(ctx, v));
}

// A number, a name or a string belongs to no document and nothing here changes it once made, so a
// copy may hold the source's own instead of a new one: one count taken under the allocation
// lock in place of an allocation, its count, the drop of the maker's hold and a free.
// MuPDF's type tests resolve a reference (loading its object), so a reference is told apart first.
bool hoja_compartible(fz_context* ctx, pdf_obj* v) {
  return v >= PDF_LIMIT && !pdf_is_indirect(ctx, v) &&
         (pdf_is_int(ctx, v) || pdf_is_real(ctx, v) || pdf_is_name(ctx, v) || pdf_is_string(ctx, v));
}

pdf_obj* contenedor_vacio(fz_context* ctx, pdf_document* doc, pdf_obj* v) {
  return pdf_is_array(ctx, v) ? pdf_new_array(ctx, doc, pdf_array_len(ctx, v))
                              : pdf_new_dict(ctx, doc, pdf_dict_len(ctx, v));
}

struct Renumeracion {
  pdf_document* doc;
  const int* numeros;
  size_t largo;
  bool compartir;  // hoja_compartible values are held, not made again
};

// Fills `copia`, an empty container already held by its own, with `v`'s values made again. Each
// new value is handed to its container before it is filled, so a failure part-way leaves nothing
// but what the caller drops with the outermost copy.
void llenar_renumerado(fz_context* ctx, const Renumeracion& r, pdf_obj* v, pdf_obj* copia, int hondo) {
  if (hondo >= kHondoCopia) fz_throw(ctx, FZ_ERROR_SYNTAX, "objeto anidado demasiado hondo");
  const auto nuevo = [&](pdf_obj* e) {
    return es_contenedor(ctx, e) ? contenedor_vacio(ctx, r.doc, e) : hoja_renumerada(ctx, r.doc, e, r.numeros, r.largo);
  };
  if (pdf_is_array(ctx, v)) {
    const int n = pdf_array_len(ctx, v);
    for (int i = 0; i < n; ++i) {
      pdf_obj* e = pdf_array_get(ctx, v, i);
      if (r.compartir && hoja_compartible(ctx, e)) {
        pdf_array_push(ctx, copia, e);
        continue;
      }
      pdf_obj* c = nuevo(e);
      pdf_array_push_drop(ctx, copia, c);
      if (es_contenedor(ctx, e)) llenar_renumerado(ctx, r, e, c, hondo + 1);
    }
    return;
  }
  const int n = pdf_dict_len(ctx, v);
  for (int i = 0; i < n; ++i) {
    pdf_obj* clave = pdf_dict_get_key(ctx, v, i);
    pdf_obj* e = pdf_dict_get_val(ctx, v, i);
    if (clave == nullptr || e == nullptr) continue;
    if (r.compartir && (clave < PDF_LIMIT || hoja_compartible(ctx, clave))) {
      if (hoja_compartible(ctx, e)) {
        pdf_dict_put(ctx, copia, clave, e);
        continue;
      }
      pdf_obj* c = nuevo(e);
      pdf_dict_put_drop(ctx, copia, clave, c);
      if (es_contenedor(ctx, e)) llenar_renumerado(ctx, r, e, c, hondo + 1);
      continue;
    }
    pdf_obj* k = hoja_renumerada(ctx, r.doc, clave, r.numeros, r.largo);
    pdf_obj* c = nullptr;
    fz_var(c);
    fz_try(ctx) {
      c = nuevo(e);
      pdf_dict_put_drop(ctx, copia, k, c);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, k); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    if (es_contenedor(ctx, e)) llenar_renumerado(ctx, r, e, c, hondo + 1);
  }
}

pdf_obj* renumerar(fz_context* ctx, const Renumeracion& r, pdf_obj* v) {
  if (!es_contenedor(ctx, v)) {
    if (r.compartir && hoja_compartible(ctx, v)) return pdf_keep_obj(ctx, v);
    return hoja_renumerada(ctx, r.doc, v, r.numeros, r.largo);
  }
  pdf_obj* copia = contenedor_vacio(ctx, r.doc, v);
  fz_try(ctx) { llenar_renumerado(ctx, r, v, copia, 0); }
  fz_catch(ctx) {
    pdf_drop_obj(ctx, copia);
    fz_rethrow(ctx);
  }
  return copia;
}

pdf_obj* renumerar_valor(fz_context* ctx, pdf_document* doc, pdf_obj* v, const int* numeros, size_t largo) {
  return renumerar(ctx, Renumeracion{doc, numeros, largo, false}, v);
}

void copiar_objeto(fz_context* ctx, pdf_document* fuente, int num, pdf_document* destino, int nuevo, const int* numeros,
                   size_t largo) {
  pdf_obj* original = pdf_load_object(ctx, fuente, num);
  pdf_obj* copia = nullptr;
  pdf_obj* ref = nullptr;
  fz_buffer* crudo = nullptr;
  fz_var(copia);
  fz_var(ref);
  fz_var(crudo);
  fz_try(ctx) {
    // Each source object is copied once into a part, so a value of the source held by the part
    // adds one holder per part alive, far from the 16-bit count's end.
    copia = renumerar(ctx, Renumeracion{destino, numeros, largo, true}, original);
    pdf_update_object(ctx, destino, nuevo, copia);
    if (pdf_obj_num_is_stream(ctx, fuente, num)) {
      crudo = pdf_load_raw_stream_number(ctx, fuente, num);
      ref = pdf_new_indirect(ctx, destino, nuevo, 0);
      pdf_update_stream(ctx, destino, ref, crudo, 1);
    }
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, crudo);
    pdf_drop_obj(ctx, ref);
    pdf_drop_obj(ctx, copia);
    pdf_drop_obj(ctx, original);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

bool FinImagenEnLinea::mirar(int c) {
  const bool cierra = es_blanco(antes_) && e_ == 'E' && i_ == 'I' && (c == -1 || es_blanco(c) || es_delimitador(c));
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

std::expected<Objeto, Fallo> copiar_renumerado(pdf_document* doc, pdf_obj* v, std::span<const int> numeros) {
  return llamar<Objeto>(renumerar_valor, doc, v, numeros.data(), numeros.size());
}

std::expected<void, Fallo> copiar_objeto_renumerado(pdf_document* fuente, int num, pdf_document* destino, int nuevo,
                                                    std::span<const int> numeros) {
  return llamar(copiar_objeto, fuente, num, destino, nuevo, numeros.data(), numeros.size());
}

}  // namespace kiv_pdf_core::mupdf
