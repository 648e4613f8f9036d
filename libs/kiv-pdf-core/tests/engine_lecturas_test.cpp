// Long and hostile work never holds the engine: every read of a page runs beside it with a cut,
// and work that makes a new document does it on copies of its own, so it neither waits for nor
// shares a MuPDF document with the drawing and searching of the open ones.

#include "engine/peticion.hpp"
#include "kiv_pdf_core/convertir/convertir.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/engine/propios.hpp"
#include "mupdf/presupuestos.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace kiv_pdf_core::engine {
namespace {

using C = EngineError::Caso;
using namespace std::chrono_literals;

struct MotorConPresupuesto {
  canal::Emisor emisor;
  std::thread hilo;

  explicit MotorConPresupuesto(std::chrono::steady_clock::duration presupuesto) {
    auto [e, r] = canal::crear();
    emisor = std::move(e);
    hilo = std::thread([r = std::move(r), presupuesto]() mutable { bucle_motor(std::move(r), presupuesto); });
  }
  ~MotorConPresupuesto() {
    emisor = canal::Emisor();
    hilo.join();
  }
};

// A manual of `n` pages with text on each and an outline item for each.
std::vector<unsigned char> manual(std::size_t n) {
  pruebas::ConstructorPdf pdf;
  std::vector<pruebas::Marcador> marcadores;
  for (std::size_t i = 0; i < n; ++i) {
    pruebas::Pagina p;
    for (int linea = 0; linea < 20; ++linea)
      p.textos.push_back({72, 72.0 + 30 * linea, "Capitulo " + std::to_string(i) + " linea " + std::to_string(linea)});
    pdf.pagina(p);
    marcadores.push_back({"Capitulo " + std::to_string(i), std::size_t{i}});
  }
  pdf.indice(std::move(marcadores));
  return pdf.bytes();
}

TEST(EngineCompositionRace, ComposingFromAnOpenDocumentWhileItIsSearchedAndDrawnFailsNoRequest) {
  pruebas::CarpetaTemporal carpeta;
  Engine motor;
  constexpr std::uint32_t kPaginas = 400;
  const auto abierto = motor.abrir_documento(carpeta.archivo("manual.pdf", manual(kPaginas)));
  ASSERT_TRUE(abierto) << abierto.error().mensaje();
  const auto id = abierto->id;

  std::atomic<bool> parar{false};
  std::atomic<int> fallos{0}, hechas{0};
  std::string primer_fallo;
  std::mutex cerrojo;
  const auto anotar = [&](const EngineError& e) {
    std::lock_guard lock(cerrojo);
    if (fallos++ == 0) primer_fallo = e.mensaje();
  };
  std::thread buscador([&] {
    while (!parar) {
      const auto r = motor.buscar(id, "linea 7");
      if (!r) anotar(r.error());
      else if (r->size() != kPaginas) anotar(EngineError(C::Internal, "hallazgos: " + std::to_string(r->size())));
      ++hechas;
    }
  });
  std::thread dibujante([&] {
    // New scales, so that every request draws instead of answering from the cache.
    for (std::uint32_t k = 0; !parar; ++k) {
      const auto r = motor.renderizar_pagina(id, k % kPaginas, 0.2f + static_cast<float>(k % 80) / 100.0f);
      if (!r) anotar(r.error());
      ++hechas;
    }
  });

  for (int vuelta = 0; vuelta < 40; ++vuelta) {
    std::vector<types::PaginaRef> paginas;
    for (std::uint32_t p = 0; p < 10; ++p)
      paginas.push_back({id, (p * 7 + static_cast<std::uint32_t>(vuelta)) % kPaginas, 0});
    const auto r = motor.componer(paginas, carpeta.ruta() / ("salida-" + std::to_string(vuelta) + ".pdf"));
    if (!r) anotar(r.error());
  }
  // And a split's parts, from the document opened once for all of them.
  motor.componer_varias({id}, [&](const Engine::Componedor& escribir) {
    for (std::uint32_t parte = 0; parte < 8; ++parte) {
      std::vector<types::PaginaRef> paginas;
      for (std::uint32_t p = parte * 50; p < parte * 50 + 50; ++p) paginas.push_back({id, p, 0});
      const auto r = escribir(paginas, carpeta.ruta() / ("parte-" + std::to_string(parte) + ".pdf"),
                              componer::Reemplazo::Cualquiera);
      if (!r) anotar(r.error());
    }
  });
  parar = true;
  buscador.join();
  dibujante.join();
  EXPECT_EQ(fallos, 0) << primer_fallo;
  EXPECT_GT(hechas, 0);

  const auto compuesto = motor.abrir_documento(carpeta.ruta() / "salida-39.pdf");
  ASSERT_TRUE(compuesto) << compuesto.error().mensaje();
  EXPECT_EQ(motor.info_documento(compuesto->id)->page_count, 10u);
  EXPECT_FALSE(motor.indice(compuesto->id)->empty());
  const auto parte = motor.abrir_documento(carpeta.ruta() / "parte-7.pdf");
  ASSERT_TRUE(parte) << parte.error().mensaje();
  EXPECT_EQ(motor.info_documento(parte->id)->page_count, 50u);
}

// Every read of a page, on a page whose drawing and text never end in practice.
struct Lectura {
  const char* nombre;
  std::function<EngineError(const canal::Emisor&, types::DocumentId)> pedir_error;
};

template <class T>
EngineError error_de(const Resultado<T>& r) {
  return r ? EngineError(C::Internal, "respondió sin error") : r.error().clonar();
}

// The hostile page never ends, so any budget cuts it; this one is long beside a plain page's read
// even on a loaded machine, so the other document is served within it.
constexpr auto kPresupuestoPagina = 2s;

const Lectura kLecturas[] = {
    {"bloques_texto",
     [](const canal::Emisor& e, types::DocumentId id) { return error_de(pedir(e, trabajo_bloques_texto, id, 0u)); }},
    {"color_fondo",
     [](const canal::Emisor& e, types::DocumentId id) {
       return error_de(pedir(e, trabajo_color_fondo, id, 0u, types::RectPt{10, 10, 50, 50}));
     }},
    {"seleccion_texto",
     [](const canal::Emisor& e, types::DocumentId id) {
       return error_de(pedir(e, trabajo_seleccion_texto, id, 0u, types::Punto{0, 0}, types::Punto{100, 100}));
     }},
    {"lugares_firma", [](const canal::Emisor& e,
                         types::DocumentId id) { return error_de(pedir(e, trabajo_lugares_firma, id, 0u, 1u)); }},
    {"buscar", [](const canal::Emisor& e,
                  types::DocumentId id) { return error_de(pedir(e, trabajo_buscar, id, std::string("x"))); }},
    {"renderizar_pagina",
     [](const canal::Emisor& e, types::DocumentId id) {
       return error_de(pedir(e, trabajo_renderizar_pagina, id, 0u, 1.0f));
     }},
};

TEST(EnginePageReads, EachReadOfAHostilePageAnswersWithinItsBudgetWhileOtherDocumentsAreServed) {
  pruebas::CarpetaTemporal carpeta;
  MotorConPresupuesto motor(kPresupuestoPagina);
  const auto normal = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("n.pdf", pruebas::pdf_simple(2)));
  ASSERT_TRUE(normal);
  const auto abanico =
      pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("a.pdf", pruebas::pdf_formularios_en_abanico()));
  ASSERT_TRUE(abanico);
  const EngineError agotada(C::PaginaGrande);
  for (const auto& l : kLecturas) {
    auto lectura = std::async(std::launch::async, [&] { return l.pedir_error(motor.emisor, abanico->id); });
    // Served while the hostile page is read, by a request no budget cuts, so that how fast this
    // machine draws does not matter.
    EXPECT_EQ(pedir(motor.emisor, trabajo_info_documento, normal->id)->page_count, 2u) << l.nombre;
    EXPECT_EQ(lectura.get(), agotada) << l.nombre;
    // A cut read keeps nothing half done: asking again reads again.
    EXPECT_EQ(l.pedir_error(motor.emisor, abanico->id), agotada) << l.nombre;
  }
  // The page checks still come first.
  EXPECT_EQ(pedir(motor.emisor, trabajo_bloques_texto, abanico->id, 1u).error(), EngineError::page_out_of_range(1, 1));
  EXPECT_EQ(pedir(motor.emisor, trabajo_color_fondo, 99u, 0u, types::RectPt{}).error(), EngineError(C::NoSuchDoc));
}

