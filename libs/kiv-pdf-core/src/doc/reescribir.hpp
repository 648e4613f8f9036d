#pragma once
// A whole rewrite of a changed copy that copies the objects nothing changed instead of parsing
// and printing them again. MuPDF 1.21's own whole save loads every object of every object stream
// and prints them all; here an object that sits unloaded in an object stream is written as its
// own text, sliced from the inflated stream, and only objects MuPDF holds (changed, new, or loaded
// by the change) or keeps at their own offset are loaded and printed by MuPDF. The file is the one
// MuPDF writes with the same options: objects kept under their numbers, only those reachable from
// the trailer (so whatever a change left behind is not written), no object streams, a classic
// cross-reference table, the second /ID renewed.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::doc {

// One object's text as a reader parses it: where it begins and ends, and the object numbers
// its references name (repeated as often as they appear).
struct TextoObjeto {
  std::size_t inicio = 0;
  std::size_t fin = 0;
  std::vector<int> referencias;
};

// The object whose text begins at `desde` (after white space and comments), read without making
// objects. Nothing when the reading is not certain: a bare integer or reference (which a reader
// may join with what follows it), a keyword a value cannot be, an unpaired or unknown delimiter,
// a reference that is not two unsigned integers and R, an integer pair without R in a
// dictionary, nesting deeper than 100, or the text ending inside the object.
std::optional<TextoObjeto> leer_objeto(std::string_view texto, std::size_t desde);

// Where the rewritten file goes, in order, a block at a time; false stops the rewrite.
using Sumidero = std::function<bool(std::span<const unsigned char>)>;

// The whole file MuPDF's save of `pdf` with `opciones` writes, written as above into `sumidero`.
// False when this writer does not reproduce that save, and the caller saves through MuPDF: other
// options than an edit's whole save, an encrypted or repaired document, unsaved signatures, an
// entry that is neither free nor plain nor in an object stream, a stream whose hex filter the
// save would strip, an indirect /ID, or any failure along the way (MuPDF's own save then reports
// it); the sink may then have taken part of a file.
bool reescribir(pdf_document* pdf, const pdf_write_options& opciones, const Sumidero& sumidero);

// The same file in memory; nothing when it is not reproduced.
std::optional<std::vector<unsigned char>> reescribir(pdf_document* pdf, const pdf_write_options& opciones);

enum class Copiado { Escrito, NoReproducido };

// The same file written to `destino` while it is made, by `escribir_atomico_por_partes`: the
// target is replaced whole, or left as it was when the save is not reproduced (`NoReproducido`)
// or writing fails (that `Escritura`).
std::expected<Copiado, EngineError> reescribir(pdf_document* pdf, const pdf_write_options& opciones,
                                               const std::filesystem::path& destino);

}  // namespace kiv_pdf_core::doc
