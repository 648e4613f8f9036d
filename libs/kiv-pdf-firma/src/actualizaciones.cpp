#include "kiv_pdf_firma/actualizaciones.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>

namespace kiv_pdf_firma::verificar {

namespace {

using std::string_view;
constexpr auto npos = string_view::npos;

constexpr bool es_blanco(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
constexpr bool es_digito(char c) { return c >= '0' && c <= '9'; }
constexpr bool es_de_nombre(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || es_digito(c) || c == '-' || c == '.' || c == '_';
}
constexpr bool es_delimitador(char c) {
  return c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '{' || c == '}' ||
         c == '%';
}

constexpr std::array<string_view, 15> kNombresValidacion{
    "TU", "TS", "DSS", "VRI", "CRL", "Type", "CRLs", "Cert", "OCSP", "Certs", "OCSPs", "Length", "Filter",
    "FlateDecode", "DecodeParms"};
constexpr std::array<string_view, 16> kNombresXref{"W",    "ID",      "Type",     "XRef",    "Size",      "Prev",
                                                   "Root", "Info",    "Index",    "Length",  "Filter",    "Columns",
                                                   "Encrypt", "Predictor", "FlateDecode", "DecodeParms"};

template <std::size_t N>
bool todos_en(const std::vector<string_view>& nombres, const std::array<string_view, N>& lista) {
  return std::ranges::all_of(nombres, [&](string_view n) { return std::ranges::find(lista, n) != lista.end(); });
}
bool incluye(const std::vector<string_view>& nombres, string_view nombre) {
  return std::ranges::find(nombres, nombre) != nombres.end();
}

bool hay_no_blanco(string_view t) { return std::ranges::any_of(t, [](char c) { return !es_blanco(c); }); }

// The later parts [inicio, fin) after `s`: each ends with its "%%EOF", the last one maybe at the end
// of the file; white space and bare markers make none.
std::vector<std::pair<std::size_t, std::size_t>> partes(string_view doc, std::size_t s) {
  std::vector<std::pair<std::size_t, std::size_t>> r;
  while (s <= doc.size()) {
    const std::size_t p = doc.find("%%EOF", s);
    if (p == npos) {
      if (hay_no_blanco(doc.substr(s))) r.emplace_back(s, doc.size());
      break;
    }
    if (hay_no_blanco(doc.substr(s, p - s))) r.emplace_back(s, p + 5);
    s = p + 5;
  }
  return r;
}

std::optional<std::uint64_t> numero_decimal(string_view digitos) {
  std::uint64_t v = 0;
  auto [fin, ec] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), v);
  if (ec != std::errc{} || fin != digitos.data() + digitos.size()) return std::nullopt;
  return v;
}

// ---- Dictionary values, read just well enough to compare them and to decode a stream.

// Where the value of the name `clave` begins in a dictionary's text (after the name and white space).
std::optional<std::size_t> valor_de(string_view dic, string_view clave) {
  for (std::size_t p = dic.find('/'); p != npos; p = dic.find('/', p + 1)) {
    std::size_t f = p + 1;
    while (f < dic.size() && es_de_nombre(dic[f])) ++f;
    if (dic.substr(p + 1, f - p - 1) != clave) continue;
    while (f < dic.size() && es_blanco(dic[f])) ++f;
    return f;
  }
  return std::nullopt;
}

// The balanced "<< … >>" that starts at `p`, or up to the end when it never closes.
string_view diccionario_en(string_view t, std::size_t p) {
  int profundidad = 0;
  std::size_t k = p;
  while (t.size() - k >= 2) {
    if (t[k] == '<' && t[k + 1] == '<') {
      ++profundidad;
      k += 2;
    } else if (t[k] == '>' && t[k + 1] == '>') {
      k += 2;
      if (--profundidad == 0) break;
    } else {
      ++k;
    }
  }
  return t.substr(p, k - p);
}

// The next token at or after `p`: a run of regular characters, or one delimiter.
string_view token(string_view t, std::size_t& p) {
  while (p < t.size() && es_blanco(t[p])) ++p;
  const std::size_t i = p;
  if (p < t.size() && es_delimitador(t[p])) return t.substr(i, ++p - i);
  while (p < t.size() && !es_blanco(t[p]) && !es_delimitador(t[p])) ++p;
  return t.substr(i, p - i);
}

// A value in a form that compares equal for equal meaning: "N G R" for a reference, the
// dictionary with white-space runs as one space, else its first token.
std::optional<std::string> valor_normal(string_view dic, string_view clave) {
  const auto p = valor_de(dic, clave);
  if (!p) return std::nullopt;
  if (dic.substr(*p, 2) == "<<") {
    std::string r;
    for (char c : diccionario_en(dic, *p)) {
      if (es_blanco(c)) {
        if (!r.empty() && r.back() != ' ') r += ' ';
      } else {
        r += c;
      }
    }
    return r;
  }
  std::size_t q = *p;
  const string_view a = token(dic, q), b = token(dic, q), c = token(dic, q);
  if (numero_decimal(a) && numero_decimal(b) && c == "R") return std::string(a) + ' ' + std::string(b) + " R";
  return std::string(a);
}

std::optional<std::uint64_t> entero_de(string_view dic, string_view clave) {
  auto p = valor_de(dic, clave);
  if (!p) return std::nullopt;
  return numero_decimal(token(dic, *p));
}

std::optional<std::vector<std::uint64_t>> enteros_de(string_view dic, string_view clave) {
  auto p = valor_de(dic, clave);
  if (!p || token(dic, *p) != "[") return std::nullopt;
  std::vector<std::uint64_t> r;
  for (;;) {
    const string_view t = token(dic, *p);
    if (t == "]") return r;
    auto n = numero_decimal(t);
    if (!n) return std::nullopt;
    r.push_back(*n);
  }
}

// ---- Stream data.

constexpr std::size_t kMaxInflado = std::size_t{64} << 20;

std::optional<std::string> inflar(string_view datos) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string salida;
  std::array<char, 16384> bloque{};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(datos.size(), UINT32_MAX));
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(bloque.data());
    z.avail_out = bloque.size();
    rc = inflate(&z, Z_NO_FLUSH);
    salida.append(bloque.data(), bloque.size() - z.avail_out);
    if (salida.size() > kMaxInflado) rc = Z_MEM_ERROR;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) rc = Z_STREAM_END;  // the data ended without its marker
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return salida;
}

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// PNG predictors on rows of `columnas` one-byte samples, each row led by its filter byte.
std::optional<std::string> deshacer_png(string_view datos, std::size_t columnas) {
  if (columnas == 0) return std::nullopt;
  std::string salida;
  std::string previa(columnas, '\0');
  for (std::size_t p = 0; p < datos.size(); p += columnas + 1) {
    if (datos.size() - p < columnas + 1) return std::nullopt;
    const auto filtro = static_cast<std::uint8_t>(datos[p]);
    std::string fila(datos.substr(p + 1, columnas));
    for (std::size_t i = 0; i < columnas; ++i) {
      const int a = i ? static_cast<std::uint8_t>(fila[i - 1]) : 0;
      const int b = static_cast<std::uint8_t>(previa[i]);
      const int c = i ? static_cast<std::uint8_t>(previa[i - 1]) : 0;
      int x = static_cast<std::uint8_t>(fila[i]);
      switch (filtro) {
        case 0: break;
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: x += paeth(a, b, c); break;
        default: return std::nullopt;
      }
      fila[i] = static_cast<char>(x & 0xFF);
    }
    salida += fila;
    previa = std::move(fila);
  }
  return salida;
}

