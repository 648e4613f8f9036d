#pragma once
// How the process's allocator is set up, once, before any thread starts.

namespace kiv_pdf::arranque {

// glibc hands a freed block above its mmap threshold back to the kernel at once, and trims the
// heap's top as soon as 128 KiB of it are free; it then raises the threshold to the largest
// block freed, so whether a buffer is mapped depends on what happened to be freed before. A page
// drawn, encoded or searched allocates and frees buffers of a page's size (MuPDF's bands, the
// pixmap, the PNG), so every page mapped them anew and faulted them in page by page. Fixed
// thresholds keep those buffers in the heap from one page to the next: a page costs the same
// whatever came before it, and a run of pages reuses the memory the first one faulted in. The
// price is up to the trim threshold of freed memory kept per arena.
void ajustar_asignador() noexcept;

}  // namespace kiv_pdf::arranque
