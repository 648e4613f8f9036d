// Pages that never end drawing: they hold up only their own document, a close stops them, and a
// page past its budget answers as a failed render.

#include "engine/peticion.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/secreto.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kiv_pdf_core::engine {
namespace {

using C = EngineError::Caso;
using namespace std::chrono_literals;

// An engine thread with a page budget of the test's choosing.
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

// A request's job as `pedir` would send it, whether the engine runs it or hands it to a thread.
template <class T, class... Args>
std::unique_ptr<MotorJob> en_cola(Trabajo<T, Args...> trabajo, respuesta::Emisor<T> emisor,
                                  std::type_identity_t<Args>... args) {
  return std::make_unique<TrabajoEnCola<T, Args...>>(trabajo, std::move(emisor), std::move(args)...);
}
template <class T, class... Args>
std::unique_ptr<MotorJob> en_cola(TrabajoLargo<T, Args...> trabajo, respuesta::Emisor<T> emisor,
                                  std::type_identity_t<Args>... args) {
  return std::make_unique<TrabajoLargoEnCola<T, Args...>>(trabajo, std::move(emisor), std::move(args)...);
}

// Far beyond any end of a cut page. A page that goes on once cut holds its thread for good, and
// nothing could join it: the test fails here, saying what never answered, and the program ends
// instead of waiting for ctest's time-out.
constexpr auto kMuchoMasQueUnCorte = 120s;

[[noreturn]] void sin_respuesta(const std::string& que) {
  ADD_FAILURE() << que << " never answered: a cut page went on";
  std::fflush(stdout);
  std::_Exit(1);
}

template <class T>
T a_tiempo(std::future<T>& futuro, const std::string& que) {
  if (futuro.wait_for(kMuchoMasQueUnCorte) != std::future_status::ready) sin_respuesta(que);
  return futuro.get();
}

template <class F>
struct ValorDe;
template <class T, class... A>
struct ValorDe<Resultado<T> (*)(Motor&, A...)> {
  using tipo = T;
};
template <class T, class... A>
struct ValorDe<Paso<T> (*)(Motor&, A...)> {
  using tipo = T;
};

// `pedir`, bounded as above.
template <class F, class... Args>
Resultado<typename ValorDe<F>::tipo> pedir_a_tiempo(const canal::Emisor& emisor, const std::string& que, F trabajo,
                                                    Args... args) {
  using T = typename ValorDe<F>::tipo;
  auto estado = std::make_shared<respuesta::Estado<T>>();
  if (emisor.enviar(en_cola(trabajo, respuesta::Emisor<T>(estado), std::move(args)...)) != nullptr)
    return std::unexpected(EngineError(C::Internal, kMotorNoDisponible));
  std::unique_lock lock(estado->cerrojo);
  if (!estado->listo.wait_for(lock, kMuchoMasQueUnCorte, [&] { return estado->cerrado; })) sin_respuesta(que);
  if (!estado->resultado) return std::unexpected(EngineError(C::Internal, kMotorNoRespondio));
  return std::move(*estado->resultado);
}

struct Desbocada {
  const char* nombre;
  std::vector<unsigned char> (*bytes)();
  bool sin_fin;  // its text also takes hours to extract (the flood's strokes hold none)
};

// By its name: printed as bytes, the padding after `sin_fin` would be read uninitialised.
void PrintTo(const Desbocada& d, std::ostream* os) { *os << d.nombre; }

const Desbocada kDesbocadas[] = {
    {"abanico.pdf", [] { return pruebas::pdf_formularios_en_abanico(); }, true},
    {"inundacion.pdf", [] { return pruebas::pdf_inundacion_de_operadores(2'000'000); }, false},
    // MuPDF runs a Type 3 glyph's procedure without the cookie: only the cut thread's memory stops it.
    {"tipo3.pdf", [] { return pruebas::pdf_glifo_tipo3_en_abanico(); }, true},
};

TEST(EngineRunawayPages, APagePastItsBudgetIsAFailedRenderAndTheEngineGoesOn) {
  pruebas::CarpetaTemporal carpeta;
  MotorConPresupuesto motor(300ms);
  const auto normal = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("n.pdf", pruebas::pdf_simple()));
  ASSERT_TRUE(normal);
  for (const auto& d : kDesbocadas) {
    const auto abierto = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo(d.nombre, d.bytes()));
    ASSERT_TRUE(abierto) << d.nombre << ": " << abierto.error().mensaje();
    const EngineError agotada(C::PaginaGrande);
    const std::string nombre = d.nombre;
    const auto pagina =
        pedir_a_tiempo(motor.emisor, nombre + "'s drawing", trabajo_renderizar_pagina, abierto->id, 0u, 1.0f);
    ASSERT_FALSE(pagina) << d.nombre;
    EXPECT_EQ(pagina.error(), agotada) << d.nombre << ": " << pagina.error().mensaje();
    if (d.sin_fin) {
      const auto hallazgos =
          pedir_a_tiempo(motor.emisor, nombre + "'s search", trabajo_buscar, abierto->id, std::string("x"));
      ASSERT_FALSE(hallazgos) << d.nombre;
      EXPECT_EQ(hallazgos.error(), agotada) << d.nombre;
    }
    // A failed page is not kept: asking again draws again.
    EXPECT_EQ(
        pedir_a_tiempo(motor.emisor, nombre + "'s second drawing", trabajo_renderizar_pagina, abierto->id, 0u, 1.0f)
            .error(),
        agotada)
        << d.nombre;
    EXPECT_TRUE(pedir_a_tiempo(motor.emisor, nombre + "'s description", trabajo_info_documento, abierto->id))
        << d.nombre;
    EXPECT_TRUE(pedir(motor.emisor, trabajo_info_documento, normal->id)) << d.nombre;
  }
}