// The decoded data of the stream whose dictionary is `dic`; `texto` must end where its "stream"
// keyword begins inside `zona`. None for filters or predictors we do not read.
std::optional<std::string> datos_flujo(string_view zona, string_view texto) {
  std::size_t p = static_cast<std::size_t>(texto.data() - zona.data()) + texto.size();
  if (zona.substr(p, 6) != "stream") return std::nullopt;
  p += 6;
  if (zona.substr(p, 2) == "\r\n") p += 2;
  else if (p < zona.size() && (zona[p] == '\n' || zona[p] == '\r')) ++p;
  const std::size_t fin = zona.find("endstream", p);
  const string_view crudo = zona.substr(p, fin == npos ? npos : fin - p);

  std::optional<std::string> datos;
  if (auto f = valor_de(texto, "Filter")) {
    std::size_t q = *f;
    string_view t = token(texto, q);
    if (t == "[") t = token(texto, q);
    if (t != "/" || token(texto, q) != "FlateDecode") return std::nullopt;
    datos = inflar(crudo);
  } else {
    datos = std::string(crudo);
  }
  if (!datos) return std::nullopt;
  const auto predictor = entero_de(texto, "Predictor").value_or(1);
  if (predictor == 1) return datos;
  if (predictor < 10) return std::nullopt;
  return deshacer_png(*datos, entero_de(texto, "Columns").value_or(1));
}

