/*
 * Checks that an open PDF can be written to memory whole, as an incremental save that begins with
 * the original bytes, or as a bare update to be put after them. Documents come from the fixture
 * builder, get a new title through titular, and are read back by titulo, so a change counts as
 * saved when a fresh parse of the output finds it. The last test needs no document and pins the
 * write options behind the different kinds of save.
 */
#include "doc/guardar_en_memoria.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/pdf_builder.hpp"

namespace kiv_pdf_core::doc {
namespace {

// A failed save is recorded with EXPECT, which does not end the test, so the caller goes on with
// whatever bytes reached salida.
std::vector<std::uint8_t> guardar(pdf_document* pdf, const pdf_write_options& opciones) {
  std::vector<std::uint8_t> salida;
  const auto hecho = guardar_en_memoria(pdf, salida, opciones);
  EXPECT_TRUE(hecho) << hecho.error().mensaje;
  return salida;
}

// Gives the document's Info dictionary a /Title, as an edit would change an object.
void titular(pdf_document* pdf, const char* titulo) {
  fz_context* ctx = mupdf::contexto();
  auto info = mupdf::llamar<mupdf::Objeto>(pdf_new_dict, pdf, 1);
  // ASSERT leaves just this helper when it fails; the calling test carries on and must notice the
  // missing title itself.
  ASSERT_TRUE(info);
  ASSERT_TRUE(mupdf::llamar(pdf_dict_put_text_string, info->get(), PDF_NAME(Title), titulo));
  // Info in the trailer has to refer to an indirect object, so the dictionary is first added to
  // the document and the trailer is given the reference.
  auto indirecto = mupdf::llamar<mupdf::Objeto>(pdf_add_object, pdf, info->get());
  ASSERT_TRUE(indirecto);
  ASSERT_TRUE(mupdf::llamar(pdf_dict_put, pdf_trailer(ctx, pdf), PDF_NAME(Info), indirecto->get()));
}

std::string titulo(const std::vector<std::uint8_t>& bytes) {
  auto doc = mupdf::abrir_pdf(bytes);
  EXPECT_TRUE(doc) << doc.error().mensaje;
  // Without a document there is nothing to look up; the empty text keeps the pointer below from
  // being used and differs from the title the tests expect.
  if (!doc) return "";
  // Zeroed so that texto is a terminated string even if the lookup writes nothing.
  char texto[64] = {};
  EXPECT_TRUE(mupdf::llamar(fz_lookup_metadata, &(*doc)->super, "info:Title", texto, int{sizeof texto}));
  return texto;
}

TEST(GuardarEnMemoria, IncrementalSaveStartsWithTheOriginalBytesAndReopens) {
  const auto original = pruebas::pdf_simple(2);
  auto doc = mupdf::abrir_pdf(original);
  ASSERT_TRUE(doc);

  EXPECT_EQ(guardar(doc->get(), opciones::edicion_incremental()), original)
      << "with nothing changed, the original bytes exactly";

  titular(doc->get(), "Actualizado");
  const auto salida = guardar(doc->get(), opciones::edicion_incremental());
  // This must stop the test: std::equal below reads original.size() bytes from salida, whatever
  // its real length.
  ASSERT_GT(salida.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), salida.begin()));
  EXPECT_EQ(titulo(salida), "Actualizado");

  // The same open document is saved a second time, so the incremental save before it must leave
  // the title change in place.
  const auto entero = guardar(doc->get(), opciones::edicion_completa());
  EXPECT_FALSE(std::equal(original.begin(), original.end(), entero.begin()));
  EXPECT_EQ(titulo(entero), "Actualizado");
}

// A document read in place from its bytes: its update comes alone, and after those bytes it is
// the changed document.
TEST(GuardarEnMemoria, TheUpdateOfADocumentReadInPlaceComesWithoutItsBase) {
  const auto original = pruebas::pdf_simple(2);
  // The document reads straight from original, which must therefore outlive it and keep its
  // storage; being declared first, it is destroyed last.
  auto doc = mupdf::abrir_pdf_sin_copia(original);
  ASSERT_TRUE(doc);
  const auto nada = guardar_actualizacion(doc->get(), original, opciones::edicion_incremental());
  ASSERT_TRUE(nada) << nada.error().mensaje;
  EXPECT_TRUE(nada->empty()) << "nothing changed";

  titular(doc->get(), "Actualizado");
  const auto update = guardar_actualizacion(doc->get(), original, opciones::edicion_incremental());
  ASSERT_TRUE(update) << update.error().mensaje;
  ASSERT_FALSE(update->empty());
  EXPECT_LT(update->size(), original.size());
  // The update is joined to a copy, because growing original could move the bytes that the open
  // document is still reading.
  std::vector<std::uint8_t> todo = original;
  todo.insert(todo.end(), update->begin(), update->end());
  EXPECT_EQ(titulo(todo), "Actualizado");
  // Compares sizes alone: base plus update must be as long as what the complete incremental save
  // gives.
  EXPECT_EQ(guardar(doc->get(), opciones::edicion_incremental()).size(), todo.size())
      << "as the whole incremental save";

  // A base other than the document's bytes is refused rather than extended.
  auto otro = pruebas::pdf_simple(2);
  // One flipped bit in the middle, which a check of the length or of the first and last bytes
  // would not notice.
  otro.at(otro.size() / 2) ^= 1;
  EXPECT_FALSE(guardar_actualizacion(doc->get(), otro, opciones::edicion_incremental()));
  EXPECT_FALSE(guardar_actualizacion(doc->get(), original, opciones::edicion_completa()))
      << "a whole save over the base";
}

