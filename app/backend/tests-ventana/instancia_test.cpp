// Later launches of the program while one runs: this test process is the running instance.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

namespace fs = std::filesystem;
using Entorno_ = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Starts the program in `carpeta` with the environment changed as `cambios` say (none unsets).
pid_t lanzar(const std::vector<std::string>& args, const fs::path& carpeta, const Entorno_& cambios) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const auto& [variable, valor] : cambios) {
    if (valor) ::setenv(variable.c_str(), valor->c_str(), 1);
    else ::unsetenv(variable.c_str());
  }
  if (::chdir(carpeta.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv{const_cast<char*>(KIV_PDF)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(KIV_PDF, argv.data());
  ::_exit(127);
}

// The exit status, or the signal as a negative number; none when it did not end.
std::optional<int> salida(pid_t pid) {
  int estado = 0;
  if (!esperar([&] { return ::waitpid(pid, &estado, WNOHANG) == pid; })) return std::nullopt;
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -WTERMSIG(estado);
}

TEST(Instancia, ALaterLaunchHandsItsPdfOverAndEndsWithoutAWindow) {
  esperar_pagina(entorno().principal.vista);
  const fs::path otra = entorno().artefactos + "/otra-carpeta";
  fs::create_directories(otra);
  escribir_pdf(otra / "doc.pdf", 200, 100);
  std::ofstream(otra / "notas.txt") << "texto";
  ASSERT_EQ(js(entorno().principal.vista, R"(
    window.__abiertos = [];
    await window.kiv.listen("abrir-archivos", (e) => window.__abiertos.push(e.datos));
    return true;)"), "true");

  // No display: a launch that hands over never reaches the window system.
  const pid_t pid = lanzar({"doc.pdf", "notas.txt", "falta.pdf"}, otra, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(salida(pid), 0);
  const std::string abiertos = js(entorno().principal.vista, R"(
    while (window.__abiertos.length === 0) await new Promise(r => setTimeout(r, 10));
    return window.__abiertos;)");
  EXPECT_EQ(nlohmann::json::parse(abiertos), nlohmann::json::parse(
                                                 nlohmann::json::array({{(otra / "doc.pdf").string()}}).dump()));
}

TEST(Instancia, ALaterLaunchStillEndsWhenTheRunningOneIsStopped) {
  // A running instance of its own, stopped once it listens; no session bus for either launch.
  const fs::path casa = entorno().artefactos + "/detenida";
  fs::remove_all(casa);
  Entorno_ entorno_propio{{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
  for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
    entorno_propio.emplace_back(v, (casa / v).string());
  const pid_t primera = lanzar({}, "/", entorno_propio);
  const fs::path socket = casa / "XDG_RUNTIME_DIR" / "com.kivdeveloper.pdf.socket";
  ASSERT_TRUE(esperar([&] { return fs::exists(socket); }));
  ASSERT_EQ(::kill(primera, SIGSTOP), 0);

  const pid_t segunda = lanzar({"/tmp/x.pdf"}, "/", entorno_propio);
  EXPECT_EQ(salida(segunda), 0);

  // Going on again, the stopped one ends at a termination signal as a user's exit request.
  ::kill(primera, SIGCONT);
  ::kill(primera, SIGTERM);
  EXPECT_EQ(salida(primera), 0);
}

}  // namespace
}  // namespace kiv_pdf::pruebas
