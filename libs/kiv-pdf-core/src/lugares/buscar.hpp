#pragma once
// Suggested places to sign on one page: empty signature fields, signature labels in the text and
// signature lines (typed runs of "_", "." or "…" and thin drawn lines) beside or above a label, a
// name or an identity number. The search reads the page and changes nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/documento.hpp"

namespace kiv_pdf_core::lugares {

// The page's places, top to bottom. Never fails: each source (fields, drawing, text, stamps
// already on the page) that cannot be read is left out on its own.
// `corte` stops the page's readings; a cut page's places are incomplete (the caller checks the cut).
std::vector<types::LugarFirma> buscar_lugares(pdf_document* doc, std::uint32_t pagina, mupdf::Corte* corte = nullptr);

// Whether a text reads as a signature label ("Firma:", "signature", "p.p. ...").
bool etiqueta_firma(std::string_view texto);
// Without "_" and "…", trimmed, and without trailing blanks, full stops and colons.
std::string normalizar(std::string_view texto);
// Full Unicode lower case, then the accented vowels folded to their base.
std::string minusculas_sin_acentos(std::string_view texto);

// The places that do not fall on an occupied area (a stamp or ink already drawn), in their order.
std::vector<types::LugarFirma> descartar_solapados(std::vector<types::LugarFirma> lugares,
                                                   const std::vector<types::RectPt>& ocupadas);

}  // namespace kiv_pdf_core::lugares
