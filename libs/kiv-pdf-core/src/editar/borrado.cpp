#include "editar/borrado.hpp"

#include "mupdf/de_mupdf.hpp"
#include "editar/etiquetas.hpp"
#include "editar/filtro.hpp"
#include "estampar/primitivas.hpp"
#include "editar/redaccion.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_pdf_core::editar::aplicar {

namespace {

using Anotacion = mupdf::Propio<pdf_annot, pdf_drop_annot, pdf_keep_annot>;

fz_context* ctx() { return mupdf::contexto(); }

Resultado<pdf_obj*> obtener(pdf_obj* dic, pdf_obj* clave) { return de_mupdf(mupdf::llamar(pdf_dict_get, dic, clave)); }

Resultado<pdf_obj*> objeto_pagina(pdf_document* doc, std::uint32_t pagina) {
  return de_mupdf(mupdf::llamar(pdf_lookup_page_obj, doc, static_cast<int>(pagina)));
}

// The object number an entry refers to; 0 for a direct or unreadable one.
int numero_de(pdf_obj* o) { return o != nullptr && pdf_is_indirect(ctx(), o) ? pdf_to_num(ctx(), o) : 0; }

int numero_de_referencia(pdf_obj* dic, pdf_obj* clave) {
  auto v = mupdf::llamar(pdf_dict_get, dic, clave);
  return v ? numero_de(*v) : 0;
}

struct Entrada {
  int indice;
  pdf_obj* objeto;  // as the array holds it: a reference or a direct dictionary
  pdf_obj* dic;
  bool marcada = false;
};

void marcar_respuestas(std::vector<Entrada>& entradas) {
  for (bool nuevas = true; nuevas;) {
    nuevas = false;
    std::set<int> marcadas;
    for (const auto& e : entradas)
      if (e.marcada && numero_de(e.objeto) != 0) marcadas.insert(numero_de(e.objeto));
    for (auto& e : entradas) {
      if (e.marcada) continue;
      const int irt = numero_de_referencia(e.dic, PDF_NAME(IRT));
      if (irt != 0 && marcadas.contains(irt)) e.marcada = nuevas = true;
    }
  }
}

void marcar_emergentes(std::vector<Entrada>& entradas) {
  std::set<int> marcadas, emergentes;
  for (const auto& e : entradas) {
    if (!e.marcada) continue;
    if (const int n = numero_de(e.objeto)) marcadas.insert(n);
    if (const int p = numero_de_referencia(e.dic, PDF_NAME(Popup))) emergentes.insert(p);
  }
  for (auto& e : entradas) {
    const int n = numero_de(e.objeto);
    if (n != 0 && emergentes.contains(n)) {
      e.marcada = true;
    } else if (subtipo(e.dic) == "Popup") {
      const int padre = numero_de_referencia(e.dic, PDF_NAME(Parent));
      if (padre != 0 && marcadas.contains(padre)) e.marcada = true;
    }
  }
}

Resultado<void> crear_anotacion_redaccion(pdf_page* pagina, const std::vector<fz_quad>& zonas) {
  auto anotacion = de_mupdf(mupdf::llamar<Anotacion>(pdf_create_annot, pagina, PDF_ANNOT_REDACT));
  if (!anotacion) return fallo(anotacion);
  auto puestos = de_mupdf(mupdf::llamar(pdf_set_annot_quad_points, anotacion->get(), static_cast<int>(zonas.size()),
                                        zonas.data()));
  if (!puestos) {
    (void)mupdf::llamar(pdf_delete_annot, pagina, anotacion->get());
    return fallo(puestos);
  }
  return {};
}

// The page's "Annots" as a new array of the same entries, or none.
Resultado<mupdf::Objeto> copiar_lista(pdf_document* doc, pdf_obj* pagina, bool sin_redacciones) {
  auto lista = obtener(pagina, PDF_NAME(Annots));
  if (!lista) return fallo(lista);
  if (!pdf_is_array(ctx(), *lista)) return mupdf::Objeto();
  const int n = pdf_array_len(ctx(), *lista);
  auto copia = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, n));
  if (!copia) return fallo(copia);
  for (int i = 0; i < n; ++i) {
    auto e = de_mupdf(mupdf::llamar(pdf_array_get, *lista, i));
    if (!e) return fallo(e);
    if (sin_redacciones && subtipo(tolerante::resuelto(*e)) == "Redact") continue;
    if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, copia->get(), *e)); !r) return fallo(r);
  }
  return copia;
}

