// Finding a file's cross-reference sections the way MuPDF reaches them, and the patches that
// show each run of adjacent subsections as one.
//
// Merging is sound because MuPDF keeps, within a section, the first entry it reads for each
// number whatever the subsections look like: a run whose next subsection starts where the last
// one ended is read in the same order when written as one subsection. Anything read here in a
// shape other than the plain one (a header or entry MuPDF would have to cope with, a key written
// twice, an indirect /Prev) leaves its section, and the sections it leads to, as they are.

#include "mupdf/vista_xref.hpp"

#include "kiv_pdf_core/mupdf/lexico.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kiv_pdf_core::mupdf {

namespace {

using std::string_view;
constexpr auto npos = string_view::npos;

// MuPDF's own limit on object numbers.
constexpr std::int64_t kNumeroMaximo = 8388607;
// More sections than this are not followed (a chain of /Prev that long is hostile anyway).
constexpr std::size_t kSeccionesMaximas = 1 << 20;
constexpr int kProfundidad = 32;
// The widest field of a cross-reference stream entry MuPDF makes sense of (an offset of 64 bits).
constexpr double kAnchoMaximo = 8;
// How far after "obj" a cross-reference stream's dictionary is looked through for its /W.
constexpr std::size_t kZonaDiccionario = std::size_t{1} << 16;
// Numbers no section lists, above the newest section's, from which that section is shown sized
// for them (below, MuPDF's growing it one number at a time costs little).
constexpr std::int64_t kHuecosMinimos = 1024;
// From this many, a file that cannot be shown so is refused: MuPDF would take seconds, and
// minutes from a hundred thousand (no producer leaves so many numbers unlisted).
constexpr std::int64_t kHuecosMaximos = 16384;

constexpr bool es_digito(char c) { return c >= '0' && c <= '9'; }

// A decimal number of at most 10 digits at `p`; `p` moves past it.
std::optional<std::int64_t> numero(string_view t, std::size_t& p) {
  const std::size_t inicio = p;
  std::int64_t v = 0;
  while (p < t.size() && es_digito(t[p]) && p - inicio < 10) v = v * 10 + (t[p++] - '0');
  if (p == inicio || (p < t.size() && es_digito(t[p]))) return std::nullopt;
  return v;
}

void saltar_blancos(string_view t, std::size_t& p) {
  while (p < t.size() && es_blanco(t[p])) ++p;
}

// White space and comments, as MuPDF's lexer skips them between tokens.
void saltar_separadores(string_view t, std::size_t& p) {
  for (;;) {
    saltar_blancos(t, p);
    if (p >= t.size() || t[p] != '%') return;
    while (p < t.size() && t[p] != '\r' && t[p] != '\n') ++p;
  }
}

bool sigue(string_view t, std::size_t p, string_view palabra) { return t.substr(p, palabra.size()) == palabra; }

// One value of a dictionary from `p` (separators already skipped); `p` moves past it. False for
// anything not read in its plain form.
bool saltar_valor(string_view t, std::size_t& p, int profundidad);

bool saltar_diccionario(string_view t, std::size_t& p, int profundidad) {
  p += 2;
  for (;;) {
    saltar_separadores(t, p);
    if (p >= t.size()) return false;
    if (sigue(t, p, ">>")) {
      p += 2;
      return true;
    }
    if (t[p] != '/' || !saltar_valor(t, p, profundidad)) return false;
    saltar_separadores(t, p);
    if (p >= t.size() || !saltar_valor(t, p, profundidad)) return false;
  }
}

bool saltar_valor(string_view t, std::size_t& p, int profundidad) {
  if (p >= t.size() || profundidad > kProfundidad) return false;
  const char c = t[p];
  if (sigue(t, p, "<<")) return saltar_diccionario(t, p, profundidad + 1);
  if (c == '[') {
    ++p;
    for (;;) {
      saltar_separadores(t, p);
      if (p >= t.size()) return false;
      if (t[p] == ']') {
        ++p;
        return true;
      }
      if (!saltar_valor(t, p, profundidad + 1)) return false;
    }
  }
  if (c == '(') {
    const auto fin = fin_cadena(t, p);
    if (!fin) return false;
    p = *fin;
    return true;
  }
  if (c == '<') {
    const std::size_t fin = t.find('>', p);
    if (fin == npos) return false;
    p = fin + 1;
    return true;
  }
  if (c == '/') ++p;
  else if (es_delimitador(c)) return false;
  const std::size_t inicio = p;
  while (p < t.size() && !es_blanco(t[p]) && !es_delimitador(t[p])) ++p;
  return p > inicio || c == '/';
}

// A top-level entry of a dictionary: where its value lies in the file.
struct Entrada {
  string_view clave;
  std::size_t desde, hasta;
};

// The entries of the dictionary at `p` ("<<"), or none when it is not read in its plain form or
// names one key twice (MuPDF would keep only one of them).
std::optional<std::vector<Entrada>> entradas(string_view t, std::size_t p) {
  if (!sigue(t, p, "<<")) return std::nullopt;
  p += 2;
  std::vector<Entrada> r;
  std::set<string_view> vistas;
  for (;;) {
    saltar_separadores(t, p);
    if (p >= t.size()) return std::nullopt;
    if (sigue(t, p, ">>")) return r;
    const std::size_t k = p;
    if (t[p] != '/' || !saltar_valor(t, p, 1)) return std::nullopt;
    const string_view clave = t.substr(k, p - k);
    if (!vistas.insert(clave).second) return std::nullopt;
    saltar_separadores(t, p);
    const std::size_t desde = p;
    if (!saltar_valor(t, p, 1)) return std::nullopt;
    std::size_t hasta = p;
    // "n g R" is one value.
    std::size_t q = p;
    saltar_separadores(t, q);
    if (q < t.size() && es_digito(t[desde]) && es_digito(t[q])) {
      std::size_t r2 = q;
      if (numero(t, r2)) {
        saltar_separadores(t, r2);
        if (r2 < t.size() && t[r2] == 'R' && (r2 + 1 == t.size() || es_blanco(t[r2 + 1]) || es_delimitador(t[r2 + 1])))
          hasta = p = r2 + 1;
      }
    }
    r.push_back({clave, desde, hasta});
  }
}

const Entrada* buscar(const std::vector<Entrada>& e, string_view clave) {
  const auto i = std::ranges::find(e, clave, &Entrada::clave);
  return i == e.end() ? nullptr : &*i;
}

// The plain integer a key holds: none when absent, an error when written otherwise.
struct Entero {
  bool bien = true;
  std::optional<std::int64_t> valor;
};

Entero entero(string_view t, const std::vector<Entrada>& e, string_view clave) {
  const Entrada* x = buscar(e, clave);
  if (x == nullptr) return {};
  std::size_t p = x->desde;
  const auto v = numero(t, p);
  if (!v || p != x->hasta) return {false, {}};
  return {true, v};
}

// A subsection: its first number and its length.
struct Tramo {
  std::int64_t inicio, largo;
};

bool en_rango(const Tramo& s) {
  return s.inicio <= kNumeroMaximo && s.largo <= kNumeroMaximo && s.inicio + s.largo - 1 <= kNumeroMaximo;
}

// The subsections written as runs: each run a list of indices into `tramos`.
std::vector<std::vector<std::size_t>> corridas(const std::vector<Tramo>& tramos) {
  std::vector<std::vector<std::size_t>> r;
  for (std::size_t i = 0; i < tramos.size(); ++i) {
    if (!r.empty() && tramos[i].largo > 0) {
      const Tramo& antes = tramos[r.back().back()];
      if (antes.largo > 0 && antes.inicio + antes.largo == tramos[i].inicio) {
        r.back().push_back(i);
        continue;
      }
    }
    r.push_back({i});
  }
  return r;
}

bool hay_union(const std::vector<std::vector<std::size_t>>& c) {
  return std::ranges::any_of(c, [](const auto& v) { return v.size() > 1; });
}

// A subsection header as written plainly: "start length", at most one space, an end of line.
std::optional<Tramo> cabecera(string_view t, std::size_t& p) {
  const auto inicio = numero(t, p);
  if (!inicio || p >= t.size() || t[p] != ' ') return std::nullopt;
  ++p;
  const auto largo = numero(t, p);
  if (!largo) return std::nullopt;
  if (p < t.size() && t[p] == ' ') ++p;
  if (sigue(t, p, "\r\n")) p += 2;
  else if (p < t.size() && (t[p] == '\n' || t[p] == '\r')) ++p;
  else return std::nullopt;
  return Tramo{*inicio, *largo};
}

// An entry as written plainly: "oooooooooo ggggg n" and a two-byte end of line.
bool entrada_llana(string_view e) {
  for (std::size_t i = 0; i < 17; ++i) {
    const bool digito = i != 10 && i != 16;
    if (digito ? !es_digito(e[i]) : e[i] != ' ') return false;
  }
  const string_view fin = e.substr(18, 2);
  return (e[17] == 'n' || e[17] == 'f') && (fin == " \r" || fin == " \n" || fin == "\r\n");
}

std::int64_t desplazamiento(string_view e) {
  std::int64_t v = 0;
  for (std::size_t i = 0; i < 10; ++i) v = v * 10 + (e[i] - '0');
  return v;
}

// A number as MuPDF's lexer reads one ("12", "-3", "4.5", ".5") at `p`; `p` moves past it.
std::optional<double> cifra(string_view t, std::size_t& p) {
  std::size_t q = p;
  const bool negativa = q < t.size() && t[q] == '-';
  if (q < t.size() && (t[q] == '+' || t[q] == '-')) ++q;
  double v = 0, peso = 0;  // peso: the place of the next digit once past the point
  bool digitos = false;
  for (; q < t.size() && (es_digito(t[q]) || t[q] == '.'); ++q) {
    if (t[q] == '.') {
      if (peso == 0) peso = 0.1;
      continue;
    }
    digitos = true;
    if (peso == 0) {
      v = v * 10 + (t[q] - '0');
    } else {
      v += (t[q] - '0') * peso;
      peso /= 10;
    }
  }
  if (!digitos || (q < t.size() && !es_blanco(t[q]) && !es_delimitador(t[q]))) return std::nullopt;
  p = q;
  return negativa ? -v : v;
}

// Why the field widths of the /W array at `p` ("[") cannot be read: a width wider than an entry
// can hold (MuPDF would read that many bytes for every entry, byte by byte), or one written by
// reference, whose value is not known before MuPDF reads it. Only the first three count.
std::optional<std::string> anchos_imposibles(string_view t, std::size_t p) {
  if (p >= t.size() || t[p] != '[') return std::nullopt;
  ++p;
  std::vector<double> anchos;
  while (anchos.size() < 4) {
    saltar_separadores(t, p);
    if (p >= t.size() || t[p] == ']') break;
    const auto v = cifra(t, p);
    if (!v) {
      // Not a number: MuPDF reads that width as 0, and the widths after it as they stand.
      ++p;
      while (p < t.size() && !es_blanco(t[p]) && !es_delimitador(t[p])) ++p;
      anchos.push_back(0);
      continue;
    }
    std::size_t q = p;
    saltar_separadores(t, q);
    std::size_t r = q;
    if (cifra(t, r)) {
      saltar_separadores(t, r);
      if (r < t.size() && t[r] == 'R') return "las referencias cruzadas dan los anchos de sus campos por referencia";
    }
    anchos.push_back(*v);
  }
  for (std::size_t i = 0; i < anchos.size() && i < 3; ++i)
    // MuPDF rounds a real to the nearest integer.
    if (anchos[i] >= kAnchoMaximo + 0.5)
      return "las referencias cruzadas declaran campos de " +
             std::to_string(static_cast<long long>(std::min(anchos[i], 1e18))) +
             " bytes, más de los 8 que caben en una entrada";
  return std::nullopt;
}

class Buscador {
public:
  Buscador(string_view t, bool sin_tipo) : t_(t), sin_tipo_(sin_tipo) {}

