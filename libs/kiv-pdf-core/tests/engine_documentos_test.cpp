/*
 * Exercises the public Engine from the caller's side: a PDF built in memory is written to a
 * temporary folder, opened, and addressed from then on by the id the open returned. Requests
 * answer with a value or an EngineError, and the tests compare both. Exact ids can be expected
 * because an engine numbers its own documents and the tests that use one make their own. Order
 * matters within a test: unlocking, closing or overwriting the file changes what later requests on
 * the same id must answer.
 */
#include "kiv_pdf_core/engine.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kiv_pdf_core::engine {
namespace {

using C = EngineError::Caso;
using pruebas::CarpetaTemporal;

TEST(EngineDocuments, OpeningReportsWhatIsWrongWithTheFile) {
  CarpetaTemporal carpeta;
  struct Caso {
    const char* nombre;
    std::vector<unsigned char> bytes;
    EngineError error;
  };
  std::vector<Caso> casos;
  // Four bytes of marker are not enough: the file is refused like the empty one and the plain
  // text.
  casos.push_back({"cuatro.pdf", pruebas::bytes("%PDF"), EngineError(C::NotAPdf)});
  casos.push_back({"vacio.pdf", {}, EngineError(C::NotAPdf)});
  casos.push_back({"texto.pdf", pruebas::bytes("hola, esto no es un PDF"), EngineError(C::NotAPdf)});
  // Well formed but without a page, so it gets past the marker check and is refused as Corrupt,
  // with the detail text compared too.
  casos.push_back({"sin-paginas.pdf", pruebas::ConstructorPdf().bytes(), EngineError(C::Corrupt, "sin páginas")});

  Engine motor;
  for (auto& c : casos) {
    const auto abierto = motor.abrir_documento(carpeta.archivo(c.nombre, c.bytes));
    ASSERT_FALSE(abierto) << c.nombre;
    EXPECT_EQ(abierto.error(), c.error) << c.nombre << ": " << abierto.error().mensaje();
  }
  const auto ausente = motor.abrir_documento(carpeta.ruta() / "no-existe.pdf");
  ASSERT_FALSE(ausente);
  EXPECT_EQ(ausente.error(), EngineError(C::NotFound));
}

// The five bytes of "%PDF-" starting at offset 1019 end at 1023, the last of the first 1024 bytes.
// One byte later the marker no longer fits there, and the same document is not taken for a PDF.
TEST(EngineDocuments, TheMarkerMayStartAsLateAsByte1019) {
  CarpetaTemporal carpeta;
  Engine motor;
  pruebas::ConstructorPdf pdf;
  pdf.pagina({});
  const auto tarde = motor.abrir_documento(carpeta.archivo("tarde.pdf", pdf.bytes(1019)));
  ASSERT_TRUE(tarde) << tarde.error().mensaje();
  const auto demasiado = motor.abrir_documento(carpeta.archivo("demasiado.pdf", pdf.bytes(1020)));
  ASSERT_FALSE(demasiado);
  EXPECT_EQ(demasiado.error(), EngineError(C::NotAPdf));
}

TEST(EngineDocuments, ABrokenFileIsCorrupt) {
  CarpetaTemporal carpeta;
  Engine motor;
  // The header is present, so the answer is Corrupt and not NotAPdf. Only the case is compared,
  // which leaves the wording of the detail free to change.
  const auto roto = motor.abrir_documento(carpeta.archivo("roto.pdf", pruebas::bytes("%PDF-1.7\n1 0 obj << /Type")));
  ASSERT_FALSE(roto);
  EXPECT_EQ(roto.error().caso(), C::Corrupt);
}

TEST(EngineDocuments, IdsCountFromOneAndAFailedOpenTakesNone) {
  CarpetaTemporal carpeta;
  const auto ruta = carpeta.archivo("uno.pdf", pruebas::pdf_simple());
  Engine motor;
  // Comes before the first good open on purpose: had the failure used up an id, the next document
  // would be 2.
  ASSERT_FALSE(motor.abrir_documento(carpeta.ruta() / "falta.pdf"));
  const auto primero = motor.abrir_documento(ruta);
  ASSERT_TRUE(primero);
  EXPECT_EQ(primero->id, 1u);
  EXPECT_FALSE(primero->locked);
  motor.cerrar_documento(1);
  // Closing twice, or closing an id never given out, has no effect: the next open below still gets
  // 2. That also shows that a closed document's id is not handed out again.
  motor.cerrar_documento(1);
  motor.cerrar_documento(99);
  const auto info = motor.info_documento(1);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), EngineError(C::NoSuchDoc));
  EXPECT_EQ(motor.abrir_documento(ruta)->id, 2u);

  // A private engine numbers its own documents.
  Engine privado;
  EXPECT_EQ(privado.abrir_documento(ruta)->id, 1u);
}

