#pragma once
// One kiv-pdf-comandos process spoken to line by line: each request waits for its own answer, so
// a test can chain calls that depend on each other.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace kiv_pdf::pruebas {

// One request line: the command's name and its arguments ("n" is set by `SesionDriver::pedir`).
inline nlohmann::json cmd(std::string nombre, nlohmann::json args) {
  return {{"cmd", std::move(nombre)}, {"args", std::move(args)}};
}

class SesionDriver {
public:
  SesionDriver();
  ~SesionDriver();
  SesionDriver(const SesionDriver&) = delete;
  SesionDriver& operator=(const SesionDriver&) = delete;

  // Sends `linea` with "n" set and gives the answer that carries that "n".
  nlohmann::json pedir(nlohmann::json linea);
  // The same answer as the driver wrote it, for what parsing loses (the order of keys).
  std::string pedir_texto(nlohmann::json linea);

private:
  int escribir_ = -1;
  int leer_ = -1;
  int pid_ = -1;
  int siguiente_ = 1;
  std::string pendiente_;
};

}  // namespace kiv_pdf::pruebas
