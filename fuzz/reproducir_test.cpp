// Every kept input of every fuzz target, run through its target: inputs that once crashed, hung
// or leaked (the regression folder) and the fuzzers' starting seeds. The sanitizers of the build
// are the judges; a target that fails them aborts the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "objetivos.hpp"

namespace {

namespace fs = std::filesystem;
using kiv_pdf::fuzz::Objetivo;

std::vector<fs::path> archivos(const fs::path& carpeta) {
  std::vector<fs::path> lista;
  if (!fs::is_directory(carpeta)) return lista;
  for (const auto& entrada : fs::directory_iterator(carpeta))
    if (entrada.is_regular_file()) lista.push_back(entrada.path());
  std::ranges::sort(lista);
  return lista;
}

std::vector<std::uint8_t> leer(const fs::path& ruta) {
  std::ifstream archivo(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>()};
}

// Every kept input once ended within a few seconds; far beyond that, one that comes back slow
// (an open that MuPDF spends minutes on again) fails instead of passing late.
constexpr std::chrono::seconds kPlazoPorEntrada{60};

class Reproducir : public ::testing::TestWithParam<Objetivo> {
protected:
  void correr(const std::vector<fs::path>& lista) const {
    for (const fs::path& ruta : lista) {
      SCOPED_TRACE(ruta.string());
      const auto bytes = leer(ruta);
      const auto desde = std::chrono::steady_clock::now();
      GetParam().entrar(bytes);
      const auto tardo = std::chrono::steady_clock::now() - desde;
      EXPECT_LT(tardo, kPlazoPorEntrada) << "the input took "
                                         << std::chrono::duration_cast<std::chrono::seconds>(tardo).count() << " s";
    }
  }
};

TEST_P(Reproducir, KeptRegressionInputs) { correr(archivos(fs::path(KIV_REGRESIONES) / GetParam().nombre)); }

TEST_P(Reproducir, Seeds) {
  const auto semillas = archivos(fs::path(KIV_SEMILLAS) / GetParam().nombre);
  EXPECT_FALSE(semillas.empty()) << "every target starts from a few seeds";
  correr(semillas);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Reproducir, ::testing::ValuesIn(kiv_pdf::fuzz::kObjetivos),
                         [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
