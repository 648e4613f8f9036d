#pragma once
// The work of each request on the engine thread. A request is one `Engine` method that sends its
// job function with its arguments through `pedir`.

#include "engine/motor.hpp"
#include "engine/obra.hpp"
#include "kiv_pdf_core/componer/reemplazo.hpp"
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/engine/respuesta.hpp"
#include "kiv_pdf_core/imagen.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"
#include "kiv_pdf_core/types/estampas.hpp"
#include "kiv_pdf_core/types/firma_pdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::engine {

// The open document under `id`, or `NoSuchDoc`.
Resultado<doc::Documento*> buscar_documento(Motor& motor, types::DocumentId id);

// Opens beside the engine thread.
Paso<types::DocumentoAbierto> trabajo_abrir_documento(Motor& motor, std::filesystem::path ruta);
// Describes beside the engine thread.
Paso<types::InfoDocumento> trabajo_info_documento(Motor& motor, types::DocumentId id);
Resultado<bool> trabajo_desbloquear(Motor& motor, types::DocumentId id, Secreto contrasena);
Resultado<std::optional<Secreto>> trabajo_contrasena_documento(Motor& motor, types::DocumentId id);
// Searches beside the engine thread.
Paso<std::vector<types::Coincidencia>> trabajo_buscar(Motor& motor, types::DocumentId id, std::string texto);
Resultado<std::vector<types::EntradaIndice>> trabajo_indice(Motor& motor, types::DocumentId id);
Paso<std::vector<types::LugarFirma>> trabajo_lugares_firma(Motor& motor, types::DocumentId id, std::uint32_t desde,
                                                           std::uint32_t hasta);
Resultado<types::BytesCompartidos> trabajo_bytes_documento(Motor& motor, types::DocumentId id);
Resultado<types::DatosDocumento> trabajo_datos_documento(Motor& motor, types::DocumentId id);
Resultado<std::shared_ptr<Vigilancia>> trabajo_vigilancia(Motor& motor, types::DocumentId id, Plazo plazo);
Resultado<void> trabajo_guardar_copia(Motor& motor, types::DocumentId id, std::filesystem::path destino);
// The editing screen's reads of one page, beside the engine thread like a drawing: the document
// looked up, the page checked.
Paso<std::vector<editar::BloqueTexto>> trabajo_bloques_texto(Motor& motor, types::DocumentId id, std::uint32_t pagina);
Paso<std::vector<types::Quad>> trabajo_seleccion_texto(Motor& motor, types::DocumentId id, std::uint32_t pagina,
                                                       types::Punto a, types::Punto b);
Paso<types::Color> trabajo_color_fondo(Motor& motor, types::DocumentId id, std::uint32_t pagina, types::RectPt rect);
Resultado<std::vector<std::uint8_t>> trabajo_agregar_dss(Motor& motor, std::vector<std::uint8_t> bytes,
                                                         std::optional<Secreto> contrasena,
                                                         std::vector<std::vector<std::uint8_t>> certs,
                                                         std::vector<std::vector<std::uint8_t>> ocsps,
                                                         std::vector<std::vector<std::uint8_t>> crls);
Resultado<std::vector<types::FirmaPdf>> trabajo_listar_firmas(Motor& motor, types::DocumentId id);
Resultado<types::ResumenDss> trabajo_resumen_dss(Motor& motor, types::DocumentId id);
// Reads every revision beside the engine thread, on the document's own opening.
Paso<bool> trabajo_leer_revisiones(Motor& motor, types::DocumentId id, Engine::LecturaRevisiones leer);
Resultado<void> trabajo_cerrar_documento(Motor& motor, types::DocumentId id);
// Answers from the render cache before it looks the document up; draws beside the engine thread.
Paso<types::PaginaRenderizada> trabajo_renderizar_pagina(Motor& motor, types::DocumentId id, std::uint32_t pagina,
                                                         float escala);

}  // namespace kiv_pdf_core::engine