// ---- The objects before an update, with the members of their object streams.

struct Previos {
  std::vector<ObjetoPdf> lista;
  std::deque<std::string> datos;  // the inflated object streams the members point into
  bool completos = true;           // every object stream could be read
};

void agregar_miembros(Previos& previos, string_view zona, const ObjetoPdf& flujo) {
  auto datos = datos_flujo(zona, flujo.texto);
  const auto n = entero_de(flujo.texto, "N");
  const auto primero = entero_de(flujo.texto, "First");
  if (!datos || !n || !primero || *primero > datos->size()) {
    previos.completos = false;
    return;
  }
  const string_view todo = previos.datos.emplace_back(std::move(*datos));
  std::vector<std::pair<std::uint32_t, std::size_t>> miembros;
  std::size_t q = 0;
  const string_view tabla = todo.substr(0, *primero);
  for (std::uint64_t i = 0; i < *n; ++i) {
    const auto numero = numero_decimal(token(tabla, q));
    const auto desplazamiento = numero_decimal(token(tabla, q));
    if (!numero || !desplazamiento || *numero > UINT32_MAX || *desplazamiento > todo.size() - *primero) {
      previos.completos = false;
      return;
    }
    miembros.emplace_back(static_cast<std::uint32_t>(*numero), *primero + *desplazamiento);
  }
  for (const auto& [numero, inicio] : miembros) {
    std::size_t fin = todo.size();
    for (const auto& otro : miembros)
      if (otro.second > inicio) fin = std::min(fin, otro.second);
    previos.lista.push_back({numero, todo.substr(inicio, fin - inicio)});
  }
}

Previos objetos_previos(string_view antes, const std::vector<ObjetoPdf>& de_antes) {
  Previos previos;
  for (const ObjetoPdf& o : de_antes) {
    previos.lista.push_back(o);
    if (incluye(nombres(o.texto), "ObjStm")) agregar_miembros(previos, antes, o);
  }
  return previos;
}

// ---- The rule for one object of an update.

// `en_uso` are the numbers the cross-reference data before the update leaves in use (none when it
// could not be read): one of them that no scan found before (its header written so that the scan
// misses it) is not new.
bool aceptable(const ObjetoPdf& objeto, const Previos& previos, const std::optional<std::vector<std::uint64_t>>& en_uso) {
  const auto n = nombres(objeto.texto);
  const ObjetoPdf* anterior = nullptr;
  for (const ObjetoPdf& p : previos.lista)
    if (p.numero == objeto.numero) anterior = &p;
  bool encaja = !anterior && en_uso && !std::ranges::binary_search(*en_uso, std::uint64_t{objeto.numero});
  if (anterior) {
    const auto n0 = nombres(anterior->texto);
    encaja = (incluye(n0, "DSS") || incluye(n0, "VRI")) && todos_en(n0, kNombresValidacion);
  }
  if (todos_en(n, kNombresValidacion) && encaja) return true;
  if (incluye(n, "XRef") && todos_en(n, kNombresXref)) return true;
  return incluye(n, "Catalog") && anterior && catalogo_sin_dss(anterior->texto) == catalogo_sin_dss(objeto.texto);
}

