/*
 * Parses X.509 certificates and answers questions about them: extensions, key type, printable
 * names and the chain of issuers. leer is the entry point; it validates the layout once and
 * returns a Certificado whose pointers aim into the tree it owns. The other functions rely on
 * those checks, which is why fecha and rfc4514 index without testing again. Names are handled in
 * two ways: compared by their encoded bytes when linking issuers, and turned into text for
 * display.
 */
#include "kiv_pdf_firma/der/certificado.hpp"

#include "kiv_pdf_core/hex.hpp"
#include "kiv_pdf_core/json/texto.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace kiv_pdf_firma::der::certificado {

namespace {

namespace et = der::etiqueta;
using der::Elemento;
using der::Vista;

ErrorFirma formato(std::string_view tipo, std::size_t posicion) {
  return ErrorFirma(ErrorFirma::Caso::Formato, ErrorFirma::Causa::CertificadoIlegible,
                    std::string(tipo) + " at DER byte " + std::to_string(posicion));
}

bool igual(Vista a, Vista b) { return std::ranges::equal(a, b); }

// UTCTime must be YYMMDDHHMMSSZ, 13 characters, and GeneralizedTime YYYYMMDDHHMMSSZ, 15. Another
// tag leaves largo at 0 and fails, as do fractions and zone offsets. fecha depends on these exact
// lengths.
bool es_tiempo(const Elemento& e) {
  const std::size_t largo = e.etiqueta == et::kUtc ? 13 : e.etiqueta == et::kGeneralizada ? 15 : 0;
  if (largo == 0 || e.contenido.size() != largo || e.contenido.back() != 'Z') return false;
  return std::ranges::all_of(e.contenido.first(largo - 1), [](std::uint8_t c) { return c >= '0' && c <= '9'; });
}

// A Name: a SEQUENCE OF non-empty SETs of SEQUENCE { OID, value }.
bool es_nombre(const Elemento& e) {
  if (e.etiqueta != et::kSecuencia) return false;
  // all_of holds for an empty sequence, so a Name without parts is accepted. The two-child rule is
  // what lets rfc4514 read hijos[0] and hijos[1] directly.
  return std::ranges::all_of(e.hijos, [](const Elemento& rdn) {
    return rdn.etiqueta == et::kConjunto && !rdn.hijos.empty() && std::ranges::all_of(rdn.hijos, [](const Elemento& a) {
             return a.etiqueta == et::kSecuencia && a.hijos.size() == 2 && a.hijos[0].etiqueta == et::kOid;
           });
  });
}

// YYYY-MM-DDTHH:MM:SSZ from a time already checked by es_tiempo.
std::string fecha(const Elemento& e) {
  const std::string_view t(reinterpret_cast<const char*>(e.contenido.data()), e.contenido.size());
  std::string anio;
  std::string_view resto;
  if (e.etiqueta == et::kUtc) {
    // X.509 reads two-digit years from 50 up as 19YY and the rest as 20YY: 49 becomes 2049 and 50
    // becomes 1950. Comparing the first digit with 5 is enough to split them.
    anio = (t[0] >= '5' ? "19" : "20") + std::string(t.substr(0, 2));
    resto = t.substr(2);
  } else {
    anio = std::string(t.substr(0, 4));
    resto = t.substr(4);
  }
  return anio + "-" + std::string(resto.substr(0, 2)) + "-" + std::string(resto.substr(2, 2)) + "T" +
         std::string(resto.substr(4, 2)) + ":" + std::string(resto.substr(6, 2)) + ":" +
         std::string(resto.substr(8, 2)) + "Z";
}

std::string texto_de(Vista bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Text that the repair function leaves unchanged had nothing to repair, so equality means valid
// UTF-8.
bool utf8_valido(Vista bytes) {
  const std::string texto = texto_de(bytes);
  return kiv_pdf_core::json::utf8_sin_fallos(texto) == texto;
}

// The character set of the ASN.1 PrintableString.
bool imprimible(Vista bytes) {
  constexpr std::string_view kSignos = " '()+,-./:=?";
  return std::ranges::all_of(bytes, [&](std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSignos.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool ascii(Vista bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t c) { return c < 0x80; });
}

// Shorter identifiers leave zeros at the end of oid, so largo says how many bytes count. A type
// longer than ten bytes would need a wider array.
struct NombreCorto {
  std::array<std::uint8_t, 10> oid;
  std::size_t largo;
  std::string_view nombre;
};

// The attribute types written by name in the RFC 4514 form.
constexpr NombreCorto kNombres[] = {
    {{0x55, 0x04, 0x03}, 3, "CN"},
    {{0x55, 0x04, 0x04}, 3, "SN"},
    {{0x55, 0x04, 0x05}, 3, "SERIALNUMBER"},
    {{0x55, 0x04, 0x06}, 3, "C"},
    {{0x55, 0x04, 0x07}, 3, "L"},
    {{0x55, 0x04, 0x08}, 3, "ST"},
    {{0x55, 0x04, 0x09}, 3, "STREET"},
    {{0x55, 0x04, 0x0A}, 3, "O"},
    {{0x55, 0x04, 0x0B}, 3, "OU"},
    {{0x55, 0x04, 0x0C}, 3, "TITLE"},
    {{0x55, 0x04, 0x2A}, 3, "GIVENNAME"},
    {{0x55, 0x04, 0x2B}, 3, "INITIALS"},
    {{0x55, 0x04, 0x2C}, 3, "GENERATIONQUALIFIER"},
    {{0x55, 0x04, 0x2E}, 3, "DNQUALIFIER"},
    {{0x55, 0x04, 0x41}, 3, "PSEUDONYM"},
    {{0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19}, 10, "DC"},
    {{0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x01}, 10, "UID"},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, 9, "EMAIL"},
};

std::optional<std::string_view> nombre_corto(Vista oid) {
  for (const NombreCorto& n : kNombres)
    if (igual(oid, Vista(n.oid).first(n.largo))) return n.nombre;
  return std::nullopt;
}

// Control characters become a backslash and two hex digits, so a newline gives \0a. Other special
// characters get a backslash in front: in "#a, b" the leading # and the comma are escaped, while
// the inner space stays bare.
std::string escapar(std::string_view valor) {
  std::string out;
  for (std::size_t i = 0; i < valor.size(); ++i) {
    const char c = valor[i];
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      constexpr char kCifras[] = "0123456789abcdef";
      out += '\\';
      out += kCifras[u >> 4];
      out += kCifras[u & 0xF];
      continue;
    }
    const bool especial = std::string_view("\"+,;<>\\").find(c) != std::string_view::npos;
    // Spaces matter only at the ends, where a reader of the string form would otherwise drop them.
    const bool al_borde = c == ' ' && (i == 0 || i + 1 == valor.size());
    if (especial || al_borde || (c == '#' && i == 0)) out += '\\';
    out += c;
  }
  return out;
}

std::string rfc4514(const Elemento& nombre) {
  std::string out;
  // RFC 4514 writes the last part first, so a name encoded as C then CN prints as CN=...,C=....
  // Values that share one SET are joined by + in their encoded order.
  for (auto rdn = nombre.hijos.rbegin(); rdn != nombre.hijos.rend(); ++rdn) {
    if (!out.empty()) out += ',';
    bool primero = true;
    for (const Elemento& atv : rdn->hijos) {
      if (!primero) out += '+';
      primero = false;
      const Elemento& tipo = atv.hijos[0];
      const Elemento& valor = atv.hijos[1];
      const auto corto = nombre_corto(tipo.contenido);
      // Teletex strings count as text only when pure ASCII, because their higher bytes are not
      // UTF-8. Values of other types, or under an identifier missing from kNombres, are written as
      // the dotted identifier, =# and hex.
      const bool texto = valor.etiqueta == et::kUtf8 || valor.etiqueta == et::kImprimible ||
                         valor.etiqueta == et::kIa5 || (valor.etiqueta == et::kTeletex && ascii(valor.contenido));
      if (corto && texto) {
        out += *corto;
        out += '=';
        out += escapar(kiv_pdf_core::json::utf8_sin_fallos(texto_de(valor.contenido)));
      } else {
        out += der::oid_texto(tipo.contenido) + "=#" + hex(valor.entero);
      }
    }
  }
  return out;
}

// An attribute's value as text: its own characters when its string type holds them, else its
// bytes with what is not UTF-8 replaced.
std::string texto_de_valor(const Elemento& v) {
  const bool texto = (v.etiqueta == et::kUtf8 && utf8_valido(v.contenido)) ||
                     (v.etiqueta == et::kImprimible && imprimible(v.contenido)) ||
                     (v.etiqueta == et::kIa5 && ascii(v.contenido));
  if (texto) return texto_de(v.contenido);
  return kiv_pdf_core::json::utf8_sin_fallos(texto_de(v.contenido));
}

// The signing bits of a KeyUsage value; an unreadable value allows signing.
bool permite_firmar(Vista valor) {
  auto bits = der::decodificar(valor);
  if (!bits || bits->etiqueta != et::kBits) return true;
  const Vista c = bits->contenido;
  // The first octet of a BIT STRING counts unused bits, so the flags begin at c[1]; 0x80 is
  // digitalSignature and 0x40 nonRepudiation. Flags of 0xA0 leave 0x80 and allow signing, while
  // 0x06, certificate and CRL signing, leaves 0.
  return c.size() >= 2 && (c[1] & 0xC0) != 0;
}

}  // namespace

