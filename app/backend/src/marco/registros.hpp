/*
 * Gives the arguments of the page's calls a typed form: a record holds the values, and its
 * `tabla_json` overload pairs each JSON key with a pointer to the member that receives it. The
 * overload is chosen by a std::type_identity tag, which carries a type and no data.
 * Argument-dependent lookup finds it through the record's namespace, so a record and its table
 * stay together in this one. PedidoAvance has a hand-written `leer_json` instead, and the records
 * that report progress nest it like any other field.
 */
#pragma once
// The argument records of every command, declared once: each record's table lists its keys in the
// order in which the core's one argument reader reads them (kiv_pdf_core/comandos/argumentos.hpp,
// which also holds the records the core shares). The commands that take none and
// those that take only a document id share `SinArgumentos` and `ArgumentosId`. The conversions
// take their progress channel last, under `avance`. The `id` of the signature-library commands is
// a saved signature's text id, not a document id.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/convertir/opciones_imagenes.hpp"
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/json/nombre_archivo.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/estampas.hpp"
#include "kiv_pdf_core/types/geometria.hpp"
#include "kiv_pdf_firma/ajustes.hpp"
#include "kiv_pdf_firma/apariencia.hpp"
#include "kiv_pdf_firma/firmantes/origen.hpp"

namespace kiv_pdf::marco {

using kiv_pdf_core::comandos::ArgumentosId;
using kiv_pdf_core::comandos::SinArgumentos;

// The page's name for a progress channel, as the call carries it: any JSON value reads, and the
// bridge that carries the call tells whether it names one of its channels (`puente::Llamada::canales`).
struct PedidoAvance {
  // Kept as raw JSON, so a value of the wrong kind is still there for the bridge to judge instead
  // of failing the whole record.
  kiv_pdf_core::json::Valor nombre;
};

// Needs `inline`, being an ordinary function defined in a header; the constexpr tables below are
// inline by the language's own rule.
inline kiv_pdf_core::json::Leido<PedidoAvance> leer_json(std::type_identity<PedidoAvance>,
                                                         const kiv_pdf_core::json::Valor& valor) {
  // Succeeds whatever the value: null or 7 gives a PedidoAvance that holds null or 7, and no error
  // arises here.
  return PedidoAvance{valor};
}

// abrir_documento, existe
struct ArgumentosRuta {
  // Two commands share this record, so a field added for one of them would enter the arguments of
  // the other too.
  std::filesystem::path ruta;
};

// The tag parameter has no name because only its type matters: it selects this overload without a
// record having to exist first. The deduced return type means that the definition must be visible
// wherever the table is used.
constexpr auto tabla_json(std::type_identity<ArgumentosRuta>) {
  namespace json = kiv_pdf_core::json;
  // The first text names the record and the second is the page's key. A key is spelled apart from
  // its member, so renaming the member in C++ leaves the page's calls as they are, while changing
  // the text breaks them.
  return json::registro("ArgumentosRuta", json::campo("ruta", &ArgumentosRuta::ruta));
}

// desbloquear
struct ArgumentosDesbloquear {
  // The initializer gives a default-built record a definite value; it does not make the key
  // optional by itself.
  std::uint64_t id = 0;
  // The member's type selects how the value is read, so replacing Secreto by std::string would
  // change more than the storage.
  kiv_pdf_core::Secreto contrasena;
};

constexpr auto tabla_json(std::type_identity<ArgumentosDesbloquear>) {
  namespace json = kiv_pdf_core::json;
  // A new field needs both a member and an entry here; a member without an entry would keep its
  // initial value.
  return json::registro("ArgumentosDesbloquear", json::campo("id", &ArgumentosDesbloquear::id),
                        json::campo("contrasena", &ArgumentosDesbloquear::contrasena));
}

// buscar
struct ArgumentosBuscar {
  std::uint64_t id = 0;
  std::string texto;
};

// The table and the record are linked only by these member pointers, so the compiler catches a
// renamed member but not a misspelt key.
constexpr auto tabla_json(std::type_identity<ArgumentosBuscar>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosBuscar", json::campo("id", &ArgumentosBuscar::id),
                        json::campo("texto", &ArgumentosBuscar::texto));
}

