#pragma once
// The signing settings in "ajustes-firma.json": read anew by every signing and by the page, written
// only through the page's save.

#include <expected>
#include <filesystem>

#include "kiv_pdf_firma/ajustes.hpp"
#include "kiv_pdf_firma/error.hpp"

namespace kiv_pdf::firma_digital {

// The stored settings; a missing, unreadable or broken file (not one object, a wrong type, a key
// met twice, anything after the object) gives the defaults as a whole. Nothing is trimmed here.
kiv_pdf_firma::AjustesFirma leer_ajustes(const std::filesystem::path& ruta);

// Stores `nuevos` with the time-stamp address trimmed of white space, after checking that it is
// empty or an http:// or https:// address of at most 2,048 bytes, and answers what the file then
// reads as. A refused address, or settings longer than the reader takes, leave the file as it was.
std::expected<kiv_pdf_firma::AjustesFirma, kiv_pdf_firma::ErrorFirma> guardar_ajustes(
    const std::filesystem::path& ruta, kiv_pdf_firma::AjustesFirma nuevos);

}  // namespace kiv_pdf::firma_digital