  std::expected<std::vector<Remiendo>, std::string> remiendos() {
    auto inicio = startxref();
    std::vector<std::int64_t> pendientes;
    if (inicio) pendientes.push_back(*inicio);
    while (!pendientes.empty() && vistas_.size() < kSeccionesMaximas) {
      const std::int64_t ofs = pendientes.back();
      pendientes.pop_back();
      if (ofs < 0 || static_cast<std::uint64_t>(ofs) >= t_.size() || !vistas_.insert(ofs).second) continue;
      leida_ = false;
      for (std::int64_t siguiente : seccion(static_cast<std::size_t>(ofs))) pendientes.push_back(siguiente);
      completas_ = completas_ && leida_;
      if (rechazo_) return std::unexpected(std::move(*rechazo_));
    }
    pendientes_ = !pendientes.empty();
    if (const std::int64_t huecos = ensanchar(); huecos >= kHuecosMaximos)
      return std::unexpected("las referencias cruzadas dejan " + std::to_string(huecos) +
                             " números de objeto sin entrada bajo el más alto que listan");
    return sanos();
  }

private:
  // Where the newest section starts, found as MuPDF finds it: the last "startxref" in the last
  // 1,024 bytes.
  std::optional<std::int64_t> startxref() const {
    const std::size_t desde = t_.size() > 1024 ? t_.size() - 1024 : 0;
    const std::size_t i = t_.rfind("startxref");
    if (i == npos || i < desde) return std::nullopt;
    std::size_t p = i + 9;
    saltar_blancos(t_, p);
    const auto v = numero(t_, p);
    if (!v || *v == 0) return std::nullopt;
    return v;
  }

