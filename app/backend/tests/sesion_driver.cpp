#include "sesion_driver.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>
#include <string>
#include <utility>

extern char** environ;

namespace kiv_pdf::pruebas {

SesionDriver::SesionDriver(const std::vector<std::string>& entorno) {
  std::vector<std::string> variables = entorno;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    const auto nombre = v.substr(0, v.find('=') + 1);
    if (std::ranges::none_of(entorno, [&](const std::string& x) { return x.starts_with(nombre); })) variables.emplace_back(v);
  }
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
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
    char* argv[] = {const_cast<char*>(KIV_PDF_COMANDOS), nullptr};
    ::execve(KIV_PDF_COMANDOS, argv, envp.data());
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

std::string SesionDriver::pedir_texto(nlohmann::json linea) { return esperar(enviar(std::move(linea))); }

int SesionDriver::enviar(nlohmann::json linea) {
  const int n = siguiente_++;
  linea["n"] = n;
  const std::string texto = linea.dump() + "\n";
  if (::write(escribir_, texto.data(), texto.size()) != static_cast<ssize_t>(texto.size()))
    throw std::runtime_error("write");
  return n;
}

void SesionDriver::leer_linea() {
  for (;;) {
    if (const auto fin = pendiente_.find('\n'); fin != std::string::npos) {
      std::string linea = pendiente_.substr(0, fin);
      pendiente_.erase(0, fin + 1);
      nlohmann::json leida = nlohmann::json::parse(linea);
      if (!leida.contains("n") || !leida["n"].is_number_integer()) return;
      const int n = leida["n"].get<int>();
      if (leida.contains("avance")) avances_[n].push_back(std::move(leida["avance"]));
      else respuestas_[n] = std::move(linea);
      return;
    }
    char bufer[4096];
    const ssize_t leidos = ::read(leer_, bufer, sizeof bufer);
    if (leidos <= 0) throw std::runtime_error("the driver ended");
    pendiente_.append(bufer, static_cast<std::size_t>(leidos));
  }
}

std::string SesionDriver::esperar(int n) {
  while (!respuestas_.contains(n)) leer_linea();
  std::string respuesta = std::move(respuestas_[n]);
  respuestas_.erase(n);
  return respuesta;
}

nlohmann::json SesionDriver::esperar_avance(int n) {
  while (avances_[n].size() <= tomados_[n]) leer_linea();
  return avances_[n][tomados_[n]++];
}

}  // namespace kiv_pdf::pruebas
