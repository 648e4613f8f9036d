/*
 * Prints chosen pages of a PDF held in memory. The bytes are opened once to count the pages, the
 * dialog is asked for a choice, and the choice is expanded into a flat list of pages with the
 * copies already repeated. A new PDF is composed from that list, written to a temporary folder and
 * handed to the choice's `enviar`. Failures come back as short texts, while a dialog that yields
 * no choice and a selection without pages both count as success.
 */
#include "comandos/imprimir_nativo.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include <glib.h>

#include "kiv_pdf_core/componer/componer.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/engine/propios.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::EngineError;

// The one document's id during composition; the portrait, the page references and the origin map
// must all use it.
constexpr kiv_pdf_core::types::DocumentId kPropio = 1;

// A refusal is a code the page words in its own language; an engine error without a code of its own is
// named by its case.
std::string texto_de(const EngineError& error) {
  switch (error.caso()) {
    case EngineError::Caso::Locked:
      return "Contrasena";
    case EngineError::Caso::NotAPdf:
    case EngineError::Caso::Corrupt:
      return "Ilegible";
    default:
      return error.nombre();
  }
}

// A folder of its own under the system's temporary folder, gone with everything in it at the end.
class CarpetaTemporal {
public:
  // GLib replaces the X's with a unique suffix and creates the folder. On failure `ruta_` stays
  // empty, which is what the caller tests, and `fallo_` holds the reason.
  CarpetaTemporal() {
    GError* error = nullptr;
    gchar* ruta = g_dir_make_tmp("kiv-pdf-impresion-XXXXXX", &error);
    if (ruta == nullptr) {
      fallo_ = error != nullptr ? error->message : "no temporary folder";
      g_clear_error(&error);
      return;
    }
    ruta_ = ruta;
    g_free(ruta);
  }
  ~CarpetaTemporal() {
    std::error_code ignorado;
    // The test keeps a failed construction from removing anything, and the error_code overload
    // keeps a filesystem error from being thrown out of a destructor.
    if (!ruta_.empty()) std::filesystem::remove_all(ruta_, ignorado);
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::filesystem::path& ruta() const { return ruta_; }
  const std::string& fallo() const { return fallo_; }

private:
  std::filesystem::path ruta_;
  std::string fallo_;
};

// The chosen pages as a new unencrypted PDF: the printer has no password to give.
std::expected<std::vector<std::uint8_t>, std::string> componer_impresion(
    kiv_pdf_core::types::BytesCompartidos bytes, std::optional<kiv_pdf_core::Secreto> contrasena,
    const std::vector<std::uint32_t>& paginas) {
  namespace engine = kiv_pdf_core::engine;
  std::vector<engine::Retrato> retratos;
  retratos.push_back(engine::Retrato{kPropio, {}, std::move(contrasena), std::nullopt, std::move(bytes), false});
  auto propios = engine::abrir_propios(std::move(retratos));
  if (!propios) return std::unexpected(texto_de(propios.error()));
  const kiv_pdf_core::doc::Documento& propio = propios->at(kPropio);
  // A document opened without a password is asked whether it needs one, so that the user gets
  // "Contrasena" before any composing starts.
  if (!propio.contrasena) {
    auto pide = kiv_pdf_core::mupdf::llamar(pdf_needs_password, propio.pdf.pdf());
    if (!pide) return std::unexpected(texto_de(EngineError::desde_mupdf(std::move(pide.error()))));
    if (*pide != 0) return std::unexpected(std::string("Contrasena"));
  }
  std::vector<kiv_pdf_core::types::PaginaRef> refs;
  refs.reserve(paginas.size());
  // Repeats are kept, as they are the copies: pages 0, 1, 0, 1 become four references in that
  // order.
  for (std::uint32_t p : paginas) refs.push_back({kPropio, p, 0});
  // Composed as from several sources, so the copy is saved without the source's encryption.
  const std::map<kiv_pdf_core::types::DocumentId, std::vector<std::uint32_t>> por_origen{{kPropio, paginas}};
  auto compuesto = kiv_pdf_core::componer::componer_varios(*propios, refs, {kPropio}, por_origen);
  if (!compuesto) return std::unexpected(texto_de(compuesto.error()));
  return std::move(*compuesto);
}

}  // namespace