  // Reads the section at `p`, keeping its patch if it has one; gives the sections it leads to.
  std::vector<std::int64_t> seccion(std::size_t p) {
    saltar_blancos(t_, p);
    if (p >= t_.size()) return {};
    if (t_[p] == 'x') return clasica(p);
    if (es_digito(t_[p])) return flujo(p);
    return {};
  }

  std::vector<std::int64_t> clasica(std::size_t p) {
    if (!sigue(t_, p, "xref")) return {};
    p += 4;
    // MuPDF skips every byte up to a space here.
    while (p < t_.size() && static_cast<unsigned char>(t_[p]) <= 32) ++p;
    const std::size_t desde = p;
    std::vector<Tramo> tramos;
    std::vector<string_view> filas;
    while (p < t_.size() && es_digito(t_[p])) {
      const auto s = cabecera(t_, p);
      if (!s || !en_rango(*s)) return {};
      if (static_cast<std::uint64_t>(s->largo) > (t_.size() - p) / 20) return {};
      for (std::int64_t i = 0; i < s->largo; ++i, p += 20) {
        const string_view e = t_.substr(p, 20);
        if (!entrada_llana(e)) return {};
        filas.push_back(e);
        if (e[17] == 'n') objetos_.push_back(desplazamiento(e));
      }
      tramos.push_back(*s);
    }
    const std::size_t hasta = p;
    saltar_separadores(t_, p);
    if (!sigue(t_, p, "trailer")) return {};
    const std::size_t marca = p;
    p += 7;
    saltar_separadores(t_, p);
    const auto trailer = entradas(t_, p);
    if (!trailer) return {};
    const Entero prev = entero(t_, *trailer, "/Prev");
    const Entero xrefstm = entero(t_, *trailer, "/XRefStm");
    if (!prev.bien || !xrefstm.bien) return {};
    listar(tramos);
    leida_ = true;

    const auto c = corridas(tramos);
    std::string texto;
    if (hay_union(c)) {
      texto.reserve(hasta - desde);
      std::size_t fila = 0;
      for (const auto& corrida : c) {
        std::int64_t largo = 0;
        for (std::size_t i : corrida) largo += tramos[i].largo;
        texto += std::to_string(tramos[corrida.front()].inicio) + ' ' + std::to_string(largo) + '\n';
        for (std::int64_t i = 0; i < largo; ++i) texto += filas[fila++];
      }
      if (texto.size() > hasta - desde) return {};
      std::string relleno = texto;
      relleno.resize(hasta - desde, ' ');
      remiendos_.push_back({desde, std::move(relleno)});
    }
    // A stream named by /XRefStm adds to the section what only it knows.
    if (vistas_.size() == 1 && !xrefstm.valor) {
      std::int64_t alcance = 0;
      for (const Tramo& s : tramos) alcance = std::max(alcance, s.inicio + s.largo);
      if (!hay_union(c)) texto = t_.substr(desde, hasta - desde);
      primera_ = Primera{0, 0, desde, marca, {}, tramos, alcance, std::move(texto)};
    }
    std::vector<std::int64_t> r;
    if (prev.valor) r.push_back(*prev.valor);
    // MuPDF reads the stream named by /XRefStm into the same section, before /Prev.
    if (xrefstm.valor) r.push_back(*xrefstm.valor);
    return r;
  }

