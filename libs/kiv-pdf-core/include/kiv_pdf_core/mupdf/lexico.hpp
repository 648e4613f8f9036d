#pragma once
// The character classes of PDF's lexer, for our own scans of content and file bytes: white space
// (NUL, tab, line feed, form feed, carriage return, space) and the delimiters. A byte is passed as
// its value (0..255), or -1 at the end of the data, which is neither.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kiv_pdf_core::mupdf {

inline bool es_blanco(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

inline bool es_delimitador(int c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// From the "(" at `p`: the position just after the ")" that closes it (nested parentheses
// balanced, a backslash escaping the next byte); none when the data ends first.
inline std::optional<std::size_t> fin_cadena(std::string_view d, std::size_t p) {
  int nivel = 0;
  for (; p < d.size(); ++p) {
    if (d[p] == '\\') {
      ++p;
    } else if (d[p] == '(') {
      ++nivel;
    } else if (d[p] == ')' && --nivel == 0) {
      return p + 1;
    }
  }
  return std::nullopt;
}

}  // namespace kiv_pdf_core::mupdf
