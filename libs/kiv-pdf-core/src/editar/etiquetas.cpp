/*
 * Strips the replacement texts ActualText, Alt and E from one page, so that they cannot go on
 * spelling out words the page no longer shows. The work runs in three passes: the page's content
 * bytes are scanned and rewritten, its named property lists are copied and cleaned, then the
 * structure elements reached through the parent tree are cleaned upwards. A small lexer works on
 * raw positions and copies whatever it does not drop byte for byte. A selection can narrow each
 * pass; a null one means the whole page. The first failure ends the run.
 */
#include "editar/etiquetas.hpp"

#include "contenido/primitivas.hpp"
#include "kiv_pdf_core/hex.hpp"
#include "kiv_pdf_core/mupdf/lexico.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "mupdf/de_mupdf.hpp"

#include <array>
#include <vector>

namespace kiv_pdf_core::editar::etiquetas {

namespace {

fz_context* ctx() { return mupdf::contexto(); }

using mupdf::es_blanco;
using mupdf::es_delimitador;
using mupdf::fin_cadena;

bool fin_de_token(char c) { return es_blanco(c) || es_delimitador(c); }

// Each scanner answers the position just after what it read, none when it does not end.
std::size_t fin_comentario(std::string_view d, std::size_t p) {
  while (p < d.size() && d[p] != '\r' && d[p] != '\n') ++p;
  // Takes one end-of-line character; the line feed of a "\r\n" pair is left to be read as a blank.
  return p < d.size() ? p + 1 : p;
}

std::optional<std::size_t> fin_hex(std::string_view d, std::size_t p) {
  // The digits are not checked: the string is only copied or skipped, so its end is enough.
  const std::size_t cierre = d.find('>', p);
  if (cierre == std::string_view::npos) return std::nullopt;
  return cierre + 1;
}

// From just after the "/" to the end of the name.
std::size_t fin_nombre(std::string_view d, std::size_t p) {
  while (p < d.size() && !fin_de_token(d[p])) ++p;
  return p;
}

// Reads a number or an operator. The result is at least one past `p`, even when `p` stands on a
// delimiter, so a scanning loop cannot stall.
std::size_t fin_regular(std::string_view d, std::size_t p) {
  const std::size_t inicio = p;
  while (p < d.size() && !fin_de_token(d[p])) ++p;
  return p == inicio ? p + 1 : p;
}

// Undoes the "#xx" escapes of a name, since a key may be spelt with them: "A#6Ct" gives 6 * 16 +
// 12 = 108, the letter l, and so "Alt". A "#" without two hex digits after it stays as it is.
std::string decodificar_nombre(std::string_view nombre) {
  std::string salida;
  for (std::size_t i = 0; i < nombre.size(); ++i) {
    if (nombre[i] == '#' && i + 2 < nombre.size()) {
      const int alto = digito_hex(nombre[i + 1]), bajo = digito_hex(nombre[i + 2]);
      if (alto >= 0 && bajo >= 0) {
        salida += static_cast<char>(alto * 16 + bajo);
        i += 2;
        continue;
      }
    }
    salida += nombre[i];
  }
  return salida;
}

// Comments count as blanks here, as they may stand between any two tokens.
std::size_t saltar_blancos(std::string_view d, std::size_t p) {
  while (p < d.size()) {
    if (es_blanco(d[p])) ++p;
    else if (d[p] == '%') p = fin_comentario(d, p);
    else break;
  }
  return p;
}

// The position of the "EI" that ends the inline image whose data follows position `p`.
std::optional<std::size_t> fin_imagen(std::string_view d, std::size_t p) {
  // `mirar` answers on the character after "EI", hence the step back of two. The loop runs one
  // position past the data and feeds -1 there, so an "EI" that ends the content is still found.
  mupdf::FinImagenEnLinea fin;
  for (; p <= d.size(); ++p)
    if (fin.mirar(p < d.size() ? static_cast<unsigned char>(d[p]) : -1)) return p - 2;
  return std::nullopt;
}

// A coarse test for content that could not be tokenized: might it hold a replacement text? "#"
// counts because an escaped name can hide a key, and "/E" also matches longer names, so it errs
// towards yes.
bool tiene_texto_alternativo(std::string_view d) {
  for (std::string_view patron : {"ActualText", "Alt", "/E", "#"})
    if (d.find(patron) != std::string_view::npos) return true;
  return false;
}

// `cuenta` counts the inline dictionaries met; those `cuales` leaves out are copied as they are.
std::optional<std::string> reescribir(std::string_view d, bool& quitado, const std::vector<bool>* cuales,
                                      std::size_t& cuenta) {
  // Copies the content token by token and swaps in the cleaned form of each chosen dictionary.
  // Strings, comments and image data are passed over whole, so a "<<" inside them is not taken for
  // a dictionary. No result means that some token does not end or a dictionary cannot be read.
  std::string salida;
  salida.reserve(d.size());
  std::size_t p = 0;
  while (p < d.size()) {
    const char c = d[p];
    std::optional<std::size_t> fin;
    // Stray closers are copied one by one, so odd but harmless content does not stop the scan.
    // Array brackets pass here too, which leaves a dictionary inside an array to be met and
    // counted by itself.
    if (es_blanco(c) || c == ')' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}') {
      fin = p + 1;
    } else if (c == '%') {
      fin = fin_comentario(d, p);
    } else if (c == '(') {
      fin = fin_cadena(d, p);
    } else if (c == '/') {
      fin = fin_nombre(d, p + 1);
    } else if (c == '<' && p + 1 < d.size() && d[p + 1] == '<') {
      // Must be tested before the single "<" below, or the dictionary would be read as a hex
      // string.
      auto dic = limpiar_diccionario_en_linea(d, p);
      if (!dic) return std::nullopt;
      // Only outer dictionaries get a number: one nested in another is passed over within this
      // call. `cuales` has to be built with the same counting.
      const std::size_t n = cuenta++;
      if (cuales != nullptr && n < cuales->size() && !(*cuales)[n]) {
        salida.append(d.substr(p, dic->fin - p));
      } else {
        salida += dic->texto;
        quitado = quitado || dic->quitado;
      }
      p = dic->fin;
      continue;
    } else if (c == '<') {
      fin = fin_hex(d, p);
    } else {
      fin = fin_regular(d, p);
      // Image data is binary and may look like any token, so it is skipped up to its "EI". The
      // copy then covers "ID" and the data, and "EI" itself is read as the next token.
      if (d.substr(p, *fin - p) == "ID") {
        auto ei = fin_imagen(d, *fin);
        if (!ei) return std::nullopt;
        fin = *ei;
      }
    }
    if (!fin) return std::nullopt;
    salida.append(d.substr(p, *fin - p));
    p = *fin;
  }
  return salida;
}

Resultado<pdf_obj*> obtener(pdf_obj* dic, pdf_obj* clave) { return de_mupdf(mupdf::llamar(pdf_dict_get, dic, clave)); }

// Keys MuPDF has no constant name for.
pdf_obj* valor_de(pdf_obj* dic, const char* clave) {
  // A null dictionary or a failed lookup answers null, just like a missing key, so lookups can be
  // chained and checked once at the end.
  if (dic == nullptr) return nullptr;
  auto v = mupdf::llamar(pdf_dict_gets, dic, clave);
  return v ? mupdf::tolerante::resuelto(*v) : nullptr;
}

// The object number of a reference, 0 for a direct object. Number 0 is never a usable object, so
// callers take it as "cannot be remembered in a visited set".
int numero(pdf_obj* o) { return pdf_is_indirect(ctx(), o) ? pdf_to_num(ctx(), o) : 0; }

}  // namespace

