#pragma once
// The fuzz targets: each takes one input as bytes and feeds it to one reader of outside input. The
// same functions serve the libFuzzer programs (libfuzzer.cpp) and the replay of kept inputs in the
// normal test build, so an input that once failed is judged by that build's sanitizers.

#include <cstdint>
#include <span>
#include <string_view>

namespace kiv_pdf::fuzz {

using Entrada = std::span<const std::uint8_t>;

// A PDF from bytes: open, describe, draw the first page.
void pdf(Entrada bytes);
// A kivpdf request: the path up to the first line break, then the query; no line break, no query.
void kivpdf(Entrada bytes);
// A picture for the signature library; an odd length also removes its background.
void imagen(Entrada bytes);
// A call's arguments as JSON text, read by every argument reader.
void argumentos(Entrada bytes);
// A signature's CMS or a certificate, as DER: the raw reader, the CMS and certificate readers.
void cms(Entrada bytes);
// An answer of a signature service after a chain of two certificates: the time-stamp reader and
// request, and the revocation lookup with every responder and CRL point giving that answer.
void servicios(Entrada bytes);

// A signed PDF: its signatures listed and verified, its later updates classified.
void clasificacion(Entrada bytes);
// A PDF composed, stamped and edited through the engine, each written to a file.
void operaciones(Entrada bytes);

struct Objetivo {
  std::string_view nombre;  // also the name of its folder of kept inputs
  void (*entrar)(Entrada);
};

inline constexpr Objetivo kObjetivos[] = {{"pdf", pdf},
                                          {"kivpdf", kivpdf},
                                          {"imagen", imagen},
                                          {"argumentos", argumentos},
                                          {"cms", cms},
                                          {"servicios", servicios},
                                          {"clasificacion", clasificacion},
                                          {"operaciones", operaciones}};

}  // namespace kiv_pdf::fuzz