// A request sent before the caller's next ones, its answer awaited on a thread of its own.
template <class T>
struct Enviada {
  std::atomic<bool> respondida{false};
  std::future<Resultado<T>> respuesta;
};

template <class T, class... Args>
std::unique_ptr<Enviada<T>> enviar(const canal::Emisor& emisor, TrabajoLargo<T, Args...> trabajo,
                                   std::type_identity_t<Args>... args) {
  auto [envio, recibo] = respuesta::crear<T>();
  auto enviada = std::make_unique<Enviada<T>>();
  std::unique_ptr<MotorJob> job =
      std::make_unique<TrabajoLargoEnCola<T, Args...>>(trabajo, std::move(envio), std::move(args)...);
  const bool devuelto = emisor.enviar(std::move(job)) != nullptr;
  enviada->respuesta = std::async(std::launch::async, [r = std::move(recibo), devuelto, e = enviada.get()]() mutable {
    auto resultado = devuelto ? std::nullopt : r.esperar();
    e->respondida = true;
    return resultado ? std::move(*resultado)
                     : Resultado<T>(std::unexpected(EngineError(C::Internal, kMotorNoRespondio)));
  });
  return enviada;
}

// Pages long in one count: MuPDF makes one appearance for each annotation as it loads the page,
// and shows a string glyph by glyph within one operator, where no cut reaches. Each read answers,
// with the page's content or the budget's error, and the other document is served meanwhile: its
// answers come while the long page's search, queued behind its drawing, is still unanswered.
TEST(EnginePageReads, PagesOfManyAnnotationsOrOneLongStringAnswerWhileOtherDocumentsAreServed) {
  pruebas::CarpetaTemporal carpeta;
  MotorConPresupuesto motor(kPresupuestoPagina);
  const auto normal = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("n.pdf", pruebas::pdf_simple(2)));
  ASSERT_TRUE(normal);
  const struct {
    const char* forma;
    std::vector<unsigned char> bytes;
    std::string buscado;
  } formas[] = {
      {"5,000 annotations without appearances", pruebas::pdf_anotaciones(5000), "Hola"},
      {"a string of 2,000,000 letters", pruebas::pdf_cadena_larga(2000000), "AAAA"},
  };
  const EngineError agotada(C::PaginaGrande);
  for (const auto& f : formas) {
    const auto larga =
        pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo(std::string(f.forma) + ".pdf", f.bytes));
    ASSERT_TRUE(larga) << f.forma;
    auto dibujo = enviar(motor.emisor, trabajo_renderizar_pagina, larga->id, 0u, 1.0f);
    auto busqueda = enviar(motor.emisor, trabajo_buscar, larga->id, f.buscado);
    // A request no budget cuts, so that how fast this machine draws does not matter.
    EXPECT_EQ(pedir(motor.emisor, trabajo_info_documento, normal->id)->page_count, 2u) << f.forma;
    EXPECT_FALSE(busqueda->respondida) << f.forma;
    const auto dibujada = dibujo->respuesta.get();
    if (!dibujada) {
      EXPECT_EQ(dibujada.error(), agotada) << f.forma;
    }
    const auto halladas = busqueda->respuesta.get();
    if (halladas) {
      EXPECT_FALSE(halladas->empty()) << f.forma;
    } else {
      EXPECT_EQ(halladas.error(), agotada) << f.forma;
    }
    ASSERT_TRUE(pedir(motor.emisor, trabajo_cerrar_documento, larga->id)) << f.forma;
  }
}

