// The base context, the per-thread clones and the callbacks that keep MuPDF quiet.

#include "kiv_pdf_core/mupdf.hpp"
#include "mupdf/danos.hpp"

#include "kiv_pdf_core/guarda.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace kiv_pdf_core::mupdf {

namespace {

constexpr std::size_t kTamanoAlmacen = 256 << 20;

// MuPDF 1.21 takes FZ_LOCK_ALLOC again under itself: the store compares keys while holding it
// (fz_find_item), and comparing two PDF objects may resolve a reference, load the xref and so
// allocate, and every allocation takes FZ_LOCK_ALLOC. That slot must be recursive; the others
// are never taken twice by one thread.
//
// FZ_LOCK_ALLOC is also taken on every allocation, free, keep and drop of an object: tens of
// millions of times when a document is split into hundreds of parts. So it is a lock of its own,
// taken in place: one compare-and-swap when free, the owner's own count when taken again, and the
// kernel's wait only when another thread holds it (0 free, 1 held, 2 held with threads waiting).
class CandadoAsignacion {
public:
  void tomar() noexcept {
    const void* yo = &marca_;
    if (dueno_.load(std::memory_order_relaxed) == yo) {
      ++profundidad_;
      return;
    }
    int c = 0;
    if (!estado_.compare_exchange_strong(c, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      if (c != 2) c = estado_.exchange(2, std::memory_order_acquire);
      while (c != 0) {
        estado_.wait(2, std::memory_order_relaxed);
        c = estado_.exchange(2, std::memory_order_acquire);
      }
    }
    dueno_.store(yo, std::memory_order_relaxed);
    profundidad_ = 1;
  }

  void soltar() noexcept {
    if (--profundidad_ > 0) return;
    dueno_.store(nullptr, std::memory_order_relaxed);
    if (estado_.exchange(0, std::memory_order_release) == 2) estado_.notify_one();
  }

private:
  // Only its address counts: one per thread, never another thread's while this one lives.
  static thread_local char marca_;
  std::atomic<int> estado_{0};
  std::atomic<const void*> dueno_{nullptr};
  int profundidad_ = 0;  // read and written only by the owner
};

thread_local char CandadoAsignacion::marca_ = 0;

struct Candados {
  CandadoAsignacion asignacion;
  std::mutex otros[FZ_LOCK_MAX];
};

Candados candados;

void bloquear(void* usuario, int candado) noexcept {
  auto& c = *static_cast<Candados*>(usuario);
  if (candado == FZ_LOCK_ALLOC) c.asignacion.tomar();
  else c.otros[candado].lock();
}

void desbloquear(void* usuario, int candado) noexcept {
  auto& c = *static_cast<Candados*>(usuario);
  if (candado == FZ_LOCK_ALLOC) c.asignacion.soltar();
  else c.otros[candado].unlock();
}

const fz_locks_context kCandados{&candados, bloquear, desbloquear};

// MuPDF 1.21 grows some arrays a few entries at a time with realloc: the table of objects it
// makes while a page loads (one appearance for each annotation that lacks one), the glyphs of a
// string being shown (36 at a time). glibc moves a large block by remapping its pages, but an
// allocator that copies (the sanitisers', or glibc's own below its mmap threshold) makes each of
// those loops cost the square of its length: 20,000 annotations or a 10 MB string then take
// minutes. So a block that must grow gets half as much again as it had, and a block asked to
// shrink by less than half stays as it is; each entry is then copied a bounded number of times.
//
// A thread whose work has been cut (BajoCorte) gets no more memory from MuPDF's allocator: MuPDF
// then fails where it stands, in code that never looks at the cookie.
thread_local const Corte* corte_del_hilo = nullptr;

bool sin_memoria() noexcept { return corte_del_hilo != nullptr && corte_del_hilo->cortado(); }

// The system's refusals (not a cut's) are told to the guard of the work that meets them.
void* anotado(void* p, std::size_t n) noexcept {
  if (p == nullptr && n > 0) anotar_sin_memoria();
  return p;
}

void* asignar(void*, std::size_t n) noexcept { return sin_memoria() ? nullptr : anotado(std::malloc(n), n); }

void* reasignar(void*, void* p, std::size_t n) noexcept {
  if (p == nullptr) return asignar(nullptr, n);
  const std::size_t cabe = malloc_usable_size(p);
  if (n <= cabe && n >= cabe / 2) return p;
  if (n > cabe && sin_memoria()) return nullptr;
  if (n > cabe && cabe / 2 > n - cabe) {
    if (void* holgado = std::realloc(p, cabe + cabe / 2)) return holgado;
  }
  return anotado(std::realloc(p, n), n);
}

void liberar(void*, void* p) noexcept { std::free(p); }

const fz_alloc_context kAsignador{nullptr, asignar, reasignar, liberar};

// The thread's warnings: the last one, and how many said that part of the file was lost.
struct Avisos {
  std::string ultimo;
  std::uint64_t danos = 0;
};

// How MuPDF's warnings begin when an object, a stream or a font of the file could not be read and
// was left out of what it gives back (MuPDF goes on without it).
constexpr std::string_view kAvisosDeDano[] = {
    "cannot load ",
    "cannot find object in xref",
    "ignored error when loading embedded font",
    "ignoring broken object",
    "Ignoring error during interpretation",
    "premature end of data",
    "read error; treating as end of file",
    "ignoring zlib error",
    "repairing PDF document",
};

bool es_dano(std::string_view mensaje) {
  return std::ranges::any_of(kAvisosDeDano, [&](std::string_view inicio) { return mensaje.starts_with(inicio); });
}

// Keeps the warning in the thread's record (the callback's user pointer, null on the base).
void guardar_aviso(void* usuario, const char* mensaje) noexcept {
  if (usuario == nullptr) return;
  auto& avisos = *static_cast<Avisos*>(usuario);
  if (es_dano(mensaje)) ++avisos.danos;
  (void)sin_excepcion([&] { avisos.ultimo = mensaje; });
}

// Errors reach the caller as a Fallo; printing them would be noise.
void callar_error(void*, const char*) noexcept {}

void silenciar(fz_context* ctx, Avisos* avisos) {
  fz_set_warning_callback(ctx, guardar_aviso, avisos);
  fz_set_error_callback(ctx, callar_error, nullptr);
}

[[noreturn]] void sin_contexto() {
  std::fputs("kiv-pdf: no se pudo crear el contexto de MuPDF\n", stderr);
  std::abort();
}

// Only trivial locals here: fz_register_document_handlers runs inside fz_try.
fz_context* crear_base() noexcept {
  fz_context* ctx = fz_new_context(&kAsignador, &kCandados, kTamanoAlmacen);
  if (ctx == nullptr) return nullptr;
  silenciar(ctx, nullptr);
  int registrado = 0;
  fz_var(registrado);
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    registrado = 1;
  }
  fz_catch(ctx) {}
  if (registrado) return ctx;
  fz_drop_context(ctx);
  return nullptr;
}

// The base context only serves to clone from. It is never dropped: detached threads may still
// use their clones (and the locks) while the process exits.
fz_context* base() {
  static fz_context* const ctx = crear_base();
  return ctx;
}

struct Hilo {
  Avisos avisos;
  Contexto ctx;  // declared last, dropped first: dropping flushes warnings into `avisos`

