/*
 * Runs escribir_partes over small groups of pages with two kinds of writer: one writes each part
 * straight to its path, the other adds it to a lot that a final call puts in place. The function
 * picks a numbered name for each group, calls the writer in group order and returns the paths that
 * ended up in place together with the error that stopped it. Page numbers serve as file contents,
 * so a test can tell which group landed in which file.
 */
#include "comandos/partes.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf::comandos {
namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::EngineError;
using kiv_pdf_core::pruebas::CarpetaTemporal;

// Writes each group's first page number as the file, and fails on an empty group as the engine does.
struct Escritor {
  // Recorded before the empty-group check, so a call that fails is counted too.
  std::vector<fs::path> pedidos;
  std::expected<void, EngineError> operator()(const Grupo& grupo, const fs::path& ruta) {
    pedidos.push_back(ruta);
    if (grupo.empty()) return std::unexpected(EngineError(EngineError::Caso::SinPaginas));
    kiv_pdf_core::pruebas::escribir(ruta, std::to_string(grupo.front().page));
    return {};
  }
};

// Makes n groups of one page, where group i holds page i counted from zero: the file of part 1
// then contains "0" and that of part 2 "1".
std::vector<Grupo> grupos(std::size_t n) {
  std::vector<Grupo> salida;
  for (std::uint32_t i = 0; i < n; ++i) salida.push_back({{1, i, 0}});
  return salida;
}

// Keeps the order of the paths, so comparing the result checks the order of the parts and not just
// their names.
std::vector<std::string> nombres(const std::vector<std::string>& rutas) {
  std::vector<std::string> salida;
  for (const auto& r : rutas) salida.push_back(fs::path(r).filename().string());
  return salida;
}

// Each group's first page number added to a lot as its part, as the engine's split adds them.
struct EscritorEnLote {
  // A reference, because the caller has to confirm this same lot once the last part has been
  // added.
  kiv_pdf_core::doc::Lote& lote;
  std::expected<void, EngineError> operator()(const Grupo& grupo, const fs::path& ruta) const {
    const std::string t = std::to_string(grupo.front().page);
    return lote.agregar(
        ruta, [&t](kiv_pdf_core::doc::Flujo& f) { return f.escribir(kiv_pdf_core::pruebas::bytes(t)); },
        kiv_pdf_core::doc::Ocupado::Nada);
  }
};

TEST(EscribirPartes, NumbersArePaddedToTheDigitsOfTheGroupCount) {
  // The width follows how many groups there are, not the number being written: 9 groups need one
  // digit, 10 need two, so the first part turns from 1 into 01.
  const struct {
    std::size_t n;
    std::string primero, ultimo;
  } casos[] = {{3, "doc-parte-1.pdf", "doc-parte-3.pdf"},
               {9, "doc-parte-1.pdf", "doc-parte-9.pdf"},
               {10, "doc-parte-01.pdf", "doc-parte-10.pdf"},
               {12, "doc-parte-01.pdf", "doc-parte-12.pdf"}};
  for (const auto& c : casos) {
    CarpetaTemporal tmp;
    Escritor escritor;
    const auto r = escribir_partes(std::ref(escritor), grupos(c.n), tmp.ruta().string(), "doc");
    EXPECT_FALSE(r.error);
    ASSERT_EQ(r.rutas.size(), c.n);
    EXPECT_EQ(nombres(r.rutas).front(), c.primero);
    EXPECT_EQ(nombres(r.rutas).back(), c.ultimo);
    EXPECT_EQ(r.rutas.front(), (tmp / c.primero).string());
    EXPECT_EQ(tmp.nombres().size(), c.n);
  }
}

TEST(EscribirPartes, TakenNamesGetTheNextFreeNumberAndAreNeverReplaced) {
  for (const bool en_lote : {false, true}) {
    SCOPED_TRACE(en_lote ? "parts put in place by a lot" : "parts written as they come");
    CarpetaTemporal tmp;
    // Part 1 finds its plain name and (2) taken and moves on to (3). A folder holds part 2's name,
    // which counts as taken just like a file and pushes that part to (2).
    kiv_pdf_core::pruebas::escribir(tmp / "doc-parte-1.pdf", "mio");
    kiv_pdf_core::pruebas::escribir(tmp / "doc-parte-1 (2).pdf", "mio");
    fs::create_directory(tmp / "doc-parte-2.pdf");
    Escritor escritor;
    kiv_pdf_core::doc::Lote lote;
    const auto r = en_lote ? escribir_partes(EscritorEnLote{lote}, grupos(3), tmp.ruta().string(), "doc",
                                             [&lote] { return lote.confirmar_en_orden(); })
                           : escribir_partes(std::ref(escritor), grupos(3), tmp.ruta().string(), "doc");
    EXPECT_FALSE(r.error);
    EXPECT_EQ(nombres(r.rutas),
              (std::vector<std::string>{"doc-parte-1 (3).pdf", "doc-parte-2 (2).pdf", "doc-parte-3.pdf"}));
    // Three entries made above plus three parts give 6.
    EXPECT_EQ(tmp.nombres().size(), en_lote ? 7u : 6u);  // and the lot's folder while it lives
    for (const char* mio : {"doc-parte-1.pdf", "doc-parte-1 (2).pdf"}) {
      const auto bytes = kiv_pdf_core::pruebas::leer(tmp / mio);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mio");
    }
  }
}

