// Opening, saving and drawing documents in memory.

#include "kiv_pdf_core/mupdf.hpp"
#include "mupdf/cookie.hpp"
#include "mupdf/fallo_propio.hpp"
#include "mupdf/flujo_en_memoria.hpp"
#include "mupdf/guardado.hpp"
#include "mupdf/lienzo.hpp"
#include "mupdf/presupuestos.hpp"
#include "mupdf/vista_xref.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace kiv_pdf_core::mupdf {

namespace {

// What MuPDF reads of a file while it opens it: the file, with the patches of `remiendos_xref`
// over it. Once the document is open the patches are put away and the stream reads the file
// itself, so every later read, and the copy of the original an incremental save makes, sees the
// bytes as they are.
struct Vista {
  fz_buffer* buffer;
  std::vector<Remiendo> remiendos;
  bool remendada = true;
};

Vista& vista(fz_stream* flujo) { return *static_cast<Vista*>(flujo->state); }

// Runs inside MuPDF's C frames like the callbacks of the output in memory. `pos` is where the
// bytes between rp and wp end.
int siguiente_vista(fz_context* ctx, fz_stream* flujo, std::size_t) {
  Vista& v = vista(flujo);
  unsigned char* datos = nullptr;
  const std::size_t largo = fz_buffer_storage(ctx, v.buffer, &datos);
  const auto pos = static_cast<std::size_t>(flujo->pos);
  if (pos >= largo) return EOF;
  std::size_t hasta = largo;
  unsigned char* desde = datos + pos;
  if (v.remendada) {
    const auto r = std::upper_bound(v.remiendos.begin(), v.remiendos.end(), pos,
                                    [](std::size_t p, const Remiendo& x) { return p < x.desde + x.texto.size(); });
    if (r != v.remiendos.end()) {
      if (r->desde <= pos) {
        // MuPDF never writes through rp.
        desde = reinterpret_cast<unsigned char*>(r->texto.data()) + (pos - r->desde);
        hasta = r->desde + r->texto.size();
      } else {
        hasta = r->desde;
      }
    }
  }
  flujo->rp = desde;
  flujo->wp = desde + (hasta - pos);
  flujo->pos = static_cast<std::int64_t>(hasta);
  return *flujo->rp++;
}

void buscar_vista(fz_context* ctx, fz_stream* flujo, std::int64_t desplazamiento, int desde) {
  unsigned char* datos = nullptr;
  buscar_en(flujo, desplazamiento, desde,
            static_cast<std::int64_t>(fz_buffer_storage(ctx, vista(flujo).buffer, &datos)));
}

void soltar_vista(fz_context* ctx, void* estado) {
  auto* v = static_cast<Vista*>(estado);
  fz_drop_buffer(ctx, v->buffer);
  delete v;
}

// C shape, for `llamar`: takes `v` (fz_new_stream drops it itself when it fails).
fz_stream* abrir_vista(fz_context* ctx, Vista* v) {
  fz_stream* flujo = fz_new_stream(ctx, v, siguiente_vista, soltar_vista);
  flujo->seek = buscar_vista;
  return flujo;
}

// Puts the patches away: the next read, after a seek, reads the file.
void quitar_remiendos(fz_context* ctx, fz_stream* flujo) {
  const std::int64_t aqui = fz_tell(ctx, flujo);
  vista(flujo).remendada = false;
  fz_seek(ctx, flujo, aqui, SEEK_SET);
}

// The entry MuPDF made for cross-reference stream `num` when it read it at `ofs`.
pdf_xref_entry* entrada_de_flujo(pdf_document* doc, int num, std::int64_t ofs) {
  for (int i = 0; i < doc->num_xref_sections; ++i)
    for (pdf_xref_subsec* sub = doc->xref_sections[i].subsec; sub != nullptr; sub = sub->next)
      if (num >= sub->start && num < sub->start + sub->len) {
        pdf_xref_entry* e = &sub->table[num - sub->start];
        if (e->ofs == ofs && e->obj != nullptr) return e;
      }
  return nullptr;
}

// MuPDF keeps a cross-reference stream's dictionary, as read through the view, as its section's
// trailer and its object: it gets back the /Index and /Type the file holds, read again from the
// file, every key in the file's order (C shape, for `llamar`; the view must be off).
void devolver_indice(fz_context* ctx, pdf_document* doc, int num, std::int64_t ofs) {
  pdf_xref_entry* e = entrada_de_flujo(doc, num, ofs);
  if (e == nullptr) return;
  pdf_obj* leido = nullptr;
  pdf_obj* visto = nullptr;
  fz_var(leido);
  fz_var(visto);
  fz_try(ctx) {
    int n = 0, gen = 0;
    std::int64_t datos = 0;
    fz_seek(ctx, doc->file, ofs, SEEK_SET);
    leido = pdf_parse_ind_obj(ctx, doc, doc->file, &n, &gen, &datos, nullptr);
    pdf_obj* indice = pdf_dict_get(ctx, leido, PDF_NAME(Index));
    if (n == num && pdf_is_array(ctx, indice)) {
      // Unowned while it changes, as while MuPDF parses it: otherwise the change would move the
      // object into a new section of its own, to be saved.
      pdf_set_obj_parent(ctx, e->obj, 0);
      visto = pdf_copy_dict(ctx, e->obj);
      while (pdf_dict_len(ctx, e->obj) > 0) pdf_dict_del(ctx, e->obj, pdf_dict_get_key(ctx, e->obj, 0));
      for (int i = 0; i < pdf_dict_len(ctx, leido); ++i) {
        pdf_obj* clave = pdf_dict_get_key(ctx, leido, i);
        pdf_obj* valor = pdf_name_eq(ctx, clave, PDF_NAME(Index)) || pdf_name_eq(ctx, clave, PDF_NAME(Type))
                             ? pdf_dict_get_val(ctx, leido, i)
                             : pdf_dict_get(ctx, visto, clave);
        if (valor != nullptr) pdf_dict_put(ctx, e->obj, clave, valor);
      }
      // What MuPDF itself added while it read the section.
      for (int i = 0; i < pdf_dict_len(ctx, visto); ++i)
        if (pdf_dict_get(ctx, leido, pdf_dict_get_key(ctx, visto, i)) == nullptr)
          pdf_dict_put(ctx, e->obj, pdf_dict_get_key(ctx, visto, i), pdf_dict_get_val(ctx, visto, i));
      pdf_set_obj_parent(ctx, e->obj, num);
    }
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, visto);
    pdf_drop_obj(ctx, leido);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

std::expected<DocumentoPdf, Fallo> abrir_buffer(std::expected<Buffer, Fallo> buffer, bool sin_tipo = true) {
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  unsigned char* datos = nullptr;
  const std::size_t largo = fz_buffer_storage(contexto(), buffer->get(), &datos);
  std::expected<std::vector<Remiendo>, std::string> leidos;
  if (!sin_excepcion([&] { leidos = remiendos_xref({datos, largo}, sin_tipo); })) leidos = std::vector<Remiendo>{};
  if (!leidos) return std::unexpected(Fallo{kFalloPropio, std::move(leidos.error())});
  std::vector<Remiendo> remiendos = std::move(*leidos);
  if (remiendos.empty()) {
    auto flujo = llamar<Flujo>(fz_open_buffer, buffer->get());
    if (!flujo) return std::unexpected(std::move(flujo.error()));
    return llamar<DocumentoPdf>(pdf_open_document_with_stream, flujo->get());
  }
  const bool oculta_tipo = std::ranges::any_of(remiendos, &Remiendo::sin_tipo);
  Buffer propio = mantener<Buffer>(buffer->get());
  Vista* v = nullptr;
  if (!sin_excepcion([&] { v = new Vista{buffer->get(), std::move(remiendos)}; }))
    return std::unexpected(Fallo{FZ_ERROR_MEMORY, "sin memoria para abrir el documento"});
  (void)buffer->release();
  auto flujo = llamar<Flujo>(abrir_vista, v);
  if (!flujo) return std::unexpected(std::move(flujo.error()));
  auto doc = llamar<DocumentoPdf>(pdf_open_document_with_stream, flujo->get());
  if (auto hecho = llamar(quitar_remiendos, flujo->get()); !hecho) return std::unexpected(std::move(hecho.error()));
  if (!doc) return doc;
  // A repair reads every object's dictionary, and takes what it finds in cross-reference streams
  // by their /Type.
  if (oculta_tipo && (*doc)->repair_attempted) {
    doc->reset();
    return abrir_buffer(std::move(propio), false);
  }
  for (const Remiendo& r : vista(flujo->get()).remiendos)
    if (r.numero > 0)
      if (auto hecho = llamar(devolver_indice, doc->get(), r.numero, static_cast<std::int64_t>(r.objeto)); !hecho)
        return std::unexpected(std::move(hecho.error()));
  return doc;
}

}  // namespace

std::expected<DocumentoPdf, Fallo> abrir_pdf(std::span<const unsigned char> bytes) {
  return abrir_buffer(llamar<Buffer>(fz_new_buffer_from_copied_data, bytes.data(), bytes.size()));
}

std::expected<DocumentoPdf, Fallo> abrir_pdf_sin_copia(std::span<const unsigned char> bytes) {
  return abrir_buffer(llamar<Buffer>(fz_new_buffer_from_shared_data, bytes.data(), bytes.size()));
}

namespace {

// The largest file whose rewrite gets its room reserved up front.
constexpr std::int64_t kReservaMaxima = std::int64_t{1} << 30;

std::expected<std::vector<unsigned char>, Fallo> escribir_tras(pdf_document* doc, std::span<const unsigned char> base,
                                                               const pdf_write_options& opciones) {
  std::vector<unsigned char> bytes;
  // A whole rewrite is about as long as the file it was read from, longer where object streams
  // are written out as plain objects: room for twice that up front spares the vector's copies as
  // it grows (pages never written are never touched).
  if (base.empty() && doc->file_size > 0 && doc->file_size <= kReservaMaxima)
    (void)sin_excepcion([&] { bytes.reserve(2 * static_cast<std::size_t>(doc->file_size)); });
  auto salida = salida_tras_base(base, bytes);
  if (!salida) return std::unexpected(std::move(salida.error()));
  const pdf_write_options copia = opciones;
  // Only a whole save copies every stream; only garbage collection (or linearising) marks.
  std::size_t profundidad = 0;
  if (!opciones.do_incremental) {
    const bool marca = opciones.do_garbage >= 1 || opciones.do_linear;
    auto preparado = preparar_guardado(doc, marca ? Alcance::Alcanzables : Alcance::Todos);
    if (!preparado) return std::unexpected(std::move(preparado.error()));
    profundidad = *preparado;
  }
  if (auto hecho = escribir_documento(doc, salida->get(), copia, profundidad); !hecho)
    return std::unexpected(std::move(hecho.error()));
  if (auto hecho = llamar(fz_close_output, salida->get()); !hecho) return std::unexpected(std::move(hecho.error()));
  salida->reset();
  return bytes;
}

}  // namespace

std::expected<std::vector<unsigned char>, Fallo> escribir_pdf(pdf_document* doc, const pdf_write_options& opciones,
                                                              pdf_crypt* cifrado) {
  if (cifrado == nullptr) return escribir_tras(doc, {}, opciones);
  // Given back whatever the save does, so the document's drop never frees the lender's key.
  struct Prestamo {
    pdf_document* doc;
    pdf_crypt* propio;
    ~Prestamo() { doc->crypt = propio; }
  } prestamo{doc, std::exchange(doc->crypt, cifrado)};
  return escribir_tras(doc, {}, opciones);
}

std::expected<std::vector<unsigned char>, Fallo> escribir_actualizacion(pdf_document* doc,
                                                                        std::span<const unsigned char> base,
                                                                        const pdf_write_options& opciones) {
  return escribir_tras(doc, base, opciones);
}

namespace {

// These run inside `llamar` and hold only trivial locals, like MuPDF's own code. The two below are
// fz_new_pixmap_from_page and fz_search_page with a cookie: MuPDF ends an aborted run quietly,
// so the abort is turned into the failure here.

// `muestras` null: a pixmap of its own; else one over them, which must hold the whole box.
fz_pixmap* pixmap_en(fz_context* ctx, fz_page* pagina, fz_matrix ctm, fz_irect caja, unsigned char* muestras,
                     fz_cookie* cookie) {
  fz_pixmap* pix = muestras == nullptr
                       ? fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), caja, nullptr, 0)
                       : fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), caja, nullptr, 0, muestras);
  fz_device* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) {
    fz_clear_pixmap_with_value(ctx, pix, 0xFF);
    dev = fz_new_draw_device(ctx, ctm, pix);
    fz_run_page(ctx, pagina, dev, fz_identity, cookie);
    fz_close_device(ctx, dev);
    if (cookie_cortada(cookie)) fz_throw(ctx, FZ_ERROR_ABORT, "dibujo interrumpido");
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, pix);
    fz_rethrow(ctx);
  }
  return pix;
}

