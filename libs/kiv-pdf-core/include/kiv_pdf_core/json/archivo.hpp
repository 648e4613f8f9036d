#pragma once
// The JSON files the back end keeps on disk ("biblioteca.json", "ajustes-firma.json"). Their
// reading is stricter than that of command arguments: a key met twice in one object, a byte-order
// mark, and anything but white space after the value are refused.

#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/json/leer.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kiv_pdf_core::json {

Leido<Valor> analizar_archivo(std::string_view texto);

template <class T>
std::expected<T, std::string> leer_archivo(std::string_view texto) {
  auto valor = analizar_archivo(texto);
  if (!valor) return std::unexpected(std::move(valor.error().mensaje));
  auto leido = leer<T>(*valor);
  if (!leido) return std::unexpected(std::move(leido.error().mensaje));
  return std::move(*leido);
}

// The file's text in its pretty layout (json/texto.hpp, `legible`).
template <class T>
std::string texto_archivo(const T& valor) {
  return legible(a_texto(valor));
}

}  // namespace kiv_pdf_core::json
