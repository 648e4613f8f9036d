/*
 * Gives an EngineError as JSON in two ways: a_valor builds a value tree and escribir_json appends
 * text directly. Both split the cases alike, into page and count for PageOutOfRange, a text for
 * the cases that carry one, and the name alone for the rest. Both add "causa" only when it is not
 * empty, so a change to one has to be matched in the other.
 */
#include "kiv_pdf_core/json/error.hpp"

#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf_core {

namespace {

struct PaginaFuera {
  std::uint32_t page;
  std::uint32_t count;
};

constexpr auto tabla_json(std::type_identity<PaginaFuera>) {
  return json::registro("PageOutOfRange", json::campo("page", &PaginaFuera::page),
                        json::campo("count", &PaginaFuera::count));
}

}  // namespace

json::Valor a_valor(const EngineError& error) {
  json::Valor valor = json::Valor::object();
  valor["tipo"] = error.nombre();
  if (error.caso() == EngineError::Caso::PageOutOfRange)
    valor["detalle"] = {{"page", error.page()}, {"count", error.count()}};
  else if (error.lleva_texto()) valor["detalle"] = json::utf8_sin_fallos(error.texto());
  if (!error.causa().empty()) valor["causa"] = json::utf8_sin_fallos(error.causa());
  return valor;
}

void escribir_json(std::string& out, const EngineError& error) {
  if (error.caso() == EngineError::Caso::PageOutOfRange)
    json::escribir_etiquetado(out, "tipo", error.nombre(), PaginaFuera{error.page(), error.count()});
  else if (error.lleva_texto()) json::escribir_etiquetado(out, "tipo", error.nombre(), error.texto());
  else json::escribir_etiquetado(out, "tipo", error.nombre());
  if (!error.causa().empty()) {
    // Takes off the closing brace of the object just written so that one more member fits, then
    // puts it back.
    out.pop_back();
    out += ",\"causa\":";
    json::escribir_texto(out, error.causa());
    out += '}';
  }
}

}  // namespace kiv_pdf_core
