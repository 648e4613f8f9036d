/*
 * Obtains an RFC 3161 timestamp for a signature, reads and checks the returned token, and stores
 * it among a CMS signer's unsigned attributes. pedir_sello drives the exchange: it hashes the
 * signature, adds a fresh nonce, posts the request, and returns the token once comprobar_sello has
 * parsed it, the imprint and nonce have matched, and comprobar_token has accepted the signer.
 * comprobar_sello reads structure alone, so a token from another source needs comprobar_token as
 * well. The DER readers in the unnamed namespace report ErrorDer, which the public functions turn
 * into ErrorFirma.
 */
#include "kiv_pdf_firma/cms/sello.hpp"

#include "kiv_pdf_firma/cms/verificar.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace kiv_pdf_firma::cms::sello {

namespace {

namespace et = der::etiqueta;
using der::Bytes;
using der::Elemento;
using der::Vista;

constexpr std::string_view kTipoPedido = "application/timestamp-query";
constexpr std::size_t kLargoNonce = 8;
// SHA-256 with its parameters NULL, present.
constexpr std::uint8_t kAlgSha256[] = {0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                       0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00};
constexpr std::uint8_t kVerdadero[] = {et::kBooleano, 0x01, 0xFF};

ErrorFirma invalido(ErrorFirma::Causa causa, std::string texto) {
  return ErrorFirma(ErrorFirma::Caso::SelloInvalido, causa, std::move(texto));
}

der::ErrorDer estructura(const Elemento& e) {
  return {"estructura inesperada at DER byte " + std::to_string(e.posicion)};
}

// The decoded tree in leer_tst is local to it, so the TstInfo it returns must hold copies of the
// bytes.
Bytes copia(Vista v) { return {v.begin(), v.end()}; }

// Eight bytes of the system's random source, the first made odd and at most 0x7F: a positive
// INTEGER of exactly eight content octets.
std::expected<std::array<std::uint8_t, kLargoNonce>, ErrorFirma> nonce_nuevo() {
  std::array<std::uint8_t, kLargoNonce> nonce{};
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop fills
  // the rest and retries on EINTR; another failure ends the request, and no partly filled nonce is
  // used.
  for (std::size_t hecho = 0; hecho < nonce.size();) {
    const ssize_t n = ::getrandom(nonce.data() + hecho, nonce.size() - hecho, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(ErrorFirma(ErrorFirma::Caso::Interno, ErrorFirma::Causa::Azar, "getrandom"));
    hecho += static_cast<std::size_t>(n);
  }
  // The mask clears the top and lowest bits and the addition sets the lowest: 0xFF gives 0x7F and
  // 0x00 gives 0x01. A zero first octet would not be minimal DER, and one of 0x80 or above would
  // read as negative.
  nonce[0] = static_cast<std::uint8_t>((nonce[0] & 0x7E) + 1);
  return nonce;
}

// TimeStampReq { version 1, messageImprint { SHA-256, imprint }, nonce, certReq TRUE }.
Bytes pedido(Vista imprint, Vista nonce) {
  const Bytes huella = der::secuencia({kAlgSha256, der::octetos(imprint)});
  // The nonce goes in as raw INTEGER content, with no sign or padding adjustment, which is why
  // nonce_nuevo shapes its first octet. certReq TRUE asks the TSA to send its certificate, which
  // comprobar_token needs.
  return der::secuencia({der::entero(1), huella, der::tlv(et::kEntero, nonce), kVerdadero});
}

struct Respuesta {
  unsigned estado = 0;
  std::optional<std::vector<std::string>> textos;
  // Points into the tree given to leer_respuesta, so that tree must outlive this value; null when
  // the answer has no token.
  const Elemento* token = nullptr;
};

// TimeStampResp { status PKIStatusInfo, timeStampToken OPTIONAL }, over the decoded tree.
der::Resultado<Respuesta> leer_respuesta(const Elemento& raiz) {
  Respuesta r;
  if (raiz.etiqueta != et::kSecuencia || raiz.hijos.empty() || raiz.hijos.size() > 2)
    return std::unexpected(estructura(raiz));
  const Elemento& info = raiz.hijos[0];
  if (info.etiqueta != et::kSecuencia || info.hijos.empty() || info.hijos.size() > 3)
    return std::unexpected(estructura(info));
  const Elemento& estado = info.hijos[0];
  if (estado.etiqueta != et::kEntero) return std::unexpected(estructura(estado));
  // An unsigned 8-bit number, minimal DER: one octet, or a zero before one of 0x80 and above.
  const Vista c = estado.contenido;
  if ((c.size() == 1 && c[0] < 0x80) || (c.size() == 2 && c[0] == 0)) {
    // Both accepted forms keep the value in the last octet: 02 gives 2, and 00 C8 gives 200.
    r.estado = c.back();
  } else {
    return std::unexpected(der::ErrorDer{"estado fuera de rango at DER byte " + std::to_string(estado.posicion)});
  }
  // i is the next unread child of the status. With a status number followed directly by a BIT
  // STRING, the text test fails and i stays 1, then the failure bits are found at 1 and i becomes
  // 2, the number of children.
  std::size_t i = 1;
  if (const Elemento* textos = info.hijo(i); textos != nullptr && textos->etiqueta == et::kSecuencia) {
    r.textos.emplace();
    for (const Elemento& t : textos->hijos) {
      if (t.etiqueta != et::kUtf8) return std::unexpected(estructura(t));
      r.textos->emplace_back(reinterpret_cast<const char*>(t.contenido.data()), t.contenido.size());
    }
    ++i;
  }
  if (const Elemento* fallo = info.hijo(i); fallo != nullptr) {
    if (fallo->etiqueta != et::kBits) return std::unexpected(estructura(*fallo));
    ++i;
  }
  // A child left over here is of an unknown type or out of order, so the answer is refused.
  if (i != info.hijos.size()) return std::unexpected(estructura(info));
  r.token = raiz.hijo(1);
  if (r.token != nullptr && r.token->etiqueta != et::kSecuencia) return std::unexpected(estructura(*r.token));
  return r;
}

// [Utf8String("a"), Utf8String("b")], or nothing when the answer had no texts.
std::string textos_estado(const std::optional<std::vector<std::string>>& textos) {
  // Only an absent list gives an empty string; a list that is present but empty prints as [].
  if (!textos) return {};
  std::string out = "[";
  for (std::size_t i = 0; i < textos->size(); ++i) {
    if (i > 0) out += ", ";
    out += "Utf8String(";
    citar(out, (*textos)[i]);
    out += ')';
  }
  return out + "]";
}

// True for an empty view as well, so callers must check the length themselves.
bool digitos(Vista v) {
  return std::ranges::all_of(v, [](std::uint8_t c) { return c >= '0' && c <= '9'; });
}

// Expects digits already checked. Its callers pass at most four, so the result stays within 9999.
unsigned numero(Vista v) {
  unsigned n = 0;
  for (const std::uint8_t c : v) n = n * 10 + (c - '0');
  return n;
}

// YYYYMMDDHHMMSS, an optional fraction of a second, and Z.
der::Resultado<Hora> leer_hora(const Elemento& e) {
  const Vista c = e.contenido;
  // Size 15 is the form without a fraction. Above 16 there is at least one digit between the point
  // and the Z: 20240131120000.5Z has 17 characters and its fraction is the one at index 15. Size
  // 16 would be a point with no digits and fails. The size tests come before c[14] is read.
  const bool fraccion_bien = c.size() == 15 || (c.size() > 16 && c[14] == '.' && digitos(c.subspan(15, c.size() - 16)));
  if (e.etiqueta != et::kGeneralizada || c.size() < 15 || !digitos(c.first(14)) || c.back() != 'Z' || !fraccion_bien)
    return std::unexpected(der::ErrorDer{"hora no válida at DER byte " + std::to_string(e.posicion)});
  const auto dos = [&](std::size_t desde) { return static_cast<std::uint8_t>(numero(c.subspan(desde, 2))); };
  // The fraction is checked but not kept, so times are held to the whole second.
  return Hora{static_cast<std::uint16_t>(numero(c.first(4))), dos(4), dos(6), dos(8), dos(10), dos(12)};
}

der::Resultado<TstInfo> leer_tst(Vista bytes) {
  auto raiz = der::decodificar(bytes);
  if (!raiz) return std::unexpected(raiz.error());
  const Elemento& s = *raiz;
  // Five fields are mandatory: version, policy, message imprint, serial number and time.
  if (s.etiqueta != et::kSecuencia || s.hijos.size() < 5) return std::unexpected(estructura(s));
  const Elemento& version = s.hijos[0];
  const Elemento& politica = s.hijos[1];
  const Elemento& huella = s.hijos[2];
  const Elemento& serie = s.hijos[3];
  if (version.etiqueta != et::kEntero || politica.etiqueta != et::kOid || serie.etiqueta != et::kEntero ||
      huella.etiqueta != et::kSecuencia || huella.hijos.size() != 2 || huella.hijos[0].etiqueta != et::kSecuencia ||
      huella.hijos[0].hijos.empty() || huella.hijos[0].hijos[0].etiqueta != et::kOid ||
      huella.hijos[1].etiqueta != et::kOctetos)
    return std::unexpected(estructura(s));
  auto hora = leer_hora(s.hijos[4]);
  if (!hora) return std::unexpected(hora.error());
  TstInfo tst{copia(version.contenido),         copia(politica.contenido), copia(huella.hijos[0].hijos[0].contenido),
              copia(huella.hijos[1].contenido), copia(serie.contenido),    *hora};
  // The optional fields, each at most once and in their order.
  std::size_t i = 5;
  // Looks at the child at i and moves on only when the tag matches, so an absent field leaves the
  // same child for the next test. With a nonce as the sole optional field, the SEQUENCE and
  // BOOLEAN tests fail at index 5, the INTEGER test takes it, and i ends at 6. The calls below
  // must therefore keep the order of the standard.
  const auto opcional = [&](std::uint8_t etiqueta) -> const Elemento* {
    const Elemento* e = s.hijo(i);
    if (e == nullptr || e->etiqueta != etiqueta) return nullptr;
    ++i;
    return e;
  };
  if (const Elemento* e = opcional(et::kSecuencia)) tst.precision = copia(e->entero);
  if (const Elemento* e = opcional(et::kBooleano)) tst.ordenado = e->contenido[0] != 0;
  if (const Elemento* e = opcional(et::kEntero)) tst.nonce = copia(e->contenido);
  if (const Elemento* e = opcional(et::contexto(0))) tst.tsa = copia(e->entero);
  if (const Elemento* e = opcional(et::contexto(1))) tst.extensiones = copia(e->entero);
  // A repeated, misplaced or unknown field is never consumed, so i stops at it and the error gives
  // its position.
  if (i != s.hijos.size()) return std::unexpected(estructura(s.hijos[i]));
  return tst;
}

}  // namespace

// Errors from hashing, the random source and the HTTP client pass through unchanged; faults in the
// answer itself become SelloInvalido with a cause that tells them apart.
std::expected<Bytes, ErrorFirma> pedir_sello(ClienteHttp& cliente, std::string_view url, Vista firma) {
  const Vista trozo[] = {firma};
  auto imprint = der::verificar::resumen(der::oids::kSha256, trozo);
  if (!imprint) return std::unexpected(std::move(imprint.error()));
  auto nonce = nonce_nuevo();
  if (!nonce) return std::unexpected(std::move(nonce.error()));
  auto cuerpo = cliente.post(url, kTipoPedido, pedido(*imprint, *nonce));
  if (!cuerpo) return std::unexpected(std::move(cuerpo.error()));

  auto raiz = der::decodificar(*cuerpo);
  if (!raiz)
    return std::unexpected(invalido(ErrorFirma::Causa::RespuestaIlegible, "respuesta ilegible: " + raiz.error().texto));
  auto respuesta = leer_respuesta(*raiz);
  if (!respuesta)
    return std::unexpected(
        invalido(ErrorFirma::Causa::RespuestaIlegible, "respuesta ilegible: " + respuesta.error().texto));
  // Status 0 is granted and 1 is granted with modifications; both should carry a token, whereas
  // higher values are refusals.
  if (respuesta->estado > 1)
    return std::unexpected(invalido(
        ErrorFirma::Causa::Rechazado,
        "la TSA rechazó el pedido (" + std::to_string(respuesta->estado) + ") " + textos_estado(respuesta->textos)));
  if (respuesta->token == nullptr) return std::unexpected(invalido(ErrorFirma::Causa::SinToken, "sin token"));
  // The token is encoded on its own, without the response around it. These same bytes are parsed,
  // checked and returned.
  Bytes token = der::codificar(*respuesta->token);

  auto sello = comprobar_sello(token);
  if (!sello) return std::unexpected(std::move(sello.error()));
  // Ties the token to this signature: its imprint must equal the digest that was sent.
  if (sello->tst.imprint != *imprint)
    return std::unexpected(invalido(ErrorFirma::Causa::Huella, "el sello no corresponde a la firma"));
  // Ties the token to this request. An answer without a nonce fails too, since one was sent.
  if (!sello->tst.nonce || !std::ranges::equal(*sello->tst.nonce, *nonce))
    return std::unexpected(invalido(ErrorFirma::Causa::Nonce, "nonce distinto"));
  if (auto bien = comprobar_token(*sello); !bien) return std::unexpected(std::move(bien.error()));
  return token;
}

// Tests the certificate's purpose before the signature. The signature covers the encapsulated
// TSTInfo, so that content is what gets hashed.
std::expected<void, ErrorFirma> comprobar_token(const SelloLeido& sello) {
  const auto& tsa = sello.cms.certificado_firmante;
  if (!tsa || !es_certificado_tsa(*tsa))
    return std::unexpected(invalido(ErrorFirma::Causa::UsoTsa, "el certificado de la TSA no es de sellado de tiempo"));
  const Vista contenido[] = {sello.cms.contenido ? Vista(*sello.cms.contenido) : Vista{}};
  auto valida = cms::verificar::comprobar_firma_cms(sello.cms, contenido);
  if (!valida) return std::unexpected(std::move(valida.error()));
  // The outer expected reports that the check could not be carried out, the inner bool that it ran
  // and the signature did not match.
  if (!*valida) return std::unexpected(invalido(ErrorFirma::Causa::FirmaTsa, "la firma de la TSA no es válida"));
  return {};
}

std::expected<SelloLeido, ErrorFirma> comprobar_sello(Vista token) {
  auto cms = cms::cades::leer_signed_data(token);
  if (!cms) return std::unexpected(invalido(ErrorFirma::Causa::RespuestaIlegible, cms.error().mensaje()));
  // Content is optional in a CMS structure, but here it is the TSTInfo itself, so a detached token
  // cannot be used.
  if (!cms->contenido) return std::unexpected(invalido(ErrorFirma::Causa::RespuestaIlegible, "sin TSTInfo"));
  auto tst = leer_tst(*cms->contenido);
  if (!tst) return std::unexpected(invalido(ErrorFirma::Causa::RespuestaIlegible, tst.error().texto));
  return SelloLeido{std::move(*cms), std::move(*tst)};
}

// Changes are made to a copy of the unsigned attributes and assigned back at the end, so
// signed_data stays as it was when decoding or inserting fails.
std::expected<void, ErrorFirma> agregar_sello(cms::cades::SignedData& signed_data, Vista token) {
  auto valor = der::decodificar(token);
  if (!valor) return std::unexpected(der::a_error(valor.error()));
  // Our signed data holds exactly one SignerInfo, so the first is always there.
  der::Conjunto atributos = signed_data.firmante.atributos_sin_firmar.value_or(der::Conjunto{});
  const Bytes valor_der = der::codificar(*valor);
  if (auto bien = atributos.insertar(cms::cades::atributo(der::oids::kTimeStampToken, valor_der)); !bien)
    return std::unexpected(der::a_error(bien.error()));
  signed_data.firmante.atributos_sin_firmar = std::move(atributos);
  return {};
}

// RFC 3161 wants the extended key usage to be critical and to hold timestamping as its one
// purpose. A certificate that also lists another purpose, or cannot be read, gives false.
bool es_certificado_tsa(std::span<const std::uint8_t> certificado) {
  auto c = der::certificado::leer(certificado);
  if (!c) return false;
  const auto uso = der::certificado::extension(*c, der::oids::kExtKeyUsage);
  if (uso.estado != der::certificado::Extension::Estado::Unica || !uso.critica) return false;
  auto propositos = der::decodificar(uso.valor);
  return propositos && propositos->etiqueta == et::kSecuencia && propositos->hijos.size() == 1 &&
         propositos->hijos[0].etiqueta == et::kOid &&
         std::ranges::equal(propositos->hijos[0].contenido, der::oids::kTimeStamping);
}

// Fields are zero-padded, so 5 March 2024 at 07:08:09 gives 2024-03-05T07:08:09Z.
std::string formatear_hora(const Hora& h) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{h.anio}, unsigned{h.mes},
                unsigned{h.dia}, unsigned{h.hora}, unsigned{h.minuto}, unsigned{h.segundo});
  return texto;
}

}  // namespace kiv_pdf_firma::cms::sello
