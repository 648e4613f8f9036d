// Writes the PDFs of the end-to-end tests into the folder given: made in code, with the test PDF builder.
//   informe.pdf  three pages; "presupuesto" on page 2; an outline whose "Cierre" leads to page 3
//   cifrado.pdf  two pages, opened with the password "secreta"
//   otro.pdf     one page
//   cuatro.pdf   four pages
//   contrato.pdf one page of a contract whose last line is "Firma: __________", a line to sign on
//   apaisado.pdf two landscape pages
//   largo.pdf    sixty pages, long enough to render that a conversion can be cancelled midway

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "fixtures/pdf_builder.hpp"

namespace {

using namespace kiv_pdf_core::pruebas;

bool escribir(const std::filesystem::path& ruta, std::span<const unsigned char> bytes) {
  std::ofstream salida(ruta, std::ios::binary);
  salida.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(salida);
}

std::vector<unsigned char> informe() {
  ConstructorPdf pdf;
  pdf.pagina({.textos = {{72, 700, "Informe anual"}, {72, 670, "Resumen de la actividad"}}});
  pdf.pagina({.textos = {{72, 700, "El presupuesto del ejercicio"}}});
  pdf.pagina({.textos = {{72, 700, "Cierre y conclusiones"}}});
  pdf.titulo("Informe anual");
  pdf.indice({{"Resumen", std::size_t{0}}, {"Cuentas", std::size_t{1}, {{"Cierre", std::size_t{2}}}}});
  return pdf.bytes();
}

std::vector<unsigned char> contrato() {
  ConstructorPdf pdf;
  pdf.pagina({.textos = {{72, 720, "Contrato de servicios"},
                         {72, 690, "Las partes acuerdan los servicios descritos en este documento."},
                         {72, 670, "El pago se hace al final de cada mes."},
                         {72, 200, "Firma: __________________"}}});
  pdf.titulo("Contrato de servicios");
  return pdf.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path carpeta = argv[1];
  std::filesystem::create_directories(carpeta);
  const bool hecho =
      escribir(carpeta / "informe.pdf", informe()) &&
      escribir(carpeta / "cifrado.pdf", cifrar(pdf_simple(2), {.usuario = "secreta", .propietario = "dueno"})) &&
      escribir(carpeta / "otro.pdf", pdf_simple(1)) && escribir(carpeta / "cuatro.pdf", pdf_simple(4)) &&
      escribir(carpeta / "contrato.pdf", contrato()) && escribir(carpeta / "apaisado.pdf", pdf_simple(2, 792, 612)) &&
      escribir(carpeta / "largo.pdf", pdf_simple(60));
  return hecho ? 0 : 1;
}