// imprimir
struct ArgumentosImprimir {
  std::uint64_t id = 0;
  // Optional, so that no password and an empty password stay two different values, unlike in
  // ArgumentosDesbloquear, where a Secreto is always present.
  std::optional<kiv_pdf_core::Secreto> contrasena;
};

constexpr auto tabla_json(std::type_identity<ArgumentosImprimir>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosImprimir", json::campo("id", &ArgumentosImprimir::id),
                        json::campo("contrasena", &ArgumentosImprimir::contrasena));
}

// guardar_copia
struct ArgumentosIdDestino {
  std::uint64_t id = 0;
  // Held as a path, not as text, so the command receives it already in the form that the file
  // system library takes.
  std::filesystem::path destino;
};

constexpr auto tabla_json(std::type_identity<ArgumentosIdDestino>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosIdDestino", json::campo("id", &ArgumentosIdDestino::id),
                        json::campo("destino", &ArgumentosIdDestino::destino));
}

// componer
struct ArgumentosComponer {
  // The vector keeps the page's order and any repeated entry. An empty list also fits the record,
  // so its presence does not promise that there is a page.
  std::vector<kiv_pdf_core::types::PaginaRef> paginas;
  std::filesystem::path destino;
};

constexpr auto tabla_json(std::type_identity<ArgumentosComponer>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosComponer", json::campo("paginas", &ArgumentosComponer::paginas),
                        json::campo("destino", &ArgumentosComponer::destino));
}

// separar
struct ArgumentosSeparar {
  // One inner list for each group: [[p, q], [r]] gives two groups, with two pages and one. The
  // elements have the type that ArgumentosComponer uses, so a change to PaginaRef's JSON form
  // reaches both commands.
  std::vector<std::vector<kiv_pdf_core::types::PaginaRef>> grupos;
  std::filesystem::path carpeta;
  // Typed apart from `carpeta`: this is a NombreArchivo, not a path, and is read by that type's
  // own rules.
  kiv_pdf_core::json::NombreArchivo base;
};

constexpr auto tabla_json(std::type_identity<ArgumentosSeparar>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosSeparar", json::campo("grupos", &ArgumentosSeparar::grupos),
                        json::campo("carpeta", &ArgumentosSeparar::carpeta),
                        json::campo("base", &ArgumentosSeparar::base));
}

// lugares_firma
struct ArgumentosLugaresFirma {
  std::uint64_t id = 0;
  // The two bounds are read independently. A pair such as 5 and 2 still fills the record, so the
  // record does not promise that `desde` is at most `hasta`.
  std::uint32_t desde = 0;
  std::uint32_t hasta = 0;
};

constexpr auto tabla_json(std::type_identity<ArgumentosLugaresFirma>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosLugaresFirma", json::campo("id", &ArgumentosLugaresFirma::id),
                        json::campo("desde", &ArgumentosLugaresFirma::desde),
                        json::campo("hasta", &ArgumentosLugaresFirma::hasta));
}

// firmas_guardar_dibujo
struct ArgumentosGuardarDibujo {
  std::string nombre;
  // Raw bytes, 0 to 255 each; the type does not tell whether they form a valid image.
  std::vector<std::uint8_t> png;
};

constexpr auto tabla_json(std::type_identity<ArgumentosGuardarDibujo>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosGuardarDibujo", json::campo("nombre", &ArgumentosGuardarDibujo::nombre),
                        json::campo("png", &ArgumentosGuardarDibujo::png));
}

// firmas_importar
struct ArgumentosImportar {
  std::filesystem::path ruta;
  std::string nombre;
  bool quitar_fondo = false;
};