class EngineRunawayPageClosed : public ::testing::TestWithParam<Desbocada> {};

INSTANTIATE_TEST_SUITE_P(Fans, EngineRunawayPageClosed, ::testing::Values(kDesbocadas[0], kDesbocadas[2]),
                         [](const auto& info) { return std::string(info.param.nombre).substr(0, 5); });

TEST_P(EngineRunawayPageClosed, OtherDocumentsAreAnsweredMeanwhileAndACloseStopsThePage) {
  pruebas::CarpetaTemporal carpeta;
  Engine motor;
  const auto normal = motor.abrir_documento(carpeta.archivo("n.pdf", pruebas::pdf_simple(2)));
  ASSERT_TRUE(normal);
  const auto abanico = motor.abrir_documento(carpeta.archivo(GetParam().nombre, GetParam().bytes()));
  ASSERT_TRUE(abanico);
  const auto id = abanico->id;
  // The page and a search of the same document, each drawing for hours unless stopped.
  std::atomic<int> terminadas{0};
  auto pagina = std::async(std::launch::async, [&] {
    auto r = motor.renderizar_pagina(id, 0, 1);
    ++terminadas;
    return r;
  });
  auto busqueda = std::async(std::launch::async, [&] {
    auto r = motor.buscar(id, "x");
    ++terminadas;
    return r;
  });

  for (std::uint32_t i = 0; i < 2; ++i) {
    const auto otra = motor.renderizar_pagina(normal->id, i, 1);
    ASSERT_TRUE(otra) << otra.error().mensaje();
    EXPECT_EQ(otra->ancho, 612u);
  }
  EXPECT_EQ(motor.info_documento(normal->id)->page_count, 2u);
  EXPECT_EQ(terminadas, 0);

  auto cierre = std::async(std::launch::async, [&] { motor.cerrar_documento(id); });
  a_tiempo(cierre, "the close");
  const EngineError cerrado(C::NoSuchDoc);
  EXPECT_EQ(a_tiempo(pagina, "the drawing").error(), cerrado);
  EXPECT_EQ(a_tiempo(busqueda, "the search").error(), cerrado);
  EXPECT_EQ(motor.renderizar_pagina(id, 0, 1).error(), cerrado);
  EXPECT_TRUE(motor.renderizar_pagina(normal->id, 0, 2));
}

