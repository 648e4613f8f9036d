/*
 * Looks for an update, downloads and installs it, and remembers the program installed so that a
 * restart can run it. buscar stores an offer under a handle, which instalar and cerrar then take.
 * Network and installation work runs on detached threads, which post their outcome back through
 * en_principal, where the shared Estado is changed and the request answered.
 */
#include "shell/actualizador.hpp"

#include "actualizar/actualizador.hpp"
#include "actualizar/paquete.hpp"
#include "configuracion/configuracion.hpp"
#include "estado/estado.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "kiv_pdf_firma/cms/red.hpp"
#include "shell/cola_principal.hpp"
#include "shell/vista.hpp"

#include <glib.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace kiv_pdf::shell::actualizador {

namespace {

using json = nlohmann::json;
namespace act = kiv_pdf::actualizar;

// The download of a whole package may take long; the feed is asked with the page's limit.
constexpr std::chrono::minutes kLimiteDescarga{10};

struct Estado {
  std::map<std::uint64_t, act::Oferta> ofertas;  // main thread only
  // Handles are not reused: a second search that finds the same version gets 2 after 1, and both
  // stay valid until closed.
  std::uint64_t siguiente = 1;
  std::optional<std::filesystem::path> instalado;
};

// Allocated once and not destroyed, so it outlasts static destructors at exit.
Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

// Tries the addresses in order and stops at the first feed that can be read, even if it holds no
// offer. Each address gets a new client with the whole limit, so three silent ones at 5000 ms may
// take about 15 s. If all fail, the last error is returned; the initial text remains only for an
// empty list.
std::expected<std::optional<act::Oferta>, std::string> consultar(const act::Listo& listo,
                                                                 std::chrono::milliseconds limite) {
  std::string ultimo = "no se pudo consultar las actualizaciones";
  for (const std::string& url : listo.endpoints) {
    kiv_pdf_firma::ClienteRed cliente(limite);
    auto cuerpo = cliente.get(url);
    if (!cuerpo) {
      ultimo = cuerpo.error().mensaje();
      continue;
    }
    auto oferta = act::leer_feed(std::string_view(reinterpret_cast<const char*>(cuerpo->data()), cuerpo->size()),
                                 configuracion::kVersion);
    if (oferta) return oferta;
    ultimo = oferta.error();
  }
  return std::unexpected(ultimo);
}

void evento(const json& datos) { emitir_evento("kiv:actualizador", kiv_pdf_core::json::texto_de(datos)); }

// A failure as the page words it: its kind, and the detail in the back end's words for the log.
json fallo(std::string_view tipo, const std::string& detalle) { return json{{"tipo", tipo}, {"detalle", detalle}}; }

// Follows the user's data directory, commonly ~/.local/share, while the link below is fixed under
// the home directory.
std::filesystem::path datos_usuario() { return std::filesystem::path(g_get_user_data_dir()) / "Kiv PDF" / "versiones"; }

std::filesystem::path enlace_usuario() {
  return std::filesystem::path(g_get_home_dir()) / ".local" / "bin" / "kiv-pdf";
}

}  // namespace

// Settings are checked before the thread starts, so a configuration error is answered at once. The
// shared pointer carries the one answer through the thread to the main loop.
void buscar(std::uint64_t limite_ms, puente::Respuesta respuesta) {
  auto ajustes = act::leer_ajustes(estado::carpeta_producto());
  if (!ajustes) return respuesta.rechazar(fallo("Configuracion", ajustes.error()));
  auto listo = act::preparar(*ajustes);
  if (!listo) return respuesta.rechazar(fallo("Configuracion", listo.error()));
  auto r = std::make_shared<puente::Respuesta>(std::move(respuesta));
  std::thread([listo = std::move(*listo), limite_ms, r] {
    auto oferta = consultar(listo, std::chrono::milliseconds(limite_ms));
    en_principal([oferta = std::move(oferta), r]() mutable {
      if (!oferta) return r->rechazar(fallo("Red", oferta.error()));
      if (!*oferta) return r->resolver("null");
      Estado& e = estado();
      const std::uint64_t handle = e.siguiente++;
      // Built before the offer is moved into the map below, since the move may leave its texts
      // empty. Date and notes are left out when the feed has none.
      json valor{{"version", (*oferta)->version}, {"handle", handle}};
      if ((*oferta)->fecha) valor["date"] = *(*oferta)->fecha;
      if ((*oferta)->notas) valor["body"] = *(*oferta)->notas;
      e.ofertas.emplace(handle, std::move(**oferta));
      r->resolver(kiv_pdf_core::json::texto_de(valor));
    });
  }).detach();
}

