/*
 * Builds the values that describe an engine failure and turns them into text for the user. A
 * failure is a case plus, where the case needs it, a free text, a cause or two page numbers, and a
 * constant table holds the name and the Spanish message of each case. The constructors and
 * factories only store data; the message is put together on request, by filling the gaps of the
 * table's text. Failures raised inside MuPDF come in through one translation, which sorts them by
 * code first and by message text after that.
 */
#include "kiv_pdf_core/error.hpp"

#include "kiv_pdf_core/formas_error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "mupdf/fallo_propio.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kiv_pdf_core {

namespace {

// The data of each case: whether it carries a text.
constexpr TablaErrores<bool, 22> kFormas{{
    {"NotFound", "el archivo no existe", false},
    {"NotAPdf", "el archivo no es un PDF", false},
    {"Corrupt", "el PDF está dañado: {}", true},
    {"Locked", "el PDF pide contraseña", false},
    {"NoSuchDoc", "el documento no está abierto", false},
    {"PageOutOfRange", "la página {} no existe (el documento tiene {})", false},
    {"SinPaginas", "no hay páginas para guardar", false},
    {"Escritura", "no se pudo escribir el archivo: {}", true},
    {"Certificado", "el PDF está certificado y no admite cambios", false},
    {"ReservaChica", "la firma no cabe en el espacio reservado", false},
    {"CampoFirma", "no se encontró un campo de firma vacío con ese nombre", false},
    {"CertificadoSoloCampos", "el PDF está certificado y solo admite firmas en sus campos de firma", false},
    {"ImagenGrande", "la imagen es demasiado grande", false},
    {"Firmado", "el PDF tiene firmas digitales: su contenido no se puede cambiar", false},
    {"Restringido", "el autor del PDF no permite este cambio", false},
    {"BloqueCambio", "el texto de la página cambió desde que se leyó", false},
    {"Cancelado", "la conversión se canceló", false},
    {"FormatoNoAdmitido", "el archivo no es de un formato admitido: {}", true},
    {"TextoNoCabe", "el texto nuevo no cabe en el lugar del bloque sin tapar otro texto de la página", false},
    {"PaginaGrande", "la página es demasiado grande para procesarla", false},
    {"SinMemoria", "no hay memoria suficiente", false},
    {"Internal", "error interno: {}", true},
}};

// Ties the table to the enum at compile time, with Internal as the last case. A case added to the
// enum needs its row above, in the same place, and the 22 raised with it.
static_assert(tabla_completa(kFormas, EngineError::Caso::Internal));

const FormaError<bool>& forma(EngineError::Caso caso) { return forma_de(kFormas, caso); }

}  // namespace

EngineError::EngineError(Caso caso) : caso_(caso) {}

// A text given to a case whose row says false is stored but never shown: Locked with a text still
// reads "el PDF pide contraseña".
EngineError::EngineError(Caso caso, std::string texto) : caso_(caso), texto_(std::move(texto)) {}

// Keeps the numbers apart from the text, so lleva_texto answers false for this case although its
// message has two gaps. The page is shown exactly as given, with nothing added to it.
EngineError EngineError::page_out_of_range(std::uint32_t page, std::uint32_t count) {
  EngineError e(Caso::PageOutOfRange);
  e.page_ = page;
  e.count_ = count;
  return e;
}

// Nothing is put between `antes` and the system's description, so `antes` must bring its own
// separator. With "copia: " and ENOSPC the text becomes "copia: No space left on device" and the
// cause "ENOSPC". A number without a symbolic name leaves its digits as the cause.
EngineError EngineError::escritura(int numero, std::string antes) {
  EngineError e(Caso::Escritura, std::move(antes) + std::system_category().message(numero));
  const char* nombre = ::strerrorname_np(numero);
  e.causa_ = nombre != nullptr ? nombre : std::to_string(numero);
  return e;
}

// For write failures without a system error number. Only `texto` reaches the message; `causa` is
// stored beside it.
EngineError EngineError::escritura(std::string causa, std::string texto) {
  EngineError e(Caso::Escritura, std::move(texto));
  e.causa_ = std::move(causa);
  return e;
}

// The order matters: the two codes are settled before any message is compared, so a text that
// happens to match below cannot change their case. What matches nothing ends as Internal.
EngineError EngineError::desde_mupdf(mupdf::Fallo fallo) {
  // Our own failures keep their message as it is, without the "MuPDF error" prefix of the last
  // line.
  if (fallo.codigo == mupdf::kFalloPropio) return EngineError(Caso::Internal, std::move(fallo.mensaje));
  if (fallo.codigo == FZ_ERROR_MEMORY) return EngineError(Caso::SinMemoria);
  // MuPDF refuses a stream that inflates to far more than its size: the file's fault, not ours.
  if (fallo.mensaje.starts_with("compression bomb detected"))
    return EngineError(Caso::Corrupt, "un flujo comprimido se descomprime en mucho más de lo que ocupa");
  // Forms, patterns and Type 3 glyphs drawing one another past MuPDF's 256 nested attempts.
  if (fallo.mensaje == "exception stack overflow!")
    return EngineError(Caso::Corrupt, "la página anida su contenido más hondo de lo que puede leerse");
  // Compared whole, unlike the prefixes around it: one of these texts with anything before or
  // after it falls through to Internal. All the comparisons here depend on MuPDF's exact wording,
  // so check them when the library is upgraded.
  static constexpr std::string_view kImagenDanada[] = {"image width is zero (or less)",
                                                       "image height is zero (or less)", "image width must be > 0",
                                                       "image height must be > 0", "image dimensions might overflow"};
  if (std::ranges::find(kImagenDanada, std::string_view(fallo.mensaje)) != std::end(kImagenDanada))
    return EngineError(Caso::Corrupt, "una imagen de la página está dañada");
  // MuPDF's rewrite of a page's content carries no inline picture of an indexed or other colour space.
  if (fallo.mensaje.starts_with("BI operator can only show"))
    return EngineError(Caso::Corrupt,
                       "una imagen en línea de la página tiene un espacio de color que no puede reescribirse");
  // Code 7 with message "x" is finally shown as "error interno: MuPDF error, code: 7, message: x".
  return EngineError(Caso::Internal,
                     "MuPDF error, code: " + std::to_string(fallo.codigo) + ", message: " + std::move(fallo.mensaje));
}

const char* EngineError::nombre() const { return forma(caso_).nombre; }

bool EngineError::lleva_texto() const { return forma(caso_).dato; }

std::string EngineError::mensaje() const {
  const FormaError<bool>& f = forma(caso_);
  // Must come before the general rule: this row says it carries no text, so the line below would
  // return the message with its braces unfilled. The inner call fills the first gap and the outer
  // one the second: page 7 of 5 gives "la página 7 no existe (el documento tiene 5)".
  if (caso_ == Caso::PageOutOfRange)
    return rellenar(rellenar(f.mensaje, std::to_string(page_)), std::to_string(count_));
  return f.dato ? rellenar(f.mensaje, texto_) : std::string(f.mensaje);
}

}  // namespace kiv_pdf_core
