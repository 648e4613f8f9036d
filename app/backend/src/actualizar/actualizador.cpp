/*
 * Decides which addresses may be asked for updates and whether a feed offers something newer.
 * Settings come from the user's file or the build, preparar reduces them to permitted addresses
 * and a parsed key, and leer_feed turns a feed's text into an offer, nothing, or an error. The
 * feed's addresses and the package's address pass the same direccion_admitida test. No state is
 * kept between calls, and the package's signature is handed on as text.
 */
#include "actualizar/actualizador.hpp"

#include "actualizar/paquete.hpp"
#include "kiv_pdf_core/json/archivo.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#ifndef KIV_ACTUALIZAR_ENDPOINTS
// A list separated by semicolons, which partir splits.
#define KIV_ACTUALIZAR_ENDPOINTS ""
#endif
#ifndef KIV_ACTUALIZAR_CLAVE
// Takes the form leer_clave reads: Base64 of a whole key file, not of the bare key.
#define KIV_ACTUALIZAR_CLAVE ""
#endif

namespace kiv_pdf::actualizar {

namespace fs = std::filesystem;

namespace {

struct Paquete {
  std::string url;
  std::string firma;
};

constexpr auto tabla_json(std::type_identity<Paquete>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("Paquete", j::campo("url", &Paquete::url), j::campo("firma", &Paquete::firma));
}

// An empty member means that the feed has no package for this system, which leer_feed reports as
// no offer and not as an error.
struct Paquetes {
  std::optional<Paquete> linux_x86_64;
};

constexpr auto tabla_json(std::type_identity<Paquetes>) {
  namespace j = kiv_pdf_core::json;
  // The key in the feed has a hyphen, which a C++ member name cannot hold, so the two differ.
  return j::registro("Paquetes", j::campo("linux-x86_64", &Paquetes::linux_x86_64));
}

struct Feed {
  std::string version;
  std::optional<std::string> fecha;
  std::optional<std::string> notas;
  Paquetes paquetes;
};

constexpr auto tabla_json(std::type_identity<Feed>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("Feed", j::campo("version", &Feed::version), j::campo("fecha", &Feed::fecha),
                     j::campo("notas", &Feed::notas), j::campo("paquetes", &Feed::paquetes));
}

// Drops empty entries and keeps the order: "a;;b;" gives "a" and "b".
std::vector<std::string> partir(std::string_view lista) {
  std::vector<std::string> fuera;
  while (!lista.empty()) {
    const std::size_t fin = lista.find(';');
    if (std::string_view e = lista.substr(0, fin); !e.empty()) fuera.emplace_back(e);
    if (fin == std::string_view::npos) break;
    lista.remove_prefix(fin + 1);
  }
  return fuera;
}

std::string minusculas(std::string_view s) {
  std::string fuera(s);
  std::transform(fuera.begin(), fuera.end(), fuera.begin(), [](unsigned char c) { return std::tolower(c); });
  return fuera;
}

// Expects a lowercase host without its port. Each part must be a whole decimal number up to 255,
// so "127.example.com" passes the prefix test but fails at "example".
bool es_loopback(std::string_view anfitrion) {
  if (anfitrion == "localhost" || anfitrion == "[::1]") return true;
  if (!anfitrion.starts_with("127.")) return false;
  int partes = 0;
  std::string_view resto = anfitrion;
  while (!resto.empty()) {
    const std::size_t fin = resto.find('.');
    const std::string_view parte = resto.substr(0, fin);
    unsigned valor = 0;
    const auto [p, ec] = std::from_chars(parte.data(), parte.data() + parte.size(), valor);
    if (parte.empty() || ec != std::errc{} || p != parte.data() + parte.size() || valor > 255) return false;
    ++partes;
    if (fin == std::string_view::npos) break;
    resto.remove_prefix(fin + 1);
  }
  return partes == 4;
}

// The numeric parts of a version and its pre-release suffix.
std::pair<std::vector<unsigned long>, std::string> partes_version(std::string_view v) {
  const std::size_t guion = v.find('-');
  std::string sufijo = guion == std::string_view::npos ? "" : std::string(v.substr(guion + 1));
  v = v.substr(0, guion);
  std::vector<unsigned long> numeros;
  while (!v.empty()) {
    const std::size_t fin = v.find('.');
    const std::string_view parte = v.substr(0, fin);
    unsigned long n = 0;
    std::from_chars(parte.data(), parte.data() + parte.size(), n);
    numeros.push_back(n);
    if (fin == std::string_view::npos) break;
    v.remove_prefix(fin + 1);
  }
  while (!numeros.empty() && numeros.back() == 0) numeros.pop_back();
  // With trailing zeros gone, "1.2.0" and "1.2" both give {1, 2} and compare as equal.
  return {numeros, sufijo};
}

}  // namespace

Ajustes ajustes_de_fabrica() { return {partir(KIV_ACTUALIZAR_ENDPOINTS), KIV_ACTUALIZAR_CLAVE}; }

std::expected<Ajustes, std::string> leer_ajustes(const fs::path& carpeta_producto) {
  const fs::path ruta = carpeta_producto / "actualizador.json";
  std::error_code ec;
  if (!fs::exists(ruta, ec)) return ajustes_de_fabrica();
  std::ifstream f(ruta, std::ios::binary);
  const std::string texto{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  // A failed open sets failbit without eofbit, so it is reported here instead of empty text going
  // to the parser.
  if (!f.good() && !f.eof()) return std::unexpected("no se pudo leer actualizador.json");
  // Nothing is merged with the build's settings: once the file is found, its endpoints and key
  // stand alone.
  auto leidos = kiv_pdf_core::json::leer_archivo<Ajustes>(texto);
  if (!leidos) return std::unexpected("actualizador.json no es válido: " + leidos.error());
  return std::move(*leidos);
}

bool direccion_admitida(std::string_view url) {
  const std::string u = minusculas(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  // The scheme takes all 8 characters, so a longer url has at least something after it.
  if (u.starts_with("https://")) return url.size() > 8;
  if (!u.starts_with("http://")) return false;
  std::string_view resto = url.substr(7);
  const std::size_t fin = resto.find_first_of("/?#");
  std::string_view autoridad = resto.substr(0, fin);
  if (autoridad.find('@') != std::string_view::npos) return false;
  // The port goes; "[::1]:8080" keeps its brackets.
  const std::size_t dos_puntos = autoridad.rfind(':');
  // The last colon of a bare "[::1]" lies inside the address, so bracketed hosts go to the other
  // branch, which cuts "[::1]:8080" just after the bracket.
  if (dos_puntos != std::string_view::npos && autoridad.find(']') == std::string_view::npos)
    autoridad = autoridad.substr(0, dos_puntos);
  else if (autoridad.starts_with("[") && autoridad.find("]:") != std::string_view::npos)
    autoridad = autoridad.substr(0, autoridad.find("]:") + 1);
  return es_loopback(minusculas(autoridad));
}

// Addresses that are not permitted are dropped without a message and the others keep their order;
// it is an error only when none is left.
std::expected<Listo, std::string> preparar(const Ajustes& ajustes) {
  std::vector<std::string> admitidas;
  std::copy_if(ajustes.endpoints.begin(), ajustes.endpoints.end(), std::back_inserter(admitidas),
               [](const std::string& u) { return direccion_admitida(u); });
  if (admitidas.empty()) return std::unexpected("no hay una dirección de actualizaciones configurada");
  if (ajustes.pubkey.empty()) return std::unexpected("no hay una clave pública de actualizaciones configurada");
  auto clave = leer_clave(ajustes.pubkey);
  if (!clave) return std::unexpected(clave.error());
  return Listo{std::move(admitidas), *clave};
}

int comparar_versiones(std::string_view a, std::string_view b) {
  const auto [na, sa] = partes_version(a);
  const auto [nb, sb] = partes_version(b);
  // Vectors compare element by element, so {1, 10} is above {1, 9, 2}. Suffixes matter only when
  // the numbers are equal, and two suffixes compare as plain text.
  if (na != nb) return na < nb ? -1 : 1;
  if (sa == sb) return 0;
  if (sa.empty()) return 1;
  if (sb.empty()) return -1;
  return sa < sb ? -1 : 1;
}

std::expected<std::optional<Oferta>, std::string> leer_feed(std::string_view texto, std::string_view actual) {
  auto feed = kiv_pdf_core::json::leer_archivo<Feed>(texto);
  if (!feed) return std::unexpected("la respuesta de actualizaciones no es válida: " + feed.error());
  if (!version_admitida(feed->version)) return std::unexpected("la respuesta de actualizaciones no es válida: versión");
  // An equal or older version ends here as an empty offer, before the package's address is looked
  // at.
  if (comparar_versiones(feed->version, actual) <= 0) return std::optional<Oferta>{};
  if (!feed->paquetes.linux_x86_64) return std::optional<Oferta>{};
  Paquete& p = *feed->paquetes.linux_x86_64;
  if (!direccion_admitida(p.url)) return std::unexpected("la dirección del paquete no está permitida");
  return std::optional<Oferta>{Oferta{feed->version, feed->fecha, feed->notas, std::move(p.url), std::move(p.firma)}};
}

}  // namespace kiv_pdf::actualizar