Resultado<void> poner_lista(pdf_obj* pagina, const mupdf::Objeto& lista) {
  if (lista) return de_mupdf(mupdf::llamar(pdf_dict_put, pagina, PDF_NAME(Annots), lista.get()));
  return de_mupdf(mupdf::llamar(pdf_dict_del, pagina, PDF_NAME(Annots)));
}

Resultado<void> aplicar_redaccion(pdf_document* doc, std::uint32_t indice, const std::vector<fz_quad>& zonas,
                                  const OpcionesRedaccion& opciones) {
  auto pagina = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, &doc->super, static_cast<int>(indice)));
  if (!pagina) return fallo(pagina);
  auto* pdf = reinterpret_cast<pdf_page*>(pagina->get());
  if (auto r = crear_anotacion_redaccion(pdf, zonas); !r) return r;
  pdf_redact_options o{};
  o.black_boxes = opciones.cajas_negras ? 1 : 0;
  o.image_method = opciones.imagenes;
  if (auto r = de_mupdf(mupdf::llamar(pdf_redact_page, doc, pdf, &o)); !r) return fallo(r);
  return {};
}


// The image objects the XObject dictionary of `recursos` names.
std::set<int> imagenes_de(pdf_obj* recursos) {
  std::set<int> numeros;
  pdf_obj* x = tolerante::valor(recursos, PDF_NAME(XObject));
  if (x == nullptr || !pdf_is_dict(ctx(), x)) return numeros;
  const int n = pdf_dict_len(ctx(), x);
  for (int i = 0; i < n; ++i) {
    pdf_obj* v = pdf_dict_get_val(ctx(), x, i);
    pdf_obj* tipo = tolerante::valor(v, PDF_NAME(Subtype));
    if (numero_de(v) != 0 && tipo != nullptr && pdf_name_eq(ctx(), tipo, PDF_NAME(Image))) numeros.insert(numero_de(v));
  }
  return numeros;
}

// Whether the content may use resource `nombre`: its name token appears there. A "#" anywhere
// (a name written with escapes) counts as a use, so a picture is never dropped from a page
// that might draw it.
bool usa(const std::string& contenido, const std::string& nombre) {
  if (contenido.find('#') != std::string::npos) return true;
  const std::string token = "/" + nombre;
  for (auto pos = contenido.find(token); pos != std::string::npos; pos = contenido.find(token, pos + 1)) {
    const auto fin = pos + token.size();
    if (fin == contenido.size() || std::string_view(" \t\r\n\f/[]()<>{}%").find(contenido[fin]) != std::string_view::npos)
      return true;
  }
  return false;
}

struct EntradaImagen {
  pdf_obj* xobjetos;
  std::string nombre;
  int numero;
};

// The entries of XObject dictionary `x` (held in `recursos`) that name one of `numeros`.
void entradas_de(pdf_obj* recursos, const std::set<int>& numeros, std::vector<EntradaImagen>& salida) {
  pdf_obj* x = tolerante::valor(recursos, PDF_NAME(XObject));
  if (x == nullptr || !pdf_is_dict(ctx(), x)) return;
  const int n = pdf_dict_len(ctx(), x);
  for (int i = 0; i < n; ++i) {
    pdf_obj* k = pdf_dict_get_key(ctx(), x, i);
    const int numero = numero_de(pdf_dict_get_val(ctx(), x, i));
    if (pdf_is_name(ctx(), k) && numeros.contains(numero)) salida.push_back({x, pdf_to_name(ctx(), k), numero});
  }
}

