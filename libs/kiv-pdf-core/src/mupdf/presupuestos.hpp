#pragma once
// How many budgets of page work have started in this process (each `Corte`, and each page of a
// request that reads page after page): a request's MuPDF calls all spend the one it started, which
// tests count.

#include <cstdint>

namespace kiv_pdf_core::mupdf {

std::uint64_t presupuestos_empezados() noexcept;

}  // namespace kiv_pdf_core::mupdf