fz_pixmap* pixmap_de_pagina(fz_context* ctx, fz_page* pagina, fz_matrix ctm, fz_cookie* cookie) {
  const fz_irect caja = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, pagina), ctm));
  return pixmap_en(ctx, pagina, ctm, caja, nullptr, cookie);
}

fz_pixmap* pixmap_de_imagen(fz_context* ctx, fz_image* imagen, float ancho, float alto, float escala) {
  const fz_matrix ctm = fz_scale(escala, escala);
  const fz_irect caja = fz_round_rect(fz_transform_rect(fz_make_rect(0, 0, ancho, alto), ctm));
  fz_pixmap* pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), caja, nullptr, 0);
  fz_device* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) {
    fz_clear_pixmap_with_value(ctx, pix, 0xFF);
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    fz_fill_image(ctx, dev, imagen, fz_pre_scale(ctm, ancho, alto), 1.0f, fz_default_color_params);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, pix);
    fz_rethrow(ctx);
  }
  return pix;
}

// fz_new_stext_page_from_page with a cookie: the whole page, annotations and widgets included.
fz_stext_page* texto_con_cookie(fz_context* ctx, fz_page* pagina, const fz_stext_options* opciones, fz_cookie* cookie) {
  fz_stext_page* texto = fz_new_stext_page(ctx, fz_bound_page(ctx, pagina));
  fz_device* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) {
    dev = fz_new_stext_device(ctx, texto, opciones);
    fz_run_page(ctx, pagina, dev, fz_identity, cookie);
    fz_close_device(ctx, dev);
    if (cookie_cortada(cookie)) fz_throw(ctx, FZ_ERROR_ABORT, "lectura interrumpida");
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    fz_drop_stext_page(ctx, texto);
    fz_rethrow(ctx);
  }
  return texto;
}

