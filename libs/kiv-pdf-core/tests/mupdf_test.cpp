#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/hex.hpp"
#include "mupdf/lienzo.hpp"

#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace kiv_pdf_core::mupdf {
namespace {

// The wrapper takes MuPDF functions, never lambdas, and nothing with a destructor.
template <class F>
concept Aceptado = requires(F f) {
  llamar(f);
};
static_assert(Aceptado<int (*)(fz_context*)>);
static_assert(!Aceptado<decltype([](fz_context*) { return 0; })>);
static_assert(!Aceptado<int (*)(fz_context*, std::string)>);
static_assert(!Aceptado<std::string (*)(fz_context*)>);

std::uint32_t grande_32(const std::vector<unsigned char>& b, std::size_t en) {
  return std::uint32_t{b.at(en)} << 24 | std::uint32_t{b.at(en + 1)} << 16 | std::uint32_t{b.at(en + 2)} << 8 |
         std::uint32_t{b.at(en + 3)};
}

fz_document* generico(const DocumentoPdf& doc) { return &doc->super; }

std::string titulo(const DocumentoPdf& doc) {
  char texto[64] = {};
  const auto hecho = llamar(fz_lookup_metadata, generico(doc), "info:Title", texto, int{sizeof texto});
  return hecho ? texto : "?";
}

TEST(Mupdf, RendersPageZeroToAPngOfThePixelSizeOfPageTimesScale) {
  const auto pdf = pruebas::pdf_simple(2, 200, 100);
  const auto doc = abrir_pdf(pdf);
  ASSERT_TRUE(doc) << doc.error().mensaje;
  EXPECT_EQ(llamar(fz_count_pages, generico(*doc)).value(), 2);

  const auto pagina = llamar<Pagina>(fz_load_page, generico(*doc), 0);
  ASSERT_TRUE(pagina);
  const auto pixmap = dibujar_pagina(pagina->get(), 1.5f);
  ASSERT_TRUE(pixmap);
  fz_context* ctx = contexto();
  const unsigned char* muestras = fz_pixmap_samples(ctx, pixmap->get());
  const std::size_t total = static_cast<std::size_t>(fz_pixmap_stride(ctx, pixmap->get())) *
                            static_cast<std::size_t>(fz_pixmap_height(ctx, pixmap->get()));
  EXPECT_TRUE(std::any_of(muestras, muestras + total, [](unsigned char c) { return c < 128; }))
      << "the page's text was not drawn";

  std::vector<unsigned char> png{'x'};
  ASSERT_TRUE(escribir_png(pixmap->get(), png));
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png[0], 'x') << "the PNG is appended";
  EXPECT_EQ(0, std::memcmp(png.data() + 1, "\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(0, std::memcmp(png.data() + 13, "IHDR", 4));
  EXPECT_EQ(grande_32(png, 17), 300u);
  EXPECT_EQ(grande_32(png, 21), 150u);
}

// Pages of different sizes drawn one after another into one canvas come out as each drawn on its
// own: white where nothing is painted (nothing of the page before shows through), packed rows.
TEST(Mupdf, PagesDrawnIntoOneCanvasAreThoseDrawnEachOnItsOwn) {
  pruebas::ConstructorPdf c;
  c.pagina({.ancho = 300, .alto = 200, .textos = {{20, 150, "Primera", 40}}});
  c.pagina({.ancho = 100, .alto = 80, .textos = {{5, 30, "B", 12}}});
  c.pagina({.ancho = 400, .alto = 300, .textos = {{30, 200, "Tercera, la mayor", 30}}});
  const auto pdf = c.bytes();
  const auto doc = abrir_pdf(pdf);
  ASSERT_TRUE(doc) << doc.error().mensaje;
  fz_context* ctx = contexto();
  Lienzo lienzo;
  // The largest page first paints the whole canvas dark where its text lies, then smaller ones.
  for (const int i : {2, 0, 1, 2}) {
    const auto pagina = llamar<Pagina>(fz_load_page, generico(*doc), i);
    ASSERT_TRUE(pagina);
    const auto propio = dibujar_pagina(pagina->get(), 1.5f);
    const auto en_lienzo = dibujar_pagina(pagina->get(), 1.5f, lienzo);
    ASSERT_TRUE(propio && en_lienzo) << i;
    const int w = fz_pixmap_width(ctx, en_lienzo->get()), h = fz_pixmap_height(ctx, en_lienzo->get());
    ASSERT_EQ(w, fz_pixmap_width(ctx, propio->get())) << i;
    ASSERT_EQ(h, fz_pixmap_height(ctx, propio->get())) << i;
    ASSERT_EQ(fz_pixmap_stride(ctx, en_lienzo->get()), w * 3) << i;
    const std::size_t fila = static_cast<std::size_t>(w) * 3;
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(0, std::memcmp(fz_pixmap_samples(ctx, en_lienzo->get()) + y * fila,
                               fz_pixmap_samples(ctx, propio->get()) + y * fz_pixmap_stride(ctx, propio->get()), fila))
          << "page " << i << ", row " << y;
  }
}

TEST(Mupdf, DamagedInputGivesAnErrorValueOrARepairAndPrintsNothing) {
  const auto bueno = pruebas::pdf_simple();
  const std::string texto(bueno.begin(), bueno.end());
  std::string sin_xref = texto;  // startxref points nowhere: MuPDF repairs it
  sin_xref.replace(sin_xref.rfind("startxref\n") + 10, std::string::npos, "1\n%%EOF\n");
  struct Caso {
    const char* nombre;
    std::string bytes;
    bool abre;
  };
  const Caso casos[] = {
      {"empty", "", false},
      {"not a PDF", "esto no es un PDF", false},
      {"header only", "%PDF-1.7\n", false},
      {"header and garbage", "%PDF-1.7\n" + std::string(300, '\x07'), false},
      {"broken startxref", sin_xref, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    testing::internal::CaptureStderr();
    const std::span bytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    const auto doc = abrir_pdf(bytes);
    const auto paginas = doc ? llamar(fz_count_pages, generico(*doc)) : std::unexpected(doc.error());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (c.abre) {
      ASSERT_TRUE(paginas) << paginas.error().mensaje;
      EXPECT_EQ(*paginas, 1);
      EXPECT_NE(ultimo_aviso(), "") << "the repair warning is kept";
    } else {
      ASSERT_FALSE(paginas);
      EXPECT_NE(paginas.error().codigo, 0);
      EXPECT_NE(paginas.error().mensaje, "");
    }
  }
}

pdf_write_options incremental() {
  pdf_write_options o = pdf_default_write_options;
  o.do_incremental = 1;
  return o;
}

TEST(Mupdf, IncrementalSaveWithoutChangeIsTheOriginalBytes) {
  const auto original = pruebas::pdf_simple(3);
  const auto doc = abrir_pdf(original);
  ASSERT_TRUE(doc);
  const auto guardado = escribir_pdf(doc->get(), incremental());
  ASSERT_TRUE(guardado) << guardado.error().mensaje;
  EXPECT_EQ(*guardado, original);
}

TEST(Mupdf, IncrementalSaveOfAChangeAppendsToTheOriginalBytesAndReopens) {
  pruebas::ConstructorPdf pdf;
  pdf.pagina({});
  const auto original = pdf.titulo("Antes").bytes();
  const auto doc = abrir_pdf(original);
  ASSERT_TRUE(doc);
  fz_context* ctx = contexto();
  pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc->get()), PDF_NAME(Info));
  const auto nuevo = llamar<Objeto>(pdf_new_text_string, "Después");
  ASSERT_TRUE(nuevo);
  ASSERT_TRUE(llamar(pdf_dict_put, info, PDF_NAME(Title), nuevo->get()));

  const auto guardado = escribir_pdf(doc->get(), incremental());
  ASSERT_TRUE(guardado) << guardado.error().mensaje;
  ASSERT_GT(guardado->size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), guardado->begin()));
  const auto reabierto = abrir_pdf(*guardado);
  ASSERT_TRUE(reabierto);
  EXPECT_EQ(titulo(*reabierto), "Después");
  EXPECT_EQ(llamar(fz_count_pages, generico(*reabierto)).value(), 1);
}