  std::vector<std::int64_t> flujo(std::size_t p) {
    const std::size_t objeto = p;
    const auto num = numero(t_, p);
    if (!num || *num > kNumeroMaximo) return {};
    saltar_separadores(t_, p);
    if (!numero(t_, p)) return {};
    saltar_separadores(t_, p);
    if (!sigue(t_, p, "obj")) return {};
    p += 3;
    saltar_separadores(t_, p);
    rechazo_ = anchos_de_flujo(p);
    if (rechazo_) return {};
    const auto dic = entradas(t_, p);
    if (!dic) return {};
    const Entero prev = entero(t_, *dic, "/Prev");
    if (!prev.bien) return {};
    std::vector<Tramo> tramos;
    const Entrada* indice = buscar(*dic, "/Index");
    const Entero size = entero(t_, *dic, "/Size");
    if (indice != nullptr) {
      auto leidos = pares(t_.substr(indice->desde, indice->hasta - indice->desde));
      if (leidos) {
        tramos = std::move(*leidos);
        indice_unido(*indice, tramos, static_cast<int>(*num), objeto);
        leida_ = true;
      }
    } else if (size.valor) {
      tramos.push_back({0, *size.valor});
      leida_ = true;
    }
    listar(tramos);
    listar({{*num, 1}});
    if (leida_ && vistas_.size() == 1) {
      std::size_t fin = dic->empty() ? p + 2 : dic->back().hasta;
      saltar_separadores(t_, fin);
      if (sigue(t_, fin, ">>")) {
        fin += 2;
        std::int64_t alcance = *num + 1;
        for (const Tramo& s : tramos) alcance = std::max(alcance, s.inicio + s.largo);
        primera_ = Primera{static_cast<int>(*num),
                           objeto,
                           p,
                           fin,
                           indice ? *dic : std::vector<Entrada>{},
                           tramos,
                           alcance,
                           std::nullopt};
      }
    }
    if (prev.valor) return {*prev.valor};
    return {};
  }

