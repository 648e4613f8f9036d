#include "kiv_pdf_firma/cms/red.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kiv_pdf_firma {

namespace {

// Debian's store of trusted roots (package ca-certificates).
constexpr const char* kRaices = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kProtocolos = "http,https";
constexpr long kRedirecciones = 10;

using Causa = ErrorFirma::Causa;

ErrorFirma red_error(Causa causa, std::string texto) {
  return ErrorFirma(ErrorFirma::Caso::Red, causa, std::move(texto));
}

// What the user can act on in a failed transfer: the name, the connection, the secure channel, or the rest.
Causa causa_curl(CURLcode codigo) {
  switch (codigo) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Causa::Direccion;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Causa::Resolucion;
    case CURLE_COULDNT_CONNECT:
      return Causa::Conexion;
    case CURLE_OPERATION_TIMEDOUT:
      return Causa::TiempoAgotado;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Causa::Tls;
    default:
      return Causa::Transferencia;
  }
}

struct Recepcion {
  Cuerpo cuerpo;
  bool cortado = false;
  CURL* curl = nullptr;
  const AlLlegar* al_llegar = nullptr;
};

// Keeps the first kCuerpoMaximo bytes and then stops the transfer; the stop is not a failure.
std::size_t recibir(char* datos, std::size_t, std::size_t n, void* destino) {
  auto& r = *static_cast<Recepcion*>(destino);
  const std::size_t cabe = std::min(n, cms::red::kCuerpoMaximo - r.cuerpo.size());
  r.cuerpo.insert(r.cuerpo.end(), datos, datos + cabe);
  if (r.al_llegar != nullptr && *r.al_llegar && cabe > 0) {
    curl_off_t largo = -1;
    Llegada llegada{std::nullopt, cabe};
    if (curl_easy_getinfo(r.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo) == CURLE_OK && largo >= 0)
      llegada.anunciado = static_cast<std::uint64_t>(largo);
    (*r.al_llegar)(llegada);
  }
  if (cabe < n) {
    r.cortado = true;
    return 0;
  }
  return n;
}

struct Cabeceras {
  curl_slist* lista = nullptr;
  ~Cabeceras() { curl_slist_free_all(lista); }
  bool agregar(const std::string& linea) {
    curl_slist* nueva = curl_slist_append(lista, linea.c_str());
    if (nueva == nullptr) return false;
    lista = nueva;
    return true;
  }
};

}  // namespace

struct ClienteRed::Agente {
  std::mutex turno;
  CURL* curl = nullptr;
  std::chrono::milliseconds limite;

  explicit Agente(std::chrono::milliseconds l) : limite(l) {
    cms::red::iniciar();
    curl = curl_easy_init();
  }
  ~Agente() { curl_easy_cleanup(curl); }

  std::expected<Cuerpo, ErrorFirma> pedir(const std::string& url, const std::string* tipo,
                                          std::span<const std::uint8_t> cuerpo, const AlLlegar* al_llegar = nullptr);
};

