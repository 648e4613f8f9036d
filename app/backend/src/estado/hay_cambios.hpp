#pragma once
// The exit guard's two flags: the interface has unsaved work; an exit was held back and not yet answered.

#include <atomic>

namespace kiv_pdf::estado {

struct HayCambios {
  std::atomic<bool> hay{false};
  std::atomic<bool> salida_pedida{false};
};

}  // namespace kiv_pdf::estado
