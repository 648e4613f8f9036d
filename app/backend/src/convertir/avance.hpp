#pragma once
// The progress that a conversion reports, and the core's callback that also asks whether it was cancelled.

#include <cstdint>
#include <functional>

#include "estado/conversion.hpp"
#include "kiv_pdf_core/convertir/convertir.hpp"
#include "kiv_pdf_core/convertir/error_conversion.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::convertir {

using kiv_pdf_core::convertir::ErrorConversion;

// Where the progress of a conversion goes: (hecho, total).
using Sumidero = std::function<void(std::uint64_t hecho, std::uint64_t total)>;

// Each record is written and sent on the channel; a record that cannot be sent is dropped, so
// progress never fails a conversion nor waits for the page.
Sumidero enviar_avance(puente::Canal canal);

// The core's callback: the record first, then true while the flag is down.
kiv_pdf_core::convertir::Progreso avance_con_cancelacion(Sumidero sumidero, estado::Bandera bandera);

}  // namespace kiv_pdf::convertir