bool es_guion(int c) { return c == '-' || c == 0xAD || c == 0x2010 || c == 0x2011; }

// fz_search_page has MuPDF join a word hyphenated at a line end (FZ_STEXT_DEHYPHENATE), but 1.21
// unlinks each such hyphen without dropping its font, so the font outlives its document (about
// 100 KB a document for embedded fonts). The same joining is done here on the finished page: in a
// block, a line ending in a hyphen loses it and takes in the next line.
void unir_guiones(fz_context* ctx, fz_stext_page* texto) {
  for (fz_stext_block* bloque = texto->first_block; bloque != nullptr; bloque = bloque->next) {
    if (bloque->type != FZ_STEXT_BLOCK_TEXT) continue;
    fz_stext_line* linea = bloque->u.t.first_line;
    while (linea != nullptr && linea->next != nullptr) {
      fz_stext_char* guion = linea->last_char;
      if (guion == nullptr || !es_guion(guion->c)) {
        linea = linea->next;
        continue;
      }
      fz_stext_char* antes = nullptr;
      for (fz_stext_char* c = linea->first_char; c != guion; c = c->next) antes = c;
      // A line that is a lone hyphen keeps it, as MuPDF's joining does.
      if (antes != nullptr) {
        fz_drop_font(ctx, guion->font);
        antes->next = nullptr;
        linea->last_char = antes;
      }
      fz_stext_line* siguiente = linea->next;
      if (siguiente->first_char != nullptr) {
        linea->last_char->next = siguiente->first_char;
        linea->last_char = siguiente->last_char;
      }
      linea->bbox = fz_union_rect(linea->bbox, siguiente->bbox);
      linea->next = siguiente->next;
      if (siguiente->next != nullptr) siguiente->next->prev = linea;
      else bloque->u.t.last_line = linea;
    }
  }
}

