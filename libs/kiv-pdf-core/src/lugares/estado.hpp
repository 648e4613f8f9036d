#pragma once
// Whether a document carries signature fields and signatures, whether it is certified, and what
// its encryption's permission word allows. Read from the object tree; they never fail.

#include <mupdf/pdf.h>

#include <cstdint>
#include <optional>

namespace kiv_pdf_core::lugares {

struct FirmasDigitales {
  bool hay_campo = false;  // a field of type Sig exists
  bool hay_firma = false;  // such a field holds a signature dictionary
};

struct Permisos {
  bool editar = true;
  bool anotar = true;
};

FirmasDigitales tiene_firmas_digitales(pdf_document* doc);

// The "P" of the trailer's "Encrypt" as its 32-bit pattern; none without one.
std::optional<std::uint32_t> permisos_cifrado(pdf_document* doc);

// From the permission word alone: bit values 8 (content) and 32 (annotations).
Permisos permisos(pdf_document* doc);

// The DocMDP level; none when the document is not certified.
std::optional<std::uint32_t> nivel_certificacion(pdf_document* doc);

}  // namespace kiv_pdf_core::lugares
