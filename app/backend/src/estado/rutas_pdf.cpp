#include "estado/rutas_pdf.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <glib.h>

#include "kiv_pdf_core/hex.hpp"

namespace kiv_pdf::estado {

namespace {

constexpr std::string_view kEsquemaArchivo = "file://";

bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

// Decodes one segment: "%41" gives 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits
// after it stays as a literal character. Nothing is returned when the result is not valid UTF-8 or
// holds a NUL.
std::optional<std::string> decodificar(std::string_view segmento) {
  std::string salida;
  for (std::size_t i = 0; i < segmento.size(); ++i) {
    const int alto = i + 2 < segmento.size() ? kiv_pdf_core::digito_hex(segmento[i + 1]) : -1;
    const int bajo = i + 2 < segmento.size() ? kiv_pdf_core::digito_hex(segmento[i + 2]) : -1;
    if (segmento[i] == '%' && alto >= 0 && bajo >= 0) {
      salida.push_back(static_cast<char>(alto * 16 + bajo));
      i += 2;
    } else {
      salida.push_back(segmento[i]);
    }
  }
  // A NUL would cut the path short at the file system.
  if (!g_utf8_validate(salida.data(), static_cast<gssize>(salida.size()), nullptr) ||
      salida.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return salida;
}

bool es_punto(std::string_view s) { return s == "." || igual_sin_mayusculas(s, "%2e"); }

bool es_dos_puntos(std::string_view s) {
  return s == ".." || igual_sin_mayusculas(s, ".%2e") || igual_sin_mayusculas(s, "%2e.") ||
         igual_sin_mayusculas(s, "%2e%2e");
}

// A file URL with no host or the host "localhost": its path, with dot segments resolved as URL
// parsing does and each segment percent-decoded.
std::optional<std::string> ruta_de_url(std::string_view url) {
  std::string resto(url.substr(kEsquemaArchivo.size()));
  std::ranges::replace(resto, '\\', '/');
  // The query and fragment are cut before decoding, so an encoded "%3F" or "%23" stays part of the
  // file name.
  resto = resto.substr(0, resto.find_first_of("?#"));
  const std::size_t barra = resto.find('/');
  const std::string_view anfitrion = std::string_view(resto).substr(0, barra);
  if (!anfitrion.empty() && !igual_sin_mayusculas(anfitrion, "localhost")) return std::nullopt;
  if (barra == std::string::npos) return std::nullopt;

  // These views point into `resto`, which must not change from here on.
  std::vector<std::string_view> segmentos;
  std::string_view camino = std::string_view(resto).substr(barra + 1);
  while (true) {
    const std::size_t fin = camino.find('/');
    const std::string_view segmento = camino.substr(0, fin);
    const bool ultimo = fin == std::string_view::npos;
    // "/a/b/../c.pdf" pushes a and b, drops b, then pushes c.pdf, giving "/a/c.pdf". Going above
    // the root is ignored. A final dot segment leaves an empty one, so "/a/b/.." becomes "/a/"
    // with its closing slash.
    if (es_dos_puntos(segmento)) {
      if (!segmentos.empty()) segmentos.pop_back();
      if (ultimo) segmentos.emplace_back();
    } else if (es_punto(segmento)) {
      if (ultimo) segmentos.emplace_back();
    } else {
      segmentos.push_back(segmento);
    }
    if (ultimo) break;
    camino.remove_prefix(fin + 1);
  }
  std::string ruta;
  for (std::string_view segmento : segmentos) {
    auto decodificado = decodificar(segmento);
    if (!decodificado) return std::nullopt;
    ruta += '/';
    ruta += *decodificado;
  }
  return ruta.empty() ? "/" : ruta;
}

std::string unir(const std::string& ruta, const std::string& carpeta) {
  if (ruta.starts_with('/') || carpeta.empty()) return ruta;
  return carpeta.ends_with('/') ? carpeta + ruta : carpeta + "/" + ruta;
}

bool es_archivo_regular(const std::string& ruta) {
  struct stat datos;
  // c_str() would end at an embedded NUL and test a different path, hence the search first. stat
  // follows symbolic links, so a link to a regular file passes.
  return !ruta.empty() && ruta.find('\0') == std::string::npos && ::stat(ruta.c_str(), &datos) == 0 &&
         S_ISREG(datos.st_mode);
}

// The part of the file name after its last dot; a name whose only dot leads it has none.
bool tiene_extension_pdf(std::string_view ruta) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  const std::string_view nombre = ruta.substr(ruta.rfind('/') + 1);
  const std::size_t punto = nombre.rfind('.');
  return punto != std::string_view::npos && punto > 0 && igual_sin_mayusculas(nombre.substr(punto + 1), "pdf");
}

}  // namespace

std::optional<std::string> ruta_pdf_de_argumento(const std::string& argumento, const std::string& carpeta) {
  std::string ruta = argumento;
  if (argumento.starts_with(kEsquemaArchivo)) {
    auto de_url = ruta_de_url(argumento);
    if (!de_url) return std::nullopt;
    ruta = std::move(*de_url);
  }
  ruta = unir(ruta, carpeta);
  if (!es_archivo_regular(ruta) || !tiene_extension_pdf(ruta)) return std::nullopt;
  return ruta;
}

std::vector<std::string> rutas_pdf_de_argumentos(const std::vector<std::string>& argumentos,
                                                 const std::string& carpeta) {
  std::vector<std::string> rutas;
  for (std::size_t i = 1; i < argumentos.size(); ++i) {
    if (auto ruta = ruta_pdf_de_argumento(argumentos[i], carpeta)) rutas.push_back(std::move(*ruta));
  }
  return rutas;
}

}  // namespace kiv_pdf::estado