std::expected<Certificado, ErrorFirma> leer(Vista bytes) {
  auto raiz = der::decodificar(bytes);
  if (!raiz) return std::unexpected(der::a_error(raiz.error()));
  Certificado c;
  // The tree moves into c before any pointer is taken, so the pointers set below aim into the tree
  // that c owns.
  c.raiz = std::move(*raiz);
  const Elemento& r = c.raiz;
  if (r.etiqueta != et::kSecuencia || r.hijos.size() != 3) return std::unexpected(formato("no es un certificado", 0));
  const Elemento& tbs = r.hijos[0];
  if (tbs.etiqueta != et::kSecuencia || r.hijos[1].etiqueta != et::kSecuencia || r.hijos[2].etiqueta != et::kBits)
    return std::unexpected(formato("no es un certificado", tbs.posicion));
  std::size_t i = 0;
  // The version is optional and tagged [0]; when present it shifts each later field by one.
  if (const Elemento* version = tbs.hijo(0); version != nullptr && version->etiqueta == et::contexto(0)) ++i;
  const Elemento* serie = tbs.hijo(i);
  const Elemento* algoritmo = tbs.hijo(i + 1);
  const Elemento* emisor = tbs.hijo(i + 2);
  const Elemento* validez = tbs.hijo(i + 3);
  const Elemento* sujeto = tbs.hijo(i + 4);
  const Elemento* clave = tbs.hijo(i + 5);
  // clave is the last of the six fields, so if it exists the five before it do too and can be
  // dereferenced below.
  if (clave == nullptr) return std::unexpected(formato("certificado incompleto", tbs.posicion));
  if (serie->etiqueta != et::kEntero) return std::unexpected(formato("número de serie no válido", serie->posicion));
  // RFC 5280 allows serial numbers of 20 octets; one more leaves room for the zero octet that
  // keeps a high first bit positive.
  if (serie->contenido.size() > 21) return std::unexpected(formato("número de serie demasiado largo", serie->posicion));
  if (algoritmo->etiqueta != et::kSecuencia || !es_nombre(*emisor) || !es_nombre(*sujeto))
    return std::unexpected(formato("certificado mal formado", emisor->posicion));
  if (validez->etiqueta != et::kSecuencia || validez->hijos.size() != 2 || !es_tiempo(validez->hijos[0]) ||
      !es_tiempo(validez->hijos[1]))
    return std::unexpected(formato("validez no válida", validez->posicion));
  if (clave->etiqueta != et::kSecuencia || clave->hijos.size() != 2 || clave->hijos[0].etiqueta != et::kSecuencia ||
      clave->hijos[0].hijos.empty() || clave->hijos[0].hijos[0].etiqueta != et::kOid ||
      clave->hijos[1].etiqueta != et::kBits)
    return std::unexpected(formato("clave pública mal formada", clave->posicion));
  // Then the optional unique identifiers [1], [2] and the extensions [3], in that order.
  std::uint8_t siguiente = 1;
  for (std::size_t j = i + 6; j < tbs.hijos.size(); ++j) {
    const Elemento& e = tbs.hijos[j];
    // The low five bits are the tag number and the top two the class, 0x80 being context-specific.
    // siguiente is the lowest number still allowed: after [3] it is 4, so a later [1] or a second
    // [3] is refused, while [1] followed by [3] passes.
    const unsigned numero = e.etiqueta & 0x1F;
    const bool contexto = (e.etiqueta & 0xC0) == 0x80;
    if (!contexto || numero < siguiente || numero > 3)
      return std::unexpected(formato("certificado mal formado", e.posicion));
    siguiente = static_cast<std::uint8_t>(numero + 1);
    if (numero == 3) {
      if (e.etiqueta != et::contexto(3) || e.hijos.size() != 1 || e.hijos[0].etiqueta != et::kSecuencia)
        return std::unexpected(formato("extensiones mal formadas", e.posicion));
      c.extensiones = &e.hijos[0];
    }
  }
  c.serie = serie;
  c.emisor = emisor;
  c.desde = &validez->hijos[0];
  c.hasta = &validez->hijos[1];
  c.sujeto = sujeto;
  c.clave = clave;
  return c;
}

