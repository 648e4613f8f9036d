#include "lugares/estado.hpp"

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"

#include <map>
#include <tuple>

namespace kiv_pdf_core::lugares {

namespace {

constexpr std::uint32_t kProfundidadMaxima = 32;

using mupdf::tolerante::es_nombre;
using mupdf::tolerante::valor;

// Entry i as it stands in the array, an indirect reference left unresolved.
pdf_obj* elemento(pdf_obj* array, int i) { return mupdf::llamar(pdf_array_get, array, i).value_or(nullptr); }

int largo(pdf_obj* array) { return mupdf::llamar(pdf_array_len, array).value_or(0); }

pdf_obj* catalogo(pdf_document* doc) { return valor(pdf_trailer(mupdf::contexto(), doc), PDF_NAME(Root)); }

// A node of the field tree as reached: the same object with the same inherited answers
// contributes the same, so it is walked again only from a shallower depth, where more of what
// lies below it is within reach. This keeps the answers of the plain walk and ends on cycles.
using Estado = std::tuple<int, bool, bool>;  // object number, inherited Sig, inherited value

struct Recorrido {
  FirmasDigitales respuesta;
  std::map<Estado, std::uint32_t> visto;  // state -> shallowest depth walked

  bool ya_visto(pdf_obj* nodo, bool tipo, bool con_valor, std::uint32_t profundidad) {
    if (!pdf_is_indirect(mupdf::contexto(), nodo)) return false;  // direct objects cannot loop
    const Estado estado{pdf_to_num(mupdf::contexto(), nodo), tipo, con_valor};
    const auto [donde, nuevo] = visto.try_emplace(estado, profundidad);
    if (nuevo) return false;
    if (profundidad >= donde->second) return true;
    donde->second = profundidad;
    return false;
  }
};

void campo_con_firma(pdf_obj* nodo, bool tipo_heredado, bool valor_heredado, std::uint32_t profundidad,
                     Recorrido& recorrido) {
  if (profundidad > kProfundidadMaxima) return;
  if (recorrido.ya_visto(nodo, tipo_heredado, valor_heredado, profundidad)) return;
  bool es_firma = tipo_heredado;
  if (pdf_obj* tipo = valor(nodo, PDF_NAME(FT))) es_firma = es_nombre(tipo, "Sig");
  const bool tiene_valor = valor_heredado || mupdf::tolerante::es_diccionario(valor(nodo, PDF_NAME(V)));
  if (es_firma) {
    recorrido.respuesta.hay_campo = true;
    if (tiene_valor) recorrido.respuesta.hay_firma = true;
  }

  pdf_obj* hijos = valor(nodo, PDF_NAME(Kids));
  if (hijos == nullptr) return;
  const int n = largo(hijos);
  for (int i = 0; i < n; ++i)
    if (pdf_obj* hijo = elemento(hijos, i)) campo_con_firma(hijo, es_firma, tiene_valor, profundidad + 1, recorrido);
}

}  // namespace

FirmasDigitales tiene_firmas_digitales(pdf_document* doc) {
  pdf_obj* campos = valor(valor(catalogo(doc), PDF_NAME(AcroForm)), PDF_NAME(Fields));
  if (campos == nullptr) return {};
  Recorrido recorrido;
  const int n = largo(campos);
  for (int i = 0; i < n; ++i)
    if (pdf_obj* campo = elemento(campos, i)) campo_con_firma(campo, false, false, 0, recorrido);
  return recorrido.respuesta;
}

std::optional<std::uint32_t> permisos_cifrado(pdf_document* doc) {
  const auto p =
      mupdf::tolerante::entero(valor(valor(pdf_trailer(mupdf::contexto(), doc), PDF_NAME(Encrypt)), PDF_NAME(P)));
  if (!p) return std::nullopt;
  return static_cast<std::uint32_t>(*p);
}

Permisos permisos(pdf_document* doc) {
  const auto p = permisos_cifrado(doc);
  return {!p || (*p & 8) != 0, !p || (*p & 32) != 0};
}

std::optional<std::uint32_t> nivel_certificacion(pdf_document* doc) {
  constexpr std::uint32_t kSinParametros = 2;
  pdf_obj* docmdp = valor(valor(catalogo(doc), PDF_NAME(Perms)), PDF_NAME(DocMDP));
  if (docmdp == nullptr) return std::nullopt;
  pdf_obj* referencias = valor(docmdp, PDF_NAME(Reference));
  if (!pdf_is_array(mupdf::contexto(), referencias)) return kSinParametros;
  const int n = largo(referencias);
  for (int i = 0; i < n; ++i) {
    pdf_obj* referencia = elemento(referencias, i);
    if (referencia == nullptr || !es_nombre(valor(referencia, PDF_NAME(TransformMethod)), "DocMDP")) continue;
    const auto p = mupdf::tolerante::entero(valor(valor(referencia, PDF_NAME(TransformParams)), PDF_NAME(P)));
    if (!p) return kSinParametros;
    return static_cast<std::uint32_t>(*p);
  }
  return kSinParametros;
}

}  // namespace kiv_pdf_core::lugares
