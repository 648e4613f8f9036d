#pragma once
// Command-argument readers. A command takes each argument by its key out of the call's JSON
// object, in its own order, and stops at the first that fails: the call is then rejected with the
// text "invalid args `{key}` for command `{name}`: {detail}" and no work starts.

#include "kiv_pdf_core/convertir/opciones_imagenes.hpp"
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/json/leer.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv_pdf_core::comandos {

// "invalid args `{clave}` for command `{comando}`: {detalle}"
std::string rechazo(std::string_view comando, std::string_view clave, std::string_view detalle);

// Reads the member `clave` of `args` as T by the JSON reader's rules (json/leer.hpp). A missing
// member (a payload that is not an object has none) fails, unless T is an optional, which then
// reads as none, as JSON null does.
template <class T>
std::expected<T, std::string> arg(std::string_view comando, std::string_view clave, const json::Valor& args) {
  const json::Valor* valor = nullptr;
  if (args.is_object()) {
    if (const auto miembro = args.find(clave); miembro != args.end()) valor = &*miembro;
  }
  if (valor == nullptr) {
    if constexpr (json::detalle::es_opcional<T>) {
      return T{};
    } else {
      const std::string falta = "command " + std::string(comando) + " missing required key " + std::string(clave);
      return std::unexpected(rechazo(comando, clave, falta));
    }
  }
  auto leido = json::leer<T>(*valor);
  if (!leido) return std::unexpected(rechazo(comando, clave, leido.error().mensaje));
  return std::move(*leido);
}

// A document id (also the token slot `ranura`): an integer from 0 to 2^64-1.
inline std::expected<std::uint64_t, std::string> arg_id(std::string_view comando, std::string_view clave,
                                                        const json::Valor& args) {
  return arg<std::uint64_t>(comando, clave, args);
}

// A text, taken unchanged.
inline std::expected<std::string, std::string> arg_texto(std::string_view comando, std::string_view clave,
                                                         const json::Valor& args) {
  return arg<std::string>(comando, clave, args);
}

// A point: an array of exactly two numbers.
inline std::expected<types::Punto, std::string> arg_punto(std::string_view comando, std::string_view clave,
                                                          const json::Valor& args) {
  return arg<types::Punto>(comando, clave, args);
}

inline std::expected<types::RectPt, std::string> arg_rect(std::string_view comando, std::string_view clave,
                                                          const json::Valor& args) {
  return arg<types::RectPt>(comando, clave, args);
}

inline std::expected<editar::Ediciones, std::string> arg_ediciones(std::string_view comando, std::string_view clave,
                                                                   const json::Valor& args) {
  return arg<editar::Ediciones>(comando, clave, args);
}

inline std::expected<convertir::OpcionesImagenes, std::string> arg_opciones(std::string_view comando,
                                                                            std::string_view clave,
                                                                            const json::Valor& args) {
  return arg<convertir::OpcionesImagenes>(comando, clave, args);
}

// A password or PIN: kept in a wiping buffer, and never quoted when it fails.
inline std::expected<Secreto, std::string> arg_secreto(std::string_view comando, std::string_view clave,
                                                       const json::Valor& args) {
  return arg<Secreto>(comando, clave, args);
}

}  // namespace kiv_pdf_core::comandos