void instalar(std::uint64_t handle, puente::Respuesta respuesta) {
  const auto it = estado().ofertas.find(handle);
  if (it == estado().ofertas.end()) return respuesta.rechazar(fallo("Oferta", "the update is no longer offered"));
  auto ajustes = act::leer_ajustes(estado::carpeta_producto());
  if (!ajustes) return respuesta.rechazar(fallo("Configuracion", ajustes.error()));
  auto listo = act::preparar(*ajustes);
  if (!listo) return respuesta.rechazar(fallo("Configuracion", listo.error()));
  auto r = std::make_shared<puente::Respuesta>(std::move(respuesta));
  const act::Instalacion donde{datos_usuario(), enlace_usuario()};
  // The offer is copied, so closing the handle during the download does not disturb it.
  std::thread([oferta = it->second, clave = listo->clave, donde, r] {
    kiv_pdf_firma::ClienteRed cliente(kLimiteDescarga);
    // The page sees the package arrive: Started with the announced length at the first piece, then
    // each piece as it is read.
    bool empezado = false;
    // With 1000 bytes announced and pieces of 600 and 400, the page gets Started with 1000, then
    // Progress with 600 and with 400. Without an announced length, Started has no contentLength.
    auto paquete = cliente.get(oferta.url, [&empezado](const kiv_pdf_firma::Llegada& llegada) {
      if (!empezado) {
        empezado = true;
        json inicio{{"evento", "Started"}};
        if (llegada.anunciado) inicio["contentLength"] = *llegada.anunciado;
        evento(std::move(inicio));
      }
      evento({{"evento", "Progress"}, {"chunkLength", llegada.trozo}});
    });
    // A placeholder: each branch below sets the real outcome.
    std::expected<std::filesystem::path, json> hecho = std::unexpected(json());
    if (!paquete) {
      hecho = std::unexpected(fallo("Red", paquete.error().mensaje()));
    } else {
      // An empty body brings no piece, so Started is sent here to keep it ahead of Finished.
      if (!empezado) evento({{"evento", "Started"}, {"contentLength", 0}});
      // Tells the end of the download only. Installation comes next and can still fail, which the
      // page learns from the rejected answer.
      evento({{"evento", "Finished"}});
      auto instalado = act::instalar(*paquete, oferta.firma, clave, oferta.version, donde);
      if (instalado) hecho = *instalado;
      else hecho = std::unexpected(fallo("Paquete", instalado.error()));
    }
    en_principal([hecho = std::move(hecho), r] {
      if (!hecho) return r->rechazar(hecho.error());
      // Set before the answer, so a restart requested on receiving it already finds the new
      // program.
      estado().instalado = *hecho;
      r->resolver("null");
    });
  }).detach();
}

// An unknown or already closed handle is answered the same way.
void cerrar(std::uint64_t handle, puente::Respuesta respuesta) {
  estado().ofertas.erase(handle);
  respuesta.resolver("null");
}

// Empty until an installation succeeds in this process; a later one replaces the path.
std::optional<std::filesystem::path> programa_instalado() { return estado().instalado; }

}  // namespace kiv_pdf::shell::actualizador