// Tells whether the word ActualText occurs anywhere in the page's content. It is a plain search
// without parsing, so an occurrence inside a string counts too. A page without contents answers
// false.
Resultado<bool> deletrea(pdf_obj* pagina) {
  auto contents = de_mupdf(mupdf::llamar(pdf_dict_get, pagina, PDF_NAME(Contents)));
  if (!contents) return fallo(contents);
  auto datos = contenido_de(*contents);
  if (!datos) return fallo(datos);
  return datos->find("ActualText") != std::string::npos;
}

// Joins the page's content, which may be one stream or an array of them, into one decoded string.
// Anything else, null included, gives an empty string, and array entries that are not streams are
// skipped.
Resultado<std::string> contenido_de(pdf_obj* contents) {
  std::vector<pdf_obj*> flujos;
  const bool arreglo = pdf_is_array(ctx(), contents);
  if (arreglo) {
    const int n = pdf_array_len(ctx(), contents);
    for (int i = 0; i < n; ++i) {
      auto e = de_mupdf(mupdf::llamar(pdf_array_get, contents, i));
      if (!e) return fallo(e);
      if (*e != nullptr && pdf_is_stream(ctx(), *e)) flujos.push_back(*e);
    }
  } else if (pdf_is_stream(ctx(), contents)) {
    flujos.push_back(contents);
  }
  std::string datos;
  for (pdf_obj* f : flujos) {
    auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(pdf_load_stream, f));
    if (!buffer) return fallo(buffer);
    unsigned char* bytes = nullptr;
    const std::size_t largo = fz_buffer_storage(ctx(), buffer->get(), &bytes);
    datos.append(reinterpret_cast<const char*>(bytes), largo);
    // Separates the streams of an array; without it, the last token of one could merge with the
    // first of the next.
    if (arreglo) datos += '\n';
  }
  return datos;
}