// An engine in a process of its own whose address space is bounded reads a page of one string
// longer than the bound holds (MuPDF's own structured text of it alone is larger): each read of
// its text says the page is too large (never an internal failure), and the engine goes on
// serving another document and the same page again. No budget cuts it: only memory runs out.
TEST(EnginePageReads, AReadThatFindsNoMemoryAnswersThePageIsTooLargeAndTheEngineServesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any bound leaves";
#endif
  constexpr rlim_t kEspacio = rlim_t{512} << 20;
  constexpr std::size_t kLetras = 8'000'000;
  pruebas::CarpetaTemporal carpeta;
  const auto normal = carpeta.archivo("n.pdf", pruebas::pdf_simple(2));
  const auto larga = carpeta.archivo("l.pdf", pruebas::pdf_cadena_larga(kLetras, true));
  const Lectura lecturas[] = {kLecturas[0], kLecturas[2]};  // the reads of the page's text
  const auto en_su_proceso = [&] {
    const rlimit limite{kEspacio, kEspacio};
    if (::setrlimit(RLIMIT_AS, &limite) != 0) std::_Exit(2);
    MotorConPresupuesto motor(std::chrono::hours(1));
    const auto n = pedir(motor.emisor, trabajo_abrir_documento, normal);
    const auto l = pedir(motor.emisor, trabajo_abrir_documento, larga);
    if (!n || !l) std::_Exit(3);
    for (int vez = 0; vez < 2; ++vez)
      for (const auto& lectura : lecturas) {
        const EngineError e = lectura.pedir_error(motor.emisor, l->id);
        if (e != EngineError(C::PaginaGrande)) {
          std::fprintf(stderr, "%s answered %s: %s\n", lectura.nombre, e.nombre(), e.mensaje().c_str());
          std::_Exit(1);
        }
        const auto otra = pedir(motor.emisor, trabajo_bloques_texto, n->id, 1u);
        if (!otra || otra->empty()) {
          std::fprintf(stderr, "the other document was not served after %s\n", lectura.nombre);
          std::_Exit(1);
        }
      }
    std::_Exit(0);
  };
  // A process started afresh: a fork of this one would carry its threads' locks but not the threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(en_su_proceso(), ::testing::ExitedWithCode(0), "");
}

