#pragma once
// The one error type of the document core.

#include <cstdint>
#include <string>

namespace kiv_pdf_core {

namespace mupdf {
struct Fallo;
}

class EngineError {
public:
  enum class Caso : std::uint8_t {
    NotFound,
    NotAPdf,
    Corrupt,
    Locked,
    NoSuchDoc,
    PageOutOfRange,
    SinPaginas,
    Escritura,
    Certificado,
    ReservaChica,
    CampoFirma,
    CertificadoSoloCampos,
    ImagenGrande,
    Firmado,
    Restringido,
    BloqueCambio,
    Cancelado,
    FormatoNoAdmitido,
    TextoNoCabe,
    PaginaGrande,
    SinMemoria,
    Internal,
  };

  // A case without payload; a case that carries a text gets an empty one.
  explicit EngineError(Caso caso);
  // A case that carries a text: Corrupt, Escritura, FormatoNoAdmitido, Internal.
  EngineError(Caso caso, std::string texto);
  static EngineError page_out_of_range(std::uint32_t page, std::uint32_t count);
  // Escritura for a failed system call: the system's text after `antes`, and the error's name
  // ("EACCES") as its cause, which the interface words in its own language.
  static EngineError escritura(int numero, std::string antes = {});
  // Escritura for a limit of the writer's own: a cause the interface knows by name, and the text.
  static EngineError escritura(std::string causa, std::string texto);
  // Internal with "MuPDF error, code: {}, message: {}"; SinMemoria for MuPDF's failure of memory.
  static EngineError desde_mupdf(mupdf::Fallo fallo);

  Caso caso() const { return caso_; }
  // The case's name as the interface knows it ("NotFound", "PageOutOfRange", ...).
  const char* nombre() const;
  bool lleva_texto() const;
  const std::string& texto() const { return texto_; }
  // What made an Escritura fail, in words of no language (empty when unknown).
  const std::string& causa() const { return causa_; }
  std::uint32_t page() const { return page_; }
  std::uint32_t count() const { return count_; }

  // The text form: the case's fixed Spanish message with its payload.
  std::string mensaje() const;

  EngineError(EngineError&&) noexcept = default;
  EngineError& operator=(EngineError&&) noexcept = default;
  // Copies are explicit: the value travels by move.
  EngineError clonar() const { return EngineError(*this); }

  friend bool operator==(const EngineError&, const EngineError&) = default;

private:
  EngineError(const EngineError&) = default;

  Caso caso_;
  std::string texto_;
  std::string causa_;
  std::uint32_t page_ = 0;
  std::uint32_t count_ = 0;
};

}  // namespace kiv_pdf_core
