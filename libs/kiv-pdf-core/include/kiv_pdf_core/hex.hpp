#pragma once
// The one reader of a hexadecimal digit, for PDF hex strings, "#xx" in names and "%XY" in URLs.

namespace kiv_pdf_core {

// 0 to 15 for "0"-"9", "a"-"f" and "A"-"F"; -1 for any other byte.
constexpr int digito_hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace kiv_pdf_core