constexpr auto tabla_json(std::type_identity<ArgumentosImportar>) {
  namespace json = kiv_pdf_core::json;
  // The one key here that differs from its member's name: the page writes `quitarFondo` and C++
  // uses `quitar_fondo`. Making them alike on one side only would break the link.
  return json::registro("ArgumentosImportar", json::campo("ruta", &ArgumentosImportar::ruta),
                        json::campo("nombre", &ArgumentosImportar::nombre),
                        json::campo("quitarFondo", &ArgumentosImportar::quitar_fondo));
}

// firmar
struct ArgumentosFirmar {
  std::uint64_t id = 0;
  // Stamps and texts travel in separate lists, so each list keeps its own order but the order
  // between a stamp and a text is not carried.
  std::vector<kiv_pdf_core::types::EstampaUi> estampas;
  std::vector<kiv_pdf_core::types::TextoFecha> textos;
  std::filesystem::path destino;
};

constexpr auto tabla_json(std::type_identity<ArgumentosFirmar>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosFirmar", json::campo("id", &ArgumentosFirmar::id),
                        json::campo("estampas", &ArgumentosFirmar::estampas),
                        json::campo("textos", &ArgumentosFirmar::textos),
                        json::campo("destino", &ArgumentosFirmar::destino));
}

// bloques_texto
struct ArgumentosPagina {
  std::uint64_t id = 0;
  // Unsigned, so a negative page has no representation here; whether the page exists depends on
  // the document, which the record does not know.
  std::uint32_t pagina = 0;
};

constexpr auto tabla_json(std::type_identity<ArgumentosPagina>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosPagina", json::campo("id", &ArgumentosPagina::id),
                        json::campo("pagina", &ArgumentosPagina::pagina));
}

// color_fondo
struct ArgumentosColorFondo {
  std::uint64_t id = 0;
  std::uint32_t pagina = 0;
  // No initializer is given here, so the starting state is the one that RectPt defines for itself.
  kiv_pdf_core::types::RectPt rect;
};

constexpr auto tabla_json(std::type_identity<ArgumentosColorFondo>) {
  namespace json = kiv_pdf_core::json;
  // `rect` is a nested value with a reader of its own: this table names only the key and leaves
  // the inner keys to RectPt.
  return json::registro("ArgumentosColorFondo", json::campo("id", &ArgumentosColorFondo::id),
                        json::campo("pagina", &ArgumentosColorFondo::pagina),
                        json::campo("rect", &ArgumentosColorFondo::rect));
}

// seleccion_texto
struct ArgumentosSeleccionTexto {
  std::uint64_t id = 0;
  std::uint32_t pagina = 0;
  kiv_pdf_core::types::Punto a;
  kiv_pdf_core::types::Punto b;
};

// Both points have the same type, so swapping their two member pointers would still compile and
// would silently exchange the ends.
constexpr auto tabla_json(std::type_identity<ArgumentosSeleccionTexto>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosSeleccionTexto", json::campo("id", &ArgumentosSeleccionTexto::id),
                        json::campo("pagina", &ArgumentosSeleccionTexto::pagina),
                        json::campo("a", &ArgumentosSeleccionTexto::a), json::campo("b", &ArgumentosSeleccionTexto::b));
}

// editar
struct ArgumentosEditar {
  std::uint64_t id = 0;
  // The same type as in ArgumentosVistaEdicion, so the preview and the saved file are described by
  // one form of the edits, and a change to it affects both commands.
  kiv_pdf_core::editar::Ediciones ediciones;
  std::filesystem::path destino;
};

constexpr auto tabla_json(std::type_identity<ArgumentosEditar>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosEditar", json::campo("id", &ArgumentosEditar::id),
                        json::campo("ediciones", &ArgumentosEditar::ediciones),
                        json::campo("destino", &ArgumentosEditar::destino));
}

