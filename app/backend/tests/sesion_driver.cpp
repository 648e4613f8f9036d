/*
 * Runs kiv-pdf-comandos as a child process and exchanges lines of JSON with it over two pipes,
 * with its standard error kept in a memory file. `enviar` numbers and writes a request; the
 * waiting methods call `leer_linea` until what they need is there. That method files each line by
 * its "n" as an answer, a progress record or an unnumbered answer, so calls may overlap and finish
 * in any order. Every way of ending goes through `terminar`, which collects the child once and
 * remembers how it ended.
 */
#include "sesion_driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Declared outside the namespace, since inside it the name would mean another variable than the C
// library's.
extern char** environ;

namespace kiv_pdf::pruebas {

namespace {

using Reloj = std::chrono::steady_clock;

// Decodes a status from `waitpid`: a child that returned 3 gives "exit 3", one ended by SIGKILL
// gives "signal 9".
std::string como_termino(int estado) {
  if (WIFEXITED(estado)) return "exit " + std::to_string(WEXITSTATUS(estado));
  if (WIFSIGNALED(estado)) return "signal " + std::to_string(WTERMSIG(estado));
  return "status " + std::to_string(estado);
}

}  // namespace

SesionDriver::SesionDriver(const std::vector<std::string>& entorno) {
  std::vector<std::string> variables = entorno;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    // The name keeps its "=", so an inherited `A=1` is not taken as replaced by an entry `AB=2`.
    const auto nombre = v.substr(0, v.find('=') + 1);
    if (std::ranges::none_of(entorno, [&](const std::string& x) { return x.starts_with(nombre); }))
      variables.emplace_back(v);
  }
  std::vector<char*> envp;
  // A loop of its own, once `variables` is complete: a vector that grows may move its strings and
  // leave these pointers dangling.
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  int entrada[2];
  int salida[2];
  // Close-on-exec, so a second session's driver holds no end of this one's pipes: each driver
  // sees its input end when its own session goes.
  if (::pipe2(entrada, O_CLOEXEC) != 0 || ::pipe2(salida, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Unlike a pipe, a memory file needs no reader to keep the child from blocking, and it can be
  // read again from the start.
  errores_ = ::memfd_create("kiv-pdf-comandos-stderr", MFD_CLOEXEC);
  if (errores_ < 0) throw std::runtime_error("memfd_create");
  pid_ = ::fork();
  // `dup2` leaves close-on-exec off on the copies, so 0, 1 and 2 survive the exec while the
  // originals close. A failed exec shows up later as "exit 127"; `_exit` skips the exit handlers
  // inherited from the test.
  if (pid_ == 0) {
    ::dup2(entrada[0], 0);
    ::dup2(salida[1], 1);
    ::dup2(errores_, 2);
    char* argv[] = {const_cast<char*>(KIV_PDF_COMANDOS), nullptr};
    ::execve(KIV_PDF_COMANDOS, argv, envp.data());
    ::_exit(127);
  }
  ::close(entrada[0]);
  ::close(salida[1]);
  // The child's ends were closed here first; with its output end still open in this process, a
  // read would not see the end of the output.
  escribir_ = entrada[1];
  leer_ = salida[0];
}

SesionDriver::~SesionDriver() {
  // The end of its input is what lets the child finish, so this comes before the wait. The output
  // stays open until after it, as `terminar` still reads from it.
  if (escribir_ >= 0) ::close(escribir_);
  const std::string fin = terminar(Reloj::now() + kPlazo);
  ::close(leer_);
  // A driver that crashed or was killed after its last answer is a fault as well.
  if (fin != "exit 0") ADD_FAILURE() << "kiv-pdf-comandos ended with " << fin << "; its standard error:\n" << errores();
  ::close(errores_);
}

std::string SesionDriver::errores() const {
  std::string texto;
  char bloque[4096];
  off_t desde = 0;
  // `pread` leaves the file offset alone. The child writes through that same offset, so moving it
  // would make later output land in the wrong place.
  for (ssize_t n; (n = ::pread(errores_, bloque, sizeof bloque, desde)) > 0; desde += n)
    texto.append(bloque, static_cast<std::size_t>(n));
  return texto;
}

std::string SesionDriver::pedir_linea(const std::string& texto) {
  // This number is not sent; it serves the error messages.
  const int n = siguiente_++;
  const std::string linea = texto + "\n";
  ::signal(SIGPIPE, SIG_IGN);
  for (std::size_t hecho = 0; hecho < linea.size();) {
    const ssize_t escritos =
        terminado_ || escribir_ < 0 ? -1 : ::write(escribir_, linea.data() + hecho, linea.size() - hecho);
    if (escritos <= 0) throw fallo("took no more requests", n);
    hecho += static_cast<std::size_t>(escritos);
  }
  const auto limite = Reloj::now() + kPlazo;
  while (sin_numero_.empty()) leer_linea(n, limite);
  std::string respuesta = std::move(sin_numero_.front());
  sin_numero_.erase(sin_numero_.begin());
  return respuesta;
}

void SesionDriver::cerrar_entrada() {
  if (escribir_ >= 0) ::close(escribir_);
  escribir_ = -1;
}

std::string SesionDriver::fin() {
  cerrar_entrada();
  return terminar(Reloj::now() + kPlazo);
}

// Works while the child runs, as an ended process has no such line. From "VmHWM: 20480 kB" the
// number is read up to the unit, and 20480 / 1024 gives 20.
std::uint64_t SesionDriver::memoria_pico_mib() const {
  std::ifstream estado("/proc/" + std::to_string(pid_) + "/status");
  for (std::string linea; std::getline(estado, linea);)
    if (linea.starts_with("VmHWM:")) return std::stoull(linea.substr(6)) / 1024;
  throw std::runtime_error("kiv-pdf-comandos has no VmHWM");
}

bool SesionDriver::esperar_salida(Reloj::time_point limite) const {
  for (;;) {
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
    if (falta <= 0) return false;
    pollfd p{leer_, POLLIN, 0};
    // Waits a second at most per turn, which keeps the value within an int; the deadline is worked
    // out anew each time, also after a signal.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(falta, 1000)));
    // Also true when the other end has closed; the read that follows then returns 0.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // the read that follows reports it
  }
}

std::string SesionDriver::terminar(Reloj::time_point limite) {
  if (terminado_) return fin_;
  // Its input is closed: it ends once every call is answered. Whatever it still writes is read
  // and dropped, so that it never blocks on a full pipe.
  char bufer[4096];
  while (esperar_salida(limite) && ::read(leer_, bufer, sizeof bufer) > 0) {}
  int estado = 0;
  for (;;) {
    // The output can close before the process is gone, so its end is polled for every 10 ms until
    // the deadline.
    const pid_t r = ::waitpid(pid_, &estado, WNOHANG);
    if (r == pid_) {
      fin_ = como_termino(estado);
      break;
    }
    if (r < 0) {
      fin_ = "an unknown end (waitpid failed)";
      break;
    }
    if (Reloj::now() >= limite) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &estado, 0);
      fin_ = "no end within " + std::to_string(kPlazo.count()) + " s (killed)";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Set on each way out of the loop: the process id must not be waited for again once the child
  // has been collected.
  terminado_ = true;
  return fin_;
}

nlohmann::json SesionDriver::pedir(nlohmann::json linea) {
  return nlohmann::json::parse(pedir_texto(std::move(linea)));
}

std::string SesionDriver::pedir_texto(nlohmann::json linea) { return esperar(enviar(std::move(linea))); }

// Closes the input, gives the child 10 s to end and then reads its standard error, so the text is
// complete. It returns the error for the caller to throw. Afterwards the session is over, and
// further requests fail at once.
std::runtime_error SesionDriver::fallo(const std::string& que, int n) {
  if (escribir_ >= 0) ::close(escribir_);
  escribir_ = -1;
  const std::string fin = terminar(Reloj::now() + std::chrono::seconds(10));
  return std::runtime_error("kiv-pdf-comandos " + que + " (" + fin + ") at the request " + std::to_string(n) +
                            "; its standard error:\n" + errores());
}

int SesionDriver::enviar(nlohmann::json linea) {
  const int n = siguiente_++;
  linea["n"] = n;
  // `dump` escapes line breaks inside strings, so a request stays on one line.
  const std::string texto = linea.dump() + "\n";
  // A driver that is gone makes the write fail with EPIPE rather than end this process.
  ::signal(SIGPIPE, SIG_IGN);
  if (terminado_ || escribir_ < 0 ||
      ::write(escribir_, texto.data(), texto.size()) != static_cast<ssize_t>(texto.size()))
    throw fallo("took no more requests", n);
  return n;
}

// Handles one line per call. Bytes after the line break stay in `pendiente_`: a read that brings
// one line and half of the next files the first and keeps the half for the next call.
void SesionDriver::leer_linea(int n, Reloj::time_point limite) {
  for (;;) {
    if (const auto fin = pendiente_.find('\n'); fin != std::string::npos) {
      std::string linea = pendiente_.substr(0, fin);
      pendiente_.erase(0, fin + 1);
      nlohmann::json leida = nlohmann::json::parse(linea);
      if (leida.contains("n") && leida["n"].is_null()) sin_numero_.push_back(std::move(linea));
      // A null "n" is no integer, so a line moved away just above leaves here and is not used
      // again.
      if (!leida.contains("n") || !leida["n"].is_number_integer()) return;
      const int de = leida["n"].get<int>();
      if (leida.contains("avance")) avances_[de].push_back(std::move(leida["avance"]));
      else respuestas_[de] = std::move(linea);
      return;
    }
    // Tested after the buffer, so lines that had already arrived are still handed out once the
    // child has ended.
    if (terminado_) throw fallo("ended", n);
    if (!esperar_salida(limite)) {
      ::kill(pid_, SIGKILL);
      throw fallo("gave no answer within " + std::to_string(kPlazo.count()) + " s", n);
    }
    char bufer[4096];
    const ssize_t leidos = ::read(leer_, bufer, sizeof bufer);
    if (leidos <= 0) throw fallo("ended", n);
    pendiente_.append(bufer, static_cast<std::size_t>(leidos));
  }
}

// Answers and progress of other calls that arrive meanwhile are stored for their own callers. The
// deadline covers the whole wait, not each line. An answer is removed when taken, so asking twice
// for the same `n` waits in vain until the limit.
std::string SesionDriver::esperar(int n) {
  const auto limite = Reloj::now() + kPlazo;
  while (!respuestas_.contains(n)) leer_linea(n, limite);
  std::string respuesta = std::move(respuestas_[n]);
  respuestas_.erase(n);
  return respuesta;
}

nlohmann::json SesionDriver::esperar_avance(int n) {
  const auto limite = Reloj::now() + kPlazo;
  while (avances_[n].size() <= tomados_[n]) leer_linea(n, limite);
  // Counts the record as taken but leaves it in the list, so `avances` still shows it.
  return avances_[n][tomados_[n]++];
}

}  // namespace kiv_pdf::pruebas
