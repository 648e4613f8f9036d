/*
 * Runs one engine request named by a line of the driver and turns its outcome into JSON text.
 * pedir_motor picks the request by its name. Its arguments are read into one of the structs below
 * through that struct's field table, the files they name are loaded into memory, the engine is
 * called, and its result is written as a value. Requests that yield a document finish in
 * con_bytes, which saves the bytes. A step that fails ends the request with its own error, and
 * nothing is kept from one request to the next.
 */
#include "motor.hpp"

#include <cstdint>
#include <span>
#include <vector>

#include "kiv_pdf_core/archivo_entero.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"

namespace kiv_pdf::driver {

namespace {

namespace core = kiv_pdf_core;
namespace json = kiv_pdf_core::json;
using core::types::FirmaPdf;
using Ruta = std::filesystem::path;
using Bytes = std::vector<std::uint8_t>;

// The appearance as a line gives it: the picture as a file.
struct AparienciaLinea {
  std::uint32_t pagina = 0;
  core::types::RectPt rect;
  std::vector<std::string> lineas;
  // preparar loads this file before it calls the engine; without it the appearance carries no
  // picture.
  std::optional<Ruta> imagen;
};

// Pairs each JSON key with a field. The string is what test lines use, so a field may be renamed
// in C++ freely, but changing its string changes the lines accepted.
constexpr auto tabla_json(std::type_identity<AparienciaLinea>) {
  using A = AparienciaLinea;
  return json::registro("AparienciaLinea", json::campo("pagina", &A::pagina), json::campo("rect", &A::rect),
                        json::campo("lineas", &A::lineas), json::campo("imagen", &A::imagen));
}

struct ArgsPreparar {
  std::uint64_t id = 0;
  std::optional<std::string> campo;
  std::optional<AparienciaLinea> apariencia;
  std::string nombre;
  std::string fecha;
  // Handed to the engine as read: a 0 is not replaced here.
  std::uint64_t reserva = 0;
};

constexpr auto tabla_json(std::type_identity<ArgsPreparar>) {
  using A = ArgsPreparar;
  return json::registro("ArgsPreparar", json::campo("id", &A::id), json::campo("campo", &A::campo),
                        json::campo("apariencia", &A::apariencia), json::campo("nombre", &A::nombre),
                        json::campo("fecha", &A::fecha), json::campo("reserva", &A::reserva));
}

// The document comes as a path, not as the id of an open one, so this request needs no
// abrir_documento before it.
struct ArgsDss {
  Ruta pdf;
  // Moved on into the engine as a Secreto, without a plain string copy in this code.
  std::optional<core::Secreto> contrasena;
  std::vector<Ruta> certs;
  std::vector<Ruta> ocsps;
  std::vector<Ruta> crls;
};

constexpr auto tabla_json(std::type_identity<ArgsDss>) {
  using A = ArgsDss;
  return json::registro("ArgsDss", json::campo("pdf", &A::pdf), json::campo("contrasena", &A::contrasena),
                        json::campo("certs", &A::certs), json::campo("ocsps", &A::ocsps),
                        json::campo("crls", &A::crls));
}

// What the answer tells of a prepared signature; its bytes go to the output file instead.
struct Preparada {
  core::types::ByteRange byte_range{};
  std::uint64_t inicio = 0;
  std::uint64_t fin = 0;
};

constexpr auto tabla_json(std::type_identity<Preparada>) {
  return json::registro("Preparada", json::campo("byte_range", &Preparada::byte_range),
                        json::campo("inicio", &Preparada::inicio), json::campo("fin", &Preparada::fin));
}

// A signature as a line answers it: the DER as lower-case hexadecimal.
struct FirmaLinea {
  std::string campo;
  std::vector<std::uint64_t> byte_range;
  std::string contents;
  std::string sub_filter;
  std::optional<std::string> m;
  std::optional<std::string> name;
  std::optional<std::string> reason;
  std::optional<std::uint32_t> pagina;
  bool visible = false;
  bool sello_documento = false;
};

constexpr auto tabla_json(std::type_identity<FirmaLinea>) {
  using F = FirmaLinea;
  // Registered under the name of the engine's type, not of this struct.
  return json::registro("FirmaPdf", json::campo("campo", &F::campo), json::campo("byte_range", &F::byte_range),
                        json::campo("contents", &F::contents), json::campo("sub_filter", &F::sub_filter),
                        json::campo("m", &F::m), json::campo("name", &F::name), json::campo("reason", &F::reason),
                        json::campo("pagina", &F::pagina), json::campo("visible", &F::visible),
                        json::campo("sello_documento", &F::sello_documento));
}

// Filled by position, so the order must follow the declaration of FirmaLinea: m, name and reason
// have the same type there, and swapping two of them would still compile. The text of contents is
// twice as long as the data, as each byte gives two digits: bytes 48 and 10 become "300a".
FirmaLinea linea(FirmaPdf f) {
  return {std::move(f.campo),
          std::move(f.byte_range),
          kiv_pdf_firma::der::certificado::hex(f.contents),
          std::move(f.sub_filter),
          std::move(f.m),
          std::move(f.name),
          std::move(f.reason),
          f.pagina,
          f.visible,
          f.sello_documento};
}

// For errors held as an EngineError, from the engine or from writing the output. rechazo is for
// those found before the engine is called, and gives a JSON string instead.
Desenlace fallo(const core::EngineError& error) { return {false, core::a_valor(error).dump()}; }
Desenlace rechazo(const std::string& texto) { return {false, json::a_texto(texto)}; }

// kTopePdf is passed for each file, pictures and certificates included, not just for PDFs. The
// cause of a failure is dropped; the text names only the path.
std::expected<Bytes, std::string> leer(const Ruta& ruta) {
  auto bytes = core::leer_archivo_entero(ruta, core::kTopePdf);
  if (!bytes) return std::unexpected("no se pudo leer " + ruta.string());
  return std::move(*bytes);
}

// Keeps the order of the paths and stops at the first that cannot be read, discarding what was
// loaded. An empty list succeeds with an empty result.
std::expected<std::vector<Bytes>, std::string> leer_todos(const std::vector<Ruta>& rutas) {
  std::vector<Bytes> salida;
  for (const auto& r : rutas) {
    auto b = leer(r);
    if (!b) return std::unexpected(std::move(b.error()));
    salida.push_back(std::move(*b));
  }
  return salida;
}

// The bytes go to `salida` only once the request has succeeded.
template <class Contenido>
Desenlace con_bytes(const std::optional<Ruta>& salida, const Contenido& bytes, std::string valor) {
  // Without a path the bytes are dropped and the answer is still ok. If the write fails, its error
  // takes the place of `valor`, although the engine succeeded.
  if (salida)
    if (auto r = core::doc::escribir_atomico(*salida, bytes); !r) return fallo(r.error());
  return {true, std::move(valor)};
}

Desenlace preparar(const core::engine::Engine& motor, const json::Valor& valor, const std::optional<Ruta>& salida) {
  auto args = core::comandos::leer_args<ArgsPreparar>("preparar_firma", valor);
  if (!args) return rechazo(args.error());
  core::types::OpcionesCampoFirma opciones{std::move(args->campo), std::nullopt};
  if (auto& a = args->apariencia) {
    core::types::AparienciaFirma apariencia{a->pagina, a->rect, std::move(a->lineas), std::nullopt};
    if (a->imagen) {
      // A picture that cannot be read ends the request before the engine is asked.
      auto imagen = leer(*a->imagen);
      if (!imagen) return rechazo(imagen.error());
      apariencia.imagen = std::move(*imagen);
    }
    opciones.apariencia = std::move(apariencia);
  }
  auto hecha = motor.preparar_firma(args->id, std::move(opciones), std::move(args->nombre), std::move(args->fecha),
                                    args->reserva);
  if (!hecha) return fallo(hecha.error());
  return con_bytes(salida, hecha->bytes, json::a_texto(Preparada{hecha->byte_range, hecha->inicio, hecha->fin}));
}

Desenlace agregar_dss(const core::engine::Engine& motor, const json::Valor& valor, const std::optional<Ruta>& salida) {
  auto args = core::comandos::leer_args<ArgsDss>("agregar_dss", valor);
  if (!args) return rechazo(args.error());
  auto pdf = leer(args->pdf);
  if (!pdf) return rechazo(pdf.error());
  auto certs = leer_todos(args->certs);
  auto ocsps = leer_todos(args->ocsps);
  auto crls = leer_todos(args->crls);
  // All three lists are loaded before this check, so with bad paths in both `ocsps` and `crls` the
  // answer names the first bad one of `ocsps`. The check has to precede the dereferences in the
  // call below.
  for (const auto* l : {&certs, &ocsps, &crls})
    if (!*l) return rechazo(l->error());
  auto hecho = motor.agregar_dss(std::move(*pdf), std::move(args->contrasena), std::move(*certs), std::move(*ocsps),
                                 std::move(*crls));
  if (!hecho) return fallo(hecho.error());
  return con_bytes(salida, *hecho, "null");
}

}  // namespace

Desenlace pedir_motor(const core::engine::Engine& motor, const std::string& nombre, const json::Valor& args,
                      const std::optional<Ruta>& salida) {
  if (nombre == "preparar_firma") return preparar(motor, args, salida);
  if (nombre == "agregar_dss") return agregar_dss(motor, args, salida);
  // Both take just an id and answer in JSON alone: `salida` is ignored, so no file is written even
  // if the line names one.
  if (nombre == "listar_firmas" || nombre == "resumen_dss") {
    auto id = core::comandos::leer_args<core::comandos::ArgumentosId>(nombre, args);
    if (!id) return rechazo(id.error());
    if (nombre == "resumen_dss") {
      auto resumen = motor.resumen_dss(id->id);
      if (!resumen) return fallo(resumen.error());
      return {true, json::a_texto(*resumen)};
    }
    auto firmas = motor.listar_firmas(id->id);
    if (!firmas) return fallo(firmas.error());
    std::vector<FirmaLinea> lineas;
    for (auto& f : *firmas) lineas.push_back(linea(std::move(f)));
    return {true, json::a_texto(lineas)};
  }
  return rechazo("petición del motor desconocida: " + nombre);
}

}  // namespace kiv_pdf::driver