// vista_edicion
struct ArgumentosVistaEdicion {
  std::uint64_t id = 0;
  std::uint32_t pagina = 0;
  kiv_pdf_core::editar::Ediciones ediciones;
  // Pixels per point, as the viewer asks for the page's own picture.
  float escala = 1;
};

constexpr auto tabla_json(std::type_identity<ArgumentosVistaEdicion>) {
  namespace json = kiv_pdf_core::json;
  // With the initial scale of 1, a page 595 points wide asks for 595 pixels; a scale of 2 asks for
  // 1190.
  return json::registro("ArgumentosVistaEdicion", json::campo("id", &ArgumentosVistaEdicion::id),
                        json::campo("pagina", &ArgumentosVistaEdicion::pagina),
                        json::campo("ediciones", &ArgumentosVistaEdicion::ediciones),
                        json::campo("escala", &ArgumentosVistaEdicion::escala));
}

// pkcs11_certificados
struct ArgumentosCertificados {
  std::filesystem::path modulo;
  // Zero can be a real slot in PKCS#11, so the initial value must not be taken to mean that no
  // slot was chosen.
  std::uint64_t ranura = 0;
  kiv_pdf_core::Secreto pin;
};

constexpr auto tabla_json(std::type_identity<ArgumentosCertificados>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosCertificados", json::campo("modulo", &ArgumentosCertificados::modulo),
                        json::campo("ranura", &ArgumentosCertificados::ranura),
                        json::campo("pin", &ArgumentosCertificados::pin));
}

// pkcs11_tokens
struct ArgumentosTokens {
  // Listing tokens comes before a slot is known, so this record carries the module alone, under
  // the same key as ArgumentosCertificados.
  std::filesystem::path modulo;
};

constexpr auto tabla_json(std::type_identity<ArgumentosTokens>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosTokens", json::campo("modulo", &ArgumentosTokens::modulo));
}

// certificado_p12
struct ArgumentosP12 {
  std::filesystem::path ruta;
  // Not optional, so the record cannot tell a missing password from an empty one, as
  // ArgumentosImprimir can.
  kiv_pdf_core::Secreto contrasena;
};

constexpr auto tabla_json(std::type_identity<ArgumentosP12>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosP12", json::campo("ruta", &ArgumentosP12::ruta),
                        json::campo("contrasena", &ArgumentosP12::contrasena));
}

// firmar_digital
struct ArgumentosFirmarDigital {
  std::uint64_t id = 0;
  kiv_pdf_firma::Origen origen;
  // Absent and empty are distinct: std::nullopt means that no field was named, while an empty text
  // is a name that was sent.
  std::optional<std::string> campo;
  std::optional<kiv_pdf_firma::AparienciaUi> apariencia;
  std::filesystem::path destino;
};

constexpr auto tabla_json(std::type_identity<ArgumentosFirmarDigital>) {
  namespace json = kiv_pdf_core::json;
  // `json::campo` is the function that builds an entry, whereas the key "campo" and the member of
  // that name belong to this record.
  return json::registro("ArgumentosFirmarDigital", json::campo("id", &ArgumentosFirmarDigital::id),
                        json::campo("origen", &ArgumentosFirmarDigital::origen),
                        json::campo("campo", &ArgumentosFirmarDigital::campo),
                        json::campo("apariencia", &ArgumentosFirmarDigital::apariencia),
                        json::campo("destino", &ArgumentosFirmarDigital::destino));
}

// firma_guardar_ajustes
struct ArgumentosGuardarAjustes {
  // The settings sit one level down, as {"nuevos": {...}}, not directly among the call's
  // arguments.
  kiv_pdf_firma::AjustesFirma nuevos;
};

constexpr auto tabla_json(std::type_identity<ArgumentosGuardarAjustes>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosGuardarAjustes", json::campo("nuevos", &ArgumentosGuardarAjustes::nuevos));
}

