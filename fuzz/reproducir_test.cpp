// Every kept input of every fuzz target, run through its target: inputs that once crashed, hung
// or leaked (the regression folder) and the fuzzers' starting seeds. The sanitizers of the build
// are the judges; a target that fails them aborts the program.

#include <gtest/gtest.h>

#include <algorithm>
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

class Reproducir : public ::testing::TestWithParam<Objetivo> {
protected:
  void correr(const std::vector<fs::path>& lista) const {
    for (const fs::path& ruta : lista) {
      SCOPED_TRACE(ruta.string());
      const auto bytes = leer(ruta);
      GetParam().entrar(bytes);
    }
  }
};

TEST_P(Reproducir, KeptRegressionInputs) {
  correr(archivos(fs::path(KIV_REGRESIONES) / GetParam().nombre));
}

TEST_P(Reproducir, Seeds) {
  const auto semillas = archivos(fs::path(KIV_SEMILLAS) / GetParam().nombre);
  EXPECT_FALSE(semillas.empty()) << "every target starts from a few seeds";
  correr(semillas);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Reproducir, ::testing::ValuesIn(kiv_pdf::fuzz::kObjetivos),
                         [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
