// What MuPDF is shown of a file's cross-reference sections while it opens the file.
//
// MuPDF 1.21 copies its whole table for each subsection that touches one it already read, so a
// section written as one subsection per object opens in quadratic time. Runs of subsections
// where each starts right where the one before ended are shown to it as one subsection, every
// byte offset unchanged; what it reads after the open is the file itself.

#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kiv_pdf_core::mupdf {

// Bytes shown in place of as many bytes of the file, from `desde`.
struct Remiendo {
  std::size_t desde = 0;
  std::string texto;
  // For a cross-reference stream's /Index: the stream's number and where it is written. MuPDF
  // keeps that dictionary as the section's trailer, so it is given its own /Index back after
  // the open.
  int numero = 0;
  std::size_t objeto = 0;

  bool operator==(const Remiendo&) const = default;
};

// The patches, in file order and apart, that show each run of adjacent subsections of every
// section MuPDF will read as one: a classic table's subsections written again as one header and
// its entries moved up after it, the bytes left over as spaces before `trailer`; a
// cross-reference stream's /Index pairs merged, padded with spaces. A section written in any
// other shape than the plain one, or whose runs are all single, is left as it is.
//
// A file is refused, with the reason, when a cross-reference stream MuPDF would read declares
// field widths no entry can hold: MuPDF 1.21 reads every declared byte of every entry one at a
// time, for as long as the widths say (two thousand million bytes a field freeze the open for
// minutes).
std::expected<std::vector<Remiendo>, std::string> remiendos_xref(std::span<const unsigned char> bytes);

}  // namespace kiv_pdf_core::mupdf
