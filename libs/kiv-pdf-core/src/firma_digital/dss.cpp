/*
 * Adds certificates, OCSP responses and CRLs to a PDF's "DSS" dictionary, and counts what such a
 * dictionary holds. Adding works on a document reopened from the bytes: the store is copied or
 * created, each list is extended, and the result becomes a new object that the catalog's "DSS"
 * points to. The document is then saved as an incremental update, and the output is accepted only
 * if it begins with the input bytes. Counting only reads, and treats whatever it cannot read as
 * absent.
 */
#include "kiv_pdf_core/firma_digital/dss.hpp"

#include "doc/guardar_en_memoria.hpp"
#include "doc/reabrir.hpp"
#include "kiv_pdf_core/firma_digital/preparar.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>

namespace kiv_pdf_core::firma_digital {

namespace {

using Caso = EngineError::Caso;

fz_context* ctx() { return mupdf::contexto(); }

// The store's keys are not among MuPDF's built-in names.
pdf_obj* entrada(pdf_obj* dic, const char* clave) {
  // A failed lookup, a missing key and a PDF null all come back as nullptr, so callers have one
  // case to test.
  pdf_obj* v = mupdf::llamar(pdf_dict_gets, dic, clave).value_or(nullptr);
  return v == nullptr || pdf_is_null(ctx(), v) ? nullptr : v;
}

std::expected<void, EngineError> agregar_lista(pdf_document* doc, pdf_obj* almacen, const char* clave,
                                               const std::vector<Der>& lista) {
  // An empty list leaves its key as it was, so no empty array is written.
  if (lista.empty()) return {};
  auto actual = de_mupdf(mupdf::llamar(pdf_dict_gets, almacen, clave));
  if (!actual) return fallo(actual);
  // The array may still belong to the old store, so the new entries go into a copy; pushing into
  // it directly would change the old store too. Anything but an array is replaced by a new one,
  // whose 4 is just an initial capacity.
  auto arreglo = pdf_is_array(ctx(), *actual) ? de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_copy_array, *actual))
                                              : de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, 4));
  if (!arreglo) return fallo(arreglo);
  for (const Der& der : lista) {
    auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer_from_copied_data, der.data(), der.size()));
    if (!buffer) return fallo(buffer);
    // Each DER value becomes a stream object of its own, and the array holds references to these.
    // Nothing is compared with earlier entries, so a value passed twice is stored twice.
    auto flujo =
        de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), static_cast<pdf_obj*>(nullptr), 0));
    if (!flujo) return fallo(flujo);
    if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, arreglo->get(), flujo->get())); !r) return r;
  }
  return de_mupdf(mupdf::llamar(pdf_dict_puts, almacen, clave, arreglo->get()));
}

std::uint64_t contar(pdf_obj* almacen, const char* clave) {
  pdf_obj* arreglo = entrada(almacen, clave);
  if (arreglo == nullptr) return 0;
  // The clamp comes before the cast: a length of -1 would otherwise turn into a huge unsigned
  // count.
  return static_cast<std::uint64_t>(std::max(0, mupdf::llamar(pdf_array_len, arreglo).value_or(0)));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, EngineError> agregar_dss(std::span<const std::uint8_t> bytes,
                                                                  const std::optional<Secreto>& contrasena,
                                                                  const std::vector<Der>& certs,
                                                                  const std::vector<Der>& ocsps,
                                                                  const std::vector<Der>& crls) {
  auto copia = doc::reabrir(bytes, contrasena);
  if (!copia) return fallo(copia);
  pdf_document* doc = copia->pdf();
  auto raiz = de_mupdf(mupdf::llamar(pdf_dict_get, pdf_trailer(ctx(), doc), PDF_NAME(Root)));
  if (!raiz) return fallo(raiz);
  auto viejo = de_mupdf(mupdf::llamar(pdf_dict_gets, *raiz, "DSS"));
  if (!viejo) return fallo(viejo);
  // A shallow copy: the old store object stays as it was, its arrays and "VRI" are shared.
  auto almacen = pdf_is_dict(ctx(), *viejo) ? de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, *viejo))
                                            : de_mupdf(mupdf::objeto_de_texto(doc, "<< /Type /DSS >>"));
  if (!almacen) return fallo(almacen);
  if (auto r = agregar_lista(doc, almacen->get(), "Certs", certs); !r) return fallo(r);
  if (auto r = agregar_lista(doc, almacen->get(), "OCSPs", ocsps); !r) return fallo(r);
  if (auto r = agregar_lista(doc, almacen->get(), "CRLs", crls); !r) return fallo(r);
  auto nuevo = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, almacen->get()));
  if (!nuevo) return fallo(nuevo);
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_puts, *raiz, "DSS", nuevo->get())); !r) return fallo(r);

  std::vector<std::uint8_t> salida;
  if (auto r = de_mupdf(doc::guardar_en_memoria(doc, salida, doc::opciones::validacion_incremental())); !r)
    return fallo(r);
  // The size test must come first, since std::equal reads as many bytes from the output as the
  // input has.
  if (salida.size() < bytes.size() || !std::equal(bytes.begin(), bytes.end(), salida.begin()))
    return std::unexpected(EngineError(Caso::Internal, "la actualización no conserva el original"));
  return salida;
}

types::ResumenDss resumen_dss(pdf_document* doc) {
  pdf_obj* raiz = mupdf::tolerante::valor(pdf_trailer(ctx(), doc), PDF_NAME(Root));
  pdf_obj* almacen = entrada(raiz, "DSS");
  if (almacen == nullptr) return {};
  return {contar(almacen, "Certs"), contar(almacen, "OCSPs"), contar(almacen, "CRLs")};
}

}  // namespace kiv_pdf_core::firma_digital