int buscar_con_cookie(fz_context* ctx, fz_page* pagina, const char* aguja, fz_quad* quads, int maximo,
                      fz_cookie* cookie) {
  fz_stext_options opciones{};
  fz_stext_page* texto = fz_new_stext_page(ctx, fz_bound_page(ctx, pagina));
  fz_device* dev = nullptr;
  int hallados = 0;
  fz_var(dev);
  fz_var(hallados);
  fz_try(ctx) {
    dev = fz_new_stext_device(ctx, texto, &opciones);
    fz_run_page_contents(ctx, pagina, dev, fz_identity, cookie);
    fz_close_device(ctx, dev);
    if (cookie_cortada(cookie)) fz_throw(ctx, FZ_ERROR_ABORT, "búsqueda interrumpida");
    unir_guiones(ctx, texto);
    hallados = fz_search_stext_page(ctx, texto, aguja, nullptr, quads, maximo);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_stext_page(ctx, texto);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return hallados;
}

// One outline item read from the iterator, with the page its link resolves to.
fz_outline* nodo_de(fz_context* ctx, fz_document* doc, const fz_outline_item* item) {
  fz_outline* nodo = fz_new_outline(ctx);
  fz_try(ctx) {
    nodo->is_open = item->is_open;
    nodo->page = fz_make_location(-1, -1);
    if (item->title != nullptr) nodo->title = fz_strdup(ctx, item->title);
    if (item->uri != nullptr) nodo->uri = fz_strdup(ctx, item->uri);
    if (nodo->uri != nullptr && !fz_is_external_link(ctx, nodo->uri))
      nodo->page = fz_resolve_link(ctx, doc, nodo->uri, &nodo->x, &nodo->y);
  }
  fz_catch(ctx) {
    fz_drop_outline(ctx, nodo);
    fz_rethrow(ctx);
  }
  return nodo;
}

// The outline in the iterator's order: each item, then its children, then its next sibling. The
// tails of the levels above the current one wait on a stack of MuPDF's memory, and whatever was
// built goes with a failure.
fz_outline* indice_sin_fugas(fz_context* ctx, fz_document* doc) {
  fz_outline_iterator* it = fz_new_outline_iterator(ctx, doc);
  if (it == nullptr) return nullptr;
  fz_outline* raiz = nullptr;
  fz_outline** cola = &raiz;
  fz_outline*** colas = nullptr;
  int abiertos = 0, capacidad = 0;
  fz_var(raiz);
  fz_var(cola);
  fz_var(colas);
  fz_var(abiertos);
  fz_var(capacidad);
  fz_try(ctx) {
    for (bool seguir = true; seguir;) {
      if (const fz_outline_item* item = fz_outline_iterator_item(ctx, it)) {
        fz_outline* nodo = nodo_de(ctx, doc, item);
        *cola = nodo;
        cola = &nodo->next;
        const int abajo = fz_outline_iterator_down(ctx, it);
        if (abajo == 0) {
          if (abiertos == capacidad) {
            capacidad = capacidad == 0 ? 32 : 2 * capacidad;
            colas = fz_realloc_array(ctx, colas, capacidad, fz_outline**);
          }
          colas[abiertos++] = cola;
          cola = &nodo->down;
          continue;
        }
        if (abajo > 0) fz_outline_iterator_up(ctx, it);
      }
      // The next sibling, else the next sibling of the nearest open level that has one.
      while (seguir && fz_outline_iterator_next(ctx, it) != 0) {
        if (abiertos == 0) {
          seguir = false;
        } else {
          cola = colas[--abiertos];
          fz_outline_iterator_up(ctx, it);
        }
      }
    }
  }
  fz_always(ctx) {
    fz_free(ctx, colas);
    fz_drop_outline_iterator(ctx, it);
  }
  fz_catch(ctx) {
    fz_drop_outline(ctx, raiz);
    fz_rethrow(ctx);
  }
  return raiz;
}

// The request's budget runs from its start: lending the cookie to one more call of the same
// request does not restart it.
fz_cookie* cookie_de(Corte* corte) { return corte == nullptr ? nullptr : corte->cookie(); }

std::atomic<std::uint64_t> empezados{0};

}  // namespace