namespace {

// Puts a single new stream in place of the page's contents when something was removed, and leaves
// the page alone otherwise. The old streams are not written to, as other pages may point at them.
Resultado<void> limpiar_contenido(pdf_document* doc, pdf_obj* pagina, const std::vector<bool>* cuales) {
  auto contents = obtener(pagina, PDF_NAME(Contents));
  if (!contents) return fallo(contents);
  if (*contents == nullptr) return {};
  auto datos = contenido_de(*contents);
  if (!datos) return fallo(datos);
  const Tokenizado t = tokenizar_contenido(*datos, cuales);
  // Content that cannot be read but may hold a replacement text is an error; going on would leave
  // that text in place unnoticed.
  if (t.caso == Tokenizado::Caso::Ilegible)
    return std::unexpected(EngineError(EngineError::Caso::Corrupt, std::string(kContenidoIlegible)));
  if (t.caso == Tokenizado::Caso::SinCambio) return {};
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(
      fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(t.contenido.data()), t.contenido.size()));
  if (!buffer) return fallo(buffer);
  auto flujo =
      de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), static_cast<pdf_obj*>(nullptr), 0));
  if (!flujo) return fallo(flujo);
  return de_mupdf(mupdf::llamar(pdf_dict_put, pagina, PDF_NAME(Contents), flujo->get()));
}

// The page's own resources get a "Properties" of cleaned copies: the lists it named may be
// shared with pages this edit does not touch.
// `nombradas`: the lists to clean, all when null.
Resultado<void> limpiar_recursos(pdf_document* doc, pdf_obj* pagina, const std::set<std::string>* nombradas) {
  auto heredados = de_mupdf(mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources)));
  if (!heredados) return fallo(heredados);
  // The lookup follows inheritance, because the lists may be named by resources set on a parent of
  // the page.
  pdf_obj* propiedades = mupdf::tolerante::valor(*heredados, PDF_NAME(Properties));
  if (propiedades == nullptr || !pdf_is_dict(ctx(), propiedades)) return {};
  const auto elegida = [&](pdf_obj* clave) {
    return nombradas == nullptr || (pdf_is_name(ctx(), clave) && nombradas->contains(pdf_to_name(ctx(), clave)));
  };
  // When none of the wanted names is in the list, this returns before the page is given resources
  // of its own.
  if (nombradas != nullptr) {
    bool alguna = false;
    for (int i = 0, n = pdf_dict_len(ctx(), propiedades); i < n && !alguna; ++i)
      alguna = elegida(pdf_dict_get_key(ctx(), propiedades, i));
    if (!alguna) return {};
  }
  auto recursos = contenido::recursos_pagina(doc, pagina);
  if (!recursos) return fallo(recursos);
  // This copy is shallow: its values are still the shared lists, which is why each one to be
  // cleaned is copied again below before keys are deleted from it.
  auto nuevas = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, propiedades));
  if (!nuevas) return fallo(nuevas);
  const int n = pdf_dict_len(ctx(), nuevas->get());
  for (int i = 0; i < n; ++i) {
    pdf_obj* valor = mupdf::tolerante::resuelto(pdf_dict_get_val(ctx(), nuevas->get(), i));
    if (valor == nullptr || !pdf_is_dict(ctx(), valor) || !elegida(pdf_dict_get_key(ctx(), nuevas->get(), i))) continue;
    auto copia = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, valor));
    if (!copia) return fallo(copia);
    if (auto r = limpiar_propiedades(copia->get()); !r) return r;
    // Replaces the value of a key that is already there, so the length and the indices of the loop
    // stay valid.
    if (auto r = de_mupdf(
            mupdf::llamar(pdf_dict_put, nuevas->get(), pdf_dict_get_key(ctx(), nuevas->get(), i), copia->get()));
        !r)
      return r;
  }
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, recursos->get(), PDF_NAME(Properties), nuevas->get())); !r)
    return r;
  return de_mupdf(mupdf::llamar(pdf_dict_put, pagina, PDF_NAME(Resources), recursos->get()));
}

