#pragma once
// One kiv-pdf-comandos process spoken to line by line: each request waits for its own answer, so
// a test can chain calls that depend on each other. A driver that dies, or gives no answer within
// a generous limit, fails the test at once with what it wrote on its standard error, instead of
// leaving the test waiting; so does a driver that ends badly after the session.

#include <chrono>
#include <cstdint>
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
  // Far beyond any answer of the tests: only there so that a hung driver cannot hang the test.
  static constexpr std::chrono::seconds kPlazo{180};

  // `entorno`: "NAME=value" entries that replace or join the test's environment for the driver.
  explicit SesionDriver(const std::vector<std::string>& entorno = {});
  ~SesionDriver();
  SesionDriver(const SesionDriver&) = delete;
  SesionDriver& operator=(const SesionDriver&) = delete;

  // Sends `linea` with "n" set and gives the answer that carries that "n".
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

  // What the driver has written on its standard error so far.
  std::string errores() const;

  // Writes `texto` as one request line, whatever it holds, and gives the driver's answer to a
  // line whose "n" it could not read (the next answer with "n" null).
  std::string pedir_linea(const std::string& texto);

  // Ends the driver's input, as its user leaving would; answers still come and are read.
  void cerrar_entrada();
  // With its input ended, how the driver ends ("exit 0", "signal 9" when it had to be killed),
  // once every call is answered and its work has let go of what it held.
  std::string fin();
  // The most memory the driver has held at once so far, in MiB (the kernel's VmHWM).
  std::uint64_t memoria_pico_mib() const;

private:
  // Reads one more line, waiting up to `limite`; a driver gone or silent fails at call `n`.
  void leer_linea(int n, std::chrono::steady_clock::time_point limite);
  // The error for call `n` after the driver `que` ("ended", ...), with how it ended and its stderr.
  std::runtime_error fallo(const std::string& que, int n);
  // Waits until the driver's output can be read or the deadline passes; false when it passed.
  bool esperar_salida(std::chrono::steady_clock::time_point limite) const;
  // Ends the driver if it still runs and tells how it ended ("exit 0", "signal 6", ...).
  std::string terminar(std::chrono::steady_clock::time_point limite);

  int escribir_ = -1;
  int leer_ = -1;
  int errores_ = -1;  // a memory file that holds the driver's standard error
  int pid_ = -1;
  int siguiente_ = 1;
  bool terminado_ = false;
  std::string fin_;  // how the driver ended, once it has
  std::string pendiente_;
  std::map<int, std::string> respuestas_;
  std::vector<std::string> sin_numero_;  // answers with "n" null, in order
  std::map<int, std::vector<nlohmann::json>> avances_;
  std::map<int, std::size_t> tomados_;
};

}  // namespace kiv_pdf::pruebas