TEST(EnginePageReads, ClosingTheDocumentStopsEachRead) {
  pruebas::CarpetaTemporal carpeta;
  MotorConPresupuesto motor(std::chrono::hours(1));
  const auto ruta = carpeta.archivo("a.pdf", pruebas::pdf_formularios_en_abanico());
  for (const auto& l : kLecturas) {
    const auto abanico = pedir(motor.emisor, trabajo_abrir_documento, ruta);
    ASSERT_TRUE(abanico);
    std::atomic<bool> respondida{false};
    auto lectura = std::async(std::launch::async, [&] {
      auto e = l.pedir_error(motor.emisor, abanico->id);
      respondida = true;
      return e;
    });
    // The read has reached its own thread once its document answers only after it.
    EXPECT_TRUE(pedir(motor.emisor, trabajo_abrir_documento, ruta)) << l.nombre;
    EXPECT_FALSE(respondida) << l.nombre;
    ASSERT_TRUE(pedir(motor.emisor, trabajo_cerrar_documento, abanico->id)) << l.nombre;
    EXPECT_EQ(lectura.get(), EngineError(C::NoSuchDoc)) << l.nombre;
  }
}

// The editing screen's reads draw their page with the memory of the page pictures: while all of it
// is held elsewhere they wait for it, until the close cuts the wait.
TEST(EnginePageReads, TheEditingReadsDrawWithinThePagePicturesMemory) {
  pruebas::CarpetaTemporal carpeta;
  MotorConPresupuesto motor(std::chrono::hours(1));
  const auto ruta = carpeta.archivo("n.pdf", pruebas::pdf_simple());
  auto toda = mupdf::reservar_memoria(mupdf::kMemoriaPaginas, nullptr);
  ASSERT_TRUE(toda);
  for (const auto& l : {kLecturas[0], kLecturas[1]}) {
    const auto abierto = pedir(motor.emisor, trabajo_abrir_documento, ruta);
    ASSERT_TRUE(abierto);
    std::atomic<bool> respondida{false};
    auto lectura = std::async(std::launch::async, [&] {
      auto e = l.pedir_error(motor.emisor, abierto->id);
      respondida = true;
      return e;
    });
    // Other documents are served meanwhile, as often as it takes a plain page to be read.
    for (int i = 0; i < 20; ++i) {
      const auto otro = pedir(motor.emisor, trabajo_abrir_documento, ruta);
      ASSERT_TRUE(otro) << l.nombre;
      EXPECT_TRUE(
          pedir(motor.emisor, trabajo_seleccion_texto, otro->id, 0u, types::Punto{0, 0}, types::Punto{100, 100}));
      ASSERT_TRUE(pedir(motor.emisor, trabajo_cerrar_documento, otro->id));
    }
    EXPECT_FALSE(respondida) << l.nombre << " read while all the page pictures' memory was held";
    ASSERT_TRUE(pedir(motor.emisor, trabajo_cerrar_documento, abierto->id)) << l.nombre;
    EXPECT_EQ(lectura.get(), EngineError(C::NoSuchDoc)) << l.nombre;
  }
  *toda = {};
  const auto abierto = pedir(motor.emisor, trabajo_abrir_documento, ruta);
  ASSERT_TRUE(abierto);
  // Given back, it is there for the next read.
  EXPECT_TRUE(pedir(motor.emisor, trabajo_color_fondo, abierto->id, 0u, types::RectPt{10, 10, 50, 50}));
}