void Corte::empezar() noexcept {
  empezados.fetch_add(1, std::memory_order_relaxed);
  limite_.store((Reloj::now() + presupuesto_).time_since_epoch().count(), std::memory_order_relaxed);
}

std::uint64_t presupuestos_empezados() noexcept { return empezados.load(std::memory_order_relaxed); }

void Corte::aplazar(Reloj::duration espera) noexcept { limite_.fetch_add(espera.count(), std::memory_order_relaxed); }

Corte::Reloj::time_point Corte::limite() const noexcept {
  return Reloj::time_point(Reloj::duration(limite_.load(std::memory_order_relaxed)));
}

bool cookie_cortada(fz_cookie* cookie) noexcept {
  return cookie != nullptr && std::atomic_ref<int>(cookie->abort).load(std::memory_order_relaxed) != 0;
}

void Corte::cortar() noexcept { std::atomic_ref<int>(cookie_.abort).store(1, std::memory_order_relaxed); }

bool Corte::cortado() const noexcept { return cookie_cortada(const_cast<fz_cookie*>(&cookie_)); }

namespace {

struct MemoriaDePaginas {
  std::mutex cerrojo;
  std::condition_variable libre;
  std::size_t usados = 0;
};

MemoriaDePaginas& memoria_de_paginas() {
  static MemoriaDePaginas m;
  return m;
}

}  // namespace

