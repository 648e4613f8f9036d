#pragma once
// The one HTTP client of the signature services (time-stamp authorities, OCSP responders, CRL
// points), over libcurl. A plain signature gets `SinRed`, which refuses every request, so that it
// never reaches the network.

#include "kiv_pdf_firma/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kiv_pdf_firma {

using Cuerpo = std::vector<std::uint8_t>;

class ClienteHttp {
public:
  virtual ~ClienteHttp() = default;
  // `tipo_contenido` becomes the Content-Type header; the answer's body, or Red.
  virtual std::expected<Cuerpo, ErrorFirma> post(std::string_view url, std::string_view tipo_contenido,
                                                 std::span<const std::uint8_t> cuerpo) = 0;
  virtual std::expected<Cuerpo, ErrorFirma> get(std::string_view url) = 0;
};

// One piece of a body as it arrives: the length the answer announced (none when it gave none) and
// the bytes of this piece.
struct Llegada {
  std::optional<std::uint64_t> anunciado;
  std::size_t trozo = 0;
};
using AlLlegar = std::function<void(const Llegada&)>;

// Real requests over http:// and https:// only, redirects included; one request at a time, the
// connections kept for the later requests of the same signing.
class ClienteRed final : public ClienteHttp {
public:
  // `limite`: the one time-out of each whole request, from name resolution to the body's last byte.
  explicit ClienteRed(std::chrono::milliseconds limite);
  ~ClienteRed() override;
  ClienteRed(ClienteRed&&) noexcept;
  ClienteRed& operator=(ClienteRed&&) noexcept;

  std::expected<Cuerpo, ErrorFirma> post(std::string_view url, std::string_view tipo_contenido,
                                         std::span<const std::uint8_t> cuerpo) override;
  std::expected<Cuerpo, ErrorFirma> get(std::string_view url) override;
  // The same request, `al_llegar` told of each piece of the body on the calling thread while it is read.
  std::expected<Cuerpo, ErrorFirma> get(std::string_view url, const AlLlegar& al_llegar);

private:
  struct Agente;
  std::unique_ptr<Agente> agente_;
};

class SinRed final : public ClienteHttp {
public:
  std::expected<Cuerpo, ErrorFirma> post(std::string_view url, std::string_view,
                                         std::span<const std::uint8_t>) override {
    return pedir(url);
  }
  std::expected<Cuerpo, ErrorFirma> get(std::string_view url) override { return pedir(url); }
  // "conexión no permitida: {url}", the address not even checked.
  static std::expected<Cuerpo, ErrorFirma> pedir(std::string_view url);
};

namespace cms::red {

inline constexpr std::chrono::seconds kLimite{20};
// A longer body is cut to this many bytes, without an error.
inline constexpr std::size_t kCuerpoMaximo = 20 * 1024 * 1024;
inline constexpr std::string_view kAgente = "Kiv PDF";

// The process-wide set-up of libcurl and OpenSSL; the program calls it at start-up, before any
// thread asks and before anything else uses OpenSSL.
void iniciar();

// The client of one signing: time-out kLimite, User-Agent "Kiv PDF", at most 10 redirects, the
// server verified against the system's CA store.
ClienteRed agente_http();

// An address whose scheme, letter case aside, is http:// or https://; otherwise Red
// "dirección no válida: {url}" with the address as given.
std::expected<void, ErrorFirma> comprobar_url(std::string_view url);

}  // namespace cms::red

}  // namespace kiv_pdf_firma