TEST(GuardarEnMemoria, AppendsToTheOutputAndReportsMupdfFailures) {
  const auto original = pruebas::pdf_simple(1);
  auto doc = mupdf::abrir_pdf(original);
  ASSERT_TRUE(doc);
  // The vector starts with one byte of its own, so a save that cleared it or wrote from the start
  // would show: the result must be 1 + original.size() bytes, with the document from index 1.
  std::vector<std::uint8_t> salida{'X'};
  ASSERT_TRUE(guardar_en_memoria(doc->get(), salida, opciones::edicion_incremental()));
  ASSERT_EQ(salida.size(), original.size() + 1);
  EXPECT_EQ(salida[0], 'X');
  EXPECT_TRUE(std::equal(original.begin(), original.end(), salida.begin() + 1));

  // MuPDF refuses garbage collection in an incremental save.
  auto mala = opciones::edicion_incremental();
  opciones::fijar_recoleccion(mala, 1);
  std::vector<std::uint8_t> nada;
  EXPECT_FALSE(guardar_en_memoria(doc->get(), nada, mala));
}

TEST(GuardarEnMemoria, OptionSetsOfEachKindOfSave) {
  // One row for each option set; the integers after o stand in the order in which the loop
  // compares them.
  struct Caso {
    const char* nombre;
    pdf_write_options o;
    int incremental, compress, images, fonts, garbage, encrypt;
  };
  // With one source a composition keeps the encryption, with several it asks for none, and this is
  // the sole difference between those two rows.
  const Caso casos[] = {
      {"default", opciones::por_defecto(), 0, 0, 0, 0, 0, PDF_ENCRYPT_KEEP},
      {"edit, whole", opciones::edicion_completa(), 0, 1, 1, 1, 1, PDF_ENCRYPT_KEEP},
      {"edit, incremental", opciones::edicion_incremental(), 1, 0, 0, 0, 0, PDF_ENCRYPT_KEEP},
      {"stamp, whole", opciones::estampado_completo(), 0, 0, 1, 0, 1, PDF_ENCRYPT_KEEP},
      {"stamp, incremental", opciones::estampado_incremental(), 1, 0, 1, 0, 0, PDF_ENCRYPT_KEEP},
      {"signature, incremental", opciones::firma_incremental(), 1, 0, 1, 0, 0, PDF_ENCRYPT_KEEP},
      {"validation data", opciones::validacion_incremental(), 1, 0, 0, 0, 0, PDF_ENCRYPT_KEEP},
      {"composition, one source", opciones::composicion(opciones::Fuentes::Una), 0, 0, 0, 0, 1, PDF_ENCRYPT_KEEP},
      {"composition, several", opciones::composicion(opciones::Fuentes::Varias), 0, 0, 0, 0, 1, PDF_ENCRYPT_NONE},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(c.o.do_incremental, c.incremental);
    EXPECT_EQ(c.o.do_compress, c.compress);
    EXPECT_EQ(c.o.do_compress_images, c.images);
    EXPECT_EQ(c.o.do_compress_fonts, c.fonts);
    EXPECT_EQ(c.o.do_garbage, c.garbage);
    EXPECT_EQ(c.o.do_encrypt, c.encrypt);
    // As a signed number, -1 has all its bits set, so no permission bit is cleared.
    EXPECT_EQ(c.o.permissions, -1);
    // The sum is a short way to require that these flags are all off.
    EXPECT_EQ(c.o.do_linear + c.o.do_clean + c.o.do_sanitize + c.o.do_pretty + c.o.do_appearance, 0);
    // A zero first byte makes both the owner and the user password empty strings.
    EXPECT_EQ(c.o.opwd_utf8[0] + c.o.upwd_utf8[0], 0);
  }

  // Levels are held within 0 to 4: -3 becomes 0, 3 stays and 9 becomes 4. The same options object
  // is reused, so each call has to replace the previous level.
  auto o = opciones::por_defecto();
  for (const auto& [nivel, esperado] :
       {std::pair{-3, 0}, std::pair{0, 0}, std::pair{3, 3}, std::pair{4, 4}, std::pair{9, 4}}) {
    opciones::fijar_recoleccion(o, nivel);
    EXPECT_EQ(o.do_garbage, esperado) << nivel;
  }
}

}  // namespace
}  // namespace kiv_pdf_core::doc