TEST(Mupdf, AFailureInsideTheWrapperLeavesTheContextUsable) {
  const auto doc = abrir_pdf(pruebas::pdf_simple());
  ASSERT_TRUE(doc);
  for (int i = 0; i < 3; ++i) {
    const auto pagina = llamar<Pagina>(fz_load_page, generico(*doc), 7);
    ASSERT_FALSE(pagina);
    EXPECT_NE(pagina.error().mensaje, "");
  }
  EXPECT_EQ(llamar(fz_count_pages, generico(*doc)).value(), 1);
}

TEST(Mupdf, AKeptObjectOutlivesTheOwnerItWasKeptFrom) {
  auto primero = llamar<Objeto>(pdf_new_int, std::int64_t{7});
  ASSERT_TRUE(primero);
  const Objeto segundo = mantener<Objeto>(primero->get());
  primero->reset();
  EXPECT_EQ(pdf_to_int(contexto(), segundo.get()), 7);
}

// Pages 4-6 (the third one's /Parent `tercera_padre`), an outline root 3 and items from 7: "a"
// leads to the first page and holds "c" (external) and "d" (to the second page), "b" leads to the
// third page.
std::vector<unsigned char> pdf_con_indice(const std::string& tercera_padre) {
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
  o.agregar("<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>");
  o.agregar("<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>");
  for (const std::string padre : {"2 0 R", "2 0 R", tercera_padre.c_str()})
    o.agregar("<< /Type /Page /Parent " + padre + " /MediaBox [0 0 612 792] >>");
  o.agregar("<< /Title (a) /Parent 3 0 R /Dest [4 0 R /XYZ 10 20 0] /Next 8 0 R /First 9 0 R /Last 10 0 R /Count 2 >>");
  o.agregar("<< /Title (b) /Parent 3 0 R /Prev 7 0 R /Dest [6 0 R /Fit] >>");
  o.agregar("<< /Title (c) /Parent 7 0 R /Next 10 0 R /A << /S /URI /URI (https://example.org/) >> >>");
  o.agregar("<< /Title (d) /Parent 7 0 R /Prev 9 0 R /Dest [5 0 R /Fit] >>");
  return o.escribir("/Root 1 0 R");
}