// An edit reads the pages of the blocks it rewrites on the caller's thread, over its own copy: a
// hostile page's read is given up after its budget, or when the document closes, and the edit
// answers why; other documents are served meanwhile.
TEST(EnginePageReads, AnEditsOwnPageReadsKeepTheBudgetAndStopWithTheClose) {
  pruebas::CarpetaTemporal carpeta;
  const auto ruta = carpeta.archivo("a.pdf", pruebas::pdf_formularios_en_abanico());
  editar::Ediciones ediciones;
  ediciones.bloques.push_back({0, 0, types::RectPt{10, 10, 100, 40}, "nuevo", {}});
  const auto destino = carpeta.ruta() / "editado.pdf";
  {
    MotorConPresupuesto motor(kPresupuestoPagina);
    const auto normal = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("n.pdf", pruebas::pdf_simple(2)));
    const auto abanico = pedir(motor.emisor, trabajo_abrir_documento, ruta);
    ASSERT_TRUE(normal && abanico);
    auto edicion =
        std::async(std::launch::async, [&] { return editar_propio(motor.emisor, abanico->id, ediciones, destino); });
    // A request no budget cuts, so that how fast this machine draws does not matter.
    EXPECT_EQ(pedir(motor.emisor, trabajo_info_documento, normal->id)->page_count, 2u);
    EXPECT_EQ(error_de(edicion.get()), EngineError(C::PaginaGrande));
  }
  {
    MotorConPresupuesto motor(std::chrono::hours(1));
    const auto abanico = pedir(motor.emisor, trabajo_abrir_documento, ruta);
    ASSERT_TRUE(abanico);
    auto edicion =
        std::async(std::launch::async, [&] { return editar_propio(motor.emisor, abanico->id, ediciones, destino); });
    // Closed before the edit asks or while it reads: either way it ends as the close says.
    ASSERT_TRUE(pedir(motor.emisor, trabajo_cerrar_documento, abanico->id));
    EXPECT_EQ(error_de(edicion.get()), EngineError(C::NoSuchDoc));
  }
  EXPECT_FALSE(std::filesystem::exists(destino));
}

