#include "editar/fuente_original/fuente_original.hpp"

#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/hex.hpp"
#include "kiv_pdf_core/mupdf/lexico.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>
#include <utility>

namespace kiv_pdf_core::editar::fuente_original {

namespace {

using editar::Familia;

fz_context* ctx() { return mupdf::contexto(); }

bool es(pdf_obj* objeto, int (*prueba)(fz_context*, pdf_obj*)) { return objeto != nullptr && prueba(ctx(), objeto); }

// A number as a code: fraction dropped, negative and NaN give 0, saturated at the top.
std::uint32_t a_codigo(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// ---------------------------------------------------------------------------------------------
// ToUnicode CMaps

struct Token {
  enum class Tipo { Hex, Palabra, Abre, Cierra } tipo;
  std::string bytes;
};

using mupdf::es_blanco;
using mupdf::es_delimitador;

std::vector<Token> tokens(std::span<const unsigned char> d) {
  std::vector<Token> salida;
  std::size_t i = 0;
  while (i < d.size()) {
    const unsigned char b = d[i];
    if (es_blanco(b)) {
      ++i;
    } else if (b == '%') {
      while (i < d.size() && d[i] != '\n' && d[i] != '\r') ++i;
    } else if (b == '(') {
      const auto fin = mupdf::fin_cadena({reinterpret_cast<const char*>(d.data()), d.size()}, i);
      i = fin ? *fin : d.size();
    } else if ((b == '<' || b == '>') && i + 1 < d.size() && d[i + 1] == b) {
      i += 2;
    } else if (b == '<') {
      std::string bytes;
      int pendiente = -1;
      for (++i; i < d.size() && d[i] != '>'; ++i) {
        const int v = digito_hex(d[i]);
        if (v < 0) continue;
        if (pendiente < 0) {
          pendiente = v;
        } else {
          bytes += static_cast<char>(pendiente * 16 + v);
          pendiente = -1;
        }
      }
      if (pendiente >= 0) bytes += static_cast<char>(pendiente * 16);
      if (i < d.size()) ++i;
      salida.push_back({Token::Tipo::Hex, std::move(bytes)});
    } else if (b == '[' || b == ']') {
      salida.push_back({b == '[' ? Token::Tipo::Abre : Token::Tipo::Cierra, {}});
      ++i;
    } else {
      const std::size_t inicio = i;
      for (++i; i < d.size() && !es_blanco(d[i]) && !es_delimitador(d[i]); ++i) {}
      std::string palabra;
      for (char32_t c : utf8::escalares({reinterpret_cast<const char*>(d.data()) + inicio, i - inicio}))
        utf8::agregar(palabra, c);
      salida.push_back({Token::Tipo::Palabra, std::move(palabra)});
    }
  }
  return salida;
}

std::uint32_t codigo_de(std::string_view bytes) {
  std::uint32_t c = 0;
  for (std::size_t k = 0; k < std::min<std::size_t>(bytes.size(), 4); ++k)
    c = (c << 8) | static_cast<unsigned char>(bytes[k]);
  return c;
}

// Exactly one scalar value in UTF-16, most significant byte first.
std::optional<char32_t> un_caracter(std::string_view b) {
  if (b.empty() || b.size() % 2 != 0) return std::nullopt;
  const utf8::Paso p = utf8::decodificar_utf16(b);
  return p.largo == b.size() ? p.punto : std::nullopt;
}

bool es_hex(const std::vector<Token>& t, std::size_t i) { return i < t.size() && t[i].tipo == Token::Tipo::Hex; }

// A bfrange block from `i`, after its keyword; returns where scanning goes on.
std::size_t leer_bfrange(const std::vector<Token>& t, std::size_t i, std::vector<EntradaToUnicode>& salida) {
  while (es_hex(t, i) && es_hex(t, i + 1) && i + 2 < t.size()) {
    const std::string& bajo = t[i].bytes;
    const std::uint32_t low = codigo_de(bajo);
    const std::uint32_t high = codigo_de(t[i + 1].bytes);
    const std::uint32_t n = high < low ? 0 : std::min<std::uint32_t>(high - low, 65535);
    const Token& destino = t[i + 2];
    if (destino.tipo == Token::Tipo::Abre) {
      std::size_t j = i + 3;
      for (std::uint32_t k = 0; es_hex(t, j); ++j, ++k) {
        if (high < low || k > n) continue;
        if (auto c = un_caracter(t[j].bytes)) salida.push_back({bajo.size(), low + k, *c});
      }
      i = j + 1;
    } else if (destino.tipo == Token::Tipo::Hex) {
      if (high >= low) {
        for (std::uint32_t k = 0; k <= n; ++k) {
          std::string copia = destino.bytes;
          if (copia.size() > 1) {
            const std::size_t m = copia.size();
            const auto ultimo = static_cast<std::uint16_t>(
                (static_cast<unsigned char>(copia[m - 2]) << 8 | static_cast<unsigned char>(copia[m - 1])) + k);
            copia[m - 2] = static_cast<char>(ultimo >> 8);
            copia[m - 1] = static_cast<char>(ultimo & 0xFF);
          }
          if (auto c = un_caracter(copia)) salida.push_back({bajo.size(), low + k, *c});
        }
      }
      i += 3;
    } else {
      return i + 2;
    }
  }
  return i;
}

// ---------------------------------------------------------------------------------------------
// Reading a font

pdf_obj* valor(pdf_obj* d, pdf_obj* clave) { return d == nullptr ? nullptr : mupdf::tolerante::valor(d, clave); }

int largo_arreglo(pdf_obj* a) {
  if (!es(a, pdf_is_array)) return 0;
  return mupdf::llamar(pdf_array_len, a).value_or(0);
}

// A ligature's own character (U+FB00 to U+FB06), which its glyph does draw.
bool ligadura_presentada(char32_t c) { return c >= 0xFB00 && c <= 0xFB06; }

// The characters of the ToUnicode entries of the given source lengths; the first code wins. A code
// of `ligados` (a ligature's glyph) writes no single letter, whatever its entry says.
void agregar_entradas(FuenteOriginal& f, const std::vector<EntradaToUnicode>& entradas, bool simple,
                      const std::set<std::uint32_t>& ligados = {}) {
  for (const auto& e : entradas) {
    const bool sirve = simple ? (e.largo == 1 || (e.largo == 2 && e.codigo < 256)) : e.largo == 2;
    if (sirve && (!ligados.contains(e.codigo) || ligadura_presentada(e.caracter)))
      f.codigos.try_emplace(e.caracter, e.codigo);
  }
}

// The embedded program as MuPDF draws with it; none without one it can load.
std::optional<mupdf::FuentePdf> programa_de(pdf_obj* fuente) {
  pdf_document* doc = pdf_get_bound_document(ctx(), fuente);
  if (doc == nullptr) return std::nullopt;
  auto cargada = mupdf::llamar<mupdf::FuentePdf>(pdf_load_font, doc, static_cast<pdf_obj*>(nullptr), fuente);
  if (!cargada || cargada->get() == nullptr || !cargada->get()->is_embedded || cargada->get()->font == nullptr)
    return std::nullopt;
  return std::move(*cargada);
}

// The glyph a code draws in the program; none outside it.
std::optional<int> glifo_de(pdf_font_desc* desc, std::uint32_t codigo) {
  const int cid = desc->encoding != nullptr ? pdf_lookup_cmap(desc->encoding, codigo) : static_cast<int>(codigo);
  if (cid < 0) return std::nullopt;
  const auto gid = mupdf::llamar(pdf_font_cid_to_gid, desc, cid);
  if (!gid || *gid <= 0 || *gid >= desc->font->glyph_count) return std::nullopt;
  return *gid;
}

// The array's edits that make an object, each made in MuPDF's own frame.
void insertar_cero(fz_context* c, pdf_obj* arreglo) { pdf_array_insert_drop(c, arreglo, pdf_new_int(c, 0), 0); }
void poner_real(fz_context* c, pdf_obj* arreglo, int i, float v) {
  pdf_array_put_drop(c, arreglo, i, pdf_new_real(c, v));
}

// Every code of a simple font.
std::vector<std::uint32_t> un_byte() {
  std::vector<std::uint32_t> todos(256);
  for (std::uint32_t k = 0; k < 256; ++k) todos[k] = k;
  return todos;
}

// Of the codes, those whose glyph the program names a ligature ("f_f_i", "ffi"): MuPDF reads such
// a name as its first letter, and the glyph must never write that letter alone.
std::set<std::uint32_t> codigos_ligados(pdf_font_desc* desc, const std::vector<std::uint32_t>& codigos) {
  std::set<std::uint32_t> ligados;
  for (const std::uint32_t codigo : codigos) {
    const auto gid = glifo_de(desc, codigo);
    if (!gid) continue;
    char nombre[64] = {};
    if (!mupdf::llamar(fz_get_glyph_name, desc->font, *gid, static_cast<char*>(nombre),
                       static_cast<int>(sizeof nombre)))
      continue;
    if (letras_de_ligadura(nombre)) ligados.insert(codigo);
  }
  return ligados;
}

// "W" of a CID font, applied to the codes the font has characters for: the others are never
// measured, and a hostile array of many wide ranges then costs nothing.
void leer_w(pdf_obj* w, FuenteOriginal& f) {
  std::set<std::uint32_t> usados;
  for (const auto& [c, codigo] : f.codigos) usados.insert(codigo);
  const auto poner = [&](std::uint64_t desde, std::uint64_t hasta, float ancho) {
    for (auto k = usados.lower_bound(static_cast<std::uint32_t>(std::min<std::uint64_t>(desde, 0xFFFFFFFF)));
         k != usados.end() && *k <= hasta; ++k)
      f.anchos[*k] = ancho;
  };
  const int n = largo_arreglo(w);
  for (int i = 0; i < n;) {
    const auto primero = numero_de_arreglo(w, i);
    if (!primero) break;
    const std::uint64_t c = a_codigo(*primero);
    pdf_obj* siguiente = mupdf::tolerante::elemento(w, i + 1);
    if (siguiente == nullptr) break;
    if (es(siguiente, pdf_is_array)) {
      const int m = std::min(largo_arreglo(siguiente), 65536);
      for (int j = 0; j < m; ++j) {
        const std::uint64_t codigo = c + static_cast<std::uint64_t>(j);
        if (usados.contains(static_cast<std::uint32_t>(codigo)) && codigo <= 0xFFFFFFFF)
          f.anchos[static_cast<std::uint32_t>(codigo)] = numero_de_arreglo(siguiente, j).value_or(0.0f);
      }
      i += 2;
      continue;
    }
    const auto ultimo = numero_de_arreglo(w, i + 1);
    const auto ancho = numero_de_arreglo(w, i + 2);
    if (!ultimo || !ancho) break;
    const std::uint64_t l = a_codigo(*ultimo);
    if (l >= c) poner(c, std::min<std::uint64_t>({l, c + 65536, 0xFFFFFFFF}), *ancho);
    i += 3;
  }
}

// The descriptor's font program, looked up as FontFile, FontFile2, FontFile3.
bool tiene_programa(pdf_obj* fuente) {
  pdf_obj* descriptor = valor(fuente, PDF_NAME(FontDescriptor));
  if (descriptor == nullptr) return false;
  for (pdf_obj* clave : {PDF_NAME(FontFile), PDF_NAME(FontFile2), PDF_NAME(FontFile3)})
    if (valor(descriptor, clave) != nullptr) return true;
  return false;
}

// The width of each letter's code the dictionary lacks, from the program: a simple font's code
// outside its Widths or given none there, a composite font's code its W leaves at a default that is
// not the glyph's advance. Drawn by the dictionary alone, such letters would pile up on each other.
void medir_faltantes(pdf_font_desc* desc, FuenteOriginal& f) {
  for (const auto& [c, codigo] : f.codigos) {
    if (utf8::es_blanco(c)) continue;
    const auto ancho = f.anchos.find(codigo);
    const bool falta =
        f.tipo == TipoFuente::Simple ? ancho == f.anchos.end() || !(ancho->second > 0) : ancho == f.anchos.end();
    if (!falta) continue;
    const auto gid = glifo_de(desc, codigo);
    if (!gid) continue;
    const auto avance = mupdf::llamar(fz_advance_glyph, desc->font, *gid, 0);
    if (!avance || !std::isfinite(*avance) || !(*avance > 0)) continue;
    const float medido = *avance * 1000;
    if (f.tipo == TipoFuente::Cid && std::fabs(medido - f.ancho_por_defecto) < 0.5f) continue;
    f.anchos[codigo] = medido;
    f.anchos_nuevos.insert(codigo);
  }
}

// Keeps only the characters whose codes MuPDF draws with a real glyph of the embedded program:
// subsetters that keep glyph numbers leave Widths and ToUnicode entries for glyphs they emptied
// or removed. False when MuPDF cannot load the program.
bool quitar_sin_glifo(pdf_obj* fuente, FuenteOriginal& f) {
  auto cargada = programa_de(fuente);
  if (!cargada) return false;
  pdf_font_desc* desc = cargada->get();
  std::erase_if(f.codigos, [&](const auto& par) {
    const auto& [c, codigo] = par;
    const auto gid = glifo_de(desc, codigo);
    if (!gid) return true;
    if (utf8::es_blanco(c)) return false;
    // MuPDF 1.21 bounds a glyph without outline as a box of 1e-7 em (no empty rect to its
    // fz_is_empty_rect), and one it cannot load as the whole font's box; hence the glyph count
    // above and a least size here, far below any real mark.
    const auto caja = mupdf::llamar(fz_bound_glyph, desc->font, *gid, fz_identity);
    constexpr float kMinimo = 1e-4f;
    return !caja || !(caja->x1 - caja->x0 > kMinimo) || !(caja->y1 - caja->y0 > kMinimo);
  });
  medir_faltantes(desc, f);
  return true;
}

constexpr std::array<std::string_view, 12> kEstandar = {
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
};

// Widths of a simple font without "Widths", from MuPDF's built-in face of its standard name.
bool anchos_estandar(pdf_obj* fuente, FuenteOriginal& f) {
  const auto base = nombre_de_clave(fuente, PDF_NAME(BaseFont));
  if (!base) return false;
  const std::string nombre = quitar_prefijo(*base);
  if (std::ranges::find(kEstandar, nombre) == kEstandar.end()) return false;
  auto cara = mupdf::llamar<mupdf::Fuente>(fz_new_base14_font, nombre.c_str());
  if (!cara || cara->get() == nullptr) return false;
  for (const auto& [c, codigo] : f.codigos) {
    float ancho = 0;
    if (const auto gid = mupdf::llamar(fz_encode_character, cara->get(), static_cast<int>(c))) {
      if (const auto avance = mupdf::llamar(fz_advance_glyph, cara->get(), *gid, 0)) ancho = *avance * 1000;
    }
    f.anchos[codigo] = ancho;
  }
  return true;
}

bool codificacion_winansi(pdf_obj* fuente) {
  pdf_obj* e = valor(fuente, PDF_NAME(Encoding));
  if (es(e, pdf_is_name)) return nombre_de_clave(fuente, PDF_NAME(Encoding)) == "WinAnsiEncoding";
  if (!es(e, pdf_is_dict)) return false;
  auto diferencias = mupdf::llamar(pdf_dict_get, e, PDF_NAME(Differences));
  if (!diferencias || *diferencias != nullptr) return false;
  return nombre_de_clave(e, PDF_NAME(BaseEncoding)) == "WinAnsiEncoding";
}

// The characters MuPDF reads the codes of a simple font as by its encoding's glyph names; with
// `sin_mapa`, only of the codes its ToUnicode leaves unmapped. Codes whose glyph name reads as no
// character, or as one of the controls, are not offered; the first code of a character wins.
void agregar_por_nombres(const pdf_font_desc* desc, FuenteOriginal& f, bool sin_mapa,
                         const std::set<std::uint32_t>& ligados = {}) {
  if (desc->cid_to_ucs == nullptr) return;
  const std::size_t n = std::min<std::size_t>(desc->cid_to_ucs_len, 256);
  for (std::uint32_t codigo = 0; codigo < n; ++codigo) {
    int ucs[8] = {};
    if (sin_mapa && desc->to_unicode != nullptr && pdf_lookup_cmap_full(desc->to_unicode, codigo, ucs) > 0) continue;
    const char32_t c = desc->cid_to_ucs[codigo];
    if (c < 0x20 || c == 0x7F || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (ligados.contains(codigo) && !ligadura_presentada(c)) continue;
    f.codigos.try_emplace(c, codigo);
  }
}

// The codes a simple font's ToUnicode leaves unmapped read as the glyph names of the encoding the
// font gives say, as MuPDF reads them (groff maps only its ligatures and soft hyphen): they write
// those characters too. A font that names no encoding keeps to its ToUnicode.
void agregar_sin_mapa(pdf_obj* fuente, FuenteOriginal& f, const std::set<std::uint32_t>& ligados) {
  if (valor(fuente, PDF_NAME(Encoding)) == nullptr) return;
  pdf_document* doc = pdf_get_bound_document(ctx(), fuente);
  if (doc == nullptr) return;
  auto cargada = mupdf::llamar<mupdf::FuentePdf>(pdf_load_font, doc, static_cast<pdf_obj*>(nullptr), fuente);
  if (cargada && cargada->get() != nullptr) agregar_por_nombres(cargada->get(), f, true, ligados);
}

std::optional<FuenteOriginal> leer_simple(pdf_obj* fuente) {
  FuenteOriginal f;
  f.tipo = TipoFuente::Simple;
  const auto to_unicode = leer_to_unicode(fuente);
  std::set<std::uint32_t> ligados;
  if (tiene_programa(fuente))
    if (auto programa = programa_de(fuente)) {
      ligados = codigos_ligados(programa->get(), un_byte());
    }
  if (to_unicode) {
    agregar_entradas(f, *to_unicode, true, ligados);
    agregar_sin_mapa(fuente, f, ligados);
  } else {
    if (!codificacion_winansi(fuente)) return std::nullopt;
    for (char32_t c = 0x20; c <= 0x21FF; ++c)
      if (const auto b = contenido::byte_winansi(c)) f.codigos.emplace(c, *b);
  }
  f.ancho_por_defecto = numero_de_clave(valor(fuente, PDF_NAME(FontDescriptor)), PDF_NAME(MissingWidth)).value_or(0.0f);
  pdf_obj* anchos = valor(fuente, PDF_NAME(Widths));
  if (anchos != nullptr) {
    const std::uint64_t primero = a_codigo(numero_de_clave(fuente, PDF_NAME(FirstChar)).value_or(0.0f));
    const int n = std::min(largo_arreglo(anchos), 256);
    for (int k = 0; k < n; ++k) {
      auto e = mupdf::llamar(pdf_array_get, anchos, k);
      if (!e) continue;
      const std::uint64_t codigo = primero + static_cast<std::uint64_t>(k);
      if (codigo <= 0xFFFFFFFF)
        f.anchos[static_cast<std::uint32_t>(codigo)] = numero_de_arreglo(anchos, k).value_or(0.0f);
    }
    if (tiene_programa(fuente) && !to_unicode) {
      std::erase_if(f.codigos, [&](const auto& par) {
        const auto w = f.anchos.find(par.second);
        return w == f.anchos.end() || !(w->second > 0);
      });
    }
  } else if (!anchos_estandar(fuente, f)) {
    return std::nullopt;
  }
  if (tiene_programa(fuente) && !quitar_sin_glifo(fuente, f)) return std::nullopt;
  if (f.codigos.empty()) return std::nullopt;
  return f;
}

std::optional<FuenteOriginal> leer_compuesta(pdf_obj* fuente) {
  pdf_obj* codificacion = valor(fuente, PDF_NAME(Encoding));
  if (!es(codificacion, pdf_is_name) || nombre_de_clave(fuente, PDF_NAME(Encoding)) != "Identity-H")
    return std::nullopt;
  pdf_obj* descendiente = mupdf::tolerante::elemento(valor(fuente, PDF_NAME(DescendantFonts)), 0);
  if (descendiente == nullptr) return std::nullopt;
  const auto to_unicode = leer_to_unicode(fuente);
  if (!to_unicode) return std::nullopt;
  FuenteOriginal f;
  f.tipo = TipoFuente::Cid;
  std::set<std::uint32_t> ligados;
  if (tiene_programa(descendiente))
    if (auto programa = programa_de(fuente)) {
      std::vector<std::uint32_t> codigos;
      for (const auto& e : *to_unicode)
        if (e.largo == 2) codigos.push_back(e.codigo);
      ligados = codigos_ligados(programa->get(), codigos);
    }
  agregar_entradas(f, *to_unicode, false, ligados);
  f.ancho_por_defecto = numero_de_clave(descendiente, PDF_NAME(DW)).value_or(1000.0f);
  leer_w(valor(descendiente, PDF_NAME(W)), f);
  if (tiene_programa(descendiente) && !quitar_sin_glifo(fuente, f)) return std::nullopt;
  if (f.codigos.empty()) return std::nullopt;
  return f;
}

// A Type 3 font (a browser's embedded faces) writes the characters its ToUnicode gives to one-byte
// codes that draw a glyph procedure of its own, with the widths MuPDF measures them by (its Widths
// through the font's matrix). A code the ToUnicode maps to several characters (a ligature read as
// "ffi") writes none of them.
std::optional<FuenteOriginal> leer_tipo3(pdf_obj* fuente) {
  const auto to_unicode = leer_to_unicode(fuente);
  if (!to_unicode) return std::nullopt;
  pdf_document* doc = pdf_get_bound_document(ctx(), fuente);
  if (doc == nullptr) return std::nullopt;
  auto cargada = mupdf::llamar<mupdf::FuentePdf>(pdf_load_font, doc, static_cast<pdf_obj*>(nullptr), fuente);
  if (!cargada || cargada->get() == nullptr || cargada->get()->font == nullptr) return std::nullopt;
  const pdf_font_desc* desc = cargada->get();
  if (desc->font->t3procs == nullptr) return std::nullopt;
  FuenteOriginal f;
  f.tipo = TipoFuente::Simple;
  agregar_entradas(f, *to_unicode, true);
  std::erase_if(f.codigos,
                [&](const auto& par) { return par.second > 255 || desc->font->t3procs[par.second] == nullptr; });
  for (const auto& [c, codigo] : f.codigos)
    if (const auto h = mupdf::llamar(pdf_lookup_hmtx, cargada->get(), static_cast<int>(codigo)))
      f.anchos[codigo] = static_cast<float>(h->w);
  f.ancho_por_defecto = static_cast<float>(desc->dhmtx.w);
  if (f.codigos.empty()) return std::nullopt;
  return f;
}

// ---------------------------------------------------------------------------------------------
// Finding a font

// MuPDF keeps 31 bytes of a font's name: a longer name is matched by its start. `largo` is the
// length of the name as MuPDF gave it, when `buscado` is a part of it.
bool coincide(std::string_view candidato, std::string_view buscado, std::size_t largo = 0) {
  if (candidato == buscado) return true;
  return std::max(largo, buscado.size()) > 30 && candidato.starts_with(buscado);
}

struct Busqueda {
  std::string_view nombre;
  // Given, every font of the face `nombre` names is gathered here (each once), and none returned.
  std::vector<FuenteHallada>* cara = nullptr;
  // The shallowest depth each form has been searched from; searching it again from there or
  // deeper finds nothing new, and forms that share children would otherwise be searched once per
  // path (256 at each of three levels).
  std::unordered_map<pdf_obj*, std::uint32_t> formas;
};

std::optional<FuenteHallada> buscar(Busqueda& b, pdf_obj* recursos, std::uint32_t profundidad) {
  if (profundidad > 3 || recursos == nullptr) return std::nullopt;
  pdf_obj* fuentes = valor(recursos, PDF_NAME(Font));
  if (es(fuentes, pdf_is_dict)) {
    const int n = mupdf::llamar(pdf_dict_len, fuentes).value_or(0);
    for (int i = 0; i < n; ++i) {
      auto v = mupdf::llamar(pdf_dict_get_val, fuentes, i);
      pdf_obj* fuente = v ? mupdf::tolerante::resuelto(*v) : nullptr;
      if (!es(fuente, pdf_is_dict)) continue;
      std::array<std::optional<std::string>, 2> candidatos = {
          nombre_de_clave(fuente, PDF_NAME(BaseFont)),
          nombre_de_clave(mupdf::tolerante::elemento(valor(fuente, PDF_NAME(DescendantFonts)), 0), PDF_NAME(BaseFont))};
      for (auto& c : candidatos) {
        if (!c) continue;
        if (b.cara == nullptr && coincide(*c, b.nombre)) return FuenteHallada{std::move(*c), fuente, *v};
        if (b.cara != nullptr && coincide(cara_de(*c), cara_de(b.nombre), b.nombre.size())) {
          if (std::ranges::none_of(*b.cara, [&](const FuenteHallada& h) { return h.fuente == fuente; }))
            b.cara->push_back({std::move(*c), fuente, *v});
          break;
        }
      }
    }
  }
  pdf_obj* objetos = valor(recursos, PDF_NAME(XObject));
  if (!es(objetos, pdf_is_dict)) return std::nullopt;
  const int n = std::min(mupdf::llamar(pdf_dict_len, objetos).value_or(0), 256);
  for (int i = 0; i < n; ++i) {
    auto v = mupdf::llamar(pdf_dict_get_val, objetos, i);
    pdf_obj* forma = v ? mupdf::tolerante::resuelto(*v) : nullptr;
    if (!es(forma, pdf_is_dict) || nombre_de_clave(forma, PDF_NAME(Subtype)) != "Form") continue;
    const auto [vista, nueva] = b.formas.try_emplace(forma, profundidad + 1);
    if (!nueva) {
      if (vista->second <= profundidad + 1) continue;
      vista->second = profundidad + 1;
    }
    if (auto hallada = buscar(b, valor(forma, PDF_NAME(Resources)), profundidad + 1)) return hallada;
  }
  return std::nullopt;
}

bool contiene(std::string_view texto, std::initializer_list<std::string_view> palabras) {
  return std::ranges::any_of(palabras, [&](std::string_view p) { return texto.find(p) != std::string_view::npos; });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

float FuenteOriginal::ancho_texto(std::string_view texto, float tamano) const {
  float suma = 0;
  for (char32_t c : utf8::escalares(texto)) {
    const auto codigo = codigos.find(c);
    if (codigo == codigos.end()) continue;
    const auto ancho = anchos.find(codigo->second);
    suma += ancho == anchos.end() ? ancho_por_defecto : ancho->second;
  }
  return tamano * (suma / 1000);
}

std::optional<std::string> FuenteOriginal::codificar(std::string_view texto) const {
  std::string bytes;
  for (char32_t c : utf8::escalares(texto)) {
    const auto codigo = codigos.find(c);
    if (codigo == codigos.end()) return std::nullopt;
    if (tipo == TipoFuente::Cid) bytes += static_cast<char>((codigo->second >> 8) & 0xFF);
    bytes += static_cast<char>(codigo->second & 0xFF);
  }
  return bytes;
}

std::optional<float> FuenteOriginal::ancho_espacio() const {
  const auto codigo = codigos.find(U' ');
  if (codigo == codigos.end()) return std::nullopt;
  const auto ancho = anchos.find(codigo->second);
  const float w = ancho == anchos.end() ? ancho_por_defecto : ancho->second;
  // TeX never draws a space, and its fonts' widths give the space code nothing: such a code
  // would join the words it stands between.
  if (!(w > 0)) return std::nullopt;
  return w;
}

std::optional<FuenteOriginal> leer_fuente_original(pdf_obj* fuente) {
  fuente = mupdf::tolerante::resuelto(fuente);
  if (!es(fuente, pdf_is_dict)) return std::nullopt;
  const auto subtipo = nombre_de_clave(fuente, PDF_NAME(Subtype));
  if (subtipo == "Type0") return leer_compuesta(fuente);
  if (subtipo == "Type1" || subtipo == "MMType1" || subtipo == "TrueType") return leer_simple(fuente);
  if (subtipo == "Type3") return leer_tipo3(fuente);
  return std::nullopt;
}

std::optional<FuenteOriginal> leer_como_mupdf(pdf_obj* fuente) {
  fuente = mupdf::tolerante::resuelto(fuente);
  if (!es(fuente, pdf_is_dict)) return std::nullopt;
  const auto subtipo = nombre_de_clave(fuente, PDF_NAME(Subtype));
  if (subtipo != "Type1" && subtipo != "MMType1" && subtipo != "TrueType") return std::nullopt;
  pdf_document* doc = pdf_get_bound_document(ctx(), fuente);
  if (doc == nullptr) return std::nullopt;
  auto cargada = mupdf::llamar<mupdf::FuentePdf>(pdf_load_font, doc, static_cast<pdf_obj*>(nullptr), fuente);
  if (!cargada || cargada->get()->cid_to_ucs == nullptr) return std::nullopt;
  pdf_font_desc* desc = cargada->get();
  FuenteOriginal f;
  f.tipo = TipoFuente::Simple;
  std::set<std::uint32_t> ligados;
  if (desc->is_embedded && desc->font != nullptr) {
    ligados = codigos_ligados(desc, un_byte());
  }
  agregar_por_nombres(desc, f, false, ligados);
  for (const auto& [c, codigo] : f.codigos)
    if (const auto h = mupdf::llamar(pdf_lookup_hmtx, cargada->get(), static_cast<int>(codigo)))
      f.anchos[codigo] = static_cast<float>(h->w);
  f.ancho_por_defecto = static_cast<float>(desc->dhmtx.w);
  if (tiene_programa(fuente) && !quitar_sin_glifo(fuente, f)) return std::nullopt;
  if (f.codigos.empty()) return std::nullopt;
  return f;
}

std::optional<FuenteOriginal> leer_para_reescribir(pdf_obj* fuente) {
  if (auto leida = leer_fuente_original(fuente)) return leida;
  return leer_como_mupdf(fuente);
}

std::optional<std::vector<EntradaToUnicode>> leer_to_unicode(pdf_obj* fuente) {
  // A stream is known by its reference: pdf_is_stream is false for the object it resolves to.
  if (fuente == nullptr) return std::nullopt;
  auto crudo = mupdf::llamar(pdf_dict_get, fuente, PDF_NAME(ToUnicode));
  if (!crudo || *crudo == nullptr) return std::nullopt;
  pdf_obj* flujo = *crudo;
  if (!mupdf::llamar(pdf_is_stream, flujo).value_or(0)) return std::nullopt;
  auto datos = mupdf::llamar<mupdf::Buffer>(pdf_load_stream, flujo);
  if (!datos) return std::nullopt;
  unsigned char* bytes = nullptr;
  const std::size_t n = fz_buffer_storage(ctx(), datos->get(), &bytes);
  return leer_cmap({bytes, n});
}

std::vector<EntradaToUnicode> leer_cmap(std::span<const unsigned char> datos) {
  const std::vector<Token> t = tokens(datos);
  std::vector<EntradaToUnicode> salida;
  for (std::size_t i = 0; i < t.size();) {
    const bool palabra = t[i].tipo == Token::Tipo::Palabra;
    if (palabra && t[i].bytes == "beginbfchar") {
      for (++i; es_hex(t, i) && es_hex(t, i + 1); i += 2)
        if (auto c = un_caracter(t[i + 1].bytes)) salida.push_back({t[i].bytes.size(), codigo_de(t[i].bytes), *c});
    } else if (palabra && t[i].bytes == "beginbfrange") {
      i = leer_bfrange(t, i + 1, salida);
    } else {
      ++i;
    }
  }
  return salida;
}

std::optional<FuenteHallada> buscar_fuentes(pdf_obj* pagina, std::string_view nombre) {
  auto recursos = mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources));
  if (!recursos || *recursos == nullptr) return std::nullopt;
  return buscar_fuentes_en_recursos(mupdf::tolerante::resuelto(*recursos), nombre, 0);
}

std::optional<FuenteHallada> buscar_fuentes_en_recursos(pdf_obj* recursos, std::string_view nombre,
                                                        std::uint32_t profundidad) {
  Busqueda b{nombre, nullptr, {}};
  return buscar(b, recursos, profundidad);
}

std::vector<FuenteHallada> fuentes_de_la_cara(pdf_obj* pagina, std::string_view nombre) {
  std::vector<FuenteHallada> cara;
  auto recursos = mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources));
  if (!recursos || *recursos == nullptr) return cara;
  Busqueda b{nombre, &cara, {}};
  buscar(b, mupdf::tolerante::resuelto(*recursos), 0);
  return cara;
}

std::string cara_de(std::string_view nombre) {
  const auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  const bool etiqueta = nombre.size() > 7 && nombre[6] == '+' && std::all_of(nombre.begin(), nombre.begin() + 6, letra);
  return std::string(etiqueta ? nombre.substr(7) : nombre);
}

std::optional<std::u32string> letras_de_ligadura(std::string_view nombre) {
  nombre = nombre.substr(0, nombre.find('.'));
  static constexpr std::array<std::string_view, 5> kNombradas = {"ff", "fi", "fl", "ffi", "ffl"};
  if (std::ranges::find(kNombradas, nombre) != kNombradas.end()) return std::u32string(nombre.begin(), nombre.end());
  // Letters joined by underscores, as the glyph list's rule for ligatures names them.
  std::u32string letras;
  for (std::size_t i = 0; i < nombre.size(); i += 2) {
    const char c = nombre[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    if (i + 1 < nombre.size() && nombre[i + 1] != '_') return std::nullopt;
    letras += static_cast<char32_t>(c);
  }
  if (letras.size() < 2 || nombre.back() == '_') return std::nullopt;
  return letras;
}

namespace {

// A shallow copy of a dictionary whose entry `clave`, resolved, is copied too (by `copiar`, when
// given): the copy's own, changed without touching the original's.
std::optional<mupdf::Objeto> copia_con_propio(pdf_obj* dic, pdf_obj* clave, pdf_obj* (*copiar)(fz_context*, pdf_obj*)) {
  auto copia = mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, dic);
  if (!copia) return std::nullopt;
  if (pdf_obj* v = copiar != nullptr ? valor(dic, clave) : nullptr; v != nullptr) {
    auto propio = mupdf::llamar<mupdf::Objeto>(copiar, v);
    if (!propio || !mupdf::llamar(pdf_dict_put, copia->get(), clave, propio->get())) return std::nullopt;
  }
  return std::move(*copia);
}

bool escribir_anchos(pdf_obj* fuente, const std::map<std::uint32_t, float>& anchos) {
  if (nombre_de_clave(fuente, PDF_NAME(Subtype)) == "Type0") {
    pdf_obj* descendiente = mupdf::tolerante::elemento(valor(fuente, PDF_NAME(DescendantFonts)), 0);
    if (!es(descendiente, pdf_is_dict)) return false;
    pdf_obj* w = valor(descendiente, PDF_NAME(W));
    if (w == nullptr) {
      auto nuevo = mupdf::llamar(pdf_dict_put_array, descendiente, PDF_NAME(W), static_cast<int>(anchos.size() * 2));
      if (!nuevo) return false;
      w = *nuevo;
    }
    if (!es(w, pdf_is_array)) return false;
    // Later entries of W win in MuPDF's reading: each code as a range of its own.
    for (const auto& [codigo, ancho] : anchos) {
      if (!mupdf::llamar(pdf_array_push_int, w, static_cast<std::int64_t>(codigo))) return false;
      auto uno = mupdf::llamar(pdf_array_push_array, w, 1);
      if (!uno || !mupdf::llamar(pdf_array_push_real, *uno, static_cast<double>(ancho))) return false;
    }
    return true;
  }
  pdf_obj* widths = valor(fuente, PDF_NAME(Widths));
  if (!es(widths, pdf_is_array)) return false;
  auto primero = static_cast<std::int64_t>(numero_de_clave(fuente, PDF_NAME(FirstChar)).value_or(0.0f));
  auto n = static_cast<std::int64_t>(largo_arreglo(widths));
  for (const auto& [codigo, ancho] : anchos) {
    const auto c = static_cast<std::int64_t>(codigo);
    if (c > 255) continue;
    for (; c < primero; --primero, ++n)
      if (!mupdf::llamar(insertar_cero, widths)) return false;
    for (; c >= primero + n; ++n)
      if (!mupdf::llamar(pdf_array_push_int, widths, std::int64_t{0})) return false;
    if (!mupdf::llamar(poner_real, widths, static_cast<int>(c - primero), ancho)) return false;
  }
  return mupdf::llamar(pdf_dict_put_int, fuente, PDF_NAME(FirstChar), primero).has_value() &&
         mupdf::llamar(pdf_dict_put_int, fuente, PDF_NAME(LastChar), primero + n - 1).has_value();
}

}  // namespace

std::optional<mupdf::Objeto> con_anchos(pdf_obj* fuente, const std::map<std::uint32_t, float>& anchos) {
  fuente = mupdf::tolerante::resuelto(fuente);
  if (!es(fuente, pdf_is_dict)) return std::nullopt;
  pdf_document* doc = pdf_get_bound_document(ctx(), fuente);
  if (doc == nullptr) return std::nullopt;
  const bool compuesta = nombre_de_clave(fuente, PDF_NAME(Subtype)) == "Type0";
  auto copia = copia_con_propio(fuente, PDF_NAME(Widths), compuesta ? nullptr : pdf_copy_array);
  if (!copia) return std::nullopt;
  if (compuesta) {
    pdf_obj* descendiente = mupdf::tolerante::elemento(valor(fuente, PDF_NAME(DescendantFonts)), 0);
    if (!es(descendiente, pdf_is_dict)) return std::nullopt;
    auto propia = copia_con_propio(descendiente, PDF_NAME(W), pdf_copy_array);
    if (!propia) return std::nullopt;
    auto referencia = mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, propia->get());
    if (!referencia) return std::nullopt;
    auto lista = mupdf::llamar(pdf_dict_put_array, copia->get(), PDF_NAME(DescendantFonts), 1);
    if (!lista || !mupdf::llamar(pdf_array_push, *lista, referencia->get())) return std::nullopt;
  }
  if (!escribir_anchos(copia->get(), anchos)) return std::nullopt;
  auto nueva = mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, copia->get());
  if (!nueva) return std::nullopt;
  return std::move(*nueva);
}

