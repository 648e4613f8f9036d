// The seekable output over a byte vector that incremental saves and signing write into.

#include "kiv_pdf_core/mupdf.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kiv_pdf_core::mupdf {

namespace {

struct Memoria {
  std::vector<unsigned char>* bytes;
  std::size_t pos = 0;
};

Memoria& memoria(void* estado) { return *static_cast<Memoria*>(estado); }

// The callbacks below run inside MuPDF's C frames: their locals are all trivial, and they fail
// with fz_throw only.

void escribir(fz_context* ctx, void* estado, const void* datos, std::size_t n) {
  Memoria& m = memoria(estado);
  if (n > std::numeric_limits<std::size_t>::max() - m.pos)
    fz_throw(ctx, FZ_ERROR_GENERIC, "salida en memoria demasiado grande");
  const std::size_t fin = m.pos + n;
  if (!sin_excepcion([&] {
        if (fin > m.bytes->size()) m.bytes->resize(fin);
      }))
    fz_throw(ctx, FZ_ERROR_MEMORY, "sin memoria para la salida en memoria");
  if (n > 0) std::memcpy(m.bytes->data() + m.pos, datos, n);
  m.pos = fin;
}

void buscar(fz_context* ctx, void* estado, std::int64_t desplazamiento, int desde) {
  Memoria& m = memoria(estado);
  std::int64_t origen = 0;
  if (desde == SEEK_CUR)
    origen = static_cast<std::int64_t>(m.pos);
  else if (desde == SEEK_END)
    origen = static_cast<std::int64_t>(m.bytes->size());
  else if (desde != SEEK_SET)
    fz_throw(ctx, FZ_ERROR_GENERIC, "origen de búsqueda desconocido");
  std::int64_t destino = 0;
  if (__builtin_add_overflow(origen, desplazamiento, &destino) || destino < 0)
    fz_throw(ctx, FZ_ERROR_GENERIC, "posición fuera de la salida en memoria");
  m.pos = static_cast<std::size_t>(destino);
}

std::int64_t decir(fz_context*, void* estado) {
  return static_cast<std::int64_t>(memoria(estado).pos);
}

void truncar(fz_context*, void* estado) {
  Memoria& m = memoria(estado);
  if (m.pos < m.bytes->size()) m.bytes->resize(m.pos);
}

// A copy of what has been written: the vector may move while the stream is read.
fz_stream* como_flujo(fz_context* ctx, void* estado) {
  const Memoria& m = memoria(estado);
  fz_buffer* copia = fz_new_buffer_from_copied_data(ctx, m.bytes->data(), m.bytes->size());
  fz_stream* flujo = nullptr;
  fz_var(flujo);
  fz_try(ctx) { flujo = fz_open_buffer(ctx, copia); }
  fz_always(ctx) { fz_drop_buffer(ctx, copia); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return flujo;
}

void soltar(fz_context*, void* estado) { delete static_cast<Memoria*>(estado); }

}  // namespace

std::expected<Salida, Fallo> salida_en_memoria(std::vector<unsigned char>& bytes) {
  // From here on MuPDF owns the state: fz_new_output drops it itself when it fails.
  auto* estado = new Memoria{&bytes};
  auto salida = llamar<Salida>(fz_new_output, 8192, static_cast<void*>(estado), escribir,
                               nullptr, soltar);
  if (salida) {
    fz_output* s = salida->get();
    s->seek = buscar;
    s->tell = decir;
    s->truncate = truncar;
    s->as_stream = como_flujo;
  }
  return salida;
}

}  // namespace kiv_pdf_core::mupdf