// With `tocado`, only the elements of the marked content it names and of the annotations erased.
Resultado<void> limpiar_estructura(pdf_document* doc, pdf_obj* pagina, const Tocado* tocado) {
  // Gathers the parent tree keys of the page and its annotations, looks each one up, and cleans
  // the elements found together with their ancestors. A document without a structure tree or a
  // parent tree has nothing to do here.
  pdf_obj* raiz = mupdf::tolerante::valor(pdf_trailer(ctx(), doc), PDF_NAME(Root));
  pdf_obj* arbol = valor_de(raiz, "StructTreeRoot");
  pdf_obj* padres = valor_de(arbol, "ParentTree");
  if (arbol == nullptr || padres == nullptr) return {};
  std::vector<int> claves;
  pdf_obj* sp = mupdf::tolerante::valor(pagina, PDF_NAME(StructParents));
  // The page's own key comes first when it is there.
  const bool con_pagina = sp != nullptr && (tocado == nullptr || !tocado->mcids.empty());
  if (con_pagina) claves.push_back(pdf_to_int(ctx(), sp));
  if (tocado != nullptr) {
    claves.insert(claves.end(), tocado->anotaciones.begin(), tocado->anotaciones.end());
  } else if (pdf_obj* anotaciones = mupdf::tolerante::valor(pagina, PDF_NAME(Annots));
             pdf_is_array(ctx(), anotaciones)) {
    const int n = pdf_array_len(ctx(), anotaciones);
    for (int i = 0; i < n; ++i) {
      pdf_obj* a = mupdf::tolerante::elemento(anotaciones, i);
      if (a == nullptr || !pdf_is_dict(ctx(), a)) continue;
      if (pdf_obj* sp = mupdf::tolerante::valor(a, PDF_NAME(StructParent))) claves.push_back(pdf_to_int(ctx(), sp));
    }
  }
  // Shared by all the keys, so an ancestor common to many elements is cleaned once. `visitados`
  // below is instead new for each key, since every lookup has to go through the same tree nodes
  // again.
  std::set<int> limpios;
  for (std::size_t k = 0; k < claves.size(); ++k) {
    const int clave = claves[k];
    std::set<int> visitados;
    auto valor = recorrer_arbol_padres(padres, clave, 0, visitados);
    if (!valor) return fallo(valor);
    if (*valor == nullptr) continue;
    pdf_obj* v = mupdf::tolerante::resuelto(*valor);
    if (pdf_is_array(ctx(), v)) {
      // The page's own key: its elements by marked-content id.
      const bool de_la_pagina = tocado != nullptr && con_pagina && k == 0;
      // The index in this array is the marked-content id: with `mcids` holding 2 and 5, only
      // entries 2 and 5 are cleaned.
      const int n = pdf_array_len(ctx(), v);
      for (int i = 0; i < n; ++i) {
        if (de_la_pagina && !tocado->mcids.contains(i)) continue;
        if (pdf_obj* e = mupdf::tolerante::elemento(v, i))
          if (auto r = limpiar_ascendencia(e, limpios); !r) return r;
      }
    } else if (auto r = limpiar_ascendencia(*valor, limpios); !r) {
      return r;
    }
  }
  return {};
}

}  // namespace