// The redaction gives the page resources of its own with the covered pictures replaced, but the
// originals stay reachable through the resources the page inherited from the page tree, or
// through other pages' resources that name them. Such an entry goes unless a page draws it (the
// picture is visible there), so the save's garbage collection drops the covered samples.
Resultado<void> soltar_imagenes_cubiertas(pdf_document* doc, std::uint32_t indice, const std::set<int>& antes) {
  auto pagina = objeto_pagina(doc, indice);
  if (!pagina) return fallo(pagina);
  const std::set<int> ahora = imagenes_de(tolerante::valor(*pagina, PDF_NAME(Resources)));
  std::set<int> cubiertas;
  for (const int n : antes)
    if (!ahora.contains(n)) cubiertas.insert(n);
  if (cubiertas.empty()) return {};

  std::vector<EntradaImagen> entradas;
  pdf_obj* nodo = tolerante::valor(*pagina, PDF_NAME(Parent));
  for (int profundidad = 0; nodo != nullptr && profundidad < 64; ++profundidad) {
    entradas_de(tolerante::valor(nodo, PDF_NAME(Resources)), cubiertas, entradas);
    nodo = tolerante::valor(nodo, PDF_NAME(Parent));
  }
  std::set<int> dibujadas;
  auto paginas = de_mupdf(mupdf::llamar(pdf_count_pages, doc));
  if (!paginas) return fallo(paginas);
  for (int i = 0; i < *paginas; ++i) {
    if (i == static_cast<int>(indice)) continue;
    auto otra = objeto_pagina(doc, static_cast<std::uint32_t>(i));
    if (!otra) return fallo(otra);
    auto recursos = de_mupdf(mupdf::llamar(pdf_dict_get_inheritable, *otra, PDF_NAME(Resources)));
    if (!recursos) return fallo(recursos);
    std::vector<EntradaImagen> suyas;
    entradas_de(*recursos, cubiertas, suyas);
    if (suyas.empty()) continue;
    // As the page holds it: a stream is known as one only through its reference.
    auto contents = obtener(*otra, PDF_NAME(Contents));
    if (!contents) return fallo(contents);
    auto contenido = etiquetas::contenido_de(*contents);
    if (!contenido) return fallo(contenido);
    for (auto& e : suyas) {
      if (usa(*contenido, e.nombre)) dibujadas.insert(e.numero);
      entradas.push_back(std::move(e));
    }
  }
  for (const auto& e : entradas)
    if (!dibujadas.contains(e.numero))
      if (auto r = de_mupdf(mupdf::llamar(pdf_dict_dels, e.xobjetos, e.nombre.c_str())); !r) return r;
  return {};
}

}  // namespace

std::string subtipo(pdf_obj* anotacion) {
  pdf_obj* s = tolerante::valor(anotacion, PDF_NAME(Subtype));
  if (s == nullptr || !pdf_is_name(ctx(), s)) return {};
  return pdf_to_name(ctx(), s);
}

Resultado<int> quitar_referencias(pdf_obj* arreglo, int numero) {
  const int n = pdf_array_len(ctx(), arreglo);
  for (int i = n - 1; i >= 0; --i) {
    auto e = mupdf::llamar(pdf_array_get, arreglo, i);
    if (!e || *e == nullptr || !pdf_is_indirect(ctx(), *e) || pdf_to_num(ctx(), *e) != numero) continue;
    if (auto r = de_mupdf(mupdf::llamar(pdf_array_delete, arreglo, i)); !r) return fallo(r);
  }
  return pdf_array_len(ctx(), arreglo);
}

Resultado<void> quitar_de_formulario(pdf_document* doc, pdf_obj* objeto, int profundidad) {
  const int n = numero_de(objeto);
  if (n == 0 || profundidad > 32) return {};
  pdf_obj* formulario = tolerante::valor(tolerante::valor(pdf_trailer(ctx(), doc), PDF_NAME(Root)), PDF_NAME(AcroForm));
  pdf_obj* co = nullptr;
  if (formulario != nullptr)
    if (auto v = mupdf::llamar(pdf_dict_gets, formulario, "CO")) co = tolerante::resuelto(*v);
  if (pdf_is_array(ctx(), co))
    if (auto r = quitar_referencias(co, n); !r) return fallo(r);
  pdf_obj* padre = tolerante::valor(objeto, PDF_NAME(Parent));
  if (padre == nullptr) {
    if (pdf_obj* campos = tolerante::valor(formulario, PDF_NAME(Fields)); pdf_is_array(ctx(), campos))
      if (auto r = quitar_referencias(campos, n); !r) return fallo(r);
    return {};
  }
  pdf_obj* hijos = tolerante::valor(padre, PDF_NAME(Kids));
  if (!pdf_is_array(ctx(), hijos)) return {};
  auto quedan = quitar_referencias(hijos, n);
  if (!quedan) return fallo(quedan);
  if (*quedan > 0) return {};
  auto referencia = obtener(objeto, PDF_NAME(Parent));
  if (!referencia) return fallo(referencia);
  return quitar_de_formulario(doc, *referencia, profundidad + 1);
}

Resultado<void> vaciar_anotacion(pdf_obj* anotacion) {
  pdf_obj* dic = tolerante::resuelto(anotacion);
  if (dic == nullptr || !pdf_is_dict(ctx(), dic)) return {};
  std::vector<pdf_obj*> claves;
  const int n = pdf_dict_len(ctx(), dic);
  for (int i = 0; i < n; ++i)
    if (pdf_obj* k = pdf_dict_get_key(ctx(), dic, i); pdf_is_name(ctx(), k)) claves.push_back(k);
  for (pdf_obj* k : claves) {
    if (pdf_name_eq(ctx(), k, PDF_NAME(Type)) || pdf_name_eq(ctx(), k, PDF_NAME(Subtype))) continue;
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_del, dic, k)); !r) return r;
  }
  return {};
}

