// What MuPDF is shown of a file's cross-reference sections while it opens the file.
//
// MuPDF 1.21 copies its whole table for each subsection that touches one it already read, so a
// section written as one subsection per object opens in quadratic time. Runs of subsections
// where each starts right where the one before ended are shown to it as one subsection, every
// byte offset unchanged; what it reads after the open is the file itself.
//
// It also grows the newest section's table one number at a time, copying it each time, for
// every number below the highest some older section lists that no section lists: a newest
// cross-reference stream is shown with a subsection of no entries at the last such number,
// which sizes its table for all of them at once.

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
  // The dictionary is shown without its /Type, which MuPDF reads only if it repairs the file
  // (then it must be opened again without this patch).
  bool sin_tipo = false;

  bool operator==(const Remiendo&) const = default;
};

// The patches, in file order and apart, that show each run of adjacent subsections of every
// section MuPDF will read as one: a classic table's subsections written again as one header and
// its entries moved up after it, the bytes left over as spaces before `trailer`; a
// cross-reference stream's /Index pairs merged, padded with spaces. A section written in any
// other shape than the plain one, or whose runs are all single, is left as it is.
//
// The newest cross-reference stream's dictionary is written again with no spaces it does not
// need when numbers no section lists are many above all it lists, its /Index given a last pair
// of no entries; its /Type left out if there is no room otherwise and `sin_tipo` allows it.
//
// A file is refused, with the reason, when a cross-reference stream MuPDF would read declares
// field widths no entry can hold: MuPDF 1.21 reads every declared byte of every entry one at a
// time, for as long as the widths say (two thousand million bytes a field freeze the open for
// minutes).
std::expected<std::vector<Remiendo>, std::string> remiendos_xref(std::span<const unsigned char> bytes,
                                                                 bool sin_tipo = true);

}  // namespace kiv_pdf_core::mupdf
