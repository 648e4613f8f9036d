#pragma once
// The updater's settings and its feed. The publisher's feed addresses and public key are settings of
// the build; "actualizador.json" in the product folder (keys "endpoints" and "pubkey") replaces them
// for its user. The feed "latest.json" is described in docs/actualizaciones.md.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "actualizar/minisign.hpp"
#include "kiv_pdf_core/json/tabla.hpp"

namespace kiv_pdf::actualizar {

struct Ajustes {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

constexpr auto tabla_json(std::type_identity<Ajustes>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("Ajustes", j::con_defecto("endpoints", &Ajustes::endpoints),
                     j::con_defecto("pubkey", &Ajustes::pubkey));
}

// The build's settings.
Ajustes ajustes_de_fabrica();

// The user's file when there is one, else the build's; a file that cannot be read gives its reason.
std::expected<Ajustes, std::string> leer_ajustes(const std::filesystem::path& carpeta_producto);

// https://, or http:// to a loopback address (127.0.0.0/8, localhost, [::1]).
bool direccion_admitida(std::string_view url);

// What a check needs: the addresses that may be asked, in order, and the key. None gives the reason.
struct Listo {
  std::vector<std::string> endpoints;
  ClavePublica clave;
};
std::expected<Listo, std::string> preparar(const Ajustes& ajustes);

struct Oferta {
  std::string version;
  std::optional<std::string> fecha;
  std::optional<std::string> notas;
  std::string url;
  std::string firma;
};

// The feed's offer for this system when it is newer than `actual`; none when it is not.
std::expected<std::optional<Oferta>, std::string> leer_feed(std::string_view texto, std::string_view actual);

// Dotted numeric versions, compared part by part ("1.10.0" > "1.9.2"); a pre-release suffix after "-"
// is older than the same version without one.
int comparar_versiones(std::string_view a, std::string_view b);

}  // namespace kiv_pdf::actualizar
