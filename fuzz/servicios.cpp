// An answer of a signature service: read as a time-stamp token, taken as a TSA's answer, and
// given as the answer of every OCSP responder and CRL point of a chain. The input starts with the
// chain: two certificates, each after its length in two bytes (big-endian), the one under
// revocation and its issuer; what follows is the answer. An input too short for that is all answer.

#include "objetivos.hpp"

#include "kiv_pdf_firma/cms/red.hpp"
#include "kiv_pdf_firma/cms/revocacion.hpp"
#include "kiv_pdf_firma/cms/sello.hpp"

#include <optional>
#include <vector>

namespace kiv_pdf::fuzz {

namespace {

using kiv_pdf_firma::Cuerpo;
using kiv_pdf_firma::ErrorFirma;

// Answers every request with the same body.
class Contestador final : public kiv_pdf_firma::ClienteHttp {
public:
  explicit Contestador(Entrada respuesta) : respuesta_(respuesta.begin(), respuesta.end()) {}
  std::expected<Cuerpo, ErrorFirma> post(std::string_view, std::string_view, std::span<const std::uint8_t>) override {
    return respuesta_;
  }
  std::expected<Cuerpo, ErrorFirma> get(std::string_view) override { return respuesta_; }

private:
  Cuerpo respuesta_;
};

// The next piece of `resto` after its two-byte length, or none.
std::optional<std::vector<std::uint8_t>> pieza(Entrada& resto) {
  if (resto.size() < 2) return std::nullopt;
  const std::size_t largo = (std::size_t{resto[0]} << 8) | resto[1];
  if (resto.size() - 2 < largo) return std::nullopt;
  std::vector<std::uint8_t> p(resto.begin() + 2, resto.begin() + 2 + static_cast<std::ptrdiff_t>(largo));
  resto = resto.subspan(2 + largo);
  return p;
}

}  // namespace

void servicios(Entrada bytes) {
  using namespace kiv_pdf_firma;
  Entrada resto = bytes;
  std::vector<der::Bytes> cadena;
  for (int i = 0; i < 2; ++i)
    if (auto p = pieza(resto)) cadena.push_back(std::move(*p));
  if (cadena.size() < 2) {
    cadena.clear();
    resto = bytes;
  }
  (void)cms::sello::comprobar_sello(resto);
  Contestador cliente(resto);
  (void)cms::sello::pedir_sello(cliente, "http://tsa.invalid/", resto);
  (void)cms::revocacion::datos_revocacion(cliente, cadena);
}

}  // namespace kiv_pdf::fuzz