// The preview of an edit draws its page on the caller's thread too, over its own copy: a hostile
// page's drawing is given up after its budget, or when the document closes.
TEST(EnginePageReads, AnEditPreviewKeepsThePageBudgetAndStopsWithTheClose) {
  pruebas::CarpetaTemporal carpeta;
  const auto ruta = carpeta.archivo("a.pdf", pruebas::pdf_formularios_en_abanico());
  editar::Ediciones ediciones;
  ediciones.tapas.push_back({0, types::RectPt{10, 10, 100, 40}, {0, 0, 0}, false});
  {
    MotorConPresupuesto motor(kPresupuestoPagina);
    const auto normal = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("n.pdf", pruebas::pdf_simple(2)));
    const auto abanico = pedir(motor.emisor, trabajo_abrir_documento, ruta);
    ASSERT_TRUE(normal && abanico);
    auto vista = std::async(std::launch::async,
                            [&] { return vista_edicion_propia(motor.emisor, abanico->id, 0, ediciones, 1); });
    EXPECT_EQ(pedir(motor.emisor, trabajo_info_documento, normal->id)->page_count, 2u);
    EXPECT_EQ(error_de(vista.get()), EngineError(C::PaginaGrande));
  }
  {
    MotorConPresupuesto motor(std::chrono::hours(1));
    const auto abanico = pedir(motor.emisor, trabajo_abrir_documento, ruta);
    ASSERT_TRUE(abanico);
    auto vista = std::async(std::launch::async,
                            [&] { return vista_edicion_propia(motor.emisor, abanico->id, 0, ediciones, 1); });
    ASSERT_TRUE(pedir(motor.emisor, trabajo_cerrar_documento, abanico->id));
    EXPECT_EQ(error_de(vista.get()), EngineError(C::NoSuchDoc));
  }
}

// However many MuPDF calls a page's request makes (loading the page, reading its text, running it
// for its ink, drawing it; an edit's reads of its own copy, its rewrite and its save), they spend
// the one budget the request started with: a fresh one for a later call would let the request run
// on for another budget.
TEST(EnginePageReads, EachPageRequestSpendsOneBudgetOnAllItsMuPDFCalls) {
  pruebas::CarpetaTemporal carpeta;
  MotorConPresupuesto motor(std::chrono::hours(1));
  const auto abierto = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("n.pdf", pruebas::pdf_simple()));
  ASSERT_TRUE(abierto);
  const auto id = abierto->id;
  const auto bloques = pedir(motor.emisor, trabajo_bloques_texto, id, 0u);
  ASSERT_TRUE(bloques && !bloques->empty());
  const auto& b = bloques->front();
  editar::Ediciones ediciones;
  ediciones.bloques.push_back(
      {0, b.indice, b.rect, "nuevo", {editar::Familia::Original, false, false, b.tamano, b.color, b.alineacion, {}}});
  const auto destino = carpeta.ruta() / "editado.pdf";
  const struct {
    const char* nombre;
    std::function<bool()> pedir;
  } peticiones[] = {
      {"bloques_texto", [&] { return pedir(motor.emisor, trabajo_bloques_texto, id, 0u).has_value(); }},
      {"color_fondo",
       [&] {
         return pedir(motor.emisor, trabajo_color_fondo, id, 0u, types::RectPt{10, 10, 50, 50}).has_value();
       }},
      {"renderizar_pagina", [&] { return pedir(motor.emisor, trabajo_renderizar_pagina, id, 0u, 1.5f).has_value(); }},
      {"vista_edicion", [&] { return vista_edicion_propia(motor.emisor, id, 0, ediciones, 1).has_value(); }},
      {"editar", [&] { return editar_propio(motor.emisor, id, ediciones, destino).has_value(); }},
  };
  for (const auto& p : peticiones) {
    const auto antes = mupdf::presupuestos_empezados();
    EXPECT_TRUE(p.pedir()) << p.nombre;
    EXPECT_EQ(mupdf::presupuestos_empezados() - antes, 1u) << p.nombre;
  }
}

