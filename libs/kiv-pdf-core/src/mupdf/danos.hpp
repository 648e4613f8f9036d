#pragma once
// MuPDF goes on past an object, a stream or a font of the file it cannot read, leaving it out of what
// it gives back, and says so only in a warning: those warnings are counted on each thread.

#include <cstdint>

namespace kiv_pdf_core::mupdf {

// How many of MuPDF's warnings on this thread, since it began, said that part of the file could not
// be read: what was drawn or read between two readings that differ may be incomplete.
std::uint64_t danos_leidos() noexcept;

}  // namespace kiv_pdf_core::mupdf