// Each item as "title>page", its children in brackets.
std::string describir(const fz_outline* o) {
  std::string t;
  for (; o != nullptr; o = o->next) {
    t += std::string(o->title != nullptr ? o->title : "") + ">" + std::to_string(o->page.page);
    if (o->down != nullptr) t += "[" + describir(o->down) + "]";
    t += " ";
  }
  return t;
}

// MuPDF's own outline keeps the items it built before a link it cannot write (the page's /Parent
// is not the node that lists it); LeakSanitizer judges that ours does not.
TEST(Mupdf, TheOutlineIsMuPdfsOwnAndAFailurePartWayKeepsNothing) {
  const auto sano = abrir_pdf(pdf_con_indice("2 0 R"));
  ASSERT_TRUE(sano);
  const auto nuestro = cargar_indice(generico(*sano));
  ASSERT_TRUE(nuestro) << nuestro.error().mensaje;
  EXPECT_EQ(describir(nuestro->get()), "a>0[c>-1 d>1 ] b>2 ");
  const auto suyo = llamar<Indice>(fz_load_outline, generico(*sano));
  ASSERT_TRUE(suyo);
  EXPECT_EQ(describir(suyo->get()), "a>0[c>0 d>1 ] b>2 ");  // an external link's page is {0, 0} there
  EXPECT_EQ(nuestro->get()->x, suyo->get()->x);
  EXPECT_EQ(nuestro->get()->y, suyo->get()->y);
  EXPECT_EQ(nuestro->get()->is_open, suyo->get()->is_open);
  EXPECT_STREQ(nuestro->get()->down->uri, "https://example.org/");

  const auto roto = abrir_pdf(pdf_con_indice("1 0 R"));
  ASSERT_TRUE(roto);
  EXPECT_FALSE(cargar_indice(generico(*roto)));
}

std::string leer(fz_stream* flujo) {
  auto buffer = llamar<Buffer>(fz_read_all, flujo, std::size_t{0});
  if (!buffer) return "?";
  unsigned char* datos = nullptr;
  const std::size_t n = fz_buffer_storage(contexto(), buffer->get(), &datos);
  return std::string(reinterpret_cast<const char*>(datos), n);
}