// An extension that appears twice, or whose value is not an OCTET STRING, gives Repetida with an
// empty value, so callers should use the value only when the state is Unica.
Extension extension(const Certificado& certificado, Vista oid) {
  Extension hallada;
  if (certificado.extensiones == nullptr) return hallada;
  for (const Elemento& ext : certificado.extensiones->hijos) {
    if (ext.etiqueta != et::kSecuencia || ext.hijos.size() < 2 || ext.hijos[0].etiqueta != et::kOid ||
        !igual(ext.hijos[0].contenido, oid))
      continue;
    if (hallada.estado != Extension::Estado::Ausente) return {Extension::Estado::Repetida, {}};
    // The critical flag is optional and sits between the identifier and the value, so the value is
    // the last child, whether there are two or three.
    const Elemento& valor = ext.hijos.back();
    if (valor.etiqueta != et::kOctetos) return {Extension::Estado::Repetida, {}};
    const Elemento& segundo = ext.hijos[1];
    const bool critica = ext.hijos.size() == 3 && segundo.etiqueta == et::kBooleano && segundo.contenido.size() == 1 &&
                         segundo.contenido[0] != 0;
    hallada = {Extension::Estado::Unica, valor.contenido, critica};
  }
  return hallada;
}

// One match among the listed purposes is enough, and the critical flag is not considered. An
// absent, repeated or unreadable extension gives false.
bool tiene_uso_extendido(const Certificado& certificado, Vista oid_uso) {
  const auto uso = extension(certificado, der::oids::kExtKeyUsage);
  if (uso.estado != Extension::Estado::Unica) return false;
  auto propositos = der::decodificar(uso.valor);
  if (!propositos || propositos->etiqueta != et::kSecuencia) return false;
  return std::ranges::any_of(propositos->hijos,
                             [&](const Elemento& p) { return p.etiqueta == et::kOid && igual(p.contenido, oid_uso); });
}