TEST(EngineDocuments, OpensFromTenThreadsGetDistinctIds) {
  CarpetaTemporal carpeta;
  const auto ruta = carpeta.archivo("uno.pdf", pruebas::pdf_simple());
  const Engine motor;
  std::mutex cerrojo;
  // A multiset keeps a repeated id visible in the failure message instead of merging it.
  std::multiset<types::DocumentId> ids;
  std::vector<std::thread> hilos;
  // Each thread works through its own copy of the Engine. The copies must share one numbering:
  // with separate ones, ids would repeat.
  for (int h = 0; h < 10; ++h)
    hilos.emplace_back([&, copia = motor] {
      for (int i = 0; i < 5; ++i) {
        const auto abierto = copia.abrir_documento(ruta);
        // Guards only the set of ids. It is taken after the open, so the opens themselves can
        // overlap.
        std::lock_guard lock(cerrojo);
        // A failed open is recorded as 0, which is not among the expected ids, so the comparison
        // at the end reports it from the main thread.
        ids.insert(abierto ? abierto->id : 0);
      }
    });
  for (auto& h : hilos) h.join();
  std::multiset<types::DocumentId> esperados;
  // Ten threads with five opens each give exactly 1 to 50, in whatever order they were served.
  for (types::DocumentId id = 1; id <= 50; ++id) esperados.insert(id);
  EXPECT_EQ(ids, esperados);
}

TEST(EngineDocuments, ALockedDocumentWaitsForItsPassword) {
  CarpetaTemporal carpeta;
  const auto original = pruebas::pdf_simple(2);
  const auto cifrado = pruebas::cifrar(original, {.usuario = "clave", .propietario = "dueño"});
  const auto ruta = carpeta.archivo("cifrado.pdf", cifrado);
  Engine motor;
  const auto abierto = motor.abrir_documento(ruta);
  ASSERT_TRUE(abierto) << abierto.error().mensaje();
  EXPECT_TRUE(abierto->locked);
  const types::DocumentId id = abierto->id;

  EXPECT_EQ(motor.info_documento(id).error(), EngineError(C::Locked));
  EXPECT_EQ(motor.renderizar_pagina(id, 0, 1).error(), EngineError(C::Locked));
  // Even an empty search text answers Locked, so the lock decides before the text does.
  EXPECT_EQ(motor.buscar(id, "").error(), EngineError(C::Locked));
  EXPECT_EQ(motor.indice(id).error(), EngineError(C::Locked));
  EXPECT_EQ(motor.datos_documento(id).error(), EngineError(C::Locked));
  // Not an error while locked: the request succeeds and holds no password yet.
  EXPECT_FALSE(motor.contrasena_documento(id)->has_value());
  ASSERT_TRUE(motor.bytes_documento(id));
  // The start comes from one call and the end from another, so both calls must hand out the same
  // shared bytes, not a copy each.
  EXPECT_EQ(std::vector<std::uint8_t>(motor.bytes_documento(id)->begin(), motor.bytes_documento(id)->end()), cifrado);

  // A wrong password is an ordinary answer, false, and the document stays locked for another try.
  EXPECT_EQ(motor.desbloquear(id, "mala"), false);
  // The length 7 keeps the NUL and the x after it. Cut at the NUL, as a C string would be, this
  // would read "clave" and unlock the document; it must be refused instead.
  EXPECT_EQ(motor.desbloquear(id, std::string_view("clave\0x", 7)).error().caso(), C::Internal);
  EXPECT_EQ(motor.desbloquear(id, "clave"), true);
  const auto info = motor.info_documento(id);
  ASSERT_TRUE(info) << info.error().mensaje();
  EXPECT_EQ(info->page_count, 2u);
  EXPECT_TRUE(info->cifrado);
  EXPECT_EQ(info->path, ruta.string());
  EXPECT_EQ(motor.contrasena_documento(id)->value().ver(), "clave");
  const auto datos = motor.datos_documento(id);
  ASSERT_TRUE(datos);
  // Unlocking does not decrypt these bytes: they are still the encrypted file, which is why the
  // password travels with them.
  EXPECT_EQ(std::vector<std::uint8_t>(datos->bytes.begin(), datos->bytes.end()), cifrado);
  ASSERT_TRUE(datos->contrasena);
  EXPECT_EQ(datos->contrasena->ver(), "clave");

  // Unlocked already: true, and the stored password stays.
  EXPECT_EQ(motor.desbloquear(id, "otra"), true);
  EXPECT_EQ(motor.contrasena_documento(id)->value().ver(), "clave");
}

