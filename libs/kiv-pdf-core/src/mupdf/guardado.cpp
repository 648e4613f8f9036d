// Getting a document ready for MuPDF's whole save, and the save itself on a deep enough stack.

#include "mupdf/guardado.hpp"

#include <pthread.h>
#include <algorithm>
#include <utility>
#include <vector>

namespace kiv_pdf_core::mupdf {

namespace {

// Levels of marking any thread's stack of the program holds (8 MiB, of which our own frames
// take a little).
constexpr std::size_t kProfundidadEnLaPila = 16'384;
// Stack bytes a level of MuPDF's marking takes, with room to spare, and what the writer needs
// besides.
constexpr std::size_t kPilaPorNivel = 160;
constexpr std::size_t kPilaBase = std::size_t{16} << 20;

Fallo fallo(std::string mensaje) { return Fallo{FZ_ERROR_GENERIC, std::move(mensaje)}; }

// A /Length MuPDF would take for a buffer's size although it cannot be the stream's.
bool largo_imposible(pdf_document* doc, pdf_obj* flujo) {
  const auto largo = llamar(pdf_dict_get_int, flujo, PDF_NAME(Length));
  if (!largo) return false;
  return *largo < 0 || (doc->file_size > 0 && *largo > doc->file_size);
}

bool en_memoria(pdf_document* doc, int num) {
  auto entrada = llamar(pdf_get_xref_entry, doc, num);
  return entrada && *entrada != nullptr && (*entrada)->stm_buf != nullptr;
}

std::expected<Buffer, Fallo> hasta_endstream(pdf_document* doc, int num) {
  // The raw stream of a damaged length ends where "endstream" stands.
  auto flujo = llamar<Flujo>(pdf_open_raw_stream_number, doc, num);
  if (!flujo) return std::unexpected(std::move(flujo.error()));
  return llamar<Buffer>(fz_read_all, flujo->get(), std::size_t{0});
}

// Stream `num` (whose object is `flujo`) with its data read up to "endstream" when its length
// cannot be.
std::expected<void, Fallo> enmendar(pdf_document* doc, int num, pdf_obj* flujo) {
  if (!largo_imposible(doc, flujo) || en_memoria(doc, num)) return {};
  auto datos = hasta_endstream(doc, num);
  if (!datos) return std::unexpected(std::move(datos.error()));
  auto ref = llamar<Objeto>(pdf_new_indirect, doc, num, 0);
  if (!ref) return std::unexpected(std::move(ref.error()));
  return llamar(pdf_update_stream, doc, ref->get(), datos->get(), 1);
}

std::expected<void, Fallo> enmendar_todos(pdf_document* doc) {
  const int n = pdf_xref_len(contexto(), doc);
  for (int num = 1; num < n; ++num) {
    if (!llamar(pdf_obj_num_is_stream, doc, num).value_or(0)) continue;
    auto objeto = llamar<Objeto>(pdf_load_object, doc, num);
    if (!objeto) continue;  // the save meets the same failure and reports it
    if (auto r = enmendar(doc, num, objeto->get()); !r) return r;
  }
  return {};
}

// One call of MuPDF's marking still going through a dictionary's values or an array's items.
struct Marco {
  Objeto contenedor;
  int siguiente = 0;
  int largo = 0;
  bool diccionario = false;
};

// MuPDF's marking walk, on a stack of its own: its depth, streams mended on the way.
std::expected<std::size_t, Fallo> marcar(pdf_document* doc) {
  fz_context* ctx = contexto();
  const int n = pdf_xref_len(ctx, doc);
  std::vector<bool> vistos(static_cast<std::size_t>(std::max(n, 0)), false);
  std::vector<Marco> pila;
  std::size_t hondo = 0;
  // One call of the marking, one level below those on the stack.
  const auto visitar = [&](pdf_obj* obj) -> std::expected<void, Fallo> {
    hondo = std::max(hondo, pila.size() + 1);
    while (obj != nullptr && pdf_is_indirect(ctx, obj)) {
      const int num = pdf_to_num(ctx, obj);
      if (num <= 0 || num >= n || vistos[static_cast<std::size_t>(num)]) return {};
      vistos[static_cast<std::size_t>(num)] = true;
      // MuPDF's resolution answers null for an object it cannot load; the save does the same.
      pdf_obj* resuelto = llamar(pdf_resolve_indirect, obj).value_or(nullptr);
      // Only the reference tells a stream.
      if (resuelto != nullptr && llamar(pdf_is_stream, obj).value_or(0))
        if (auto r = enmendar(doc, num, resuelto); !r) return r;
      obj = resuelto;
    }
    if (obj == nullptr) return {};
    if (pdf_is_dict(ctx, obj)) pila.push_back({mantener<Objeto>(obj), 0, pdf_dict_len(ctx, obj), true});
    else if (pdf_is_array(ctx, obj)) pila.push_back({mantener<Objeto>(obj), 0, pdf_array_len(ctx, obj), false});
    return {};
  };
  if (auto r = visitar(pdf_trailer(ctx, doc)); !r) return std::unexpected(std::move(r.error()));
  while (!pila.empty()) {
    Marco& m = pila.back();
    if (m.siguiente >= m.largo) {
      pila.pop_back();
      continue;
    }
    pdf_obj* v = m.diccionario ? pdf_dict_get_val(ctx, m.contenedor.get(), m.siguiente)
                               : pdf_array_get(ctx, m.contenedor.get(), m.siguiente);
    ++m.siguiente;
    if (auto r = visitar(v); !r) return std::unexpected(std::move(r.error()));
  }
  return hondo;
}

struct Escritura {
  pdf_document* doc;
  fz_output* salida;
  const pdf_write_options* opciones;
  std::expected<void, Fallo> resultado;
};

void* escribir_aparte(void* dato) {
  auto* e = static_cast<Escritura*>(dato);
  // The thread's own MuPDF context is made here and dropped when the thread ends.
  if (!sin_excepcion([&] { e->resultado = llamar(pdf_write_document, e->doc, e->salida, e->opciones); }))
    e->resultado = std::unexpected(Fallo{FZ_ERROR_MEMORY, "out of memory"});
  return nullptr;
}

// The bytes of `crudo` deflated, in a buffer of their own. MuPDF deflates into a block as large as
// the data could become, which it never shrinks: the bytes are copied out of it into one of their
// size, or each picture would keep a block of its raw size.
fz_buffer* desinflado(fz_context* ctx, fz_buffer* crudo) {
  std::size_t largo = 0;
  unsigned char* datos = fz_new_deflated_data_from_buffer(ctx, &largo, crudo, FZ_DEFLATE_DEFAULT);
  fz_buffer* b = nullptr;
  fz_try(ctx) { b = fz_new_buffer_from_copied_data(ctx, datos, largo); }
  fz_always(ctx) { fz_free(ctx, datos); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return b;
}

}  // namespace

std::expected<void, Fallo> desinflar_flujo(pdf_document* doc, pdf_obj* flujo) {
  fz_context* ctx = contexto();
  if (pdf_dict_get(ctx, flujo, PDF_NAME(Filter)) != nullptr) return {};
  std::expected<Buffer, Fallo> comprimido;
  {
    auto crudo = llamar<Buffer>(pdf_load_raw_stream, flujo);
    if (!crudo) return std::unexpected(std::move(crudo.error()));
    comprimido = llamar<Buffer>(desinflado, crudo->get());
  }
  if (!comprimido) return std::unexpected(std::move(comprimido.error()));
  if (auto r = llamar(pdf_dict_put, flujo, PDF_NAME(Filter), PDF_NAME(FlateDecode)); !r) return r;
  return llamar(pdf_update_stream, doc, flujo, comprimido->get(), 1);
}

std::expected<Buffer, Fallo> flujo_crudo(pdf_document* doc, int num) {
  auto objeto = llamar<Objeto>(pdf_load_object, doc, num);
  if (objeto && largo_imposible(doc, objeto->get()) && !en_memoria(doc, num)) return hasta_endstream(doc, num);
  return llamar<Buffer>(pdf_load_raw_stream_number, doc, num);
}

std::expected<std::size_t, Fallo> preparar_guardado(pdf_document* doc, Alcance alcance) {
  if (alcance == Alcance::Alcanzables) return marcar(doc);
  if (auto r = enmendar_todos(doc); !r) return std::unexpected(std::move(r.error()));
  return 0;
}

std::expected<void, Fallo> escribir_documento(pdf_document* doc, fz_output* salida, const pdf_write_options& opciones,
                                              std::size_t profundidad) {
  if (profundidad <= kProfundidadEnLaPila) return llamar(pdf_write_document, doc, salida, &opciones);
  if (profundidad > kProfundidadGuardado)
    return std::unexpected(fallo("objects nested " + std::to_string(profundidad) +
                                 " levels deep cannot be written (at most " + std::to_string(kProfundidadGuardado) +
                                 ")"));
  Escritura e{doc, salida, &opciones, {}};
  pthread_attr_t atributos;
  if (pthread_attr_init(&atributos) != 0) return std::unexpected(fallo("cannot start the writing thread"));
  pthread_t hilo{};
  const bool hecho = pthread_attr_setstacksize(&atributos, kPilaBase + profundidad * kPilaPorNivel) == 0 &&
                     pthread_create(&hilo, &atributos, escribir_aparte, &e) == 0;
  pthread_attr_destroy(&atributos);
  if (!hecho) return std::unexpected(fallo("cannot start the writing thread"));
  pthread_join(hilo, nullptr);
  return std::move(e.resultado);
}

}  // namespace kiv_pdf_core::mupdf
