#include "arranque/asignador.hpp"

#include <malloc.h>

namespace kiv_pdf::arranque {

void ajustar_asignador() noexcept {
  // A page's buffers up to scale 4 stay below it; only larger blocks are mapped.
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_TOP_PAD, 64 << 20);
}

}  // namespace kiv_pdf::arranque