TEST(Mupdf, MemoryOutputSeeksTellsTruncatesAndReadsBack) {
  std::vector<unsigned char> bytes;
  auto salida = salida_en_memoria(bytes);
  ASSERT_TRUE(salida);
  fz_output* s = salida->get();
  ASSERT_TRUE(llamar(fz_write_data, s, static_cast<const void*>("abcdef"), std::size_t{6}));
  EXPECT_EQ(llamar(fz_tell_output, s).value(), 6);

  // A failure thrown by the output's own callback comes back as a value.
  EXPECT_FALSE(llamar(fz_seek_output, s, std::int64_t{-1}, SEEK_SET));
  ASSERT_TRUE(llamar(fz_seek_output, s, std::int64_t{-4}, SEEK_END));
  ASSERT_TRUE(llamar(fz_write_data, s, static_cast<const void*>("Z"), std::size_t{1}));
  EXPECT_EQ(llamar(fz_tell_output, s).value(), 3);
  ASSERT_TRUE(llamar(fz_truncate_output, s));

  const auto flujo = llamar<Flujo>(fz_stream_from_output, s);
  ASSERT_TRUE(flujo);
  EXPECT_EQ(leer(flujo->get()), "abZ");

  ASSERT_TRUE(llamar(fz_seek_output, s, std::int64_t{5}, SEEK_SET));
  ASSERT_TRUE(llamar(fz_write_data, s, static_cast<const void*>("!"), std::size_t{1}));
  ASSERT_TRUE(llamar(fz_close_output, s));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("abZ\0\0!", 6));
}

// A write that starts inside what is written and runs past its end overwrites, then extends;
// one beyond the end leaves zeros before it. The seek flushes the first write, so the second
// reaches the vector at its place.
TEST(Mupdf, MemoryOutputWritesOverAndPastItsEnd) {
  const struct {
    std::int64_t donde;
    const char* texto;
    std::string queda;
  } casos[] = {
      {0, "xy", "xycdef"},
      {4, "EFGH", "abcdEFGH"},
      {6, "gh", "abcdefgh"},
      {8, "!", std::string("abcdef\0\0!", 9)},
  };
  for (const auto& c : casos) {
    std::vector<unsigned char> bytes;
    auto salida = salida_en_memoria(bytes);
    ASSERT_TRUE(salida);
    fz_output* s = salida->get();
    ASSERT_TRUE(llamar(fz_write_data, s, static_cast<const void*>("abcdef"), std::size_t{6}));
    ASSERT_TRUE(llamar(fz_seek_output, s, c.donde, SEEK_SET));
    ASSERT_TRUE(llamar(fz_write_data, s, static_cast<const void*>(c.texto), std::strlen(c.texto)));
    ASSERT_TRUE(llamar(fz_close_output, s));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.queda) << c.donde;
  }
}

// Bytes in place ahead of the output: the same bytes written over them are accepted and not
// stored, other bytes are refused, and reading back gives the base followed by what was written.
TEST(Mupdf, AnOutputBehindABaseStoresOnlyWhatFollowsIt) {
  const std::string_view texto = "%PDF base";
  const std::span<const unsigned char> base(reinterpret_cast<const unsigned char*>(texto.data()), texto.size());
  std::vector<unsigned char> cola;
  auto salida = salida_tras_base(base, cola);
  ASSERT_TRUE(salida);
  fz_output* s = salida->get();
  EXPECT_EQ(llamar(fz_tell_output, s).value(), 0);
  ASSERT_TRUE(llamar(fz_write_data, s, static_cast<const void*>("%PDF"), std::size_t{4}));
  ASSERT_TRUE(llamar(fz_seek_output, s, std::int64_t{0}, SEEK_END));
  EXPECT_EQ(llamar(fz_tell_output, s).value(), 9);
  ASSERT_TRUE(llamar(fz_write_data, s, static_cast<const void*>("+upd"), std::size_t{4}));
  ASSERT_TRUE(llamar(fz_seek_output, s, std::int64_t{5}, SEEK_SET));
  ASSERT_TRUE(llamar(fz_write_data, s, static_cast<const void*>("base+u"), std::size_t{6}))
      << "across the end of the base";
  {
    const auto flujo = llamar<Flujo>(fz_stream_from_output, s);
    ASSERT_TRUE(flujo);
    EXPECT_EQ(leer(flujo->get()), "%PDF base+upd");
    ASSERT_TRUE(llamar(fz_seek, flujo->get(), std::int64_t{-6}, SEEK_END));
    EXPECT_EQ(leer(flujo->get()), "se+upd") << "a seek back into the base";
    ASSERT_TRUE(llamar(fz_seek, flujo->get(), std::int64_t{11}, SEEK_SET));
    EXPECT_EQ(leer(flujo->get()), "pd");
  }
  ASSERT_TRUE(llamar(fz_seek_output, s, std::int64_t{1}, SEEK_SET));
  // Writes are buffered: the refusal comes when they reach the output.
  ASSERT_TRUE(llamar(fz_write_data, s, static_cast<const void*>("X"), std::size_t{1}));
  EXPECT_FALSE(llamar(fz_flush_output, s));
  EXPECT_EQ(std::string(cola.begin(), cola.end()), "+upd");

  std::vector<unsigned char> otra;
  auto corta = salida_tras_base(base, otra);
  ASSERT_TRUE(corta);
  ASSERT_TRUE(llamar(fz_seek_output, corta->get(), std::int64_t{3}, SEEK_SET));
  EXPECT_FALSE(llamar(fz_truncate_output, corta->get())) << "the base cannot be cut";
  ASSERT_TRUE(llamar(fz_seek_output, corta->get(), std::int64_t{9}, SEEK_SET));
  EXPECT_TRUE(llamar(fz_truncate_output, corta->get()));
}

