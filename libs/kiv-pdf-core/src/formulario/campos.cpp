/*
 * Flattens a form's field tree into a list of its terminal fields and finds the widget that shows
 * one of them. The walk goes down carrying the parent's full name, signature flag and value, so a
 * terminal entry is complete without climbing back up. The list and the set of visited object
 * numbers are shared by the whole recursion; passing the same set for several roots keeps an
 * indirect node reached from two of them from being listed twice.
 */
#include "formulario/campos.hpp"

#include "formulario/texto.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"

namespace kiv_pdf_core::formulario {

namespace {

constexpr std::uint32_t kProfundidadMaxima = 32;

fz_context* ctx() { return mupdf::contexto(); }

using mupdf::tolerante::es_nombre;
using mupdf::tolerante::valor;

// The kids that are dictionaries, as the array holds them (references left unresolved).
std::vector<pdf_obj*> hijos(pdf_obj* nodo) {
  std::vector<pdf_obj*> salida;
  pdf_obj* kids = valor(nodo, PDF_NAME(Kids));
  if (kids == nullptr) return salida;
  const int n = mupdf::llamar(pdf_array_len, kids).value_or(0);
  for (int i = 0; i < n; ++i) {
    pdf_obj* hijo = mupdf::llamar(pdf_array_get, kids, i).value_or(nullptr);
    if (mupdf::tolerante::es_diccionario(hijo)) salida.push_back(hijo);
  }
  return salida;
}

}  // namespace

void recorrer_campos(pdf_obj* nodo, const std::string& nombre_padre, bool firma_heredada, pdf_obj* valor_heredado,
                     std::uint32_t profundidad, Vistos& vistos, std::vector<CampoFormulario>& lista) {
  if (profundidad > kProfundidadMaxima || nodo == nullptr) return;
  // Depth alone does not end a Kids array that names its own node twice: 2^33 walks.
  if (pdf_is_indirect(ctx(), nodo) && !vistos.insert(pdf_to_num(ctx(), nodo)).second) return;

  std::string nombre = nombre_padre;
  // A node without "T" goes on with its parent's name; "b" under "a" gives "a.b".
  if (auto t = texto_de_dict(nodo, PDF_NAME(T)))
    nombre = nombre_padre.empty() ? std::move(*t) : nombre_padre + "." + *t;
  bool es_firma = firma_heredada;
  if (pdf_obj* tipo = valor(nodo, PDF_NAME(FT))) es_firma = es_nombre(tipo, "Sig");
  // Plain pdf_dict_get leaves a reference unresolved, so the value kept for the field still knows
  // its object number.
  pdf_obj* propio = mupdf::llamar(pdf_dict_get, nodo, PDF_NAME(V)).value_or(nullptr);
  pdf_obj* valor_nodo = mupdf::tolerante::es_diccionario(propio) ? propio : valor_heredado;

  const auto kids = hijos(nodo);
  bool con_campos = false;
  // One kid with a "T" is enough to treat them all as fields. When none has it they are this
  // node's widgets, and the node itself is the terminal field.
  for (pdf_obj* k : kids)
    if (mupdf::llamar(pdf_dict_get, k, PDF_NAME(T)).value_or(nullptr) != nullptr) con_campos = true;
  if (con_campos) {
    for (pdf_obj* k : kids) recorrer_campos(k, nombre, es_firma, valor_nodo, profundidad + 1, vistos, lista);
    return;
  }
  CampoFormulario campo;
  if (valor_nodo != nullptr) campo.valor = mupdf::mantener<mupdf::Objeto>(valor_nodo);
  campo.nombre = std::move(nombre);
  campo.objeto = mupdf::mantener<mupdf::Objeto>(nodo);
  campo.es_firma = es_firma;
  lista.push_back(std::move(campo));
}

mupdf::Objeto buscar_widget(pdf_obj* campo) {
  if (es_nombre(valor(campo, PDF_NAME(Subtype)), "Widget")) return mupdf::mantener<mupdf::Objeto>(campo);
  if (pdf_obj* kids = valor(campo, PDF_NAME(Kids))) {
    pdf_obj* primero = mupdf::llamar(pdf_array_get, kids, 0).value_or(nullptr);
    if (mupdf::tolerante::es_diccionario(primero)) return mupdf::mantener<mupdf::Objeto>(primero);
  }
  if (campo == nullptr) return mupdf::Objeto();
  return mupdf::mantener<mupdf::Objeto>(campo);
}

}  // namespace kiv_pdf_core::formulario
