#pragma once
// Command-argument readers. A command declares its arguments once, as a record with a table
// (json/tabla.hpp) whose fields are the keys in reading order; `leer_args` takes each by its key out
// of the call's JSON object, in that order, and stops at the first that fails: the call is then
// rejected with the text "invalid args `{key}` for command `{name}`: {detail}" and no work starts.
// A path argument is a std::filesystem::path, whose reader refuses a text holding NUL.

#include "kiv_pdf_core/json/leer.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// Reads the record A of a command's arguments, field by field in its table's order, each with `arg`.
template <class A>
std::expected<A, std::string> leer_args(std::string_view comando, const json::Valor& args) {
  static constexpr auto tabla = tabla_json(std::type_identity<A>{});
  A leidos{};
  std::optional<std::string> fallo;
  json::por_cada(tabla.campos, [&](auto, const auto& campo) {
    if (fallo) return;
    auto leido = arg<typename std::remove_cvref_t<decltype(campo)>::Tipo>(comando, campo.nombre, args);
    if (leido) leidos.*campo.miembro = std::move(*leido);
    else fallo = std::move(leido.error());
  });
  if (fallo) return std::unexpected(std::move(*fallo));
  return leidos;
}

// The one adapter between a table of commands and their bodies: the record A is read in its
// table's order, and the first argument that fails hands its text to `rechazar` before the body runs.
template <class A, class Rechazar, class Cuerpo>
void con_argumentos(std::string_view comando, const json::Valor& args, Rechazar&& rechazar, Cuerpo&& cuerpo) {
  auto leidos = leer_args<A>(comando, args);
  if (!leidos) return std::forward<Rechazar>(rechazar)(std::move(leidos.error()));
  std::forward<Cuerpo>(cuerpo)(std::move(*leidos));
}

// The rejection that reading the record A gives, or none when every argument reads.
template <class A>
std::optional<std::string> rechazo_args(std::string_view comando, const json::Valor& args) {
  auto leido = leer_args<A>(comando, args);
  if (leido) return std::nullopt;
  return std::move(leido.error());
}

// The arguments of the commands that take none: any payload reads.
struct SinArgumentos {};

constexpr auto tabla_json(std::type_identity<SinArgumentos>) { return json::registro("SinArgumentos"); }

// The arguments of the many commands that take only a document id.
struct ArgumentosId {
  std::uint64_t id = 0;
};

constexpr auto tabla_json(std::type_identity<ArgumentosId>) {
  return json::registro("ArgumentosId", json::campo("id", &ArgumentosId::id));
}

}  // namespace kiv_pdf_core::comandos
