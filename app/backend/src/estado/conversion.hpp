#pragma once
// The one-conversion rule of the process: a slot guarded by a mutex that holds the cancel flag of
// the conversion that runs, and the guard that owns it.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>

#include "kiv_pdf_core/convertir/error_conversion.hpp"
#include "kiv_pdf_core/engine/vigilancia.hpp"

namespace kiv_pdf::estado {

// Raised once by `cancelar_conversion`; a new conversion always gets a new one.
using Bandera = std::shared_ptr<std::atomic<bool>>;

class ConversionEnCurso;

// Shared by reference counting, so a running conversion keeps it alive.
class Conversion {
public:
  // Ocupado while another conversion runs; that conversion is not disturbed.
  static std::expected<ConversionEnCurso, kiv_pdf_core::convertir::ErrorConversion> empezar(
      const std::shared_ptr<Conversion>& estado);

private:
  friend class ConversionEnCurso;
  friend void cancelar_conversion(Conversion& estado);
  std::mutex cerrojo_;
  Bandera ranura_;
  // The cut of the page at work, once the conversion has one: a cancellation stops the page too.
  std::shared_ptr<kiv_pdf_core::engine::Vigilancia> vigilancia_;
};

// Whoever owns this value owns the running conversion: when it ends the slot is emptied (without
// comparing the slot with its own flag). Move-only.
class ConversionEnCurso {
public:
  ConversionEnCurso(ConversionEnCurso&& otra) noexcept = default;
  ConversionEnCurso& operator=(ConversionEnCurso&&) = delete;
  ConversionEnCurso(const ConversionEnCurso&) = delete;
  ~ConversionEnCurso();

  const Bandera& bandera() const { return bandera_; }
  // From now on a cancellation also cuts the page at work; one raised already cuts it at once.
  void vigilar(std::shared_ptr<kiv_pdf_core::engine::Vigilancia> vigilancia);

private:
  friend class Conversion;
  ConversionEnCurso(std::shared_ptr<Conversion> estado, Bandera bandera)
      : estado_(std::move(estado)), bandera_(std::move(bandera)) {}
  std::shared_ptr<Conversion> estado_;
  Bandera bandera_;
};

// Raises the running conversion's flag, if any.
void cancelar_conversion(Conversion& estado);

}  // namespace kiv_pdf::estado
