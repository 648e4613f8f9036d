#pragma once
// What the timing programs share: stopping with a message, writing a fixture to a file, timing
// one piece of work.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kiv_pdf_core::bench {

// Ends the program with `que` on standard error, after the program's name.
[[noreturn]] inline void fallar(const std::string& que) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, que.c_str());
  std::exit(1);
}

// Writes `bytes` to `ruta` and gives the path back.
inline std::filesystem::path escribir(const std::filesystem::path& ruta, const std::vector<unsigned char>& bytes) {
  std::ofstream(ruta, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return ruta;
}

// This process's peak resident memory in kB since it started or since `volver_a_contar_pico`.
inline long pico_propio() {
  std::ifstream f("/proc/self/status");
  for (std::string linea; std::getline(f, linea);)
    if (linea.starts_with("VmHWM:")) return std::strtol(linea.c_str() + 6, nullptr, 10);
  return 0;
}

// Starts the peak of `pico_propio` again from the memory the process holds now.
inline void volver_a_contar_pico() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The wall-clock time `obra` takes, in seconds.
inline double segundos(const std::function<void()>& obra) {
  const auto inicio = std::chrono::steady_clock::now();
  obra();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

}  // namespace kiv_pdf_core::bench
