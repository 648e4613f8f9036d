#pragma once
// The engine's cache of rendered pages: least recently used first out, bounded by PNG bytes.

#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

namespace kiv_pdf_core::engine {

struct ClavePagina {
  types::DocumentId doc = 0;
  std::uint32_t pagina = 0;
  std::uint32_t zoom = 0;

  friend bool operator==(const ClavePagina&, const ClavePagina&) = default;
};

// The scale in hundredths, rounded half away from zero and saturated to 32 bits.
std::uint32_t zoom_de(float escala);

class RenderCache {
public:
  using Entrada = std::shared_ptr<const types::PaginaRenderizada>;

  static constexpr std::uint64_t kPresupuesto = 134217728;

  explicit RenderCache(std::uint64_t presupuesto = kPresupuesto) : presupuesto_(presupuesto) {}

  // A hit makes the entry the most recently used.
  Entrada obtener(const ClavePagina& clave);
  // An entry larger than the whole budget is not kept and evicts nothing.
  void guardar(const ClavePagina& clave, Entrada pagina);
  void quitar_documento(types::DocumentId doc);

  std::uint64_t presupuesto() const { return presupuesto_; }
  std::uint64_t total() const { return total_; }
  std::size_t entradas() const { return orden_.size(); }

private:
  struct Hash {
    std::size_t operator()(const ClavePagina& c) const;
  };
  using Lista = std::list<std::pair<ClavePagina, Entrada>>;

  void quitar(Lista::iterator donde);

  std::uint64_t presupuesto_;
  std::uint64_t total_ = 0;
  Lista orden_;  // most recently used first
  std::unordered_map<ClavePagina, Lista::iterator, Hash> indice_;
};

}  // namespace kiv_pdf_core::engine
