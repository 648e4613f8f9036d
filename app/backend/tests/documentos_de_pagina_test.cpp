/*
 * Takes one registry through noting, removing and losing documents of several pages, checking what
 * each step returns.
 */
#include "estado/documentos_de_pagina.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kiv_pdf::estado::DocumentosDePagina;
using Ids = std::vector<DocumentosDePagina::DocumentId>;

TEST(DocumentosDePagina, AGonePageGivesItsOpenDocumentsOnceAndTakesNoMore) {
  DocumentosDePagina registro;
  for (auto [pagina, id] : {std::pair{1u, 4u}, {2u, 5u}, {1u, 6u}, {1u, 7u}}) EXPECT_TRUE(registro.anotar(pagina, id));
  // Removed before its page is lost, so perder(1) gives 4 and 7, without 6.
  registro.quitar(6);
  EXPECT_EQ(registro.perder(1), (Ids{4, 7}));
  EXPECT_EQ(registro.perder(1), Ids{});
  // A document that finished opening after its page had gone.
  EXPECT_FALSE(registro.anotar(1, 8));
  EXPECT_EQ(registro.perder(2), Ids{5});
  EXPECT_TRUE(registro.anotar(3, 9));
}

}  // namespace