ReservaMemoria& ReservaMemoria::operator=(ReservaMemoria&& otra) noexcept {
  if (this != &otra) {
    ReservaMemoria soltada(std::exchange(bytes_, std::exchange(otra.bytes_, 0)));
  }
  return *this;
}

ReservaMemoria::~ReservaMemoria() {
  if (bytes_ == 0) return;
  MemoriaDePaginas& m = memoria_de_paginas();
  {
    std::lock_guard lock(m.cerrojo);
    m.usados -= bytes_;
  }
  m.libre.notify_all();
}

std::expected<ReservaMemoria, Fallo> reservar_memoria(std::size_t bytes, Corte* corte) {
  bytes = std::clamp<std::size_t>(bytes, 1, kMemoriaPaginas);
  MemoriaDePaginas& m = memoria_de_paginas();
  std::unique_lock lock(m.cerrojo);
  auto desde = Corte::Reloj::now();
  while (m.usados + bytes > kMemoriaPaginas) {
    if (corte != nullptr && corte->cortado()) return std::unexpected(Fallo{FZ_ERROR_ABORT, "espera interrumpida"});
    // The cut comes from another thread that does not know of this wait: it is looked at often.
    m.libre.wait_for(lock, std::chrono::milliseconds(20));
    // Waiting is no work of the page: its budget moves on with the wait.
    const auto ahora = Corte::Reloj::now();
    if (corte != nullptr) corte->aplazar(ahora - std::exchange(desde, ahora));
  }
  m.usados += bytes;
  return ReservaMemoria(bytes);
}