// The three conversions of a hostile page, each on the document's bytes on a thread of its own,
// under the engine's watch.
struct Conversion {
  const char* nombre;
  std::function<Resultado<void>(const types::DatosDocumento&, const std::filesystem::path&, mupdf::Corte*)> convertir;
};

const Conversion kConversiones[] = {
    {"imagenes",
     [](const types::DatosDocumento& d, const std::filesystem::path& carpeta, mupdf::Corte* corte) -> Resultado<void> {
       const convertir::OpcionesImagenes opciones{convertir::FormatoImagen::Png, 72, {}, carpeta, "p"};
       auto r = convertir::pdf_a_imagenes(
           d, opciones, [](std::uint32_t, std::uint32_t) { return true; }, corte);
       if (!r) return std::unexpected(std::move(r.error()));
       return {};
     }},
    {"texto",
     [](const types::DatosDocumento& d, const std::filesystem::path& carpeta, mupdf::Corte* corte) -> Resultado<void> {
       auto r = convertir::pdf_a_texto(
           d, carpeta / "t.txt", [](std::uint32_t, std::uint32_t) { return true; }, corte);
       if (!r) return std::unexpected(std::move(r.error()));
       return {};
     }},
    {"word",
     [](const types::DatosDocumento& d, const std::filesystem::path& carpeta, mupdf::Corte* corte) {
       return convertir::pdf_a_word(
           d, carpeta / "w.docx", [](std::uint32_t, std::uint32_t) { return true; }, corte);
     }},
};

// How the watched conversion ended: its result given the cut's reason.
EngineError fin_de(const Vigilancia& v, Resultado<void> r) {
  if (auto otra = respuesta_del_corte(v.motivo(), !r)) return std::move(*otra);
  return r ? EngineError(C::Internal, "terminó") : r.error().clonar();
}

TEST(EngineConversionWatch, APageOutlivingItsBudgetACloseOrACancellationStopsEachConversion) {
  pruebas::CarpetaTemporal carpeta;
  // A budget that never runs out where the close or the cancellation must be the reason.
  MotorConPresupuesto corto(300ms), largo(std::chrono::hours(1));
  const auto ruta = carpeta.archivo("a.pdf", pruebas::pdf_formularios_en_abanico());
  for (const auto& c : kConversiones) {
    for (const Motivo motivo : {Motivo::Presupuesto, Motivo::Cierre, Motivo::Cancelacion}) {
      const MotorConPresupuesto& motor = motivo == Motivo::Presupuesto ? corto : largo;
      const auto abierto = pedir(motor.emisor, trabajo_abrir_documento, ruta);
      ASSERT_TRUE(abierto);
      auto datos = pedir(motor.emisor, trabajo_datos_documento, abierto->id);
      ASSERT_TRUE(datos);
      auto vigilancia = pedir(motor.emisor, trabajo_vigilancia, abierto->id, Plazo::Pagina);
      ASSERT_TRUE(vigilancia);
      auto conversion =
          std::async(std::launch::async, [&] { return c.convertir(*datos, carpeta.ruta(), &(*vigilancia)->corte()); });
      if (motivo == Motivo::Cierre) ASSERT_TRUE(pedir(motor.emisor, trabajo_cerrar_documento, abierto->id));
      if (motivo == Motivo::Cancelacion) (*vigilancia)->cortar(Motivo::Cancelacion);
      const auto esperado = respuesta_del_corte(motivo, true)->clonar();
      EXPECT_EQ(fin_de(**vigilancia, conversion.get()), esperado) << c.nombre;
      EXPECT_TRUE(pedir(motor.emisor, trabajo_cerrar_documento, abierto->id));
    }
  }
  EXPECT_EQ(pedir(corto.emisor, trabajo_vigilancia, 99u, Plazo::Pagina).error(), EngineError(C::NoSuchDoc));
}

}  // namespace
}  // namespace kiv_pdf_core::engine
