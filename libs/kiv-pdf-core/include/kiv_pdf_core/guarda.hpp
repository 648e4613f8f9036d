#pragma once
// The one catch-all guard: work that fails unexpectedly (it throws) ends as its family's internal
// error, which keeps what the failure said, and nothing is logged. Work that found no memory (a
// std::bad_alloc, or a failure after an allocator of ours found none on its thread) ends as its
// family's error of memory instead. The engine's jobs and the back end's blocking steps both run
// inside it.

#include "kiv_pdf_core/error.hpp"

#include <cstdint>
#include <exception>
#include <expected>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kiv_pdf_core {

// How an error family builds its internal error from a description; each family specialises it
// beside its own type.
template <class E>
struct ErrorInterno;

template <>
struct ErrorInterno<EngineError> {
  static EngineError crear(std::string descripcion) {
    return EngineError(EngineError::Caso::Internal, std::move(descripcion));
  }
  static EngineError sin_memoria() { return EngineError(EngineError::Caso::SinMemoria); }
  // Already what memory running out answers: a page too large to read says more than "no memory".
  static bool de_memoria(const EngineError& e) {
    return e.caso() == EngineError::Caso::SinMemoria || e.caso() == EngineError::Caso::PaginaGrande;
  }
};

// Called by an allocator of ours (MuPDF's) each time it finds no memory for the calling thread.
// MuPDF takes some such failures for damage (an object it cannot load reads as missing, a page
// tree as empty), so the guard asks whether any came during the work it ran.
void anotar_sin_memoria() noexcept;
// How many times that happened on the calling thread.
std::uint64_t veces_sin_memoria() noexcept;

// "{que}: «{mensaje}»", or `que` alone when the failure carried no message.
std::string describir_fallo(std::string_view que, const char* mensaje);

// Whether `e` already answers memory running out, in a family that says so in more than one way.
template <class E>
bool ya_de_memoria(const E& e) {
  if constexpr (requires { ErrorInterno<E>::de_memoria(e); }) return ErrorInterno<E>::de_memoria(e);
  else return false;
}

// Runs `obra`, which returns std::expected<T, E>; a failure that escapes it becomes E's internal
// error described as `que` and the failure's own words.
template <class F>
auto con_guarda(std::string_view que, F&& obra) -> std::invoke_result_t<F> {
  using E = typename std::invoke_result_t<F>::error_type;
  const std::uint64_t antes = veces_sin_memoria();
  try {
    auto resultado = std::forward<F>(obra)();
    if (!resultado && veces_sin_memoria() != antes && !ya_de_memoria(resultado.error()))
      return std::unexpected(ErrorInterno<E>::sin_memoria());
    return resultado;
  } catch (const std::bad_alloc&) {
    return std::unexpected(ErrorInterno<E>::sin_memoria());
  } catch (const std::exception& e) {
    return std::unexpected(ErrorInterno<E>::crear(describir_fallo(que, e.what())));
  } catch (...) {
    return std::unexpected(ErrorInterno<E>::crear(describir_fallo(que, nullptr)));
  }
}

}  // namespace kiv_pdf_core