// A description takes as long as its document's page tree (a locked document is described only
// once unlocked): it is made beside the engine thread. Here it is held by MuPDF's allocation lock,
// which the test takes, while another document's description, kept since its open, is answered.
TEST(EngineRunawayPages, ADescriptionIsMadeBesideTheEngineThread) {
  pruebas::CarpetaTemporal carpeta;
  MotorConPresupuesto motor(kSinPresupuesto);
  const auto cifrado = pruebas::cifrar(pruebas::pdf_simple(3), {.usuario = "clave"});
  const auto larga = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("a.pdf", cifrado));
  const auto otra = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("b.pdf", pruebas::pdf_simple(2)));
  ASSERT_TRUE(larga && otra);
  ASSERT_TRUE(pedir(motor.emisor, trabajo_desbloquear, larga->id, Secreto("clave")));
  using Info = types::InfoDocumento;
  const auto enviar_info = [&](types::DocumentId id) {
    auto estado = std::make_shared<respuesta::Estado<Info>>();
    EXPECT_EQ(motor.emisor.enviar(en_cola(trabajo_info_documento, respuesta::Emisor<Info>(estado), id)), nullptr);
    return estado;
  };
  // As fz_lock takes it, without the debug build's lock-order checks that this library lacks.
  const fz_locks_context& candados = mupdf::contexto()->locks;
  // Two page threads with their MuPDF contexts made, so that serving the other document's
  // description needs no allocation: two drawings held by the lock each take one of their own.
  const auto tercera = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("c.pdf", pruebas::pdf_simple(1)));
  ASSERT_TRUE(tercera);
  using Pagina = types::PaginaRenderizada;
  candados.lock(candados.user, FZ_LOCK_ALLOC);
  std::vector<respuesta::Receptor<Pagina>> dibujos;
  for (const types::DocumentId id : {otra->id, tercera->id}) {
    auto [envio, recibo] = respuesta::crear<Pagina>();
    EXPECT_EQ(motor.emisor.enviar(std::make_unique<TrabajoLargoEnCola<Pagina, types::DocumentId, std::uint32_t, float>>(
                  trabajo_renderizar_pagina, std::move(envio), id, 0u, 1.0f)),
              nullptr);
    dibujos.push_back(std::move(recibo));
  }
  candados.unlock(candados.user, FZ_LOCK_ALLOC);
  for (auto& d : dibujos) ASSERT_TRUE(d.esperar());
  candados.lock(candados.user, FZ_LOCK_ALLOC);
  const auto de_la_larga = enviar_info(larga->id);
  const auto de_la_otra = enviar_info(otra->id);
  bool otra_respondida = false;
  {
    std::unique_lock lock(de_la_otra->cerrojo);
    // Far beyond any answer of the engine thread: only there so that an engine held by the
    // description fails the test instead of holding it.
    otra_respondida = de_la_otra->listo.wait_for(lock, 120s, [&] { return de_la_otra->cerrado; });
  }
  bool larga_respondida = false;
  {
    std::lock_guard lock(de_la_larga->cerrojo);
    larga_respondida = de_la_larga->cerrado;
  }
  candados.unlock(candados.user, FZ_LOCK_ALLOC);
  EXPECT_TRUE(otra_respondida) << "another document's description waited for the engine thread";
  EXPECT_FALSE(larga_respondida);
  const auto descrita = respuesta::Receptor<Info>(de_la_larga).esperar();
  ASSERT_TRUE(descrita && *descrita);
  EXPECT_EQ((*descrita)->page_count, 3u);
  const auto la_otra = respuesta::Receptor<Info>(de_la_otra).esperar();
  ASSERT_TRUE(la_otra && *la_otra);
  EXPECT_EQ((*la_otra)->page_count, 2u);
}

// The threads of this process as the kernel lists them, and those named as the engine names the
// threads that draw beside it.
struct Hilos {
  std::set<int> todos, de_paginas;
};

Hilos hilos_del_proceso() {
  Hilos h;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const int tid = std::stoi(e.path().filename().string());
    h.todos.insert(tid);
    std::string nombre;
    std::ifstream comm(e.path() / "comm");
    std::getline(comm, nombre);
    if (nombre == "kiv-pdf-pagina") h.de_paginas.insert(tid);
  }
  return h;
}

