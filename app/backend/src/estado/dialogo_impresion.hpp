#pragma once
// The platform's print dialog, as the state holds it: what the user chose to print and where it goes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_pdf::estado {

// Which pages the user asked for, as the print dialog says it. Page numbers count from 0.
struct SeleccionPaginas {
  enum class Conjunto { Todas, Pares, Impares };                // even and odd as page numbers counted from 1
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rangos;  // inclusive; empty means every page
  Conjunto conjunto = Conjunto::Todas;
  bool invertir = false;
  std::uint32_t copias = 1;
  bool intercalar = false;
};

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

}  // namespace kiv_pdf::estado