std::expected<CertificadoInfo, ErrorFirma> describir_certificado(Vista bytes) {
  auto c = leer(bytes);
  if (!c) return std::unexpected(std::move(c.error()));
  CertificadoInfo info;
  const Extension uso = extension(*c, der::oids::kKeyUsage);
  // A certificate without a KeyUsage extension has no restriction and counts as able to sign.
  info.uso_firma = uso.estado != Extension::Estado::Unica || permite_firmar(uso.valor);
  info.nombre = nombre_de(*c->sujeto);
  info.emisor = nombre_de(*c->emisor);
  if (auto id = atributo(*c->sujeto, der::oids::kSerialNumber))
    info.identificador = kiv_pdf_core::utf8::a_la_vista(*id);
  info.serie = hex(c->serie->contenido);
  info.desde = fecha(*c->desde);
  info.hasta = fecha(*c->hasta);
  const Vista trozo[] = {bytes};
  info.huella = hex(*der::verificar::resumen(der::oids::kSha256, trozo));
  return info;
}

std::expected<TipoClave, ErrorFirma> tipo_clave(Vista bytes) {
  auto c = leer(bytes);
  if (!c) return std::unexpected(std::move(c.error()));
  const Elemento& algoritmo = c->clave->hijos[0];
  const Vista id = algoritmo.hijos[0].contenido;
  if (igual(id, der::oids::kRsaEncryption)) return TipoClave::Rsa;
  if (!igual(id, der::oids::kEcPublicKey))
    return std::unexpected(
        ErrorFirma(ErrorFirma::Caso::Algoritmo, ErrorFirma::Causa::AlgoritmoClave, der::oid_texto(id)));
  // For elliptic keys the algorithm parameters name the curve. Only P-256 and P-384 are accepted;
  // another identifier is quoted in the error, and parameters that are absent or not an identifier
  // give "curva None".
  const Elemento* curva = algoritmo.hijo(1);
  if (curva != nullptr && curva->etiqueta == et::kOid) {
    if (igual(curva->contenido, der::oids::kP256)) return TipoClave::P256;
    if (igual(curva->contenido, der::oids::kP384)) return TipoClave::P384;
    return std::unexpected(ErrorFirma(ErrorFirma::Caso::Algoritmo, ErrorFirma::Causa::Curva,
                                      "curva Some(ObjectIdentifier(" + der::oid_texto(curva->contenido) + "))"));
  }
  return std::unexpected(ErrorFirma(ErrorFirma::Caso::Algoritmo, ErrorFirma::Causa::Curva, "curva None"));
}

