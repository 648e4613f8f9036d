/*
 * Turns editing calls from the interface into engine requests run in the background and answers
 * each call with the outcome. The marks of an edit or a preview are checked first, so a malformed
 * set is rejected before the engine is asked, with a message that gives the place of the first bad
 * mark. Each command wraps a tarea_ function that makes the request and needs no call object. The
 * preview also puts its picture into the application's store and answers with the number it was
 * given there.
 */
#include "comandos/edicion.hpp"

#include "marco/retencion.hpp"
#include "marco/segundo_plano.hpp"
#include "marco/tarea.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace kiv_pdf::comandos {

namespace {

// False for NaN as well as for both infinities, in either coordinate.
bool finito(const kiv_pdf_core::types::Punto& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// Why mark `marca`, at `donde`, is the caller's mistake, named by its place: a highlight,
// underline or strike-out needs at least one quad, each of finite corners that enclose some width
// and height; a line finite ends; an ink mark at least one stroke, none empty, of finite points;
// a note's text no NUL (MuPDF keeps it as a C string, which would end there).
std::optional<std::string> marca_no_valida(const kiv_pdf_core::editar::Marca& marca, const std::string& donde) {
  using kiv_pdf_core::editar::Marca;
  using kiv_pdf_core::editar::MarcaDeTexto;
  // The generic lambda is instantiated for each alternative of the variant, and `if constexpr`
  // discards the branches whose fields that alternative lacks. An alternative that no branch names
  // is accepted unchecked.
  return std::visit(
      [&](const auto& m) -> std::optional<std::string> {
        using M = std::decay_t<decltype(m)>;
        // Matches whatever derives from MarcaDeTexto, so one branch covers the marks that share
        // `quads`.
        if constexpr (std::is_base_of_v<MarcaDeTexto, M>) {
          if (m.quads.empty()) return donde + ".quads: a text mark needs at least one quad";
          for (std::size_t j = 0; j < m.quads.size(); ++j) {
            const auto& q = m.quads[j];
            const bool finitos = std::ranges::all_of(q, [](float v) { return std::isfinite(v); });
            // A quad is eight numbers, x at the even places and y at the odd ones. Taking the
            // smallest and largest of each makes the test independent of the order of the corners:
            // 10,20 50,20 10,32 50,32 spans x 10 to 50 and y 20 to 32 and passes, while the same
            // quad with every y at 20 is refused.
            const auto [x0, x1] = std::minmax({q[0], q[2], q[4], q[6]});
            const auto [y0, y1] = std::minmax({q[1], q[3], q[5], q[7]});
            // The extent test alone would let an infinite corner through, since infinity is
            // greater than any finite x0, so `finitos` is needed beside it.
            if (!finitos || !(x1 > x0) || !(y1 > y0))
              return donde + ".quads[" + std::to_string(j) + "]: the corners enclose no area within the page's numbers";
          }
        } else if constexpr (std::is_same_v<M, Marca::Linea>) {
          // Only finite ends are asked of a line; two equal ends pass.
          if (!finito(m.a)) return donde + ".a: the point lies beyond the page's numbers";
          if (!finito(m.b)) return donde + ".b: the point lies beyond the page's numbers";
        } else if constexpr (std::is_same_v<M, Marca::Trazo>) {
          if (m.trazos.empty()) return donde + ".trazos: an ink mark needs at least one stroke";
          for (std::size_t j = 0; j < m.trazos.size(); ++j) {
            // The place grows with the nesting, so the third point of the first stroke of mark 2
            // is named marcas[2].trazos[0][2].
            const std::string trazo = donde + ".trazos[" + std::to_string(j) + "]";
            if (m.trazos[j].empty()) return trazo + ": a stroke needs at least one point";
            for (std::size_t k = 0; k < m.trazos[j].size(); ++k)
              if (!finito(m.trazos[j][k]))
                return trazo + "[" + std::to_string(k) + "]: the point lies beyond the page's numbers";
          }
        } else if constexpr (std::is_same_v<M, Marca::Nota>) {
          // The search covers the string's full length and the place counts bytes from 0: a NUL
          // after "ab" is reported at byte 2.
          if (const auto nul = m.texto.find('\0'); nul != std::string::npos)
            return donde + ".texto: a note's text holds NUL at byte " + std::to_string(nul);
        }
        return std::nullopt;
      },
      marca.caso);
}

// Stops at the first bad mark in list order, so one reason comes back even when several marks are
// wrong. An empty list passes, and nothing but `marcas` is looked at.
std::optional<std::string> marcas_no_validas(const kiv_pdf_core::editar::Ediciones& ediciones) {
  for (std::size_t i = 0; i < ediciones.marcas.size(); ++i)
    if (auto motivo = marca_no_valida(ediciones.marcas[i], "marcas[" + std::to_string(i) + "]")) return motivo;
  return std::nullopt;
}

}  // namespace

std::expected<kiv_pdf_core::editar::InformeEdicion, EngineError> tarea_editar(const Engine& motor,
                                                                              const marco::ArgumentosEditar& args) {
  return motor.editar(args.id, args.ediciones, args.destino);
}

std::expected<VistaEdicion, EngineError> tarea_vista_edicion(const Engine& motor, estado::VistasEdicion& vistas,
                                                             const marco::ArgumentosVistaEdicion& args) {
  auto vista = motor.vista_edicion(args.id, args.pagina, args.ediciones, args.escala);
  // A failed drawing returns here, before the store is touched, so it takes no picture number.
  if (!vista) return std::unexpected(std::move(vista.error()));
  // The picture is stored under the document's id, and the report comes from the same result, so
  // the two describe one run.
  return VistaEdicion{vistas.guardar(args.id, std::move(vista->pagina.png)), std::move(vista->informe)};
}

std::expected<std::vector<kiv_pdf_core::editar::BloqueTexto>, EngineError> tarea_bloques_texto(
    const Engine& motor, const marco::ArgumentosPagina& args) {
  return motor.bloques_texto(args.id, args.pagina);
}

std::expected<std::vector<kiv_pdf_core::types::Quad>, EngineError> tarea_seleccion_texto(
    const Engine& motor, const marco::ArgumentosSeleccionTexto& args) {
  return motor.seleccion_texto(args.id, args.pagina, args.a, args.b);
}

std::expected<kiv_pdf_core::types::Color, EngineError> tarea_color_fondo(const Engine& motor,
                                                                         const marco::ArgumentosColorFondo& args) {
  return motor.color_fondo(args.id, args.pagina, args.rect);
}

void editar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosEditar args) {
  // Runs before the background step, so a refused set costs no engine request; the refusal is
  // worded as a bad `ediciones` argument of this command.
  if (auto motivo = marcas_no_validas(args.ediciones))
    return llamada.respuesta.rechazar(kiv_pdf_core::comandos::rechazo(llamada.nombre, "ediciones", *motivo));
  // The lambda borrows `args` by reference, and `args` dies with this function, so the work must
  // have ended by the time the function returns. The other commands below rely on the same rule.
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
                     // Called inside the background step and ahead of the request; the preview and
                     // the page reads have no such call.
                     marco::retencion::esperar();
                     return tarea_editar(m, args);
                   }));
}

void vista_edicion(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosVistaEdicion args) {
  // The preview runs the edit's own rewrite, so it refuses what the edit refuses, in its words.
  if (auto motivo = marcas_no_validas(args.ediciones))
    return llamada.respuesta.rechazar(kiv_pdf_core::comandos::rechazo(llamada.nombre, "ediciones", *motivo));
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
                     // The store is written from inside the background step, not after it, because
                     // the answer needs the picture's number.
                     return tarea_vista_edicion(m, app.vistas_edicion, args);
                   }));
}

void bloques_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosPagina args) {
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
                     return tarea_bloques_texto(m, args);
                   }));
}

void seleccion_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosSeleccionTexto args) {
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
                     return tarea_seleccion_texto(m, args);
                   }));
}

void color_fondo(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosColorFondo args) {
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
                     return tarea_color_fondo(m, args);
                   }));
}

}  // namespace kiv_pdf::comandos