// The object's text ends at its "endobj", or at the "stream" keyword right after its dictionary:
// a text cut at a "stream" inside a name or a string hides what follows from the names and from
// the comparison of catalogs.
bool texto_entero(string_view doc, const ObjetoPdf& objeto) {
  const std::size_t fin = static_cast<std::size_t>(objeto.texto.data() - doc.data()) + objeto.texto.size();
  if (doc.substr(fin, 6) == "endobj") return true;
  if (doc.substr(fin, 6) != "stream") return false;
  std::size_t k = objeto.texto.size();
  while (k > 0 && es_blanco(objeto.texto[k - 1])) --k;
  return k >= 2 && objeto.texto.substr(k - 2, 2) == ">>";
}

// ---- Trailers and cross-reference sections: an update that only adds data keeps the document's
// roots and reaches only objects written inside it.

bool es_palabra_en(string_view t, std::size_t p, std::size_t largo) {
  const bool antes = p == 0 || es_blanco(t[p - 1]);
  const bool despues = p + largo >= t.size() || es_blanco(t[p + largo]) || es_delimitador(t[p + largo]);
  return antes && despues;
}

// The trailer dictionaries and cross-reference stream dictionaries of `zona`, in file order.
std::vector<string_view> trailers(string_view zona, const std::vector<ObjetoPdf>& objs) {
  std::vector<std::pair<std::size_t, string_view>> r;
  for (std::size_t p = zona.find("trailer"); p != npos; p = zona.find("trailer", p + 7)) {
    if (!es_palabra_en(zona, p, 7)) continue;
    std::size_t q = p + 7;
    while (q < zona.size() && es_blanco(zona[q])) ++q;
    if (zona.substr(q, 2) == "<<") r.emplace_back(q, diccionario_en(zona, q));
  }
  for (const ObjetoPdf& o : objs)
    if (incluye(nombres(o.texto), "XRef")) r.emplace_back(static_cast<std::size_t>(o.texto.data() - zona.data()), o.texto);
  std::ranges::sort(r, {}, &std::pair<std::size_t, string_view>::first);
  std::vector<string_view> dics;
  for (auto& [p, d] : r) dics.push_back(d);
  return dics;
}

bool mismas_raices(string_view a, string_view b) {
  return std::ranges::all_of(std::array<string_view, 3>{"Root", "Info", "Encrypt"},
                             [&](string_view clave) { return valor_normal(a, clave) == valor_normal(b, clave); });
}

// Where the header "N G obj" of an object that `objetos` found in `doc` begins.
std::size_t inicio_cabecera(string_view doc, const ObjetoPdf& o) {
  std::size_t i = static_cast<std::size_t>(o.texto.data() - doc.data()) - 4;
  while (i > 0 && es_digito(doc[i - 1])) --i;
  if (i > 0) --i;
  while (i > 0 && es_digito(doc[i - 1])) --i;
  return i;
}

// Does an entry for object `numero` at `desplazamiento` reach the header of one of `objs`, the
// objects the scan found, written as a reader takes it? A body the scan misses is never judged by
// its names.
bool cabecera_en(string_view doc, const std::vector<ObjetoPdf>& objs, std::uint64_t desplazamiento, std::uint64_t numero) {
  std::size_t p = desplazamiento < doc.size() ? static_cast<std::size_t>(desplazamiento) : doc.size();
  while (p < doc.size() && es_blanco(doc[p])) ++p;
  if (std::ranges::none_of(objs, [&](const ObjetoPdf& o) { return o.numero == numero && inicio_cabecera(doc, o) == p; }))
    return false;
  const string_view n = token(doc, p), g = token(doc, p), obj = token(doc, p);
  return numero_decimal(n) == numero && numero_decimal(g) && obj == "obj";
}

struct Entrada {
  std::uint64_t numero;
  int tipo;  // 0 free, 1 at an offset, 2 inside an object stream
  std::uint64_t campo;  // offset or object stream number
  std::size_t seccion = 0;  // where its section begins
};