std::expected<Cuerpo, ErrorFirma> ClienteRed::Agente::pedir(const std::string& url, const std::string* tipo,
                                                            std::span<const std::uint8_t> cuerpo,
                                                            const AlLlegar* al_llegar) {
  const std::lock_guard cerrojo(turno);
  if (curl == nullptr) return std::unexpected(red_error(Causa::Transferencia, curl_easy_strerror(CURLE_FAILED_INIT)));
  // libcurl reads the address up to its first NUL, which would name another one.
  if (url.find('\0') != std::string::npos)
    return std::unexpected(red_error(Causa::Direccion, curl_easy_strerror(CURLE_URL_MALFORMAT)));
  // A reset keeps the open connections, so later requests of the signing reuse them.
  curl_easy_reset(curl);
  Recepcion recepcion;
  recepcion.curl = curl;
  recepcion.al_llegar = al_llegar;
  char descripcion[CURL_ERROR_SIZE] = {};
  Cabeceras cabeceras;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limite.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(cms::red::kAgente).c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kRedirecciones);
  // The addresses of OCSP responders and CRLs come from certificates: neither they nor a redirect
  // may lead to file:, ftp: or any other scheme libcurl knows.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocolos);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocolos);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, kRaices);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, descripcion);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &recibir);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &recepcion);
  if (tipo != nullptr) {
    // No "Expect: 100-continue" wait before a large body.
    if (!cabeceras.agregar("Content-Type: " + *tipo) || !cabeceras.agregar("Expect:"))
      return std::unexpected(red_error(Causa::Transferencia, "out of memory"));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cabeceras.lista);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, cuerpo.empty() ? "" : reinterpret_cast<const char*>(cuerpo.data()));
  }

  const CURLcode hecho = curl_easy_perform(curl);
  if (hecho == CURLE_OPERATION_TIMEDOUT) return std::unexpected(red_error(Causa::TiempoAgotado, "timeout: global"));
  if (hecho != CURLE_OK && !(hecho == CURLE_WRITE_ERROR && recepcion.cortado))
    return std::unexpected(
        red_error(causa_curl(hecho), descripcion[0] != '\0' ? descripcion : curl_easy_strerror(hecho)));
  long estado = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &estado);
  if (estado >= 400 && estado <= 599)
    return std::unexpected(red_error(Causa::Http, "http status: " + std::to_string(estado)));
  return std::move(recepcion.cuerpo);
}

ClienteRed::ClienteRed(std::chrono::milliseconds limite) : agente_(std::make_unique<Agente>(limite)) {}
ClienteRed::~ClienteRed() = default;
ClienteRed::ClienteRed(ClienteRed&&) noexcept = default;
ClienteRed& ClienteRed::operator=(ClienteRed&&) noexcept = default;

std::expected<Cuerpo, ErrorFirma> ClienteRed::post(std::string_view url, std::string_view tipo_contenido,
                                                   std::span<const std::uint8_t> cuerpo) {
  if (auto valida = cms::red::comprobar_url(url); !valida) return std::unexpected(std::move(valida.error()));
  const std::string tipo(tipo_contenido);
  return agente_->pedir(std::string(url), &tipo, cuerpo);
}

std::expected<Cuerpo, ErrorFirma> ClienteRed::get(std::string_view url) {
  if (auto valida = cms::red::comprobar_url(url); !valida) return std::unexpected(std::move(valida.error()));
  return agente_->pedir(std::string(url), nullptr, {});
}

std::expected<Cuerpo, ErrorFirma> ClienteRed::get(std::string_view url, const AlLlegar& al_llegar) {
  if (auto valida = cms::red::comprobar_url(url); !valida) return std::unexpected(std::move(valida.error()));
  return agente_->pedir(std::string(url), nullptr, {}, &al_llegar);
}

std::expected<Cuerpo, ErrorFirma> SinRed::pedir(std::string_view url) {
  return std::unexpected(red_error(Causa::NoPermitida, "conexión no permitida: " + std::string(url)));
}

namespace cms::red {

void iniciar() {
  static std::once_flag una;
  std::call_once(una, [] {
    // OpenSSL's own exit handler frees its global and per-thread state while detached pool
    // threads may still be ending and freeing theirs: both sides free the same records (an
    // exiting driver was seen to die of a double free). Without the handler each thread frees
    // only its own state, and the rest goes with the process. Only the first initialisation
    // of the process can ask for that.
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) std::abort();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
}

ClienteRed agente_http() { return ClienteRed(kLimite); }

std::expected<void, ErrorFirma> comprobar_url(std::string_view url) {
  std::string bajas(url);
  for (char& c : bajas)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (bajas.starts_with("http://") || bajas.starts_with("https://")) return {};
  return std::unexpected(red_error(Causa::Direccion, "dirección no válida: " + std::string(url)));
}

}  // namespace cms::red

}  // namespace kiv_pdf_firma
