#include "sesion_driver.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace kiv_pdf::pruebas {

SesionDriver::SesionDriver() {
  int entrada[2];
  int salida[2];
  // Close-on-exec, so a second session's driver holds no end of this one's pipes: each driver
  // sees its input end when its own session goes.
  if (::pipe2(entrada, O_CLOEXEC) != 0 || ::pipe2(salida, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(entrada[0], 0);
    ::dup2(salida[1], 1);
    ::close(entrada[1]);
    ::close(salida[0]);
    ::execl(KIV_PDF_COMANDOS, KIV_PDF_COMANDOS, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(entrada[0]);
  ::close(salida[1]);
  escribir_ = entrada[1];
  leer_ = salida[0];
}

SesionDriver::~SesionDriver() {
  ::close(escribir_);
  char bufer[256];
  while (::read(leer_, bufer, sizeof bufer) > 0) {
  }
  ::close(leer_);
  ::waitpid(pid_, nullptr, 0);
}

nlohmann::json SesionDriver::pedir(nlohmann::json linea) { return nlohmann::json::parse(pedir_texto(std::move(linea))); }

std::string SesionDriver::pedir_texto(nlohmann::json linea) {
  const int n = siguiente_++;
  linea["n"] = n;
  const std::string texto = linea.dump() + "\n";
  if (::write(escribir_, texto.data(), texto.size()) != static_cast<ssize_t>(texto.size()))
    throw std::runtime_error("write");
  for (;;) {
    for (auto fin = pendiente_.find('\n'); fin != std::string::npos; fin = pendiente_.find('\n')) {
      std::string respuesta = pendiente_.substr(0, fin);
      pendiente_.erase(0, fin + 1);
      const nlohmann::json leida = nlohmann::json::parse(respuesta);
      if (leida.contains("n") && leida["n"] == n) return respuesta;
    }
    char bufer[4096];
    const ssize_t leidos = ::read(leer_, bufer, sizeof bufer);
    if (leidos <= 0) throw std::runtime_error("the driver ended");
    pendiente_.append(bufer, static_cast<std::size_t>(leidos));
  }
}

}  // namespace kiv_pdf::pruebas