// Finite scales are clamped to 0.1 to 8. NaN and both infinities become 1, so minus infinity gives
// 1 while -3 gives 0.1: the non-finite case has to be decided before the clamp.
TEST(EngineDocuments, TheScaleIsLimitedBeforeTheJob) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Caso {
    float pedida, limitada;
  } casos[] = {
      {std::nanf(""), 1.0f}, {inf, 1.0f},  {-inf, 1.0f}, {0.0f, 0.1f}, {-0.0f, 0.1f},  {-3.0f, 0.1f},
      {0.05f, 0.1f},         {0.1f, 0.1f}, {2.5f, 2.5f}, {8.0f, 8.0f}, {100.0f, 8.0f},
  };
  for (const auto& c : casos) EXPECT_EQ(limitar_escala(c.pedida), c.limitada) << c.pedida;
}

TEST(EngineDocuments, RendersAtTheLimitedScaleThroughTheCache) {
  CarpetaTemporal carpeta;
  Engine motor;
  const types::DocumentId id = motor.abrir_documento(carpeta.archivo("a.pdf", pruebas::pdf_simple(5)))->id;

  const auto normal = motor.renderizar_pagina(id, 0, std::nanf(""));
  ASSERT_TRUE(normal) << normal.error().mensaje();
  EXPECT_EQ(normal->ancho, 612u);
  EXPECT_EQ(normal->alto, 792u);
  EXPECT_EQ(std::vector<unsigned char>(normal->png.begin(), normal->png.begin() + 4),
            (std::vector<unsigned char>{0x89, 'P', 'N', 'G'}));
  // 0.05 is raised to 0.1, and 612 × 0.1 = 61.2 points round up to 62 pixels.
  const auto pequena = motor.renderizar_pagina(id, 0, 0.05f);
  ASSERT_TRUE(pequena);
  EXPECT_EQ(pequena->ancho, 62u);

  // 1.004 shares the key of 1.0: the picture made for 1.0 comes back; 1.006 is a page of its own.
  const auto casi = motor.renderizar_pagina(id, 0, 1.004f);
  ASSERT_TRUE(casi);
  EXPECT_EQ(casi->ancho, 612u);
  EXPECT_EQ(casi->png, normal->png);
  // Drawn at the scale asked for: 612 × 1.006 = 615.7, rounded up to 616. A fresh drawing at 1.004
  // would have been 615 wide, so the 612 above can only come from the cache.
  EXPECT_EQ(motor.renderizar_pagina(id, 0, 1.006f)->ancho, 616u);

  // Pages count from zero, so 5 is the first index past the end of five pages.
  const auto fuera = motor.renderizar_pagina(id, 5, 1);
  ASSERT_FALSE(fuera);
  EXPECT_EQ(fuera.error(), EngineError::page_out_of_range(5, 5));
}

TEST(EngineDocuments, ClosingDropsTheDocumentsCachedPages) {
  CarpetaTemporal carpeta;
  Engine motor;
  const auto ruta = carpeta.archivo("a.pdf", pruebas::pdf_simple(2));
  const types::DocumentId a = motor.abrir_documento(ruta)->id;
  // The same path opened twice gives two documents, so closing one must leave the other's pages
  // alone.
  const types::DocumentId b = motor.abrir_documento(ruta)->id;
  ASSERT_TRUE(motor.renderizar_pagina(a, 0, 1));
  ASSERT_TRUE(motor.renderizar_pagina(b, 0, 1));
  motor.cerrar_documento(a);
  // A cached page would answer without looking the document up.
  const auto cerrado = motor.renderizar_pagina(a, 0, 1);
  ASSERT_FALSE(cerrado);
  EXPECT_EQ(cerrado.error(), EngineError(C::NoSuchDoc));
  EXPECT_TRUE(motor.renderizar_pagina(b, 0, 1));
}

