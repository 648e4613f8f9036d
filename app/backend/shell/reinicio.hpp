#pragma once
// What a restart of the program carries to the process it starts: the page's note of its tabs, through
// the environment, so the new page opens them again at their pages.

#include <optional>
#include <string>

namespace kiv_pdf::shell::reinicio {

// The variable that carries the note; the new process takes it out at once, so no child inherits it.
inline constexpr char kVariable[] = "KIV_PDF_PESTANAS";

// The longest note passed on: one environment string may not exceed 128 KiB on Linux, and a note that
// did would make the restart itself fail.
inline constexpr std::size_t kNotaMaxima = 100 * 1024;

// Leaves `nota` for the program about to be started; false, leaving nothing, for an empty note, one
// that is too long or one that holds a NUL.
bool dejar_nota(const std::string& nota);

// Moves the note that the restarting process left out of the environment into this process. Called
// once at start, before any child process starts.
void recoger_nota();

// The note recogida found, given once; none after that, or when this start was no restart.
std::optional<std::string> tomar_nota();

}  // namespace kiv_pdf::shell::reinicio