TEST(EscribirPartes, AFailingGroupStopsTheRunAndKeepsTheEarlierParts) {
  CarpetaTemporal tmp;
  Escritor escritor;
  auto lista = grupos(3);
  // With the second of three groups empty, the writer succeeds once, fails once and is not called
  // for the third: two recorded paths but one file.
  lista[1].clear();
  // std::ref makes the calls land in this object, so pedidos can be read afterwards; a copied
  // writer would keep the paths to itself.
  const auto r = escribir_partes(std::ref(escritor), lista, tmp.ruta().string(), "doc");
  EXPECT_EQ(nombres(r.rutas), std::vector<std::string>{"doc-parte-1.pdf"});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->caso(), EngineError::Caso::SinPaginas);
  EXPECT_EQ(escritor.pedidos.size(), 2u);
  EXPECT_EQ(tmp.nombres(), std::set<std::string>{"doc-parte-1.pdf"});
}

TEST(EscribirPartes, EdgesOfTheRun) {
  CarpetaTemporal tmp;
  Escritor escritor;
  const auto vacio = escribir_partes(std::ref(escritor), {}, tmp.ruta().string(), "doc");
  EXPECT_TRUE(vacio.rutas.empty());
  EXPECT_FALSE(vacio.error);

  // A missing folder is reported as a write error before the writer is called even once, and the
  // folder is not created on the way.
  const auto sin_carpeta = escribir_partes(std::ref(escritor), grupos(2), (tmp / "falta").string(), "doc");
  EXPECT_TRUE(sin_carpeta.rutas.empty());
  ASSERT_TRUE(sin_carpeta.error);
  EXPECT_EQ(sin_carpeta.error->caso(), EngineError::Caso::Escritura);
  EXPECT_TRUE(escritor.pedidos.empty());
  EXPECT_FALSE(fs::exists(tmp / "falta"));
}

std::string contenido(const fs::path& p) {
  const auto b = kiv_pdf_core::pruebas::leer(p);
  return {b.begin(), b.end()};
}

TEST(EscribirPartes, ALotPutsWholePartsInPlaceAndNeverOneOverAFileThatTookItsName) {
  CarpetaTemporal tmp;
  {
    // The lot is destroyed at the end of this block and takes its working folder with it, so the
    // listing that follows holds the parts alone.
    kiv_pdf_core::doc::Lote lote;
    std::size_t escritas = 0;
    const auto escribir = [&](const Grupo& grupo, const fs::path& ruta) -> std::expected<void, EngineError> {
      auto hecho = EscritorEnLote{lote}(grupo, ruta);
      // Nothing is in place before the last part is ready, not even an empty reservation.
      EXPECT_FALSE(fs::exists(fs::symlink_status(ruta))) << ruta;
      // Another program writes at the last reserved name after its part is ready.
      if (++escritas == 3) kiv_pdf_core::pruebas::escribir(ruta, "ajeno");
      return hecho;
    };
    const auto r =
        escribir_partes(escribir, grupos(3), tmp.ruta().string(), "doc", [&lote] { return lote.confirmar_en_orden(); });
    // Confirming goes in order: parts 1 and 2 are already in place when part 3 finds its name
    // taken, so those two are returned along with the error and stay on disk.
    EXPECT_EQ(nombres(r.rutas), (std::vector<std::string>{"doc-parte-1.pdf", "doc-parte-2.pdf"}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->caso(), EngineError::Caso::Escritura);
  }
  EXPECT_EQ(tmp.nombres(), (std::set<std::string>{"doc-parte-1.pdf", "doc-parte-2.pdf", "doc-parte-3.pdf"}));
  EXPECT_EQ(contenido(tmp / "doc-parte-1.pdf"), "0");
  EXPECT_EQ(contenido(tmp / "doc-parte-2.pdf"), "1");
  EXPECT_EQ(contenido(tmp / "doc-parte-3.pdf"), "ajeno");
}

TEST(EscribirPartes, ASplitKilledHalfWayLeavesNoPartWrittenInPart) {
  CarpetaTemporal tmp;
  // The split runs in a child process because SIGKILL ends it with no destructors run, which
  // leaves the lot's folder behind as a sudden end of the program would.
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    kiv_pdf_core::doc::Lote lote;
    std::size_t escritas = 0;
    const auto escribir = [&](const Grupo& grupo, const fs::path& ruta) -> std::expected<void, EngineError> {
      // The kill comes as the third of four writes begins: two parts are in the lot and the
      // confirmation is never reached.
      if (++escritas == 3) ::raise(SIGKILL);
      return EscritorEnLote{lote}(grupo, ruta);
    };
    escribir_partes(escribir, grupos(4), tmp.ruta().string(), "doc", [&lote] { return lote.confirmar_en_orden(); });
    ::_exit(0);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  // Tells the kill apart from the normal _exit(0), which would mean that the third write never
  // came and the checks below proved nothing.
  ASSERT_TRUE(WIFSIGNALED(estado));
  // No part is there at all, whole or not, nor an empty file reserving a part's name: only the
  // lot's own folder.
  for (const auto& nombre : tmp.nombres()) EXPECT_TRUE(nombre.starts_with(".lote-")) << nombre;
  // What the killed writer left aside goes with the next split into the folder.
  {
    kiv_pdf_core::doc::Lote lote;
    const auto r = escribir_partes(EscritorEnLote{lote}, grupos(2), tmp.ruta().string(), "otro",
                                   [&lote] { return lote.confirmar_en_orden(); });
    EXPECT_FALSE(r.error);
  }
  // The names must match exactly, so this also shows that both lot folders are gone, the killed
  // one's and the new one's.
  EXPECT_EQ(tmp.nombres(), (std::set<std::string>{"otro-parte-1.pdf", "otro-parte-2.pdf"}));
  EXPECT_EQ(contenido(tmp / "otro-parte-2.pdf"), "1");
}

}  // namespace
}  // namespace kiv_pdf::comandos