  Hilo() {
    fz_context* b = base();
    if (b == nullptr) sin_contexto();
    ctx.reset(fz_clone_context(b));
    if (!ctx) sin_contexto();
    silenciar(ctx.get(), &avisos);
  }
};

Hilo& hilo() noexcept {
  thread_local Hilo propio;
  return propio;
}

}  // namespace

fz_context* contexto() noexcept { return hilo().ctx.get(); }

const std::string& ultimo_aviso() noexcept { return hilo().avisos.ultimo; }

// A warning repeated since the last reading is given only once MuPDF flushes it: flushing first makes
// each reading count the warnings of the work between two readings, repeated or not.
std::uint64_t danos_leidos() noexcept {
  Hilo& propio = hilo();
  fz_flush_warnings(propio.ctx.get());
  return propio.avisos.danos;
}

// The thread's context is made first: a thread whose first work is already cut still gets one.
BajoCorte::BajoCorte(const Corte* corte) noexcept {
  static_cast<void>(hilo());
  anterior_ = std::exchange(corte_del_hilo, corte);
}

BajoCorte::~BajoCorte() { corte_del_hilo = anterior_; }

bool hilo_cortado() noexcept { return sin_memoria(); }

Fallo fallo_capturado(fz_context* ctx) { return Fallo{fz_caught(ctx), fz_caught_message(ctx)}; }

}  // namespace kiv_pdf_core::mupdf

// MuPDF 1.21 compares two dictionaries (pdf_objcmp) by their entries, references by number alone,
// and then asks whether the second is a stream by looking its object number up in the first one's
// document. Its store caches what it loads from a dictionary written inside another object (a
// font inside a page's /Resources) under that dictionary, and finds it again by comparing every
// such key with the one looked up, whatever document each belongs to. Two documents holding
// dictionaries alike would share one document's font, and the look-up writes past the end of the
// smaller document's table and into a document another thread may be reading. The link sends
// every call of pdf_objcmp here (-Wl,--wrap=pdf_objcmp, MuPDF's own calls from its other files
// included): values of two documents are never alike. This lives beside the contexts so that
// every program that uses MuPDF links it.
extern "C" int __real_pdf_objcmp(fz_context* ctx, pdf_obj* a, pdf_obj* b);

extern "C" int __wrap_pdf_objcmp(fz_context* ctx, pdf_obj* a, pdf_obj* b) {
  const pdf_document* de_a = pdf_get_bound_document(ctx, a);
  const pdf_document* de_b = pdf_get_bound_document(ctx, b);
  if (de_a != nullptr && de_b != nullptr && de_a != de_b) return 1;
  return __real_pdf_objcmp(ctx, a, b);
}
