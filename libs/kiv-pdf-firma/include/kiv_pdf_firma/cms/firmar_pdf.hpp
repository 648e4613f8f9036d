#pragma once
// The signing of an open document at PAdES B-B, B-T or B-LT: the engine prepares the update, the
// CMS is made over the two signed slices, a time stamp and validation data are added when asked.
// Nothing is written to disk here; the caller writes the bytes.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/bytes_actualizados.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/firma_pdf.hpp"
#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/cms/red.hpp"
#include "kiv_pdf_firma/cms/resultado.hpp"
#include "kiv_pdf_firma/cms/revocacion.hpp"
#include "kiv_pdf_firma/firmantes/firmante.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::engine {
class Engine;
}

namespace kiv_pdf_firma::cms::cades {

struct OpcionesFirma {
  std::optional<std::uint64_t> reserva;                            // bytes for the CMS; computed when none
  std::optional<std::string> tsa;                                  // the time-stamp server; blank counts as none
  std::optional<std::string> campo;                                // an existing empty signature field
  std::optional<kiv_pdf_core::types::AparienciaFirma> apariencia;  // none: invisible
  bool ltv = false;                                                // add validation data
};

// The time-stamp server a signing asks: the address without surrounding white space, none when blank.
std::optional<std::string> servidor_sello(const OpcionesFirma& opciones);

struct PdfFirmado {
  kiv_pdf_core::types::BytesActualizados bytes;  // the document's bytes, then the signature's updates
  std::vector<Aviso> avisos;                     // in the order raised
  Nivel nivel = Nivel::BB;
  CertificadoInfo firmante;  // the signing certificate, as the signature names it
};

// The three engine requests of a signing, so that tests can answer them.
class MotorFirma {
public:
  virtual ~MotorFirma() = default;
  virtual std::expected<kiv_pdf_core::types::FirmaPreparada, kiv_pdf_core::EngineError> preparar_firma(
      kiv_pdf_core::types::DocumentId id, kiv_pdf_core::types::OpcionesCampoFirma opciones, std::string nombre,
      std::string fecha, std::uint64_t reserva) = 0;
  virtual std::expected<std::optional<kiv_pdf_core::Secreto>, kiv_pdf_core::EngineError> contrasena_documento(
      kiv_pdf_core::types::DocumentId id) = 0;
  virtual std::expected<std::vector<std::uint8_t>, kiv_pdf_core::EngineError> agregar_dss(
      std::vector<std::uint8_t> bytes, std::optional<kiv_pdf_core::Secreto> contrasena, std::vector<der::Bytes> certs,
      std::vector<der::Bytes> ocsps, std::vector<der::Bytes> crls) = 0;
};

// The requests sent to the document engine itself.
class MotorEngine final : public MotorFirma {
public:
  explicit MotorEngine(const kiv_pdf_core::engine::Engine& motor) : motor_(motor) {}
  std::expected<kiv_pdf_core::types::FirmaPreparada, kiv_pdf_core::EngineError> preparar_firma(
      kiv_pdf_core::types::DocumentId id, kiv_pdf_core::types::OpcionesCampoFirma opciones, std::string nombre,
      std::string fecha, std::uint64_t reserva) override;
  std::expected<std::optional<kiv_pdf_core::Secreto>, kiv_pdf_core::EngineError> contrasena_documento(
      kiv_pdf_core::types::DocumentId id) override;
  std::expected<std::vector<std::uint8_t>, kiv_pdf_core::EngineError> agregar_dss(
      std::vector<std::uint8_t> bytes, std::optional<kiv_pdf_core::Secreto> contrasena, std::vector<der::Bytes> certs,
      std::vector<der::Bytes> ocsps, std::vector<der::Bytes> crls) override;

private:
  const kiv_pdf_core::engine::Engine& motor_;
};

// The network services of a signing: a time stamp over a signature value, and the revocation
// data of a chain (signer or time-stamp authority first).
class ServiciosFirma {
public:
  virtual ~ServiciosFirma() = default;
  virtual std::expected<der::Bytes, ErrorFirma> pedir_sello(ClienteHttp& cliente, std::string_view url,
                                                            der::Vista firma) = 0;
  virtual std::expected<void, ErrorFirma> agregar_sello(SignedData& datos, der::Vista token) = 0;
  virtual DatosRevocacion datos_revocacion(ClienteHttp& cliente, const std::vector<der::Bytes>& cadena) = 0;
};

// The services of a signing over its client: cms::sello::pedir_sello, cms::sello::agregar_sello,
// cms::revocacion::datos_revocacion.
class ServiciosRed final : public ServiciosFirma {
public:
  std::expected<der::Bytes, ErrorFirma> pedir_sello(ClienteHttp& cliente, std::string_view url,
                                                    der::Vista firma) override;
  std::expected<void, ErrorFirma> agregar_sello(SignedData& datos, der::Vista token) override;
  DatosRevocacion datos_revocacion(ClienteHttp& cliente, const std::vector<der::Bytes>& cadena) override;
};

using Reloj = std::function<std::chrono::system_clock::time_point()>;

// The signed document's bytes, its warnings and its level.
std::expected<PdfFirmado, ErrorFirma> firmar_pdf(MotorFirma& motor, kiv_pdf_core::types::DocumentId id,
                                                 Firmante& firmante, ClienteHttp& cliente,
                                                 const OpcionesFirma& opciones, ServiciosFirma& servicios,
                                                 const Reloj& reloj = std::chrono::system_clock::now);

// Appends what `nuevos` found that `datos` lacks, byte for byte; every revoked name is appended.
void unir_revocacion(DatosRevocacion& datos, DatosRevocacion nuevos);

// "D:YYYYMMDDHHMMSSZ" of a time in whole seconds since 1970 (before it counts as 1970).
std::string fecha_firma(std::chrono::system_clock::time_point cuando);

}  // namespace kiv_pdf_firma::cms::cades
