#pragma once
// One kiv-pdf-comandos process spoken to line by line: each request waits for its own answer, so
// a test can chain calls that depend on each other.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv_pdf::pruebas {

// One request line: the command's name and its arguments ("n" is set by `SesionDriver::pedir`).
inline nlohmann::json cmd(std::string nombre, nlohmann::json args) {
  return {{"cmd", std::move(nombre)}, {"args", std::move(args)}};
}

class SesionDriver {
public:
  // `entorno`: "NAME=value" entries that replace or join the test's environment for the driver.
  explicit SesionDriver(const std::vector<std::string>& entorno = {});
  ~SesionDriver();
  SesionDriver(const SesionDriver&) = delete;
  SesionDriver& operator=(const SesionDriver&) = delete;

  // Sends `linea` with "n" set and gives the answer that carries that "n"; progress lines of that
  // call are kept, not taken for its answer.
  nlohmann::json pedir(nlohmann::json linea);
  // The same answer as the driver wrote it, for what parsing loses (the order of keys).
  std::string pedir_texto(nlohmann::json linea);

  // The two halves of `pedir`, for calls that overlap: the request's "n", then its answer.
  int enviar(nlohmann::json linea);
  std::string esperar(int n);
  // The next progress record of call `n` not yet taken, waiting for it.
  nlohmann::json esperar_avance(int n);
  // Every progress record call `n` has sent so far.
  const std::vector<nlohmann::json>& avances(int n) { return avances_[n]; }

private:
  // Reads one more line; false when the driver has ended.
  void leer_linea();
  std::map<int, std::string> respuestas_;
  std::map<int, std::vector<nlohmann::json>> avances_;
  std::map<int, std::size_t> tomados_;

  int escribir_ = -1;
  int leer_ = -1;
  int pid_ = -1;
  int siguiente_ = 1;
  std::string pendiente_;
};

}  // namespace kiv_pdf::pruebas