// The entries of the classic tables in `parte`; none when a table cannot be read.
// `secciones` gets where each table begins in `parte`.
std::optional<std::vector<Entrada>> entradas_tablas(string_view parte, std::vector<std::size_t>& secciones) {
  std::vector<Entrada> r;
  for (std::size_t p = parte.find("xref"); p != npos; p = parte.find("xref", p + 4)) {
    if (!es_palabra_en(parte, p, 4)) continue;
    secciones.push_back(p);
    std::size_t q = p + 4;
    for (;;) {
      std::size_t mira = q;
      const string_view t = token(parte, mira);
      if (t == "trailer" || t.empty()) break;
      const auto inicio = numero_decimal(t);
      const auto cuenta = numero_decimal(token(parte, mira));
      if (!inicio || !cuenta || *cuenta > parte.size() / 18) return std::nullopt;
      for (std::uint64_t i = 0; i < *cuenta; ++i) {
        const auto desplazamiento = numero_decimal(token(parte, mira));
        const auto generacion = numero_decimal(token(parte, mira));
        const string_view tipo = token(parte, mira);
        if (!desplazamiento || !generacion || (tipo != "n" && tipo != "f")) return std::nullopt;
        r.push_back({*inicio + i, tipo == "n" ? 1 : 0, *desplazamiento, p});
      }
      q = mira;
    }
  }
  return r;
}

// The entries of one cross-reference stream; none when it cannot be read.
std::optional<std::vector<Entrada>> entradas_flujo(string_view parte, const ObjetoPdf& flujo) {
  const auto w = enteros_de(flujo.texto, "W");
  const auto tamano = entero_de(flujo.texto, "Size");
  auto indice = enteros_de(flujo.texto, "Index");
  if (!indice && tamano) indice = std::vector<std::uint64_t>{0, *tamano};
  const auto datos = datos_flujo(parte, flujo.texto);
  if (!w || w->size() != 3 || !indice || indice->size() % 2 || !datos) return std::nullopt;
  const std::uint64_t ancho = (*w)[0] + (*w)[1] + (*w)[2];
  if (ancho == 0 || std::ranges::any_of(*w, [](std::uint64_t x) { return x > 8; })) return std::nullopt;
  std::vector<Entrada> r;
  std::size_t p = 0;
  auto leer = [&](std::uint64_t bytes, std::uint64_t omision) {
    if (bytes == 0) return omision;
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>((*datos)[p++]);
    return v;
  };
  for (std::size_t i = 0; i < indice->size(); i += 2) {
    for (std::uint64_t k = 0; k < (*indice)[i + 1]; ++k) {
      if (datos->size() - p < ancho) return std::nullopt;
      const std::uint64_t tipo = leer((*w)[0], 1);
      const std::uint64_t campo = leer((*w)[1], 0);
      leer((*w)[2], 0);
      if (tipo > 2) return std::nullopt;
      r.push_back({(*indice)[i] + k, static_cast<int>(tipo), campo, static_cast<std::size_t>(flujo.texto.data() - parte.data())});
    }
  }
  return r;
}

// The number after the last "startxref" of `zona`.
std::optional<std::uint64_t> ultimo_startxref(string_view zona) {
  const std::size_t p = zona.rfind("startxref");
  if (p == npos) return std::nullopt;
  std::size_t q = p + 9;
  return numero_decimal(token(zona, q));
}

// A trailer of an update holds only the names of cross-reference data, each once: a hybrid
// /XRefStm or a key written twice would let the reader see another root or other entries.
bool trailer_sencillo(string_view t) {
  auto n = nombres(t);
  if (!todos_en(n, kNombresXref)) return false;
  std::ranges::sort(n);
  return std::ranges::adjacent_find(n) == n.end();
}

