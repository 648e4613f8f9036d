// A PDF from bytes, as the engine thread takes a file: open, describe, draw the first page.

#include "objetivos.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "kiv_pdf_core/doc/renderizar.hpp"
#include "kiv_pdf_core/mupdf.hpp"

namespace kiv_pdf::fuzz {

namespace doc = kiv_pdf_core::doc;

// Small enough that a page of the largest MuPDF accepts stays cheap to draw.
constexpr float kEscala = 0.25f;
// A page that draws for longer is cut, as the engine cuts a page past its budget.
constexpr std::chrono::seconds kPresupuesto{2};

// Draws the page with a cut that a watcher pulls once the budget is spent.
void dibujar_con_presupuesto(doc::Documento& documento) {
  kiv_pdf_core::mupdf::Corte corte(kPresupuesto);
  std::mutex m;
  std::condition_variable cv;
  bool hecho = false;
  std::thread vigia([&] {
    std::unique_lock l(m);
    if (!cv.wait_until(l, corte.limite(), [&] { return hecho; })) corte.cortar();
  });
  (void)doc::renderizar(documento, 0, kEscala, &corte);
  {
    std::lock_guard l(m);
    hecho = true;
  }
  cv.notify_one();
  vigia.join();
}

void pdf(Entrada bytes) {
  auto abierto = doc::PdfAbierto::desde_bytes(bytes);
  if (!abierto) return;
  const auto necesita = kiv_pdf_core::mupdf::llamar(pdf_needs_password, abierto->pdf());
  if (!necesita) return;
  doc::Documento documento{
      "fuzz.pdf",
      std::nullopt,
      std::nullopt,
      kiv_pdf_core::types::BytesCompartidos(std::vector<unsigned char>(bytes.begin(), bytes.end())),
      std::move(*abierto),
      *necesita != 0};
  if (documento.locked) {
    // Many encrypted files open with the empty password.
    if (!doc::desbloquear(documento, kiv_pdf_core::Secreto("")).value_or(false)) return;
  }
  const auto info = doc::info_documento(documento);
  if (!info || info->page_count == 0) return;
  dibujar_con_presupuesto(documento);
}

}  // namespace kiv_pdf::fuzz
