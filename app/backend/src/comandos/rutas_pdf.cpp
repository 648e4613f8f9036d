/*
 * Picks out of a launch's arguments the ones that name existing PDF files. Each argument is first
 * made a path: a file URL is cleaned, stripped of its host, split and decoded, while anything else
 * is joined to the working directory. One shared test then checks the text and the file on disk,
 * whichever way the path came. An argument that fails is dropped without an error, and the rest go
 * on.
 */
#include "comandos/rutas_pdf.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "kiv_pdf_core/json/texto.hpp"

namespace kiv_pdf::comandos {

namespace {

constexpr std::string_view kEsquema = "file://";

char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool igual_sin_caso(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return minuscula(x) == minuscula(y); });
}

// The value 0 to 15 of one hexadecimal digit, or -1, which `decodificar` takes as "not an escape".
int valor_hex(char c) {
  c = minuscula(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// URL percent-decoding: a "%" without two hexadecimal digits after it stays as it is.
std::string decodificar(std::string_view texto) {
  std::string salida;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    // "%41" at the very end still counts: with i = 0 and size 3, i + 2 = 2 is inside. It gives 4 *
    // 16 + 1 = 65, "A".
    const bool escape =
        texto[i] == '%' && i + 2 < texto.size() && valor_hex(texto[i + 1]) >= 0 && valor_hex(texto[i + 2]) >= 0;
    if (escape) {
      salida += static_cast<char>(valor_hex(texto[i + 1]) * 16 + valor_hex(texto[i + 2]));
      i += 2;
    } else {
      salida += texto[i];
    }
  }
  return salida;
}

// Both dot tests take the segment still encoded, so "%2E%2e" climbs a folder just as ".." does.
bool es_punto(std::string_view s) { return s == "." || igual_sin_caso(s, "%2e"); }
bool es_punto_punto(std::string_view s) {
  return s == ".." || igual_sin_caso(s, ".%2e") || igual_sin_caso(s, "%2e.") || igual_sin_caso(s, "%2e%2e");
}

bool es_letra_de_unidad(std::string_view s) {
  return s.size() == 2 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')) && (s[1] == ':' || s[1] == '|');
}

// The URL as the URL parser sees it: tabs and line breaks removed, trailing blanks and controls cut.
std::string limpiar_url(std::string_view url) {
  std::string limpia;
  for (char c : url)
    if (c != '\t' && c != '\n' && c != '\r') limpia += c;
  while (!limpia.empty() && static_cast<unsigned char>(limpia.back()) <= 0x20) limpia.pop_back();
  return limpia;
}

// The extension is sought in the last component alone, so a dot in a folder name does not count.
// With `punto > 0`, a file called just ".pdf" has no extension, while "a.b.PDF" passes.
bool es_pdf_existente(const std::string& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string_view nombre = std::string_view(ruta).substr(ruta.rfind('/') + 1);
  const auto punto = nombre.rfind('.');
  return punto != std::string_view::npos && punto > 0 && igual_sin_caso(nombre.substr(punto + 1), "pdf");
}

}  // namespace

std::optional<std::string> ruta_de_url_archivo(std::string_view url) {
  const std::string limpia = limpiar_url(url);
  std::string_view resto = std::string_view(limpia).substr(kEsquema.size());
  resto = resto.substr(0, resto.find_first_of("?#"));

  const auto fin_host = std::min(resto.find_first_of("/\\"), resto.size());
  const std::string_view host = resto.substr(0, fin_host);
  // A drive letter where the host would be belongs to the path.
  if (!es_letra_de_unidad(host)) {
    if (!host.empty() && !igual_sin_caso(decodificar(host), "localhost")) return std::nullopt;
    resto.remove_prefix(fin_host);
  }

  // Dot segments are settled here: "/a/b/../c" leaves a and c. A ".." at the root has nothing to
  // remove, and a dot segment in last place leaves an empty one, so "/a/b/.." becomes "/a/".
  std::vector<std::string_view> segmentos;
  if (!resto.empty() && (resto.front() == '/' || resto.front() == '\\')) resto.remove_prefix(1);
  for (bool ultimo = false; !ultimo;) {
    const auto fin = resto.find_first_of("/\\");
    ultimo = fin == std::string_view::npos;
    const std::string_view segmento = resto.substr(0, fin);
    if (!ultimo) resto.remove_prefix(fin + 1);
    if (es_punto_punto(segmento)) {
      if (!segmentos.empty()) segmentos.pop_back();
      if (ultimo) segmentos.push_back("");
    } else if (es_punto(segmento)) {
      if (ultimo) segmentos.push_back("");
    } else {
      segmentos.push_back(segmento);
    }
  }

  std::string ruta;
  for (std::string_view segmento : segmentos) {
    // Decoding waits until the split is done, so "%2F" cannot act as a separator; it makes the
    // whole URL fail instead.
    const std::string decodificado = decodificar(segmento);
    // A byte that no Linux file name holds, or a name that is not text, names no file.
    if (decodificado.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
        !kiv_pdf_core::json::es_utf8(decodificado))
      return std::nullopt;
    ruta += '/';
    ruta += decodificado;
  }
  return ruta.empty() ? "/" : ruta;
}

// The NUL test must come before the file test, because `stat` reads the path only up to the first
// NUL.
std::optional<std::string> ruta_pdf_de_argumento(std::string_view argumento, std::string_view directorio) {
  std::string ruta;
  if (argumento.starts_with(kEsquema)) {
    auto de_url = ruta_de_url_archivo(argumento);
    if (!de_url) return std::nullopt;
    ruta = std::move(*de_url);
  } else if (argumento.starts_with('/') || directorio.empty()) {
    ruta = argumento;
  } else {
    ruta = std::string(directorio) + (directorio.ends_with('/') ? "" : "/") + std::string(argumento);
  }
  // The queue holds text: a path that is not UTF-8 cannot stand in it as it is.
  if (!kiv_pdf_core::json::es_utf8(ruta) || ruta.find('\0') != std::string::npos || !es_pdf_existente(ruta))
    return std::nullopt;
  return ruta;
}

std::vector<std::string> rutas_pdf_de_argumentos(std::span<const std::string> argumentos,
                                                 std::string_view directorio) {
  std::vector<std::string> rutas;
  for (std::size_t i = 1; i < argumentos.size(); ++i)
    if (auto ruta = ruta_pdf_de_argumento(argumentos[i], directorio)) rutas.push_back(std::move(*ruta));
  return rutas;
}

}  // namespace kiv_pdf::comandos
