#include "estampar/agregar_contenido.hpp"
#include "mupdf/de_mupdf.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kiv_pdf_core::estampar {

namespace {

fz_context* ctx() { return mupdf::contexto(); }

Resultado<mupdf::Objeto> flujo_nuevo(pdf_document* doc, std::string_view datos) {
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(
      fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(datos.data()), datos.size()));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), static_cast<pdf_obj*>(nullptr), 0));
}

// `veces` copies of `pieza` followed by `resto`, as a new stream. A long run (an old content that
// pops or pushes far more than it should) is deflated piece by piece, so that the memory it takes
// stays small whatever the count.
Resultado<mupdf::Objeto> flujo_repetido(pdf_document* doc, std::string_view pieza, std::int64_t veces,
                                        std::string_view resto) {
  constexpr std::int64_t kCorto = 1 << 16;
  constexpr std::int64_t kTrozo = 4096;
  if (veces <= kCorto) {
    std::string t;
    t.reserve(static_cast<std::size_t>(std::max<std::int64_t>(veces, 0)) * pieza.size() + resto.size());
    for (std::int64_t i = 0; i < veces; ++i) t += pieza;
    t += resto;
    return flujo_nuevo(doc, t);
  }
  std::string trozo;
  for (std::int64_t i = 0; i < kTrozo; ++i) trozo += pieza;
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
    return std::unexpected(EngineError(EngineError::Caso::Internal, "deflate"));
  std::vector<unsigned char> salida;
  unsigned char bloque[16384];
  const auto alimentar = [&](std::string_view datos, int final) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
    z.avail_in = static_cast<uInt>(datos.size());
    do {
      z.next_out = bloque;
      z.avail_out = sizeof bloque;
      (void)deflate(&z, final);
      salida.insert(salida.end(), bloque, bloque + (sizeof bloque - z.avail_out));
    } while (z.avail_out == 0);
  };
  for (std::int64_t quedan = veces; quedan > 0; quedan -= kTrozo)
    alimentar(std::string_view(trozo).substr(0, static_cast<std::size_t>(std::min(quedan, kTrozo)) * pieza.size()),
              Z_NO_FLUSH);
  alimentar(resto, Z_FINISH);
  deflateEnd(&z);
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer_from_copied_data, salida.data(), salida.size()));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  auto dic = de_mupdf(mupdf::objeto_de_texto(doc, "<< /Filter /FlateDecode >>"));
  if (!dic) return std::unexpected(std::move(dic.error()));
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), dic->get(), 1));
}

}  // namespace

Resultado<void> agregar_contenido(pdf_document* doc, pdf_obj* pagina, std::string_view contenido) {
  auto actual = de_mupdf(mupdf::llamar(pdf_dict_get, pagina, PDF_NAME(Contents)));
  if (!actual) return std::unexpected(std::move(actual.error()));
  pdf_obj* contents = *actual;
  std::vector<pdf_obj*> viejos;
  if (pdf_is_array(ctx(), contents)) {
    const int n = pdf_array_len(ctx(), contents);
    for (int i = 0; i < n; ++i) {
      auto elemento = mupdf::llamar(pdf_array_get, contents, i);
      if (elemento && *elemento != nullptr) viejos.push_back(*elemento);
    }
  } else if (contents != nullptr && !pdf_is_null(ctx(), contents)) {
    viejos.push_back(contents);
  }

  // The old content may leave q's open or pop more than it pushed: enough q's before it and Q's
  // after it bring the new content back to the page's initial state. A stream that cannot be
  // read draws nothing and counts nothing.
  mupdf::ProfundidadQ profundidad;
  for (pdf_obj* viejo : viejos)
    if (pdf_is_stream(ctx(), viejo)) (void)mupdf::contar_q(viejo, profundidad);
  const std::int64_t abiertas = 1 - profundidad.minima;
  const std::int64_t cerrar = abiertas + profundidad.neta;

  auto antes = flujo_repetido(doc, "q\n", abiertas, "");
  if (!antes) return std::unexpected(std::move(antes.error()));
  auto despues = flujo_repetido(doc, "Q\n", cerrar, contenido);
  if (!despues) return std::unexpected(std::move(despues.error()));
  auto arreglo = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, static_cast<int>(viejos.size()) + 2));
  if (!arreglo) return std::unexpected(std::move(arreglo.error()));
  if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, arreglo->get(), antes->get())); !r) return r;
  for (pdf_obj* viejo : viejos)
    if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, arreglo->get(), viejo)); !r) return r;
  if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, arreglo->get(), despues->get())); !r) return r;
  return de_mupdf(mupdf::llamar(pdf_dict_put, pagina, PDF_NAME(Contents), arreglo->get()));
}

}  // namespace kiv_pdf_core::estampar