TEST(EnginePageThreads, ManyPageImagesInARowAreDrawnByTheThreadsTheEngineKeeps) {
  pruebas::CarpetaTemporal carpeta;
  MotorConPresupuesto motor(kPresupuestoPagina);
  const auto abierto = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("n.pdf", pruebas::pdf_simple(4)));
  ASSERT_TRUE(abierto);
  ASSERT_TRUE(pedir(motor.emisor, trabajo_renderizar_pagina, abierto->id, 0u, 1.0f));
  const Hilos tras_la_primera = hilos_del_proceso();
  // The thread that drew waits for the next page instead of ending.
  ASSERT_FALSE(tras_la_primera.de_paginas.empty());
  for (int i = 0; i < 64; ++i) {
    // Every one a cache miss: a scale of its own.
    const float escala = 0.3f + 0.01f * static_cast<float>(i);
    const auto pagina =
        pedir(motor.emisor, trabajo_renderizar_pagina, abierto->id, static_cast<std::uint32_t>(i % 4), escala);
    ASSERT_TRUE(pagina) << pagina.error().mensaje();
    const Hilos ahora = hilos_del_proceso();
    EXPECT_TRUE(std::ranges::includes(tras_la_primera.de_paginas, ahora.de_paginas)) << "page " << i;
    EXPECT_LE(ahora.todos.size(), tras_la_primera.todos.size()) << "page " << i;
  }
  // Text reads and searches go to the same threads.
  EXPECT_TRUE(pedir(motor.emisor, trabajo_buscar, abierto->id, std::string("x")));
  EXPECT_TRUE(pedir(motor.emisor, trabajo_bloques_texto, abierto->id, 1u));
  EXPECT_TRUE(std::ranges::includes(tras_la_primera.de_paginas, hilos_del_proceso().de_paginas));
}

TEST(EnginePageThreads, WhenEveryKeptThreadHoldsARunawayPageAnotherDocumentIsStillDrawn) {
  const std::set<int> de_antes = hilos_del_proceso().de_paginas;  // other engines' threads, ending
  pruebas::CarpetaTemporal carpeta;
  // No budget: only the close stops these pages.
  MotorConPresupuesto motor(kSinPresupuesto);
  const auto normal = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("n.pdf", pruebas::pdf_simple(2)));
  ASSERT_TRUE(normal);
  const std::size_t fijos = Cuadrilla::tamano_de_la_maquina();
  using Pagina = types::PaginaRenderizada;
  std::vector<types::DocumentId> desbocados;
  std::vector<respuesta::Receptor<Pagina>> recibos;
  for (std::size_t i = 0; i <= fijos; ++i) {
    const auto abierto =
        pedir(motor.emisor, trabajo_abrir_documento,
              carpeta.archivo("a" + std::to_string(i) + ".pdf", pruebas::pdf_formularios_en_abanico()));
    ASSERT_TRUE(abierto);
    desbocados.push_back(abierto->id);
  }
  // Sent without waiting, so that they are all at work, one thread each, before the next page
  // is asked for: the engine serves its queue in order.
  for (const types::DocumentId id : desbocados) {
    auto [envio, recibo] = respuesta::crear<Pagina>();
    ASSERT_EQ(motor.emisor.enviar(std::make_unique<TrabajoLargoEnCola<Pagina, types::DocumentId, std::uint32_t, float>>(
                  trabajo_renderizar_pagina, std::move(envio), id, 0u, 1.0f)),
              nullptr);
    recibos.push_back(std::move(recibo));
  }
  for (std::uint32_t p = 0; p < 2; ++p) {
    const auto otra = pedir(motor.emisor, trabajo_renderizar_pagina, normal->id, p, 1.0f);
    ASSERT_TRUE(otra) << otra.error().mensaje();
    EXPECT_EQ(otra->ancho, 612u);
  }
  for (const types::DocumentId id : desbocados) EXPECT_TRUE(pedir(motor.emisor, trabajo_cerrar_documento, id));
  for (auto& recibo : recibos) {
    const auto cortada = recibo.esperar();
    ASSERT_TRUE(cortada);
    EXPECT_EQ(cortada->error(), EngineError(C::NoSuchDoc));
  }
  // The threads beyond the kept ones end with their page.
  const auto propios = [&] {
    std::vector<int> nuevos;
    std::ranges::set_difference(hilos_del_proceso().de_paginas, de_antes, std::back_inserter(nuevos));
    return nuevos.size();
  };
  // Far beyond any end of a cut page: only there so that a thread that never ends fails the test.
  const auto limite = std::chrono::steady_clock::now() + 120s;
  while (propios() > fijos) {
    ASSERT_LT(std::chrono::steady_clock::now(), limite)
        << propios() << " page threads beyond the " << fijos << " kept never ended";
    std::this_thread::yield();
  }
  EXPECT_TRUE(pedir(motor.emisor, trabajo_renderizar_pagina, normal->id, 0u, 2.0f));
}

}  // namespace
}  // namespace kiv_pdf_core::engine
