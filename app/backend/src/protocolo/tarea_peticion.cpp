/*
 * Answers one address by splitting it, refusing a foreign origin before the engine or library is
 * touched, and handing path and query to the router. The router reaches the program through an
 * adapter that turns engine results into plain PNG bytes or the engine's error.
 */
#include "protocolo/tarea_peticion.hpp"

#include "protocolo/responder.hpp"

namespace kiv_pdf::protocolo {

namespace {

class FuentesPrograma final : public Fuentes {
public:
  explicit FuentesPrograma(const main::Aplicacion& app) : motor_(app.motor), biblioteca_(app.firmas) {}

  std::expected<Bytes, EngineError> pagina(std::uint64_t documento, std::uint32_t pagina,
                                           float escala) const override {
    auto renderizada = motor_.renderizar_pagina(documento, pagina, escala);
    if (!renderizada) return std::unexpected(std::move(renderizada.error()));
    return std::move(renderizada->png);
  }
  std::expected<Bytes, EngineError> preparar(Bytes archivo, Fondo fondo) const override {
    using kiv_pdf_core::imagen::Fondo;
    // The local using hides this namespace's own Fondo, so the parameter's value is compared under
    // its qualified name.
    auto preparada = motor_.preparar_imagen(std::move(archivo),
                                            fondo == protocolo::Fondo::Quitar ? Fondo::Quitar : Fondo::Conservar);
    if (!preparada) return std::unexpected(std::move(preparada.error()));
    return std::move(preparada->png);
  }
  std::expected<Bytes, EngineError> firma(std::string_view id) const override { return biblioteca_.imagen(id); }

private:
  kiv_pdf_core::engine::Engine motor_;
  // Held by reference, so the application must outlive this object.
  const firmas::Biblioteca& biblioteca_;
};

}  // namespace

Respuesta tarea_peticion(const main::Aplicacion& app, std::string_view uri) {
  const auto direccion = partir_uri(uri);
  if (!direccion) return texto(403, "origen no admitido");
  // The query is a view into direccion, which lives until the router returns; "/vista?" gives an
  // empty query, "/vista" none.
  return responder(FuentesPrograma(app), direccion->ruta,
                   direccion->consulta ? std::optional<std::string_view>(*direccion->consulta) : std::nullopt);
}

}  // namespace kiv_pdf::protocolo
