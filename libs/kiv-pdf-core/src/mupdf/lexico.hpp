#pragma once
// The character classes of PDF's lexer, for our own scans of content and file bytes: white space
// (NUL, tab, line feed, form feed, carriage return, space) and the delimiters. A byte is passed as
// its value (0..255), or -1 at the end of the data, which is neither.

namespace kiv_pdf_core::mupdf {

inline bool es_blanco(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

inline bool es_delimitador(int c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

}  // namespace kiv_pdf_core::mupdf