// The update [v, e) leaves /Root, /Info and /Encrypt as they were, every object it lists is one the
// scan found inside it, its sections chain to the data before it, and the reader starts from one of
// them; a free entry other than the list's head would hide an object signed before.
bool solo_agrega(string_view doc, std::size_t v, std::size_t e, const std::vector<ObjetoPdf>& objs,
                 const std::vector<string_view>& previos) {
  const string_view antes = doc.substr(0, v), parte = doc.substr(v, e - v);
  const auto propios = trailers(parte, objs);
  if (previos.empty() || propios.empty()) return false;
  for (string_view t : propios)
    if (!mismas_raices(previos.back(), t) || !trailer_sencillo(t)) return false;

  std::vector<std::size_t> secciones;
  auto entradas = entradas_tablas(parte, secciones);
  if (!entradas) return false;
  for (auto& p : secciones) p += v;
  for (const ObjetoPdf& o : objs) {
    if (!incluye(nombres(o.texto), "XRef")) continue;
    secciones.push_back(inicio_cabecera(doc, o));
    auto del_flujo = entradas_flujo(parte, o);
    if (!del_flujo) return false;
    entradas->insert(entradas->end(), del_flujo->begin(), del_flujo->end());
  }
  if (secciones.empty()) return false;
  const auto es_seccion = [&](std::optional<std::uint64_t> p) {
    if (!p || *p >= doc.size()) return false;
    std::size_t q = static_cast<std::size_t>(*p);
    while (q < doc.size() && es_blanco(doc[q])) ++q;
    return std::ranges::find(secciones, q) != secciones.end();
  };
  if (!es_seccion(ultimo_startxref(parte))) return false;
  const auto anterior = ultimo_startxref(antes);
  for (string_view t : propios)
    if (const auto prev = entero_de(t, "Prev"); !prev || (prev != anterior && !es_seccion(prev))) return false;

  return std::ranges::all_of(*entradas, [&](const Entrada& en) {
    switch (en.tipo) {
      case 0: return en.numero == 0;
      case 1: return cabecera_en(doc, objs, en.campo, en.numero);
      default:
        return std::ranges::any_of(objs, [&](const ObjetoPdf& o) { return o.numero == en.campo; });
    }
  });
}

// The numbers that the cross-reference sections of `antes` leave in use, the sections taken in file
// order; none when one cannot be read.
std::optional<std::vector<std::uint64_t>> en_uso_antes(string_view antes, const std::vector<ObjetoPdf>& de_antes) {
  std::vector<std::size_t> secciones;
  auto entradas = entradas_tablas(antes, secciones);
  if (!entradas) return std::nullopt;
  for (const ObjetoPdf& o : de_antes) {
    if (!incluye(nombres(o.texto), "XRef")) continue;
    auto del_flujo = entradas_flujo(antes, o);
    if (!del_flujo) return std::nullopt;
    entradas->insert(entradas->end(), del_flujo->begin(), del_flujo->end());
  }
  std::ranges::stable_sort(*entradas, {}, &Entrada::seccion);
  std::vector<std::pair<std::uint64_t, bool>> estado;
  for (auto it = entradas->rbegin(); it != entradas->rend(); ++it) estado.emplace_back(it->numero, it->tipo != 0);
  std::ranges::stable_sort(estado, {}, &std::pair<std::uint64_t, bool>::first);  // the latest first for each number
  std::vector<std::uint64_t> en_uso;
  for (std::size_t i = 0; i < estado.size(); ++i)
    if ((i == 0 || estado[i].first != estado[i - 1].first) && estado[i].second) en_uso.push_back(estado[i].first);
  return en_uso;
}

}  // namespace

