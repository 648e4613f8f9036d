/*
 * Keeps rendered pages in a list ordered by use, with a hash index from key to list iterator. List
 * iterators survive splices and the removal of other nodes, which is what lets the index store
 * them. The list, the index and `total_` have to change together.
 */
#include "engine/render_cache.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace kiv_pdf_core::engine {

namespace {

std::uint64_t tamano(const RenderCache::Entrada& pagina) { return pagina->png.size(); }

}  // namespace

std::uint32_t zoom_de(float escala) {
  const float centesimas = std::round(100.0f * escala);
  // Written as a negation so that NaN also gives 0, along with zero and negative scales.
  if (!(centesimas > 0.0f)) return 0;
  // As a float this bound becomes 4294967296, so whatever passes below it fits the cast.
  if (centesimas >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(centesimas);
}

std::size_t RenderCache::Hash::operator()(const ClavePagina& c) const {
  const std::uint64_t pagina_y_zoom = (std::uint64_t{c.pagina} << 32) | c.zoom;
  return std::hash<std::uint64_t>{}(c.doc) ^ (std::hash<std::uint64_t>{}(pagina_y_zoom)*0x9e3779b97f4a7c15ull);
}

RenderCache::Entrada RenderCache::obtener(const ClavePagina& clave) {
  const auto donde = indice_.find(clave);
  if (donde == indice_.end()) return nullptr;
  orden_.splice(orden_.begin(), orden_, donde->second);
  return donde->second->second;
}

void RenderCache::guardar(const ClavePagina& clave, Entrada pagina) {
  const std::uint64_t nuevo = tamano(pagina);
  if (nuevo > presupuesto_) return;
  if (const auto viejo = indice_.find(clave); viejo != indice_.end()) quitar(viejo->second);
  orden_.emplace_front(clave, std::move(pagina));
  indice_.emplace(clave, orden_.begin());
  total_ += nuevo;
  while (total_ > presupuesto_ && !orden_.empty()) quitar(std::prev(orden_.end()));
}

void RenderCache::quitar_documento(types::DocumentId doc) {
  std::vector<Lista::iterator> suyas;
  // Collected first, because `quitar` destroys the node the loop would advance from.
  for (auto it = orden_.begin(); it != orden_.end(); ++it)
    if (it->first.doc == doc) suyas.push_back(it);
  for (const auto it : suyas) quitar(it);
}

void RenderCache::quitar(Lista::iterator donde) {
  total_ -= tamano(donde->second);
  // The key lives inside the list node, so the index entry goes before the node does.
  indice_.erase(donde->first);
  orden_.erase(donde);
}

}  // namespace kiv_pdf_core::engine