  // Every /W of the dictionary at `p`, however the rest of it is written: MuPDF keeps the last
  // of a key written twice, and reads dictionaries this scanner does not. A /W inside a string
  // or a nested dictionary is looked at too; none of those holds a width past 8 in a real file.
  std::optional<std::string> anchos_de_flujo(std::size_t p) const {
    const std::size_t fin = std::min({t_.find("stream", p), t_.size(), p + kZonaDiccionario});
    for (std::size_t w = t_.find("/W", p); w != npos && w < fin; w = t_.find("/W", w + 2)) {
      std::size_t q = w + 2;
      if (q < t_.size() && !es_blanco(t_[q]) && !es_delimitador(t_[q])) continue;  // /Width and the like
      saltar_separadores(t_, q);
      if (auto rechazo = anchos_imposibles(t_, q)) return rechazo;
    }
    return std::nullopt;
  }

  // The pairs of the /Index array `a`, when written plainly.
  static std::optional<std::vector<Tramo>> pares(string_view a) {
    if (a.size() < 2 || a.front() != '[' || a.back() != ']') return std::nullopt;
    std::vector<Tramo> tramos;
    std::vector<std::int64_t> numeros;
    for (std::size_t p = 1; p + 1 < a.size();) {
      if (es_blanco(a[p])) {
        ++p;
        continue;
      }
      const auto v = numero(a, p);
      if (!v || (p + 1 < a.size() && !es_blanco(a[p]))) return std::nullopt;
      numeros.push_back(*v);
    }
    if (numeros.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 0; i < numeros.size(); i += 2) {
      tramos.push_back({numeros[i], numeros[i + 1]});
      if (!en_rango(tramos.back())) return std::nullopt;
    }
    return tramos;
  }

