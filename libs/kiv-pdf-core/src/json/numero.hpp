#pragma once
// Shortest decimal form of a float, shared by the writer and the reader's messages.

#include <charconv>
#include <string>

namespace kiv_pdf_core::json {

// Appends the shortest text that reads back as `valor`, keeping ".0" on an integral value
// ("3.0", not "3"). `valor` must be finite.
template <class F>
void escribir_decimal(std::string& out, F valor) {
  char buf[64];
  const auto fin = std::to_chars(buf, buf + sizeof buf, valor).ptr;
  const std::string_view texto(buf, static_cast<std::size_t>(fin - buf));
  out += texto;
  if (texto.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace kiv_pdf_core::json