std::expected<Pixmap, Fallo> dibujar_pagina(fz_page* pagina, float escala, Corte* corte) {
  return llamar<Pixmap>(pixmap_de_pagina, pagina, fz_scale(escala, escala), cookie_de(corte));
}

std::expected<Pixmap, Fallo> dibujar_imagen(fz_image* imagen, float ancho, float alto, float escala) {
  return llamar<Pixmap>(pixmap_de_imagen, imagen, ancho, alto, escala);
}

std::span<unsigned char> Lienzo::al_menos(std::size_t n) {
  if (n > tamano_) {
    datos_.reset();  // the old memory goes before the new comes
    datos_ = std::make_unique_for_overwrite<unsigned char[]>(n);
    tamano_ = n;
  }
  return {datos_.get(), n};
}

std::expected<Pixmap, Fallo> dibujar_pagina(fz_page* pagina, float escala, Lienzo& lienzo, Corte* corte) {
  const fz_matrix ctm = fz_scale(escala, escala);
  auto limites = llamar(fz_bound_page, pagina);
  if (!limites) return std::unexpected(std::move(limites.error()));
  const fz_irect caja = fz_round_rect(fz_transform_rect(*limites, ctm));
  const auto lado = [](int a, int b) { return b > a ? static_cast<std::size_t>(static_cast<std::int64_t>(b) - a) : 0; };
  const std::size_t ancho = lado(caja.x0, caja.x1), alto = lado(caja.y0, caja.y1);
  // An empty or absurd box: MuPDF's own pixmap, which refuses it as it would.
  if (ancho == 0 || alto == 0 || ancho > (std::size_t{1} << 20) || alto > (std::size_t{1} << 20))
    return llamar<Pixmap>(pixmap_en, pagina, ctm, caja, static_cast<unsigned char*>(nullptr), cookie_de(corte));
  auto muestras = lienzo.al_menos(ancho * alto * 3);
  return llamar<Pixmap>(pixmap_en, pagina, ctm, caja, muestras.data(), cookie_de(corte));
}

std::expected<TextoEstructurado, Fallo> texto_estructurado(fz_page* pagina, const fz_stext_options& opciones,
                                                           Corte* corte) {
  return llamar<TextoEstructurado>(texto_con_cookie, pagina, &opciones, cookie_de(corte));
}

std::expected<int, Fallo> buscar_en_pagina(fz_page* pagina, const char* aguja, fz_quad* quads, int maximo,
                                           Corte* corte) {
  return llamar(buscar_con_cookie, pagina, aguja, quads, maximo, cookie_de(corte));
}

std::expected<Indice, Fallo> cargar_indice(fz_document* doc) { return llamar<Indice>(indice_sin_fugas, doc); }

std::expected<void, Fallo> escribir_png(fz_pixmap* pixmap, std::vector<unsigned char>& destino) {
  fz_context* ctx = contexto();
  const auto lado = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
  auto buffer =
      llamar<Buffer>(fz_new_buffer, lado(fz_pixmap_stride(ctx, pixmap)) * lado(fz_pixmap_height(ctx, pixmap)));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  auto salida = llamar<Salida>(fz_new_output_with_buffer, buffer->get());
  if (!salida) return std::unexpected(std::move(salida.error()));
  if (auto hecho = llamar(fz_write_pixmap_as_png, salida->get(), pixmap); !hecho) return hecho;
  if (auto hecho = llamar(fz_close_output, salida->get()); !hecho) return hecho;
  unsigned char* datos = nullptr;
  const std::size_t n = fz_buffer_storage(ctx, buffer->get(), &datos);
  destino.insert(destino.end(), datos, datos + n);
  return {};
}

}  // namespace kiv_pdf_core::mupdf
