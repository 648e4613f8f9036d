#pragma once
// The records of a digital signature inside the PDF: what a preparation is asked for and gives
// back, what the security store holds and what a document's signatures declare.

#include "kiv_pdf_core/bytes_compartidos.hpp"
#include "kiv_pdf_core/types/byte_range.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::types {

// The visible part of a signature: an optional picture above the lines, inside `rect` (page
// space) of page `pagina`.
struct AparienciaFirma {
  std::uint32_t pagina = 0;
  RectPt rect;
  std::vector<std::string> lineas;  // top to bottom
  std::optional<std::vector<std::uint8_t>> imagen;
};

struct OpcionesCampoFirma {
  // The full name of an existing empty signature field; none: a new field "Firma N".
  std::optional<std::string> campo;
  // None: an invisible signature (or an existing field keeps its appearance).
  std::optional<AparienciaFirma> apariencia;
};

// A document ready for its signature: the CMS goes, as hexadecimal digits, into
// [inicio, fin) of `bytes`, the one region the byte range leaves out besides its brackets. The
// offsets count from the start of the whole file; that region lies in the update.
struct FirmaPreparada {
  BytesActualizados bytes;  // the document's bytes, shared, and the update after them
  ByteRange byte_range{};
  std::uint64_t inicio = 0;  // the first reserved digit
  std::uint64_t fin = 0;     // the ">" after the last one
};

// How many entries the store's "Certs", "OCSPs" and "CRLs" arrays hold.
struct ResumenDss {
  std::uint64_t certs = 0;
  std::uint64_t ocsps = 0;
  std::uint64_t crls = 0;

  friend bool operator==(const ResumenDss&, const ResumenDss&) = default;
};

constexpr auto tabla_json(std::type_identity<ResumenDss>) {
  return json::registro("ResumenDss", json::campo("certs", &ResumenDss::certs),
                        json::campo("ocsps", &ResumenDss::ocsps), json::campo("crls", &ResumenDss::crls));
}

// One signed signature field, as verification reads it.
struct FirmaPdf {
  std::string campo;                      // the field's full name
  std::vector<std::uint64_t> byte_range;  // as many numbers as the array holds
  // The DER from the file's bytes; empty when unreadable. Fields holding one signature dictionary
  // share these bytes: a form may have thousands of such fields.
  BytesCompartidos contents;
  std::string sub_filter;
  std::optional<std::string> m;
  std::optional<std::string> name;
  std::optional<std::string> reason;
  std::optional<std::uint32_t> pagina;  // the page of the field's widget
  bool visible = false;
  bool sello_documento = false;  // a document time stamp
};

}  // namespace kiv_pdf_core::types
