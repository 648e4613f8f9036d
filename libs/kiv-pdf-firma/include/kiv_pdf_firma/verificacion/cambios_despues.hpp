#pragma once
// What the incremental updates after a signature's signed ranges do: another signature, only
// validation data, or anything else. Each update is judged by the objects it changes, parsed, as
// the revision before it and the one it makes hold them, and by how each changed object is used.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

struct pdf_document;

namespace kiv_pdf_firma::verificacion::verificar {

// An object header found in the bytes: its number and the text after " obj" up to its stream or
// "endobj". The text is a slice of the scanned bytes.
struct ObjetoPdf {
  std::uint32_t numero = 0;
  std::string_view texto;
};

struct CambiosDespues {
  std::uint32_t firmas = 0;      // updates that hold another signature's end
  std::uint32_t validacion = 0;  // updates that only add validation data
  std::uint32_t otros = 0;       // every other update, and signature updates that change more
  bool cortado = false;          // the walk was stopped: the counts are not the whole answer

  friend bool operator==(const CambiosDespues&, const CambiosDespues&) = default;
};

// The "N G obj" headers of raw bytes, in order (a plain scan, for looking into files).
std::vector<ObjetoPdf> objetos(std::string_view bytes);

// Classifies the updates after each signature of one document. Every update is judged once,
// whichever signatures it follows; the document is read in place and must outlive the classifier.
class Clasificador {
public:
  // Asked before each update and each object judged; once it answers true the walk stops.
  using Parar = std::function<bool()>;

  // `fines` are the ends of every signature of the document. `apertura`, when given, is an opening
  // of those very bytes that this thread alone uses meanwhile (the engine's): it is read instead of
  // opening the bytes again when it is still as they were parsed, and shown at its newest revision
  // again after each question.
  Clasificador(std::span<const std::uint8_t> documento, std::span<const std::uint64_t> fines, Parar parar = {},
               pdf_document* apertura = nullptr);
  Clasificador(Clasificador&&) noexcept;
  ~Clasificador();
  // The updates after `fin` (the end of a signature's ranges), counted by kind.
  CambiosDespues clasificar(std::uint64_t fin);
  // The lent opening, at its newest revision, when it may still be read as the bytes' parse; null
  // when none was lent or it may not.
  pdf_document* apertura() const;

private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

CambiosDespues clasificar_actualizaciones(std::span<const std::uint8_t> documento, std::uint64_t fin,
                                          std::span<const std::uint64_t> fines);

}  // namespace kiv_pdf_firma::verificacion::verificar
