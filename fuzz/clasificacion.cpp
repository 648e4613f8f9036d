// A signed PDF with whatever updates follow its signatures: the signatures listed as verification
// reads them, each verified (its range, the classification of the updates after it, its level),
// and the updates after every "%%EOF" classified as if a signature ended there.

#include "objetivos.hpp"

#include "kiv_pdf_core/firma_digital/dss.hpp"
#include "kiv_pdf_core/firma_digital/listar.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_firma/verificacion/cambios_despues.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include <string_view>
#include <vector>

namespace kiv_pdf::fuzz {

void clasificacion(Entrada bytes) {
  namespace firma_digital = kiv_pdf_core::firma_digital;
  auto doc = kiv_pdf_core::mupdf::abrir_pdf_sin_copia(bytes);
  if (doc) {
    const auto firmas = firma_digital::listar_firmas(doc->get(), bytes);
    (void)kiv_pdf_firma::verificacion::verificar::verificar_documento(bytes, firmas,
                                                                      firma_digital::resumen_dss(doc->get()));
  }
  const std::string_view texto(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<std::uint64_t> fines;
  for (std::size_t p = texto.find("%%EOF"); p != std::string_view::npos && fines.size() < 8;
       p = texto.find("%%EOF", p + 5))
    fines.push_back(p + 5);
  kiv_pdf_firma::verificacion::verificar::Clasificador clasificador(bytes, fines);
  for (const std::uint64_t fin : fines) (void)clasificador.clasificar(fin);
}

}  // namespace kiv_pdf::fuzz
