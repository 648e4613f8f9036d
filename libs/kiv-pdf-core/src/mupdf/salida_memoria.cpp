// The seekable output over a byte vector that incremental saves and signing write into, and the
// same output behind bytes already in place.

#include "kiv_pdf_core/mupdf.hpp"
#include "mupdf/flujo_en_memoria.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kiv_pdf_core::mupdf {

namespace {

// Positions below `base.size()` are `base` itself, never written; the rest is `cola`.
struct Memoria {
  std::span<const unsigned char> base;
  std::vector<unsigned char>* cola;
  std::size_t pos = 0;

  std::size_t largo() const { return base.size() + cola->size(); }
};

Memoria& memoria(void* estado) { return *static_cast<Memoria*>(estado); }

// The callbacks below run inside MuPDF's C frames: their locals are all trivial, and they fail
// with fz_throw only.

void escribir(fz_context* ctx, void* estado, const void* datos, std::size_t n) {
  Memoria& m = memoria(estado);
  if (n > std::numeric_limits<std::size_t>::max() - m.pos)
    fz_throw(ctx, FZ_ERROR_GENERIC, "salida en memoria demasiado grande");
  const auto* origen = static_cast<const unsigned char*>(datos);
  // What lands on the base must be the base: an incremental save writes it back unchanged.
  if (m.pos < m.base.size()) {
    const std::size_t sobre_base = std::min(n, m.base.size() - m.pos);
    if (std::memcmp(m.base.data() + m.pos, origen, sobre_base) != 0)
      fz_throw(ctx, FZ_ERROR_GENERIC, "la actualización no conserva el original");
    m.pos += sobre_base;
    origen += sobre_base;
    n -= sobre_base;
  }
  if (n == 0) return;
  const std::size_t desde = m.pos - m.base.size();
  // Over what is already written, then appended: appending copies once, where growing the
  // vector first would also zero what the copy then overwrites.
  const std::size_t encima = desde < m.cola->size() ? std::min(n, m.cola->size() - desde) : 0;
  if (encima > 0) std::memcpy(m.cola->data() + desde, origen, encima);
  if (!sin_excepcion([&] {
        if (desde > m.cola->size()) m.cola->resize(desde);
        m.cola->insert(m.cola->end(), origen + encima, origen + n);
      }))
    fz_throw(ctx, FZ_ERROR_MEMORY, "sin memoria para la salida en memoria");
  m.pos += n;
}

void buscar(fz_context* ctx, void* estado, std::int64_t desplazamiento, int desde) {
  Memoria& m = memoria(estado);
  std::int64_t origen = 0;
  if (desde == SEEK_CUR) origen = static_cast<std::int64_t>(m.pos);
  else if (desde == SEEK_END) origen = static_cast<std::int64_t>(m.largo());
  else if (desde != SEEK_SET) fz_throw(ctx, FZ_ERROR_GENERIC, "origen de búsqueda desconocido");
  std::int64_t destino = 0;
  if (__builtin_add_overflow(origen, desplazamiento, &destino) || destino < 0)
    fz_throw(ctx, FZ_ERROR_GENERIC, "posición fuera de la salida en memoria");
  m.pos = static_cast<std::size_t>(destino);
}

std::int64_t decir(fz_context*, void* estado) { return static_cast<std::int64_t>(memoria(estado).pos); }

void truncar(fz_context* ctx, void* estado) {
  Memoria& m = memoria(estado);
  if (m.pos < m.base.size()) fz_throw(ctx, FZ_ERROR_GENERIC, "la actualización no conserva el original");
  if (m.pos < m.largo()) m.cola->resize(m.pos - m.base.size());
}

// What an output holds, read back: the base in place and a copy of the written part, since the
// vector may move while the stream is read.
struct Lectura {
  std::span<const unsigned char> base;
  fz_buffer* cola;
};

Lectura& lectura(fz_stream* flujo) { return *static_cast<Lectura*>(flujo->state); }

std::size_t largo_lectura(fz_context* ctx, const Lectura& l) {
  unsigned char* datos = nullptr;
  return l.base.size() + fz_buffer_storage(ctx, l.cola, &datos);
}

// `pos` is where the bytes between rp and wp end, as MuPDF's streams keep it.
int siguiente(fz_context* ctx, fz_stream* flujo, std::size_t) {
  const Lectura& l = lectura(flujo);
  const auto pos = static_cast<std::size_t>(flujo->pos);
  unsigned char* cola = nullptr;
  const std::size_t en_cola = fz_buffer_storage(ctx, l.cola, &cola);
  if (pos < l.base.size()) {
    // MuPDF never writes through rp: the base is only read.
    flujo->rp = const_cast<unsigned char*>(l.base.data()) + pos;
    flujo->wp = const_cast<unsigned char*>(l.base.data()) + l.base.size();
  } else if (pos - l.base.size() < en_cola) {
    flujo->rp = cola + (pos - l.base.size());
    flujo->wp = cola + en_cola;
  } else {
    return EOF;
  }
  flujo->pos += flujo->wp - flujo->rp;
  return *flujo->rp++;
}

void saltar(fz_context* ctx, fz_stream* flujo, std::int64_t desplazamiento, int desde) {
  buscar_en(flujo, desplazamiento, desde, static_cast<std::int64_t>(largo_lectura(ctx, lectura(flujo))));
}

void soltar_lectura(fz_context* ctx, void* estado) {
  auto* l = static_cast<Lectura*>(estado);
  fz_drop_buffer(ctx, l->cola);
  delete l;
}

fz_stream* como_flujo(fz_context* ctx, void* estado) {
  const Memoria& m = memoria(estado);
  fz_buffer* copia = fz_new_buffer_from_copied_data(ctx, m.cola->data(), m.cola->size());
  Lectura* l = nullptr;
  if (!sin_excepcion([&] { l = new Lectura{m.base, copia}; })) {
    fz_drop_buffer(ctx, copia);
    fz_throw(ctx, FZ_ERROR_MEMORY, "sin memoria para leer la salida");
  }
  // fz_new_stream calls the drop function itself when it fails.
  fz_stream* flujo = fz_new_stream(ctx, l, siguiente, soltar_lectura);
  flujo->seek = saltar;
  return flujo;
}

void soltar(fz_context*, void* estado) { delete static_cast<Memoria*>(estado); }

}  // namespace

std::expected<Salida, Fallo> salida_tras_base(std::span<const unsigned char> base, std::vector<unsigned char>& cola) {
  // From here on MuPDF owns the state: fz_new_output drops it itself when it fails.
  auto* estado = new Memoria{base, &cola};
  auto salida = llamar<Salida>(fz_new_output, 8192, static_cast<void*>(estado), escribir, nullptr, soltar);
  if (salida) {
    fz_output* s = salida->get();
    s->seek = buscar;
    s->tell = decir;
    s->truncate = truncar;
    s->as_stream = como_flujo;
  }
  return salida;
}

std::expected<Salida, Fallo> salida_en_memoria(std::vector<unsigned char>& bytes) {
  return salida_tras_base({}, bytes);
}

}  // namespace kiv_pdf_core::mupdf