std::string quitar_prefijo(std::string_view nombre) {
  const bool etiqueta = nombre.size() > 7 && nombre[6] == '+' &&
                        std::all_of(nombre.begin(), nombre.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
  return std::string(etiqueta ? nombre.substr(7) : nombre);
}

Clasificacion clasificar_nombre(std::string_view nombre) {
  std::string n(nombre);
  for (char& c : n)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  Clasificacion r;
  if (contiene(n, {"courier", "mono", "consol", "menlo", "typewriter", "code"})) {
    r.familia = Familia::Courier;
  } else if (contiene(n, {"times", "serif", "roman", "georgia", "garamond", "cambria", "book", "minion", "palatino",
                          "caslon", "baskerville", "bodoni", "century", "cmr", "lmroman", "tinos", "charis",
                          "liberationserif"}) &&
             !contiene(n, {"sans"})) {
    r.familia = Familia::Times;
  } else {
    r.familia = Familia::Helvetica;
  }
  r.negrita = contiene(n, {"bold", "black", "heavy", "semibold", "demi", "-bd", "cmbx"});
  r.cursiva = contiene(n, {"italic", "oblique", "-it", "cmti", "cursiva"});
  return r;
}

std::optional<std::string> nombre_de_clave(pdf_obj* diccionario, pdf_obj* clave) {
  pdf_obj* v = valor(diccionario, clave);
  if (!es(v, pdf_is_name)) return std::nullopt;
  const std::string_view crudo = pdf_to_name(ctx(), v);
  if (crudo.empty()) return std::nullopt;
  std::string texto;
  for (char32_t c : utf8::escalares(crudo)) utf8::agregar(texto, c);
  return texto;
}

std::optional<float> numero_de_clave(pdf_obj* diccionario, pdf_obj* clave) {
  pdf_obj* v = valor(diccionario, clave);
  if (!es(v, pdf_is_number)) return std::nullopt;
  return pdf_to_real(ctx(), v);
}

std::optional<float> numero_de_arreglo(pdf_obj* arreglo, int indice) {
  if (arreglo == nullptr) return std::nullopt;
  return mupdf::tolerante::numero_en(arreglo, indice);
}

}  // namespace kiv_pdf_core::editar::fuente_original