  // The pairs with each run of adjacent ones written as one, unpadded.
  static std::string indice_texto(const std::vector<Tramo>& tramos) {
    std::string texto = "[";
    for (const auto& corrida : corridas(tramos)) {
      std::int64_t largo = 0;
      for (std::size_t i : corrida) largo += tramos[i].largo;
      if (texto.size() > 1) texto += ' ';
      texto += std::to_string(tramos[corrida.front()].inicio) + ' ' + std::to_string(largo);
    }
    return texto + ']';
  }

  // The /Index array with each run of adjacent pairs written as one pair, padded with spaces.
  void indice_unido(const Entrada& e, const std::vector<Tramo>& tramos, int num, std::size_t objeto) {
    const string_view a = t_.substr(e.desde, e.hasta - e.desde);
    if (!hay_union(corridas(tramos))) return;
    std::string texto = indice_texto(tramos);
    if (texto.size() > a.size()) return;
    texto.pop_back();
    texto.resize(a.size() - 1, ' ');
    texto += ']';
    remiendos_.push_back({e.desde, std::move(texto), num, objeto});
  }

  // The numbers some section lists, as MuPDF counts them: what every subsection covers and each
  // cross-reference stream's own number.
  void listar(const std::vector<Tramo>& tramos) {
    for (const Tramo& s : tramos)
      if (s.largo > 0) listados_.push_back(s);
  }

  // When numbers no section lists lie above all the newest section lists, and are many: MuPDF
  // 1.21 checks every number once the sections are read, and for each one no section lists it
  // grows the newest section's table by that one number, copying the whole table each time. A
  // subsection of no entries at the last such number, added to the newest cross-reference
  // stream's /Index, sizes the section for all of them at once, as large as MuPDF leaves it.
  // Gives how many such numbers it could not show so (0 when it could, or there are few).
  std::int64_t ensanchar() {
    // Only where every section was read: otherwise some number counted here as unlisted may be
    // listed after all.
    if (!primera_ || !completas_ || pendientes_ || listados_.empty()) return 0;
    std::ranges::sort(listados_, {}, &Tramo::inicio);
    std::int64_t cubierto = 0, huecos = 0, ultimo = -1;
    for (const Tramo& s : listados_) {
      const std::int64_t desde = std::max(cubierto, primera_->alcance);
      if (s.inicio > desde) {
        huecos += s.inicio - desde;
        ultimo = s.inicio - 1;
      }
      cubierto = std::max(cubierto, s.inicio + s.largo);
    }
    if (huecos < kHuecosMinimos) return 0;
    const Primera& f = *primera_;
    // A stream without /Index lists [0 /Size), which there is seldom room to write out.
    if (f.entradas.empty() && !f.tabla) return huecos;
    if (f.tabla) {
      std::string texto = *f.tabla + std::to_string(ultimo + 1) + " 0\n";
      if (texto.size() > f.hasta - f.desde) return huecos;
      texto.resize(f.hasta - f.desde, ' ');
      std::erase_if(remiendos_, [&](const Remiendo& r) { return r.desde == f.desde; });
      remiendos_.push_back({f.desde, std::move(texto)});
      return 0;
    }
    std::string indice = indice_texto(f.tramos);
    indice.pop_back();
    indice += (f.tramos.empty() ? "" : " ") + std::to_string(ultimo + 1) + " 0]";
    // The dictionary written again with no spaces it does not need.
    const auto escrito = [&](bool con_tipo) {
      std::string r = "<<";
      for (const Entrada& e : f.entradas) {
        if (!con_tipo && e.clave == "/Type") continue;
        const string_view valor = e.clave == "/Index" ? string_view(indice) : t_.substr(e.desde, e.hasta - e.desde);
        r += e.clave;
        if (!valor.empty() && !es_delimitador(valor.front())) r += ' ';
        r += valor;
      }
      return r;
    };
    std::string texto = escrito(true);
    // MuPDF does not read a cross-reference stream's /Type while it reads the section, only when
    // it repairs the file.
    const auto tipo = std::ranges::find(f.entradas, "/Type", &Entrada::clave);
    bool sin_tipo = false;
    if (texto.size() + 2 > f.hasta - f.desde && sin_tipo_ && tipo != f.entradas.end() &&
        t_.substr(tipo->desde, tipo->hasta - tipo->desde) == "/XRef") {
      texto = escrito(false);
      sin_tipo = true;
    }
    if (texto.size() + 2 > f.hasta - f.desde) return huecos;
    texto.resize(f.hasta - f.desde - 2, ' ');
    texto += ">>";
    // It takes the place of the merged /Index, which lies inside it.
    std::erase_if(remiendos_, [&](const Remiendo& r) { return r.desde >= f.desde && r.desde < f.hasta; });
    remiendos_.push_back({f.desde, std::move(texto), f.numero, f.objeto, sin_tipo});
    return 0;
  }

