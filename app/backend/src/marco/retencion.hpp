#pragma once
// In the window's tests only: a write of an edited copy, once begun in the back end, can be held
// there until the test lets it go, so that what the window does meanwhile (a tab or the window
// closed) meets a write truly in progress.

#include <filesystem>

namespace kiv_pdf::marco::retencion {

// From the start, and only where the window is driven by tests: the folder the test made, holding
// the FIFO "soltar". Without it no write is held.
void fijar(std::filesystem::path carpeta);

// Makes "retenida" in that folder (the test's sign that the write is held) and waits until the test
// opens "soltar" for writing and closes it. Returns at once when no folder was set.
void esperar();

}  // namespace kiv_pdf::marco::retencion