// convertir_a_pdf
struct ArgumentosConvertirAPdf {
  // Several inputs share a single destination, and the vector keeps them in the order sent.
  std::vector<std::filesystem::path> rutas;
  std::filesystem::path destino;
  PedidoAvance avance;
};

constexpr auto tabla_json(std::type_identity<ArgumentosConvertirAPdf>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosConvertirAPdf", json::campo("rutas", &ArgumentosConvertirAPdf::rutas),
                        json::campo("destino", &ArgumentosConvertirAPdf::destino),
                        json::campo("avance", &ArgumentosConvertirAPdf::avance));
}

// convertir_a_imagenes
struct ArgumentosConvertirAImagenes {
  std::uint64_t id = 0;
  // This record has no destination of its own beside the options, unlike the other conversions
  // that take a document.
  kiv_pdf_core::convertir::OpcionesImagenes opciones;
  PedidoAvance avance;
};

constexpr auto tabla_json(std::type_identity<ArgumentosConvertirAImagenes>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosConvertirAImagenes", json::campo("id", &ArgumentosConvertirAImagenes::id),
                        json::campo("opciones", &ArgumentosConvertirAImagenes::opciones),
                        json::campo("avance", &ArgumentosConvertirAImagenes::avance));
}

// convertir_a_texto, convertir_a_word
struct ArgumentosExportar {
  // Text and Word exports share these keys, so an option for one of them calls for a record of its
  // own.
  std::uint64_t id = 0;
  std::filesystem::path destino;
  PedidoAvance avance;
};

constexpr auto tabla_json(std::type_identity<ArgumentosExportar>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosExportar", json::campo("id", &ArgumentosExportar::id),
                        json::campo("destino", &ArgumentosExportar::destino),
                        json::campo("avance", &ArgumentosExportar::avance));
}

// descargar_libreoffice
struct ArgumentosAvance {
  // Wraps the channel in a record even though it is the only argument, because arguments are read
  // by key.
  PedidoAvance avance;
};

constexpr auto tabla_json(std::type_identity<ArgumentosAvance>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosAvance", json::campo("avance", &ArgumentosAvance::avance));
}

// marcar_cambios
struct ArgumentosMarcarCambios {
  // Starts as false, the state in which `al_evento` lets the program end.
  bool hay = false;
};

constexpr auto tabla_json(std::type_identity<ArgumentosMarcarCambios>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosMarcarCambios", json::campo("hay", &ArgumentosMarcarCambios::hay));
}

// archivos_existentes
struct ArgumentosArchivosExistentes {
  std::filesystem::path carpeta;
  // Repeated names stay repeated, in the order sent, and an empty list is a valid value.
  std::vector<std::filesystem::path> nombres;
};

constexpr auto tabla_json(std::type_identity<ArgumentosArchivosExistentes>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosArchivosExistentes", json::campo("carpeta", &ArgumentosArchivosExistentes::carpeta),
                        json::campo("nombres", &ArgumentosArchivosExistentes::nombres));
}

// firmas_borrar
struct ArgumentosFirmasBorrar {
  // Text here, where the document records hold a number under the same key, so ArgumentosId cannot
  // stand in for this record.
  std::string id;
};

constexpr auto tabla_json(std::type_identity<ArgumentosFirmasBorrar>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("ArgumentosFirmasBorrar", json::campo("id", &ArgumentosFirmasBorrar::id));
}

// firmas_renombrar
struct ArgumentosFirmasRenombrar {
  std::string id;
  std::string nombre;
};

constexpr auto tabla_json(std::type_identity<ArgumentosFirmasRenombrar>) {
  namespace json = kiv_pdf_core::json;
  // Both members are strings, so exchanged pointers would compile and swap the signature's id with
  // its new name.
  return json::registro("ArgumentosFirmasRenombrar", json::campo("id", &ArgumentosFirmasRenombrar::id),
                        json::campo("nombre", &ArgumentosFirmasRenombrar::nombre));
}

}  // namespace kiv_pdf::marco
