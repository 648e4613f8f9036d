/*
 * Runs escribir_partes against a temporary folder with a fake composer in place of the engine, and
 * checks the names it picks, the bytes on disk and the result it returns. A test builds its
 * groups, passes Compositor::funcion() as the callback, then compares r.rutas, r.error and the
 * folder's contents. The composer records the paths it was given and whether each was already a
 * regular file at that moment, which shows how far a run went and that names are reserved first.
 * The callback holds a pointer to its Compositor, so that object must outlive the call.
 */
#include "comandos/escribir_partes.hpp"

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf::comandos {
namespace {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::escribir;
using kiv_pdf_core::pruebas::leer;

// Stands in for the engine's composition: writes the group's first document id into the file,
// and fails for a group whose first page names document 0.
struct Compositor {
  // Includes the paths of failing groups, because the path is recorded before the group is looked
  // at.
  std::vector<std::filesystem::path> pedidas;
  // One path that is not yet a regular file turns this false for good; with no calls at all it
  // stays true.
  bool reservada_antes = true;

  Componer funcion() {
    return [this](const Grupo& grupo, const std::filesystem::path& ruta) -> std::expected<void, EngineError> {
      pedidas.push_back(ruta);
      reservada_antes = reservada_antes && std::filesystem::is_regular_file(ruta);
      // Must come before front(), which is undefined on an empty group.
      if (grupo.empty()) return std::unexpected(EngineError(EngineError::Caso::SinPaginas));
      if (grupo.front().doc == 0) return std::unexpected(EngineError(EngineError::Caso::NoSuchDoc));
      escribir(ruta, "pdf " + std::to_string(grupo.front().doc));
      return {};
    };
  }
};

// Group i names document i, counting from 1, so none of them triggers the composer's failure for
// document 0 and the text "pdf 3" identifies the third group's file.
std::vector<Grupo> grupos(std::size_t n) {
  std::vector<Grupo> g;
  for (std::size_t i = 1; i <= n; ++i) g.push_back({{i, 0, 0}});
  return g;
}

std::vector<std::string> nombres(const std::vector<std::string>& rutas) {
  std::vector<std::string> salida;
  for (const auto& r : rutas) salida.push_back(std::filesystem::path(r).filename().string());
  return salida;
}

TEST(EscribirPartes, NamesArePaddedToTheDigitsOfTheGroupCount) {
  // The cases 9 and 10 sit on either side of the change in width: with nine groups the first part
  // is 1, with ten it becomes 01.
  const struct {
    std::size_t n;
    std::string primera, ultima;
  } casos[] = {
      {1, "doc-parte-1.pdf", "doc-parte-1.pdf"},
      {3, "doc-parte-1.pdf", "doc-parte-3.pdf"},
      {9, "doc-parte-1.pdf", "doc-parte-9.pdf"},
      {10, "doc-parte-01.pdf", "doc-parte-10.pdf"},
      {12, "doc-parte-01.pdf", "doc-parte-12.pdf"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.n);
    CarpetaTemporal tmp;
    Compositor compositor;
    const auto r = escribir_partes(compositor.funcion(), grupos(c.n), tmp.ruta().string(), "doc");
    ASSERT_FALSE(r.error);
    ASSERT_EQ(r.rutas.size(), c.n);
    EXPECT_EQ(nombres(r.rutas).front(), c.primera);
    EXPECT_EQ(nombres(r.rutas).back(), c.ultima);
    EXPECT_EQ(r.rutas.front(), (tmp / c.primera).string());
    EXPECT_EQ(leer(tmp / c.ultima), kiv_pdf_core::pruebas::bytes("pdf " + std::to_string(c.n)));
    EXPECT_TRUE(compositor.reservada_antes) << "the name is held before the group is written";
  }
}

TEST(EscribirPartes, TakenNamesAreNeverReplaced) {
  CarpetaTemporal tmp;
  escribir(tmp / "doc-parte-1.pdf", "mio");
  // With the plain name and " (2)" both taken, the first part has to move on to " (3)".
  escribir(tmp / "doc-parte-1 (2).pdf", "mio");
  std::filesystem::create_directory(tmp / "doc-parte-2.pdf");
  // The target does not exist, so a check that follows links would see this name as free, and
  // writing to it would create no-existe.
  std::filesystem::create_symlink(tmp / "no-existe", tmp / "doc-parte-3.pdf");
  Compositor compositor;
  const auto r = escribir_partes(compositor.funcion(), grupos(3), tmp.ruta().string(), "doc");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(nombres(r.rutas),
            (std::vector<std::string>{"doc-parte-1 (3).pdf", "doc-parte-2 (2).pdf", "doc-parte-3 (2).pdf"}));
  EXPECT_EQ(leer(tmp / "doc-parte-1.pdf"), kiv_pdf_core::pruebas::bytes("mio"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "no-existe")) << "a dangling link is not written through";
}

TEST(EscribirPartes, TheFirstFailingGroupStopsTheRunAndEarlierPartsStay) {
  CarpetaTemporal tmp;
  Compositor compositor;
  std::vector<Grupo> g = grupos(5);
  // The second of five groups is emptied, so one part is finished before the composer answers
  // SinPaginas.
  g[1] = {};
  const auto r = escribir_partes(compositor.funcion(), g, tmp.ruta().string(), "doc");
  EXPECT_EQ(nombres(r.rutas), std::vector<std::string>{"doc-parte-1.pdf"});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, EngineError(EngineError::Caso::SinPaginas));
  EXPECT_EQ(compositor.pedidas.size(), 2u) << "later groups are not attempted";
  EXPECT_EQ(tmp.nombres(), std::set<std::string>{"doc-parte-1.pdf"}) << "no empty placeholder is left";
  EXPECT_EQ(kiv_pdf_core::json::a_texto(r),
            R"({"rutas":[")" + (tmp / "doc-parte-1.pdf").string() + R"("],"error":{"tipo":"SinPaginas"}})");
}

TEST(EscribirPartes, NoGroupsWriteNothingAndAMissingFolderFailsTheFirstPart) {
  CarpetaTemporal tmp;
  Compositor compositor;
  const auto vacio = escribir_partes(compositor.funcion(), {}, tmp.ruta().string(), "doc");
  EXPECT_EQ(kiv_pdf_core::json::a_texto(vacio), R"({"rutas":[],"error":null})");

  const auto sin_carpeta = escribir_partes(compositor.funcion(), grupos(2), (tmp / "falta").string(), "doc");
  EXPECT_TRUE(sin_carpeta.rutas.empty());
  ASSERT_TRUE(sin_carpeta.error);
  EXPECT_EQ(*sin_carpeta.error, EngineError(EngineError::Caso::Escritura, "No such file or directory"));
  // The same composer served both calls, so this covers the empty list as well as the missing
  // folder, where the run fails before composing anything.
  EXPECT_TRUE(compositor.pedidas.empty());
}

}  // namespace
}  // namespace kiv_pdf::comandos