Resultado<void> quitar_anotaciones(pdf_document* doc, std::uint32_t indice, std::span<const fz_quad> zonas) {
  auto t = estampar::transformacion_pagina(doc, indice);
  if (!t) return fallo(t);
  auto pagina = objeto_pagina(doc, indice);
  if (!pagina) return fallo(pagina);
  auto lista = obtener(*pagina, PDF_NAME(Annots));
  if (!lista) return fallo(lista);
  if (!pdf_is_array(ctx(), *lista)) return {};

  std::vector<Entrada> entradas;
  const int n = pdf_array_len(ctx(), *lista);
  for (int i = 0; i < n; ++i) {
    auto e = de_mupdf(mupdf::llamar(pdf_array_get, *lista, i));
    if (!e) return fallo(e);
    pdf_obj* dic = tolerante::resuelto(*e);
    if (dic != nullptr && pdf_is_dict(ctx(), dic)) entradas.push_back({i, *e, dic});
  }
  std::vector<pdf_obj*> dics;
  for (const auto& e : entradas) dics.push_back(e.dic);
  const auto tocadas = redaccion::anotaciones_tocadas(dics, *t, zonas);
  for (std::size_t i = 0; i < entradas.size(); ++i) entradas[i].marcada = tocadas[i];
  marcar_respuestas(entradas);
  marcar_emergentes(entradas);

  for (auto e = entradas.rbegin(); e != entradas.rend(); ++e)
    if (e->marcada)
      if (auto r = de_mupdf(mupdf::llamar(pdf_array_delete, *lista, e->indice)); !r) return r;
  for (const auto& e : entradas)
    if (e.marcada && subtipo(e.dic) == "Widget")
      if (auto r = quitar_de_formulario(doc, e.objeto, 0); !r) return r;
  for (const auto& e : entradas) {
    if (!e.marcada) continue;
    if (pdf_obj* emergente = tolerante::valor(e.dic, PDF_NAME(Popup)))
      if (auto r = vaciar_anotacion(emergente); !r) return r;
    if (auto r = vaciar_anotacion(e.dic); !r) return r;
  }
  return {};
}

Resultado<void> redactar_zonas(pdf_document* doc, std::uint32_t indice, std::vector<fz_quad> zonas,
                               const OpcionesRedaccion& opciones) {
  if (zonas.empty()) return {};
  auto pagina = objeto_pagina(doc, indice);
  if (!pagina) return fallo(pagina);
  // The list as it stands now comes back afterwards: MuPDF would apply an author's Redact
  // annotations and drop Links and FreeTexts that only touch a zone.
  auto lista = copiar_lista(doc, *pagina, false);
  if (!lista) return fallo(lista);
  auto sin_redacciones = copiar_lista(doc, *pagina, true);
  if (!sin_redacciones) return fallo(sin_redacciones);
  std::set<int> imagenes;
  if (opciones.imagenes != PDF_REDACT_IMAGE_NONE) {
    auto recursos = de_mupdf(mupdf::llamar(pdf_dict_get_inheritable, *pagina, PDF_NAME(Resources)));
    if (!recursos) return fallo(recursos);
    imagenes = imagenes_de(*recursos);
  }
  if (*sin_redacciones)
    if (auto r = poner_lista(*pagina, *sin_redacciones); !r) return r;
  if (auto r = filtro::fijar_matriz_texto(doc, indice); !r) return r;
  if (auto r = aplicar_redaccion(doc, indice, zonas, opciones); !r) return r;
  if (!imagenes.empty())
    if (auto r = soltar_imagenes_cubiertas(doc, indice, imagenes); !r) return r;
  pagina = objeto_pagina(doc, indice);
  if (!pagina) return fallo(pagina);
  if (auto r = poner_lista(*pagina, *lista); !r) return r;
  if (opciones.trazos) return filtro::quitar_trazos(doc, indice, zonas);
  return {};
}

Resultado<void> redactar_texto(pdf_document* doc, std::uint32_t pagina, std::vector<fz_quad> lineas) {
  return redactar_zonas(doc, pagina, std::move(lineas), kTextoViejo);
}

}  // namespace kiv_pdf_core::editar::aplicar