// Returns zero-based pages in print order: ranges and parity filter first, then the order is
// reversed, then copies are repeated. With 5 pages, no ranges, the odd set, reversed and 2 copies,
// the filter leaves 0, 2, 4 and reversing gives 4, 2, 0; collated that prints 4, 2, 0, 4, 2, 0,
// otherwise 4, 4, 2, 2, 0, 0.
std::vector<std::uint32_t> paginas_a_imprimir(std::uint32_t total, const estado::SeleccionPaginas& seleccion) {
  using Conjunto = estado::SeleccionPaginas::Conjunto;
  std::vector<std::uint32_t> orden;
  const auto tomar = [&](std::uint32_t p) {
    if (p >= total) return;
    // Even and odd are the page numbers the user sees, counted from 1.
    if (seleccion.conjunto == Conjunto::Pares && p % 2 == 0) return;
    if (seleccion.conjunto == Conjunto::Impares && p % 2 == 1) return;
    orden.push_back(p);
  };
  if (seleccion.rangos.empty()) {
    for (std::uint32_t p = 0; p < total; ++p) tomar(p);
  } else {
    // Both ends of a range are included, ranges keep their given order and overlaps are not
    // merged: 0 to 2 followed by 1 to 1 gives 0, 1, 2, 1.
    for (const auto& [desde, hasta] : seleccion.rangos)
      for (std::uint64_t p = desde; p <= hasta && p < total; ++p) tomar(static_cast<std::uint32_t>(p));
  }
  if (seleccion.invertir) std::reverse(orden.begin(), orden.end());
  // Zero copies count as one.
  const std::uint32_t copias = std::max<std::uint32_t>(seleccion.copias, 1);
  if (copias == 1 || orden.empty()) return orden;
  std::vector<std::uint32_t> hojas;
  hojas.reserve(std::min<std::size_t>(orden.size() * copias, kPaginasImpresionMaximas + 1));
  if (seleccion.intercalar) {
    // Stops adding copies once the list is over the limit. The excess is left in place, because
    // the caller recognises the refusal by the size.
    for (std::uint32_t c = 0; c < copias && hojas.size() <= kPaginasImpresionMaximas; ++c)
      hojas.insert(hojas.end(), orden.begin(), orden.end());
  } else {
    for (std::uint32_t p : orden) {
      if (hojas.size() > kPaginasImpresionMaximas) break;
      hojas.insert(hojas.end(), copias, p);
    }
  }
  return hojas;
}

std::expected<void, std::string> imprimir_nativo(const estado::DialogoImpresion& dialogo,
                                                 kiv_pdf_core::types::BytesCompartidos bytes,
                                                 std::optional<kiv_pdf_core::Secreto> contrasena,
                                                 const std::string& ventana, const std::string& titulo) {
  if (!dialogo) return std::unexpected(std::string("NoDisponible"));
  std::uint32_t total = 0;
  {
    // The document opened for counting lives only in this block, so it is closed before the dialog
    // appears. `bytes` is not moved here, since composing needs it later.
    auto abierto = kiv_pdf_core::doc::PdfAbierto::desde_compartidos(bytes);
    if (!abierto) return std::unexpected(std::string("Ilegible"));
    auto cuenta = kiv_pdf_core::mupdf::llamar(pdf_count_pages, abierto->pdf());
    if (!cuenta || *cuenta <= 0) return std::unexpected(std::string("Ilegible"));
    total = static_cast<std::uint32_t>(*cuenta);
  }
  auto eleccion = dialogo(ventana, total, titulo);
  if (!eleccion) return std::unexpected(std::move(eleccion.error()));
  // The outer result holds an error; an empty inner value means that nothing was chosen, and is no
  // failure.
  if (!*eleccion) return {};
  const std::vector<std::uint32_t> paginas = paginas_a_imprimir(total, (*eleccion)->seleccion);
  // A range past the last page prints nothing, as the dialog's own check would have said.
  if (paginas.empty()) return {};
  // Tested before composing, so an oversized job never builds a PDF.
  if (paginas.size() > kPaginasImpresionMaximas) return std::unexpected(std::string("DemasiadasHojas"));
  auto pdf = componer_impresion(std::move(bytes), std::move(contrasena), paginas);
  if (!pdf) return std::unexpected(std::move(pdf.error()));
  // Declared here so that it outlives `enviar`: its destructor deletes the folder and the PDF on
  // return, so `enviar` must be done with the path by the time it returns.
  const CarpetaTemporal carpeta;
  if (carpeta.ruta().empty()) {
    g_warning("print: %s", carpeta.fallo().c_str());
    return std::unexpected(std::string("Escritura"));
  }
  const std::filesystem::path archivo = carpeta.ruta() / "impresion.pdf";
  if (auto escrito = kiv_pdf_core::doc::escribir_atomico(archivo, *pdf); !escrito)
    return std::unexpected(texto_de(escrito.error()));
  return (*eleccion)->enviar(archivo);
}

}  // namespace kiv_pdf::comandos
