/*
 * Turns a key source into a signer, then uses it to sign an open PDF or to describe the
 * certificate of a PKCS#12 file. For a signature, the command first gathers the picture and the
 * settings from the application state; the blocking task then builds the signer, signs in memory
 * and writes the file. The certificate preview shares the signer-building step and stops there,
 * touching no document. Failures travel back in an expected, and the first one ends the chain.
 */
#include "firma_digital/firmar.hpp"

#include <string.h>

#include <system_error>
#include <utility>

#include "firma_digital/ajustes.hpp"
#include "kiv_pdf_core/archivo_entero.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_firma/cms/red.hpp"
#include "kiv_pdf_firma/firmantes/p12.hpp"
#include "kiv_pdf_firma/firmantes/pkcs11.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::firma_digital {

namespace {

using kiv_pdf_firma::ErrorFirma;
using kiv_pdf_firma::Origen;

// The bytes of a key file, wiped over their whole allocation when released.
struct BytesClave {
  std::vector<std::uint8_t> bytes;
  // Runs before the vector member is destroyed, so the buffer is still owned here. Wiping up to
  // capacity also covers spare room past size(), and explicit_bzero is used because a plain memset
  // on memory about to be freed may be optimised away. An unallocated vector has nothing to wipe
  // and may hold a null pointer.
  ~BytesClave() {
    if (bytes.capacity() > 0) ::explicit_bzero(bytes.data(), bytes.capacity());
  }
};

std::expected<std::unique_ptr<kiv_pdf_firma::Firmante>, ErrorFirma> desde_p12(Origen::P12 p12) {
  // Taken into a local so that the password ends with this function, whichever return is reached.
  const kiv_pdf_core::Secreto contrasena = std::move(p12.contrasena);
  auto leido = kiv_pdf_core::leer_archivo_entero(p12.ruta, kiv_pdf_core::kTopeP12);
  // The read error is an errno number; its system text becomes the detail of the ArchivoIlegible
  // error.
  if (!leido)
    return std::unexpected(ErrorFirma(ErrorFirma::Caso::Formato, ErrorFirma::Causa::ArchivoIlegible,
                                      std::generic_category().message(leido.error())));
  // Moving the vector hands over its allocation instead of copying it, so no second buffer with
  // key bytes is left behind unwiped.
  const BytesClave archivo{std::move(*leido)};
  auto firmante = kiv_pdf_firma::firmantes::p12::abrir_p12(archivo.bytes, contrasena);
  if (!firmante) return std::unexpected(std::move(firmante.error()));
  return std::unique_ptr<kiv_pdf_firma::Firmante>(std::move(*firmante));
}

}  // namespace

std::expected<std::unique_ptr<kiv_pdf_firma::Firmante>, ErrorFirma> crear_firmante(Origen origen) {
  // One overload per kind of source: std::visit needs them all, so a new kind in Origen does not
  // compile until it is handled here. They take non-const references because the secrets are moved
  // out of `origen`, which this function owns.
  struct Creador {
    std::expected<std::unique_ptr<kiv_pdf_firma::Firmante>, ErrorFirma> operator()(Origen::P12& p) const {
      return desde_p12(std::move(p));
    }
    std::expected<std::unique_ptr<kiv_pdf_firma::Firmante>, ErrorFirma> operator()(Origen::Llavero&) const {
      return std::unexpected(
          ErrorFirma(ErrorFirma::Caso::Dispositivo, ErrorFirma::Causa::SoloMacos, "el Llavero solo existe en macOS"));
    }
    std::expected<std::unique_ptr<kiv_pdf_firma::Firmante>, ErrorFirma> operator()(Origen::Token& t) const {
      // This copy of the PIN is wiped when it goes; the signer keeps its own.
      const kiv_pdf_core::Secreto pin = std::move(t.pin);
      auto firmante = kiv_pdf_firma::firmantes::pkcs11::abrir_token(t.modulo.native(), t.ranura, t.id, pin);
      if (!firmante) return std::unexpected(std::move(firmante.error()));
      return std::unique_ptr<kiv_pdf_firma::Firmante>(std::move(*firmante));
    }
  };
  return std::visit(Creador{}, origen.caso);
}

