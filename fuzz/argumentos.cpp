// A call's arguments as JSON text, parsed as the bridge parses them, then read by every argument
// reader: each from the whole value, and through `comandos::arg` from the member named after it,
// as a command takes its arguments; then the texts are wiped, as after every call.

#include "objetivos.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/editar/marcas.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/estampas.hpp"
#include "kiv_pdf_core/types/geometria.hpp"
#include "kiv_pdf_firma/ajustes.hpp"
#include "kiv_pdf_firma/apariencia.hpp"
#include "kiv_pdf_firma/origen.hpp"

namespace kiv_pdf::fuzz {

namespace {

namespace core = kiv_pdf_core;
namespace json = kiv_pdf_core::json;
namespace types = kiv_pdf_core::types;

template <class T>
void leer_como(std::string_view clave, const json::Valor& args) {
  (void)json::leer<T>(args);
  (void)core::comandos::arg<T>("fuzz", clave, args);
}

struct Lector {
  std::string_view clave;
  void (*leer)(std::string_view clave, const json::Valor& args);
};

// Each reader under a key the commands take it by.
constexpr Lector kLectores[] = {
    {"id", leer_como<std::uint64_t>},
    {"pagina", leer_como<std::uint32_t>},
    {"hay", leer_como<bool>},
    {"texto", leer_como<std::string>},
    {"campo", leer_como<std::optional<std::string>>},
    {"nombres", leer_como<std::vector<std::string>>},
    {"png", leer_como<std::vector<std::uint8_t>>},
    {"destino", leer_como<std::filesystem::path>},
    {"pin", leer_como<core::Secreto>},
    {"contrasena", leer_como<std::optional<core::Secreto>>},
    {"a", leer_como<types::Punto>},
    {"rect", leer_como<types::RectPt>},
    {"paginas", leer_como<std::vector<types::PaginaRef>>},
    {"estampas", leer_como<std::vector<types::EstampaUi>>},
    {"textos", leer_como<std::vector<types::TextoFecha>>},
    {"ediciones", leer_como<core::editar::Ediciones>},
    {"marcas", leer_como<std::vector<core::editar::Marca>>},
    {"opciones", leer_como<core::convertir::OpcionesImagenes>},
    {"origen", leer_como<kiv_pdf_firma::Origen>},
    {"apariencia", leer_como<std::optional<kiv_pdf_firma::AparienciaUi>>},
    {"nuevos", leer_como<kiv_pdf_firma::AjustesFirma>},
};

}  // namespace

void argumentos(Entrada bytes) {
  const std::string_view texto(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  json::Valor args = json::Valor::parse(texto, nullptr, false);
  if (args.is_discarded()) return;
  for (const Lector& l : kLectores) l.leer(l.clave, args);
  json::borrar_textos(args);
}

}  // namespace kiv_pdf::fuzz
