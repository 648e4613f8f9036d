#pragma once
// The one-conversion rule of the process: a slot guarded by a mutex that holds the cancel flag of
// the conversion that runs, the guard that owns it, and the progress that a conversion reports.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

#include "kiv_pdf_core/convertir/convertir.hpp"
#include "kiv_pdf_core/engine/vigilancia.hpp"
#include "kiv_pdf_core/convertir/error_conversion.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::convertir {

using kiv_pdf_core::convertir::ErrorConversion;

// Raised once by `cancelar_conversion`; a new conversion always gets a new one.
using Bandera = std::shared_ptr<std::atomic<bool>>;

class ConversionEnCurso;

// Shared by reference counting, so a running conversion keeps it alive.
class Conversion {
public:
  // Ocupado while another conversion runs; that conversion is not disturbed.
  static std::expected<ConversionEnCurso, ErrorConversion> empezar(const std::shared_ptr<Conversion>& estado);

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

// Where the progress of a conversion goes: (hecho, total).
using Sumidero = std::function<void(std::uint64_t hecho, std::uint64_t total)>;

// Each record is written and sent on the channel; a record that cannot be sent is dropped, so
// progress never fails a conversion nor waits for the page.
Sumidero enviar_avance(puente::Canal canal);

// The core's callback: the record first, then true while the flag is down.
kiv_pdf_core::convertir::Progreso avance_con_cancelacion(Sumidero sumidero, Bandera bandera);

}  // namespace kiv_pdf::convertir