  // The patches, unless one overlaps another, holds where a section starts or where an object
  // is written: then MuPDF would read those bytes as something else, and nothing is patched.
  std::vector<Remiendo> sanos() {
    std::ranges::sort(remiendos_, {}, &Remiendo::desde);
    const auto dentro = [&](std::int64_t ofs) {
      if (ofs < 0) return false;
      const auto u = static_cast<std::size_t>(ofs);
      auto i = std::ranges::upper_bound(remiendos_, u, {}, &Remiendo::desde);
      if (i == remiendos_.begin()) return false;
      --i;
      return u >= i->desde && u < i->desde + i->texto.size();
    };
    for (std::size_t i = 1; i < remiendos_.size(); ++i)
      if (remiendos_[i - 1].desde + remiendos_[i - 1].texto.size() > remiendos_[i].desde) return {};
    for (std::int64_t ofs : vistas_)
      if (dentro(ofs)) return {};
    for (std::int64_t ofs : objetos_)
      if (dentro(ofs)) return {};
    return std::move(remiendos_);
  }

  // The newest section: for a cross-reference stream its number, where it and its dictionary are
  // written and the dictionary's entries (none without /Index); its subsections and how far
  // they reach.
  struct Primera {
    int numero;
    std::size_t objeto, desde, hasta;
    std::vector<Entrada> entradas;
    std::vector<Tramo> tramos;
    std::int64_t alcance;
    // A classic table: its subsections as shown (merged where they run on), from `desde`; the
    // bytes up to `hasta`, where "trailer" starts, are free after them.
    std::optional<std::string> tabla;
  };

  string_view t_;
  bool sin_tipo_;
  std::optional<Primera> primera_;
  bool leida_ = false, completas_ = true, pendientes_ = false;
  std::vector<Tramo> listados_;
  std::set<std::int64_t> vistas_;
  std::vector<std::int64_t> objetos_;
  std::vector<Remiendo> remiendos_;
  std::optional<std::string> rechazo_;
};

}  // namespace

std::expected<std::vector<Remiendo>, std::string> remiendos_xref(std::span<const unsigned char> bytes, bool sin_tipo) {
  return Buscador(string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), sin_tipo).remiendos();
}

}  // namespace kiv_pdf_core::mupdf