// Answers the position just after the value that starts at `p`, which must already be past blanks
// and comments. None when the value is missing, does not end or is nested too deep. It and
// `limpiar_diccionario_en_linea` call each other, and the shared `anidamiento` bounds that
// recursion against hostile depth.
std::optional<std::size_t> saltar_valor(std::string_view d, std::size_t p, unsigned anidamiento) {
  if (p >= d.size()) return std::nullopt;
  const char c = d[p];
  if (c == '(') return fin_cadena(d, p);
  if (c == '/') return fin_nombre(d, p + 1);
  if (c == '<' && p + 1 < d.size() && d[p + 1] == '<') {
    auto dic = limpiar_diccionario_en_linea(d, p, anidamiento);
    if (!dic) return std::nullopt;
    return dic->fin;
  }
  if (c == '<') return fin_hex(d, p);
  if (c == '[') {
    if (anidamiento >= kAnidamientoMaximo) return std::nullopt;
    // Elements are skipped until the closing bracket; running out of data first means the array
    // does not end.
    for (++p;;) {
      p = saltar_blancos(d, p);
      if (p >= d.size()) return std::nullopt;
      if (d[p] == ']') return p + 1;
      auto fin = saltar_valor(d, p, anidamiento + 1);
      if (!fin) return std::nullopt;
      p = *fin;
    }
  }
  if (c == '%' || c == ')' || c == '>' || c == ']' || c == '{' || c == '}') return std::nullopt;
  return fin_regular(d, p);
}

// Reads the dictionary whose "<<" stands at `p` and builds its text without the three keys:
// "<</MCID 3/Alt (x)>>" becomes "<</MCID 3 >>" with `quitado` set. `fin` is the position after
// ">>" in the source, not in the new text. Anything but a name where a key is due makes it
// unreadable.
std::optional<DiccionarioLimpio> limpiar_diccionario_en_linea(std::string_view d, std::size_t p, unsigned anidamiento) {
  if (anidamiento >= kAnidamientoMaximo) return std::nullopt;
  DiccionarioLimpio salida{"<<", 0, false};
  p += 2;
  for (;;) {
    const std::size_t blancos = saltar_blancos(d, p);
    salida.texto.append(d.substr(p, blancos - p));
    p = blancos;
    if (p + 1 < d.size() && d[p] == '>' && d[p + 1] == '>') {
      salida.texto += ">>";
      salida.fin = p + 2;
      return salida;
    }
    if (p >= d.size() || d[p] != '/') return std::nullopt;
    const std::size_t fin_clave = fin_nombre(d, p + 1);
    const std::string clave = decodificar_nombre(d.substr(p + 1, fin_clave - p - 1));
    auto fin = saltar_valor(d, saltar_blancos(d, fin_clave), anidamiento + 1);
    if (!fin) return std::nullopt;
    if (clave == "E" || clave == "Alt" || clave == "ActualText") {
      // The space keeps the tokens on both sides of the removed pair apart.
      salida.texto += ' ';
      salida.quitado = true;
    } else {
      // Copied from the source as written, escapes and inner blanks included.
      salida.texto.append(d.substr(p, *fin - p));
    }
    p = *fin;
  }
}

Tokenizado tokenizar_contenido(std::string_view datos, const std::vector<bool>* cuales) {
  bool quitado = false;
  std::size_t cuenta = 0;
  auto salida = reescribir(datos, quitado, cuales, cuenta);
  // Read otherwise than the pass that chose them: the choice cannot be trusted.
  if (salida && cuales != nullptr && cuenta != cuales->size()) return tokenizar_contenido(datos, nullptr);
  if (!salida) return {tiene_texto_alternativo(datos) ? Tokenizado::Caso::Ilegible : Tokenizado::Caso::SinCambio, {}};
  if (!quitado) return {Tokenizado::Caso::SinCambio, {}};
  return {Tokenizado::Caso::Reescrito, std::move(*salida)};
}

// Deletes the keys in place, so a caller that must not touch a shared dictionary has to pass a
// copy, as `limpiar_recursos` does.
Resultado<void> limpiar_propiedades(pdf_obj* diccionario) {
  for (pdf_obj* clave : {PDF_NAME(ActualText), PDF_NAME(Alt), PDF_NAME(E)}) {
    auto hay = obtener(diccionario, clave);
    if (!hay) return fallo(hay);
    if (*hay == nullptr) continue;
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_del, diccionario, clave)); !r) return r;
  }
  return {};
}