// Ids start at 1, so 0 never names a document.
TEST(EngineDocuments, RequestsForADocumentThatIsNotOpen) {
  Engine motor;
  const auto nada = EngineError(C::NoSuchDoc);
  EXPECT_EQ(motor.info_documento(0).error(), nada);
  EXPECT_EQ(motor.desbloquear(0, "x").error(), nada);
  EXPECT_EQ(motor.contrasena_documento(0).error(), nada);
  EXPECT_EQ(motor.buscar(0, "x").error(), nada);
  EXPECT_EQ(motor.indice(0).error(), nada);
  EXPECT_EQ(motor.bytes_documento(0).error(), nada);
  EXPECT_EQ(motor.datos_documento(0).error(), nada);
  EXPECT_EQ(motor.renderizar_pagina(0, 0, 1).error(), nada);
}

TEST(EngineDocuments, TheSharedBytesAreTheFileAsOpened) {
  CarpetaTemporal carpeta;
  const auto original = pruebas::pdf_simple(1);
  const auto ruta = carpeta.archivo("a.pdf", original);
  Engine motor;
  const types::DocumentId id = motor.abrir_documento(ruta)->id;
  const auto bytes = *motor.bytes_documento(id);
  motor.cerrar_documento(id);
  // Still readable after the document has gone.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), original);
}

// What another program does to the file after it was opened (rewritten in place, truncated)
// reaches neither the document nor its shared bytes: a large file, held in memory of its own,
// and a small one.
TEST(EngineDocuments, AnOpenDocumentKeepsItsBytesWhateverBecomesOfTheFile) {
  CarpetaTemporal carpeta;
  // At 1024 bytes a row, 3072 rows make 3 MiB of samples and 4 rows make 4 KiB.
  for (const std::size_t filas : {std::size_t{3072}, std::size_t{4}}) {
    SCOPED_TRACE(filas);
    std::string muestras(1024 * filas, '\0');
    for (std::size_t i = 0; i < muestras.size(); ++i) muestras[i] = static_cast<char>((i * 7919) >> 5);
    pruebas::ConstructorPdf c;
    const int imagen =
        c.objetos().agregar_flujo("/Type /XObject /Subtype /Image /Width 1024 /Height " + std::to_string(filas) +
                                      " /ColorSpace /DeviceGray /BitsPerComponent 8",
                                  muestras);
    c.pagina({.imagenes = {{imagen, 0, 0, 612, 792}}});
    const auto original = c.bytes();
    const auto ruta = carpeta.archivo("grande.pdf", original);
    Engine motor;
    const types::DocumentId id = motor.abrir_documento(ruta)->id;
    const auto antes = motor.renderizar_pagina(id, 0, 0.5f);
    ASSERT_TRUE(antes);
    {
      // Opening for both reading and writing keeps the existing content, so the Z bytes replace it
      // in place; opening for output alone would empty the file first. The inner block closes the
      // stream, and so flushes it, before the file is cut.
      std::fstream f(ruta, std::ios::binary | std::ios::in | std::ios::out);
      const std::string encima(original.size(), 'Z');
      f.write(encima.data(), static_cast<std::streamsize>(encima.size()));
    }
    // If the engine had only mapped the file, touching the bytes past its new end would kill the
    // process with a bus error.
    std::filesystem::resize_file(ruta, 0);
    const auto bytes = motor.bytes_documento(id);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), original);
    // MuPDF reads the image's samples from the held bytes again for a new scale.
    const auto despues = motor.renderizar_pagina(id, 0, 0.25f);
    ASSERT_TRUE(despues);
    EXPECT_GT(despues->png.size(), 0u);
    motor.cerrar_documento(id);
  }
}

// The copy is compared with the encrypted bytes, so saving neither decrypts nor rewrites the
// document.
TEST(EngineDocuments, ACopyIsTheFileAsOpened) {
  CarpetaTemporal carpeta;
  const auto cifrado = pruebas::cifrar(pruebas::pdf_simple(), {.usuario = "clave"});
  Engine motor;
  const types::DocumentId id = motor.abrir_documento(carpeta.archivo("c.pdf", cifrado))->id;
  // Locked still: the copy needs no password.
  ASSERT_TRUE(motor.guardar_copia(id, carpeta / "copia.pdf"));
  EXPECT_EQ(pruebas::leer(carpeta / "copia.pdf"), cifrado);

  // The folder does not exist and is not created for the copy, so this is a write failure, unlike
  // the unknown id below.
  const auto fallo = motor.guardar_copia(id, carpeta / "no-hay" / "copia.pdf");
  ASSERT_FALSE(fallo);
  EXPECT_EQ(fallo.error().caso(), C::Escritura);
  EXPECT_EQ(motor.guardar_copia(id + 1, carpeta / "otra.pdf").error(), EngineError(C::NoSuchDoc));
}

}  // namespace
}  // namespace kiv_pdf_core::engine