// Returns the issuers from nearest to farthest, without the starting certificate itself. Links are
// made by name match alone, and the first match in pool order is taken. An unreadable start gives
// an empty chain; unreadable candidates are skipped.
std::vector<der::Bytes> armar_cadena(Vista bytes, std::span<const der::Bytes> pool) {
  std::vector<der::Bytes> cadena;
  auto inicio = leer(bytes);
  if (!inicio) return cadena;
  Certificado actual = std::move(*inicio);
  // At most ten issuers are added. The walk ends sooner at a certificate that names itself as
  // issuer, or when no candidate matches.
  for (int cuenta = 1; cuenta <= 10; ++cuenta) {
    if (mismo_nombre(*actual.emisor, *actual.sujeto) || pool.empty()) break;
    std::optional<Certificado> emisor;
    for (const der::Bytes& candidato : pool) {
      if (igual(candidato, bytes)) continue;
      // Skipping certificates already used keeps two that name each other as issuer from being
      // added again and again.
      if (std::ranges::any_of(cadena, [&](const der::Bytes& ya) { return ya == candidato; })) continue;
      auto leido = leer(candidato);
      if (leido && mismo_nombre(*leido->sujeto, *actual.emisor)) {
        cadena.push_back(candidato);
        emisor = std::move(*leido);
        break;
      }
    }
    if (!emisor) break;
    actual = std::move(*emisor);
  }
  return cadena;
}

// Several common names are joined in encoded order, as in "A / B". Without one the organization is
// used, and without that the whole name in RFC 4514 form, so a name with other attributes still
// shows something.
std::string nombre_de(const Elemento& nombre) {
  std::string visto;
  for (const Elemento& rdn : nombre.hijos)
    for (const Elemento& atv : rdn.hijos)
      if (atv.hijos.size() == 2 && igual(atv.hijos[0].contenido, der::oids::kCommonName))
        visto += (visto.empty() ? "" : " / ") + texto_de_valor(atv.hijos[1]);
  if (visto.empty()) visto = atributo(nombre, der::oids::kOrganizationName).value_or(rfc4514(nombre));
  return kiv_pdf_core::utf8::a_la_vista(visto);
}

// Returns the first match in encoded order; later values of the same type are ignored.
std::optional<std::string> atributo(const Elemento& nombre, Vista oid) {
  for (const Elemento& rdn : nombre.hijos)
    for (const Elemento& atv : rdn.hijos)
      if (atv.hijos.size() == 2 && igual(atv.hijos[0].contenido, oid)) return texto_de_valor(atv.hijos[1]);
  return std::nullopt;
}

// Compares the encoded bytes position by position, with no normalization. The same letters in
// different case, or held as UTF8String in one name and PrintableString in the other, count as
// different.
bool mismo_nombre(const Elemento& a, const Elemento& b) {
  if (a.hijos.size() != b.hijos.size()) return false;
  for (std::size_t i = 0; i < a.hijos.size(); ++i) {
    const auto& x = a.hijos[i].hijos;
    const auto& y = b.hijos[i].hijos;
    if (x.size() != y.size()) return false;
    for (std::size_t j = 0; j < x.size(); ++j)
      if (!igual(x[j].entero, y[j].entero)) return false;
  }
  return true;
}

std::string hex(Vista bytes) { return kiv_pdf_core::hex_bytes(bytes, kiv_pdf_core::Letras::Minusculas); }

}  // namespace kiv_pdf_firma::der::certificado