TEST(Mupdf, MuPdfMayAllocateWhileItHoldsTheAllocationLock) {
  // MuPDF 1.21 does: fz_find_item holds FZ_LOCK_ALLOC while it compares store keys, and comparing
  // two PDF dictionaries may solidify the xref, which allocates and takes FZ_LOCK_ALLOC again.
  fz_context* ctx = contexto();
  // fz_lock itself, without the lock checking a debug build of the header asks for.
  ctx->locks.lock(ctx->locks.user, FZ_LOCK_ALLOC);
  void* p = fz_malloc_no_throw(ctx, 64);
  ctx->locks.unlock(ctx->locks.user, FZ_LOCK_ALLOC);
  EXPECT_NE(p, nullptr);
  fz_free(ctx, p);
}

TEST(Mupdf, TheAllocationLockKeepsOutOtherThreadsWhileItsOwnerTakesItAgain) {
  // Each thread takes the lock twice over, as MuPDF does, and changes a count that nothing else
  // guards: a lost update or a thread let in meanwhile shows in the total or in `dentro`.
  constexpr int kHilos = 4;
  constexpr int kVueltas = 20000;
  long cuenta = 0;
  int dentro = 0;
  bool solapados = false;
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h)
    hilos.emplace_back([&] {
      fz_context* ctx = contexto();
      for (int i = 0; i < kVueltas; ++i) {
        ctx->locks.lock(ctx->locks.user, FZ_LOCK_ALLOC);
        if (++dentro != 1) solapados = true;
        ctx->locks.lock(ctx->locks.user, FZ_LOCK_ALLOC);
        ++cuenta;
        ctx->locks.unlock(ctx->locks.user, FZ_LOCK_ALLOC);
        ++cuenta;
        --dentro;
        ctx->locks.unlock(ctx->locks.user, FZ_LOCK_ALLOC);
      }
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(cuenta, 2L * kHilos * kVueltas);
  EXPECT_FALSE(solapados);
}

// MuPDF grows some arrays a few entries at a time (36 glyphs of a string being shown, one object
// of the appearances made while a page loads): the block must not move at each step, or a long
// string or a page of many annotations costs the square of its length wherever realloc copies.
TEST(Mupdf, ABlockGrownAFewEntriesAtATimeMovesOnlyAFewTimes) {
  constexpr std::size_t kPaso = 36 * 16;
  constexpr int kPasos = 4000;
  auto primero = llamar(fz_malloc, kPaso);
  ASSERT_TRUE(primero);
  void* bloque = *primero;
  static_cast<unsigned char*>(bloque)[0] = 0x5a;
  int movido = 0;
  for (int i = 2; i <= kPasos; ++i) {
    auto mayor = llamar(fz_realloc, bloque, kPaso * static_cast<std::size_t>(i));
    ASSERT_TRUE(mayor);
    if (*mayor != bloque) ++movido;
    bloque = *mayor;
    static_cast<unsigned char*>(bloque)[kPaso * static_cast<std::size_t>(i) - 1] = static_cast<unsigned char>(i);
  }
  EXPECT_LE(movido, 40);
  // What was written stays, and a block shrunk a little stays where it is.
  EXPECT_EQ(static_cast<unsigned char*>(bloque)[0], 0x5a);
  EXPECT_EQ(static_cast<unsigned char*>(bloque)[kPaso * 1000 - 1], static_cast<unsigned char>(1000));
  auto menor = llamar(fz_realloc, bloque, kPaso * (kPasos - 10));
  ASSERT_TRUE(menor);
  EXPECT_EQ(*menor, bloque);
  fz_free(contexto(), *menor);
}

// One page whose font is written inside its /Resources, read through a ToUnicode (object 1) that
// maps the code of "A" to `letra`; `huecos` unused objects come before the page's own.
std::vector<unsigned char> fuente_dentro_de_la_pagina(char letra, int huecos) {
  pruebas::ObjetosPdf o;
  const std::string mapa =
      std::string("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Prueba def\n") +
      "1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfchar <41> <00" +
      hex_bytes(std::span(reinterpret_cast<const std::uint8_t*>(&letra), 1), Letras::Mayusculas) +
      "> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
  const int unicode = o.agregar_flujo("", mapa);
  const int catalogo = o.reservar(), arbol = o.reservar();
  const int contenido = o.agregar_flujo("", "BT /F1 24 Tf 50 700 Td (AA) Tj ET");
  for (int i = 0; i < huecos; ++i) o.agregar("null");
  const int pagina =
      o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) +
                " 0 R /MediaBox [0 0 300 800] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1"
                " /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " +
                std::to_string(unicode) + " 0 R >> >> >> /Contents " + std::to_string(contenido) + " 0 R >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(pagina) + " 0 R] /Count 1 >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
  return o.escribir("/Root " + std::to_string(catalogo) + " 0 R");
}

