/*
 * Pins down what an EngineError says and how con_guarda turns the outcome of a piece of work into
 * a value or an error. The first table goes from an error, built from a case, from page numbers or
 * from a MuPDF failure, to its exact Spanish message. The second runs small functions through the
 * guard, where a noted refusal of memory changes how a later failure is reported. The last test
 * ties a few cases to their names and to whether they carry a text.
 */
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/guarda.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "mupdf/fallo_propio.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <new>
#include <optional>
#include <stdexcept>

namespace kiv_pdf_core {
namespace {

using C = EngineError::Caso;

TEST(EngineError, MessagesOfEveryCase) {
  struct Caso {
    EngineError error;
    const char* esperado;
  };
  // Several rows stand for an edge. An empty detail still leaves the colon and its space, braces
  // in a detail come out as they are instead of being taken for a format field, and page 0 of 0 is
  // worded like any other. A MuPDF failure shows its code and message, except FZ_ERROR_MEMORY,
  // which becomes the plain out-of-memory message, and kFalloPropio, whose text appears without
  // the code.
  const Caso casos[] = {
      {EngineError(C::NotFound), "el archivo no existe"},
      {EngineError(C::NotAPdf), "el archivo no es un PDF"},
      {EngineError(C::Corrupt, "sin páginas"), "el PDF está dañado: sin páginas"},
      {EngineError(C::Locked), "el PDF pide contraseña"},
      {EngineError(C::NoSuchDoc), "el documento no está abierto"},
      {EngineError::page_out_of_range(7, 3), "la página 7 no existe (el documento tiene 3)"},
      {EngineError::page_out_of_range(0, 0), "la página 0 no existe (el documento tiene 0)"},
      {EngineError(C::SinPaginas), "no hay páginas para guardar"},
      {EngineError(C::Escritura, ""), "no se pudo escribir el archivo: "},
      {EngineError(C::Escritura, "Permission denied"), "no se pudo escribir el archivo: Permission denied"},
      {EngineError(C::Certificado), "el PDF está certificado y no admite cambios"},
      {EngineError(C::ReservaChica), "la firma no cabe en el espacio reservado"},
      {EngineError(C::CampoFirma), "no se encontró un campo de firma vacío con ese nombre"},
      {EngineError(C::CertificadoSoloCampos), "el PDF está certificado y solo admite firmas en sus campos de firma"},
      {EngineError(C::ImagenGrande), "la imagen es demasiado grande"},
      {EngineError(C::Firmado), "el PDF tiene firmas digitales: su contenido no se puede cambiar"},
      {EngineError(C::Restringido), "el autor del PDF no permite este cambio"},
      {EngineError(C::BloqueCambio), "el texto de la página cambió desde que se leyó"},
      {EngineError(C::Cancelado), "la conversión se canceló"},
      {EngineError(C::FormatoNoAdmitido, "a.xyz"), "el archivo no es de un formato admitido: a.xyz"},
      {EngineError(C::TextoNoCabe), "el texto nuevo no cabe en el lugar del bloque sin tapar otro texto de la página"},
      {EngineError(C::PaginaGrande), "la página es demasiado grande para procesarla"},
      {EngineError(C::SinMemoria), "no hay memoria suficiente"},
      {EngineError(C::Internal, "{} stays"), "error interno: {} stays"},
      {EngineError::desde_mupdf({7, "abc"}), "error interno: MuPDF error, code: 7, message: abc"},
      {EngineError::desde_mupdf({-2, "x"}), "error interno: MuPDF error, code: -2, message: x"},
      {EngineError::desde_mupdf({FZ_ERROR_MEMORY, "malloc (8 bytes) failed"}), "no hay memoria suficiente"},
      {EngineError::desde_mupdf({mupdf::kFalloPropio, "en nuestras palabras"}), "error interno: en nuestras palabras"},
  };
  // All rows share this one line, so the case name is printed to tell which of them failed.
  for (const auto& c : casos) EXPECT_EQ(c.error.mensaje(), c.esperado) << c.error.nombre();
}

// Work that met no memory answers so, whether it threw or MuPDF's allocator found none and the
// work then failed as if the file were damaged; work that got its memory in the end stands.
TEST(EngineError, TheGuardAnswersWorkThatRanOutOfMemoryAsSuch) {
  using R = std::expected<int, EngineError>;
  // The lambdas capture nothing, so each converts to the plain function pointer that obra holds.
  const struct {
    const char* nombre;
    R (*obra)();
    std::optional<C> esperado;  // none: the work's own value
  } casos[] = {
      {"throws std::bad_alloc", []() -> R { throw std::bad_alloc(); }, C::SinMemoria},
      {"fails after an allocation was refused",
       []() -> R {
         // Notes a refused allocation by hand. The Corrupt error returned next must come out of
         // the guard as SinMemoria.
         anotar_sin_memoria();
         return std::unexpected(EngineError(C::Corrupt, "sin páginas"));
       },
       C::SinMemoria},
      {"succeeds after an allocation was refused",
       []() -> R {
         // The same note before a success: the 7 must pass through untouched. The next row fails
         // without any note and expects Corrupt, so a note that outlived its own call would show
         // up there as SinMemoria.
         anotar_sin_memoria();
         return 7;
       },
       std::nullopt},
      {"fails on its own", []() -> R { return std::unexpected(EngineError(C::Corrupt, "x")); }, C::Corrupt},
      {"throws something else", []() -> R { throw std::runtime_error("roto"); }, C::Internal},
  };
  for (const auto& c : casos) {
    const R r = con_guarda("obra", c.obra);
    if (c.esperado) {
      // Has to be an ASSERT: calling error() on an expected that holds a value is undefined
      // behaviour.
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error().caso(), *c.esperado) << c.nombre << ": " << r.error().mensaje();
    } else {
      EXPECT_EQ(r, R(7)) << c.nombre;
    }
  }
}

TEST(EngineError, NamesFollowTheCaseOrder) {
  EXPECT_STREQ(EngineError(C::NotFound).nombre(), "NotFound");
  EXPECT_STREQ(EngineError::page_out_of_range(1, 1).nombre(), "PageOutOfRange");
  EXPECT_STREQ(EngineError(C::Internal, "").nombre(), "Internal");
  // Carrying a text belongs to the case and not to the content: Corrupt answers true even with an
  // empty text, while PageOutOfRange answers false.
  EXPECT_TRUE(EngineError(C::Corrupt, "").lleva_texto());
  EXPECT_FALSE(EngineError(C::PageOutOfRange).lleva_texto());
}

}  // namespace
}  // namespace kiv_pdf_core
