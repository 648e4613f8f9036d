#include "kiv_pdf_core/doc/documento.hpp"

#include "kiv_pdf_core/archivo_entero.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "mupdf/de_mupdf.hpp"

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace kiv_pdf_core::doc {

namespace {

using Caso = EngineError::Caso;

constexpr std::string_view kMarca = "%PDF-";
constexpr std::size_t kZonaMarca = 1024;

// The open's own cases where the system's tell what the path is: no file reached by that name
// (none there, a name too long, a loop of links), or one that is no file of bytes (a folder, a
// pipe, a device: the reader takes regular files only); and no memory to read it into.
EngineError error_de_lectura(int numero) {
  switch (numero) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return EngineError(Caso::NotFound);
    case EISDIR:
    case EINVAL:
      return EngineError(Caso::NotAPdf);
    case ENOMEM:
      return EngineError(Caso::SinMemoria);
    default:
      return EngineError(Caso::Internal, std::generic_category().message(numero));
  }
}

// The marker must lie wholly inside the first 1024 bytes.
bool tiene_marca(std::span<const unsigned char> bytes) {
  const std::size_t zona = std::min(bytes.size(), kZonaMarca);
  const std::string_view inicio(reinterpret_cast<const char*>(bytes.data()), zona);
  return inicio.find(kMarca) != std::string_view::npos;
}

}  // namespace

std::expected<PdfAbierto, mupdf::Fallo> PdfAbierto::desde_bytes(std::span<const unsigned char> bytes) {
  auto doc = mupdf::abrir_pdf(bytes);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return PdfAbierto(std::move(*doc));
}

std::expected<PdfAbierto, mupdf::Fallo> PdfAbierto::desde_compartidos(types::BytesCompartidos bytes) {
  if (!bytes) bytes = types::BytesCompartidos(std::vector<std::uint8_t>{});
  auto doc = mupdf::abrir_pdf_sin_copia(bytes);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return PdfAbierto(std::move(*doc), std::move(bytes));
}

std::expected<Documento, EngineError> abrir(const std::filesystem::path& ruta) {
  auto leidos = leer_archivo_compartido(ruta, kTopePdf);
  if (!leidos) return std::unexpected(error_de_lectura(leidos.error()));
  types::BytesCompartidos compartidos = std::move(*leidos);
  if (!tiene_marca(compartidos)) return std::unexpected(EngineError(Caso::NotAPdf));
  // MuPDF reads the shared bytes where they lie, so an open document costs its size once.
  auto pdf = PdfAbierto::desde_compartidos(compartidos);
  if (!pdf) return std::unexpected(corrupto(std::move(pdf.error())));
  auto necesita = mupdf::llamar(pdf_needs_password, pdf->pdf());
  if (!necesita) return std::unexpected(corrupto(std::move(necesita.error())));

  Documento documento{ruta, std::nullopt, std::nullopt, std::move(compartidos), std::move(*pdf), *necesita != 0, {}};
  if (documento.locked) return documento;
  const auto info = info_documento(documento);
  if (!info) return std::unexpected(info.error().clonar());
  if (info->page_count == 0) return std::unexpected(EngineError(Caso::Corrupt, "sin páginas"));
  return documento;
}

std::expected<bool, EngineError> desbloquear(Documento& documento, const Secreto& contrasena) {
  if (!documento.locked) return true;
  // MuPDF reads the password up to its first NUL: one inside it would try a different password.
  if (contrasena.ver().find('\0') != std::string_view::npos)
    return std::unexpected(EngineError(Caso::Internal, "la contraseña contiene un carácter NUL"));
  auto aceptada = de_mupdf(mupdf::llamar(pdf_authenticate_password, documento.pdf.pdf(), contrasena.c_str()));
  if (!aceptada) return fallo(aceptada);
  if (*aceptada == 0) return false;
  documento.locked = false;
  documento.contrasena = contrasena.clonar();
  return true;
}

}  // namespace kiv_pdf_core::doc