std::expected<kiv_pdf_firma::ResultadoFirma, ErrorFirma> firmar_y_escribir(
    kiv_pdf_firma::cms::cades::MotorFirma& motor, kiv_pdf_core::types::DocumentId id, kiv_pdf_firma::Firmante& firmante,
    const kiv_pdf_firma::AjustesFirma& ajustes, std::optional<std::string> campo,
    std::optional<kiv_pdf_core::types::AparienciaFirma> apariencia, const std::filesystem::path& destino,
    kiv_pdf_firma::cms::cades::ServiciosFirma& servicios) {
  // The options must be filled before the client is chosen, since servidor_sello decides from
  // them.
  kiv_pdf_firma::cms::cades::OpcionesFirma opciones;
  opciones.tsa = ajustes.tsa;
  opciones.campo = std::move(campo);
  opciones.apariencia = std::move(apariencia);
  opciones.ltv = ajustes.ltv;
  std::unique_ptr<kiv_pdf_firma::ClienteHttp> cliente;
  // A network client is made only when a time stamp or long-term data calls for one. With ltv true
  // it is made even if servidor_sello finds no server; with ltv false and no server, signing gets
  // SinRed.
  if (kiv_pdf_firma::cms::cades::servidor_sello(opciones) || ajustes.ltv)
    cliente = std::make_unique<kiv_pdf_firma::ClienteRed>(kiv_pdf_firma::cms::red::agente_http());
  else cliente = std::make_unique<kiv_pdf_firma::SinRed>();
  auto firmado = kiv_pdf_firma::cms::cades::firmar_pdf(motor, id, firmante, *cliente, opciones, servicios);
  if (!firmado) return std::unexpected(std::move(firmado.error()));

  // The signed PDF is complete in memory by now, so a signing error has already returned with
  // `destino` untouched.
  if (auto escrito = kiv_pdf_core::doc::escribir_atomico(destino, firmado->bytes); !escrito)
    return std::unexpected(ErrorFirma(std::move(escrito.error())));
  // The PDF bytes are dropped here; the caller gets only the level reached, the warnings and the
  // signer.
  return kiv_pdf_firma::ResultadoFirma{firmado->nivel, std::move(firmado->avisos), std::move(firmado->firmante)};
}

std::expected<kiv_pdf_firma::ResultadoFirma, ErrorFirma> tarea_firmar_digital(
    const kiv_pdf_core::engine::Engine& motor, kiv_pdf_core::types::DocumentId id, Origen origen,
    std::optional<std::string> campo, std::optional<kiv_pdf_core::types::AparienciaFirma> apariencia,
    kiv_pdf_firma::AjustesFirma ajustes, std::filesystem::path destino) {
  // The lambda borrows the parameters and moves them out, so it can run only once.
  return marco::tarea("firma_digital::tarea_firmar_digital",
                      [&]() -> std::expected<kiv_pdf_firma::ResultadoFirma, ErrorFirma> {
                        // The signer comes first: a wrong password or an absent token ends the
                        // task before any signing work on the document. It stays owned here
                        // because firmar_y_escribir only borrows it, like the engine adapter and
                        // the services.
                        auto firmante = crear_firmante(std::move(origen));
                        if (!firmante) return std::unexpected(std::move(firmante.error()));
                        kiv_pdf_firma::cms::cades::MotorEngine puente(motor);
                        kiv_pdf_firma::cms::cades::ServiciosRed servicios;
                        return firmar_y_escribir(puente, id, **firmante, ajustes, std::move(campo),
                                                 std::move(apariencia), destino, servicios);
                      });
}

std::expected<kiv_pdf_firma::CertificadoInfo, ErrorFirma> tarea_certificado_p12(std::filesystem::path ruta,
                                                                                kiv_pdf_core::Secreto contrasena) {
  return marco::tarea("firma_digital::tarea_certificado_p12",
                      [&]() -> std::expected<kiv_pdf_firma::CertificadoInfo, ErrorFirma> {
                        // Wrapping the path and password as an Origen sends the preview through
                        // the same opening as a real signature, so a file that fails to open there
                        // fails here with the same error.
                        auto firmante = crear_firmante(Origen{Origen::P12{std::move(ruta), std::move(contrasena)}});
                        if (!firmante) return std::unexpected(std::move(firmante.error()));
                        return kiv_pdf_firma::der::certificado::describir_certificado((*firmante)->certificado());
                      });
}

void firmar_digital(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosFirmarDigital args) {
  // The picture is read before any key source is touched: an unknown one sends no PIN anywhere.
  std::optional<kiv_pdf_core::types::AparienciaFirma> apariencia;
  if (args.apariencia) {
    kiv_pdf_core::types::AparienciaFirma a{args.apariencia->pagina, args.apariencia->rect,
                                           std::move(args.apariencia->lineas), std::nullopt};
    // The picture is optional within an appearance: without one, `imagen` stays empty and the
    // page, rectangle and lines still go through.
    if (args.apariencia->firma) {
      auto imagen = app.firmas.imagen(*args.apariencia->firma);
      if (!imagen) return llamada.respuesta.rechazar(a_valor(ErrorFirma(std::move(imagen.error()))));
      a.imagen = std::move(*imagen);
    }
    apariencia = std::move(a);
  }
  // Read once and passed by value, so a save made while this signature runs does not change it
  // halfway.
  kiv_pdf_firma::AjustesFirma ajustes = leer_ajustes(app.ruta_ajustes);
  marco::responder(llamada.respuesta,
                   tarea_firmar_digital(app.motor, args.id, std::move(args.origen), std::move(args.campo),
                                        std::move(apariencia), std::move(ajustes), std::move(args.destino)));
}

void certificado_p12(estado::Aplicacion&, puente::Llamada& llamada, marco::ArgumentosP12 args) {
  marco::responder(llamada.respuesta, tarea_certificado_p12(std::move(args.ruta), std::move(args.contrasena)));
}

}  // namespace kiv_pdf::firma_digital