std::vector<ObjetoPdf> objetos(string_view t) {
  std::vector<ObjetoPdf> r;
  std::size_t pos = 0;
  while (t.size() - pos >= 4) {
    const std::size_t i = t.find(" obj", pos);
    if (i == npos) break;
    std::size_t g = i;
    while (g > 0 && es_digito(t[g - 1])) --g;
    std::optional<std::uint64_t> numero;
    if (g < i && g >= 1) {
      const std::size_t fin_numero = g - 1;
      std::size_t n = fin_numero;
      while (n > 0 && es_digito(t[n - 1])) --n;
      if (n < fin_numero) numero = numero_decimal(t.substr(n, fin_numero - n));
    }
    const std::size_t inicio = i + 4;
    const bool corto = t.size() - inicio < 6;
    std::size_t fin = t.size();
    if (!corto) fin = std::min({t.find("stream", inicio), t.find("endobj", inicio), t.size()});
    if (numero && *numero <= UINT32_MAX) r.push_back({static_cast<std::uint32_t>(*numero), t.substr(inicio, fin - inicio)});
    if (corto) break;
    const std::size_t e = t.find("endobj", inicio);
    if (e == npos) break;
    pos = e + 6;
  }
  return r;
}

std::vector<string_view> nombres(string_view t) {
  std::vector<string_view> r;
  for (std::size_t p = t.find('/'); p != npos; p = t.find('/', p)) {
    std::size_t f = ++p;
    while (f < t.size() && es_de_nombre(t[f])) ++f;
    r.push_back(t.substr(p, f - p));
    p = f;
  }
  return r;
}

std::string sin_blancos(string_view bytes) {
  std::string r;
  r.reserve(bytes.size());
  for (char c : bytes)
    if (!es_blanco(c)) r += c;
  return r;
}

std::string catalogo_sin_dss(string_view texto) {
  std::string c = sin_blancos(texto);
  const std::size_t p = c.find("/DSS");
  if (p == std::string::npos) return c;
  const std::size_t q = p + 4;
  if (c.size() - q >= 2 && c.compare(q, 2, "<<") == 0) {
    int profundidad = 0;
    std::size_t k = q;
    while (c.size() - k >= 2) {
      if (c[k] == '<' && c[k + 1] == '<') {
        ++profundidad;
        k += 2;
      } else if (c[k] == '>' && c[k + 1] == '>') {
        k += 2;
        if (profundidad == 1) break;
        --profundidad;
      } else {
        ++k;
      }
    }
    c.erase(p, k - p);
  } else if (q == c.size()) {
    c.erase(p);
  } else if (const std::size_t r = c.find('R', q); r != std::string::npos) {
    c.erase(p, r + 1 - p);
  } else {
    c.erase(p, 4);
  }
  return c;
}

CambiosDespues clasificar_actualizaciones(std::span<const std::uint8_t> documento, std::uint64_t fin,
                                          std::span<const std::uint64_t> fines) {
  const string_view doc(reinterpret_cast<const char*>(documento.data()), documento.size());
  CambiosDespues cambios;
  if (fin > doc.size()) return cambios;
  for (const auto& [v, e] : partes(doc, static_cast<std::size_t>(fin))) {
    std::size_t w = e;
    while (w < doc.size() && es_blanco(doc[w])) ++w;
    // A signature's end in the white space that opens this part (the line end after the previous
    // part's "%%EOF") belongs to the previous part, which its W already reaches.
    std::size_t inicio = v;
    while (inicio < e && es_blanco(doc[inicio])) ++inicio;
    if (std::ranges::any_of(fines, [&](std::uint64_t f) { return inicio < f && f <= w; })) {
      ++cambios.firmas;
      continue;
    }
    const string_view parte = doc.substr(v, e - v);
    const auto objs = objetos(parte);
    if (objs.empty() || parte.size() < 4 || parte.find("/DSS") == npos) {
      ++cambios.otros;
      continue;
    }
    const string_view antes = doc.substr(0, v);
    const auto de_antes = objetos(antes);
    const Previos previos = objetos_previos(antes, de_antes);
    const auto anteriores = trailers(antes, de_antes);
    const auto en_uso = en_uso_antes(antes, de_antes);
    const bool validacion =
        previos.completos &&
        std::ranges::all_of(objs, [&](const ObjetoPdf& o) { return texto_entero(doc, o) && aceptable(o, previos, en_uso); }) &&
        solo_agrega(doc, v, e, objs, anteriores);
    ++(validacion ? cambios.validacion : cambios.otros);
  }
  return cambios;
}

}  // namespace kiv_pdf_firma::verificar