std::string texto_de_pagina(const DocumentoPdf& doc) {
  const auto pagina = llamar<Pagina>(fz_load_page, generico(doc), 0);
  if (!pagina) return "?";
  const auto texto = texto_estructurado(pagina->get(), fz_stext_options{});
  if (!texto) return "?";
  std::string leido;
  for (fz_stext_block* b = (*texto)->first_block; b != nullptr; b = b->next)
    if (b->type == FZ_STEXT_BLOCK_TEXT)
      for (fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next)
        for (fz_stext_char* c = l->first_char; c != nullptr; c = c->next) leido += static_cast<char>(c->c);
  return leido;
}

// MuPDF's store finds a font written inside a page by comparing dictionaries, and 1.21's
// comparison looks the second document's page up in the first's table: with the second page's
// number just past the first file's objects, that look-up wrote past the end of the first
// document's index (valgrind and the optimised build's allocator see it), and the second
// document read its text through the first's font.
TEST(Mupdf, TwoDocumentsWithTheSameFontInsideTheirPagesEachReadTheirOwn) {
  const auto pdf_x = fuente_dentro_de_la_pagina('X', 0), pdf_y = fuente_dentro_de_la_pagina('Y', 1);
  const auto x = abrir_pdf(pdf_x), y = abrir_pdf(pdf_y);
  ASSERT_TRUE(x && y);
  ASSERT_EQ(pdf_xref_len(contexto(), x->get()) + 1, pdf_xref_len(contexto(), y->get()));
  EXPECT_EQ(texto_de_pagina(*x), "XX");
  EXPECT_EQ(texto_de_pagina(*y), "YY");
  EXPECT_EQ(texto_de_pagina(*x), "XX");
}

TEST(Mupdf, EachThreadHasItsOwnContext) {
  const auto pdf = pruebas::pdf_simple(1, 100, 100);
  fz_context* principal = contexto();
  bool ok[2] = {false, false};
  fz_context* suyos[2] = {nullptr, nullptr};
  // Both threads live until both have taken theirs: a thread's context is freed when it ends, and
  // the next thread's may then take the same address.
  std::latch vivos(2);
  auto trabajo = [&](int i) {
    suyos[i] = contexto();
    vivos.arrive_and_wait();
    const auto doc = abrir_pdf(pdf);
    if (!doc) return;
    const auto pagina = llamar<Pagina>(fz_load_page, generico(*doc), 0);
    if (!pagina) return;
    const auto pixmap = dibujar_pagina(pagina->get(), 2.0f);
    std::vector<unsigned char> png;
    ok[i] = pixmap && escribir_png(pixmap->get(), png) && !png.empty();
  };
  std::thread a(trabajo, 0);
  std::thread b(trabajo, 1);
  a.join();
  b.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  EXPECT_NE(suyos[0], principal);
  EXPECT_NE(suyos[1], principal);
  EXPECT_NE(suyos[0], suyos[1]);
}

}  // namespace
}  // namespace kiv_pdf_core::mupdf
