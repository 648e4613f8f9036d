#pragma once
// The platform's print step for `imprimir`: the platform's dialog chooses the printer and the pages,
// and the printer receives the document's own pages as a PDF (text and drawings kept), made of the
// chosen pages in print order. Without a dialog (the command-line driver) printing is "NoDisponible".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/engine.hpp"

namespace kiv_pdf::comandos {

// Which pages the user asked for, as the print dialog says it. Page numbers count from 0.
struct SeleccionPaginas {
  enum class Conjunto { Todas, Pares, Impares };  // even and odd as page numbers counted from 1
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rangos;  // inclusive; empty means every page
  Conjunto conjunto = Conjunto::Todas;
  bool invertir = false;
  std::uint32_t copias = 1;
  bool intercalar = false;
};

// The page indices to print, in order, copies included; pages past the document are left out.
std::vector<std::uint32_t> paginas_a_imprimir(std::uint32_t total, const SeleccionPaginas& seleccion);

// What the dialog answers when the user chose to print.
struct EleccionImpresion {
  SeleccionPaginas seleccion;
  // Hands a PDF file to the chosen printer and returns once the printer has it; the failure text is
  // the system's. The file may be removed afterwards.
  std::function<std::expected<void, std::string>(const std::filesystem::path& pdf)> enviar;
};

// The platform's dialog, for a document of `paginas` pages named `titulo`: nothing when the user
// cancelled, else the choice; a failure is a text of `imprimir`'s ("SinPdf" when the printer
// chosen takes no PDF).
using DialogoImpresion = std::function<std::expected<std::optional<EleccionImpresion>, std::string>(
    const std::string& ventana, std::uint32_t paginas, const std::string& titulo)>;

// More sheets than this in one print are refused rather than built.
inline constexpr std::size_t kPaginasImpresionMaximas = 100'000;

// Runs the dialog and prints the chosen pages of the document in `bytes` (unlocked with
// `contrasena`). Fails with "NoDisponible" without a dialog, "Contrasena" when the password does not
// open it, "SinPdf" as the dialog says, or another text (the cause) for anything else.
std::expected<void, std::string> imprimir_nativo(const DialogoImpresion& dialogo,
                                                 kiv_pdf_core::types::BytesCompartidos bytes,
                                                 std::optional<kiv_pdf_core::Secreto> contrasena,
                                                 const std::string& ventana, const std::string& titulo);

}  // namespace kiv_pdf::comandos
