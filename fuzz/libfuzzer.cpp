// libFuzzer's entry point for one target, chosen at build time by KIV_OBJETIVO.

#include "objetivos.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  kiv_pdf::fuzz::KIV_OBJETIVO({datos, largo});
  return 0;
}
