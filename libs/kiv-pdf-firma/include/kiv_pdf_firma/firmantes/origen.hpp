#pragma once
// Where the signing key comes from: a PKCS#12 file with its password, an operating-system key
// ring, or a PKCS#11 token with its PIN. Only read, from the argument `origen` of
// `firmar_digital`: an object whose "tipo" ("p12", "llavero", "token") names the case beside the
// case's fields, or an array of the case's name and its fields in order.

#include "kiv_pdf_core/json/leer.hpp"
#include "kiv_pdf_core/secreto.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace kiv_pdf_firma {

struct Origen {
  struct P12 {
    std::filesystem::path ruta;
    kiv_pdf_core::Secreto contrasena;
  };
  struct Llavero {
    std::string huella;  // fingerprint of a certificate in the key ring
  };
  struct Token {
    std::filesystem::path modulo;  // of the PKCS#11 module
    std::uint64_t ranura = 0;
    std::string id;  // the certificate, as the token listing gives it
    kiv_pdf_core::Secreto pin;
  };

  std::variant<P12, Llavero, Token> caso;
};

constexpr auto tabla_json(std::type_identity<Origen::P12>) {
  namespace json = kiv_pdf_core::json;
  return json::caso("Origen::P12", json::campo("ruta", &Origen::P12::ruta),
                    json::campo("contrasena", &Origen::P12::contrasena));
}

constexpr auto tabla_json(std::type_identity<Origen::Llavero>) {
  namespace json = kiv_pdf_core::json;
  return json::caso("Origen::Llavero", json::campo("huella", &Origen::Llavero::huella));
}

constexpr auto tabla_json(std::type_identity<Origen::Token>) {
  namespace json = kiv_pdf_core::json;
  return json::caso("Origen::Token", json::campo("modulo", &Origen::Token::modulo),
                    json::campo("ranura", &Origen::Token::ranura), json::campo("id", &Origen::Token::id),
                    json::campo("pin", &Origen::Token::pin));
}

// A failure quotes nothing of the input, which may hold the password or the PIN.
kiv_pdf_core::json::Leido<Origen> leer_json(std::type_identity<Origen>, const kiv_pdf_core::json::Valor& valor);

}  // namespace kiv_pdf_firma