// Looks up `clave` in a number tree, depth first. Null means not found, an error means that a read
// failed. The value comes back unresolved, so that its object number can still be read from the
// reference.
Resultado<pdf_obj*> recorrer_arbol_padres(pdf_obj* nodo, int clave, std::uint32_t profundidad,
                                          std::set<int>& visitados) {
  if (profundidad > 32) return nullptr;
  pdf_obj* n = mupdf::tolerante::resuelto(nodo);
  if (n == nullptr || !pdf_is_dict(ctx(), n)) return nullptr;
  // A node already visited is not entered again, which breaks cycles among referenced nodes;
  // direct nodes have no number and are bounded by the depth alone.
  if (const int num = numero(nodo); num != 0 && !visitados.insert(num).second) return nullptr;
  pdf_obj* limites = mupdf::tolerante::valor(n, PDF_NAME(Limits));
  if (pdf_is_array(ctx(), limites) && pdf_array_len(ctx(), limites) == 2) {
    const auto bajo = mupdf::tolerante::entero_en(limites, 0), alto = mupdf::tolerante::entero_en(limites, 1);
    // Prunes the subtree: with limits 0 and 9, key 12 is not searched for below. Limits that are
    // missing or not two integers are ignored and the node is searched.
    if (bajo && alto && (clave < *bajo || clave > *alto)) return nullptr;
  }
  if (pdf_obj* nums = mupdf::tolerante::valor(n, PDF_NAME(Nums)); pdf_is_array(ctx(), nums)) {
    const int largo = pdf_array_len(ctx(), nums);
    // "Nums" alternates keys and values, hence the step of two; a last key without a value is left
    // out.
    for (int i = 0; i + 1 < largo; i += 2) {
      const auto k = mupdf::tolerante::entero_en(nums, i);
      if (!k || *k != clave) continue;
      auto valor = de_mupdf(mupdf::llamar(pdf_array_get, nums, i + 1));
      if (!valor) return fallo(valor);
      return mupdf::tolerante::resuelto(*valor) == nullptr ? nullptr : *valor;
    }
  }
  pdf_obj* hijos = mupdf::tolerante::valor(n, PDF_NAME(Kids));
  if (!pdf_is_array(ctx(), hijos)) return nullptr;
  const int largo = pdf_array_len(ctx(), hijos);
  for (int i = 0; i < largo; ++i) {
    auto hijo = de_mupdf(mupdf::llamar(pdf_array_get, hijos, i));
    if (!hijo) return fallo(hijo);
    if (*hijo == nullptr) continue;
    auto hallado = recorrer_arbol_padres(*hijo, clave, profundidad + 1, visitados);
    // Stops on a failure as well as on a find; only a plain "not found" moves on to the next
    // child.
    if (!hallado || *hallado != nullptr) return hallado;
  }
  return nullptr;
}

// Cleans an element and then its parents, because the replacement text of an ancestor also stands
// for the content below it. The 64 steps bound a chain of direct objects, which the visited set
// cannot catch.
Resultado<void> limpiar_ascendencia(pdf_obj* elemento, std::set<int>& limpios) {
  pdf_obj* actual = elemento;
  for (int cuenta = 0; cuenta < 64 && actual != nullptr; ++cuenta) {
    pdf_obj* e = mupdf::tolerante::resuelto(actual);
    if (e == nullptr || !pdf_is_dict(ctx(), e)) return {};
    // An element seen before ends the walk, as an earlier walk already went on from it to its
    // parents. This also ends a loop of references.
    if (const int num = numero(actual); num != 0 && !limpios.insert(num).second) return {};
    // The tree root is where the parents end; it is not an element and keeps its keys.
    if (mupdf::tolerante::es_nombre(mupdf::tolerante::valor(e, PDF_NAME(Type)), "StructTreeRoot")) return {};
    if (auto r = limpiar_propiedades(e); !r) return r;
    auto padre = obtener(e, PDF_NAME(P));
    if (!padre) return fallo(padre);
    actual = *padre;
  }
  return {};
}

// `indice` counts pages from 0. The content goes first: if it is unreadable, the error comes
// before resources or structure are changed. A later failure does not undo the earlier passes
// here, so the caller must not keep a document after an error.
Resultado<void> quitar_texto_alternativo(pdf_document* doc, std::uint32_t indice, const Tocado* tocado) {
  auto pagina = de_mupdf(mupdf::llamar(pdf_lookup_page_obj, doc, static_cast<int>(indice)));
  if (!pagina) return fallo(pagina);
  if (auto r = limpiar_contenido(doc, *pagina, tocado ? &tocado->en_linea : nullptr); !r) return r;
  if (auto r = limpiar_recursos(doc, *pagina, tocado ? &tocado->nombradas : nullptr); !r) return r;
  return limpiar_estructura(doc, *pagina, tocado);
}

}  // namespace kiv_pdf_core::editar::etiquetas
