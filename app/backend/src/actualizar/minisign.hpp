#pragma once
// Checks of update packages signed with minisign: the publisher's public key, the signature file that
// comes with a package, and the verification of a package against both with OpenSSL (Ed25519 over
// the file, "Ed", or over its BLAKE2b-512, "ED"; the global signature over signature and trusted
// comment; the version that the trusted comment names).

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kiv_pdf::actualizar {

struct ClavePublica {
  std::array<std::uint8_t, 8> id;
  std::array<std::uint8_t, 32> clave;
};

struct FirmaMinisign {
  bool prehash;  // "ED": the signature covers the file's BLAKE2b-512
  std::array<std::uint8_t, 8> id;
  std::array<std::uint8_t, 64> firma;
  std::string comentario;  // the trusted comment, without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global;
};

// The setting's form: Base64 of the whole two-line public-key file that minisign writes.
std::expected<ClavePublica, std::string> leer_clave(std::string_view base64_del_archivo);
// The key line alone (the second line of the file).
std::expected<ClavePublica, std::string> leer_linea_clave(std::string_view linea);

// The text of a ".minisig" file: untrusted comment, signature, trusted comment, global signature.
std::expected<FirmaMinisign, std::string> leer_firma(std::string_view texto);

// The value of the trusted comment's `version:` field, or empty when it has none.
std::string version_del_comentario(std::string_view comentario);

// Nothing of `datos` may be used unless this succeeds: key id, signature, global signature, and a
// `version:` field equal to `version`.
std::expected<void, std::string> verificar(const ClavePublica& clave, std::string_view firma,
                                           std::span<const std::uint8_t> datos, std::string_view version);

// Strict Base64 (padding required, no blanks); none for anything else.
std::expected<std::string, std::string> base64(std::string_view texto);

}  // namespace kiv_pdf::actualizar
