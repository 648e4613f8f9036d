// kiv-pdf-comandos: the back end without a window, for tests. The same start-up state and
// dispatcher behind a bridge that reads one JSON object per line on standard input,
//   {"n":1,"cmd":"info_documento","args":{"id":1}}
// or one request of the kivpdf scheme, its body written to `salida` when given,
//   {"n":2,"uri":"kivpdf://localhost/pagina/1/0?escala=1.5","salida":"/tmp/p.png"}
// or one request of the application's engine (motor.hpp), its bytes written to `salida`,
//   {"n":3,"motor":"listar_firmas","args":{"id":1}}
// and writes one per line on standard output: the answer {"n":1,"ok":true,"valor":…} or
// {"n":1,"ok":false,"error":…}, {"n":2,"estado":200,"tipo":"image/png","bytes":N}, progress {"n":1,"avance":{…}},
// events {"evento":…,"datos":…}. Calls run concurrently, except that the line after an `abrir_documento` is read once
// the open has answered: requests naming the id it gives, pipelined behind it, find the document open, and opens sent
// in a row get their ids in the order sent. A line longer than 64 MiB is refused unread. When its input ends, the
// documents it opened are closed, which cuts whatever work still runs on them; it ends once every call is answered and
// the work of each has let go of what it held.

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "arranque/asignador.hpp"
#include "comandos/despachar_comando.hpp"
#include "comandos/documentos.hpp"
#include "estado/estado.hpp"
#include "kiv_pdf_core/json/analizar.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "motor.hpp"
#include "protocolo/atender.hpp"

namespace {

using json = nlohmann::json;
using namespace kiv_pdf;

class Salida {
public:
  void linea(const std::string& texto) {
    std::lock_guard lock(cerrojo_);
    std::fwrite(texto.data(), 1, texto.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

private:
  std::mutex cerrojo_;
};

class EventosDriver final : public puente::Eventos {
public:
  explicit EventosDriver(Salida& salida) : salida_(salida) {}
  void emitir(std::string_view evento, std::string datos_json) override {
    salida_.linea(R"({"evento":)" + json(std::string(evento)).dump() + R"(,"datos":)" + datos_json + "}");
  }

private:
  Salida& salida_;
};

// Counts the calls not yet answered.
class Abiertas {
public:
  void abrir() {
    std::lock_guard lock(cerrojo_);
    ++abiertas_;
  }
  void cerrar() {
    std::lock_guard lock(cerrojo_);
    if (--abiertas_ == 0) cero_.notify_all();
  }
  void esperar() {
    std::unique_lock lock(cerrojo_);
    cero_.wait(lock, [this] { return abiertas_ == 0; });
  }

private:
  std::mutex cerrojo_;
  std::condition_variable cero_;
  long abiertas_ = 0;
};

std::string tipo_de(const protocolo::Respuesta& r) {
  for (const auto& [nombre, valor] : r.cabeceras)
    if (nombre == "Content-Type") return valor;
  return {};
}

void pedir_uri(estado::Aplicacion& app, Salida& salida, Abiertas& abiertas, const std::string& cabeza,
               const json& linea) {
  std::string salida_cuerpo =
      linea.contains("salida") && linea["salida"].is_string() ? linea["salida"].get<std::string>() : "";
  auto entregar = [&salida, &abiertas, cabeza, salida_cuerpo](protocolo::Respuesta r) {
    if (!salida_cuerpo.empty())
      std::ofstream(salida_cuerpo, std::ios::binary)
          .write(reinterpret_cast<const char*>(r.cuerpo.data()), static_cast<std::streamsize>(r.cuerpo.size()));
    salida.linea(cabeza + R"("estado":)" + std::to_string(r.estado) + R"(,"tipo":)" + json(tipo_de(r)).dump() +
                 R"(,"bytes":)" + std::to_string(r.cuerpo.size()) + "}");
    abiertas.cerrar();
  };
  auto direccion = protocolo::partir_direccion(linea["uri"].get<std::string>());
  if (!direccion) return entregar(protocolo::prohibida());
  protocolo::atender_protocolo(app, std::move(*direccion), std::move(entregar));
}

void pedir_motor(estado::Aplicacion& app, Salida& salida, Abiertas& abiertas, const std::string& cabeza, json linea) {
  std::optional<std::filesystem::path> destino;
  if (linea.contains("salida") && linea["salida"].is_string()) destino = linea["salida"].get<std::string>();
  std::string nombre = linea["motor"].get<std::string>();
  json args = linea.contains("args") ? std::move(linea["args"]) : json::object();
  const auto responder = [&salida, &abiertas, cabeza](bool ok, const std::string& json) {
    salida.linea(cabeza + (ok ? R"("ok":true,"valor":)" : R"("ok":false,"error":)") + json + "}");
    abiertas.cerrar();
  };
  // On the application's pool, as a command's work runs: the program's end waits for it to let go
  // of what it holds.
  app.pool.lanzar(
      [&app, responder, nombre = std::move(nombre), args = std::move(args), destino = std::move(destino)]() mutable {
        const auto d = driver::pedir_motor(app.motor, nombre, args, destino);
        kiv_pdf_core::json::borrar_textos(args);
        responder(d.ok, d.json);
      },
      [responder] {
        responder(false,
                  kiv_pdf_core::a_valor(kiv_pdf_core::EngineError(kiv_pdf_core::EngineError::Caso::SinMemoria)).dump());
      });
}

// The longest request line read: a line is parsed whole, at several times its size.
constexpr std::size_t kLineaMaxima = std::size_t{64} << 20;

enum class Leida { Fin, Linea, Larga };

// One line of `entrada` into `texto`, without its end. A line longer than kLineaMaxima is read to
// its end and dropped (`Larga`), its start wiped from `texto`.
Leida leer_linea(std::istream& entrada, std::string& texto) {
  texto.clear();
  std::streambuf& bufer = *entrada.rdbuf();
  for (;;) {
    const int c = bufer.sbumpc();
    if (c == std::char_traits<char>::eof()) return texto.empty() ? Leida::Fin : Leida::Linea;
    if (c == '\n') return Leida::Linea;
    if (texto.size() == kLineaMaxima) {
      kiv_pdf_core::borrar(texto);
      texto.clear();
      for (int d = c; d != '\n' && d != std::char_traits<char>::eof(); d = bufer.sbumpc()) {}
      return Leida::Larga;
    }
    texto.push_back(static_cast<char>(c));
  }
}

void atender(estado::Aplicacion& app, Salida& salida, Abiertas& abiertas, Abiertas& aperturas, const std::string& texto,
             Leida como) {
  auto leida = como == Leida::Larga ? std::expected<kiv_pdf_core::json::Valor, kiv_pdf_core::json::Fallo>(
                                          std::unexpected(kiv_pdf_core::json::Fallo{"una línea de más de 64 MiB"}))
                                    : kiv_pdf_core::json::analizar(texto);
  json linea = leida ? std::move(*leida) : json(json::value_t::discarded);
  // A number read as a double (past 64 bits, or with a fraction or an exponent) would be written
  // back as another token, and the answer would not pair with its request: the line is refused.
  if (linea.is_object() && linea.contains("n") && linea["n"].is_number_float()) {
    leida = std::unexpected(kiv_pdf_core::json::Fallo{"\"n\" ha de ser un número entero de 64 bits"});
    kiv_pdf_core::json::borrar_textos(linea);
    linea = json(json::value_t::discarded);
  }
  const std::string n = linea.is_object() && linea.contains("n") ? linea["n"].dump() : "null";
  const std::string cabeza = R"({"n":)" + n + ",";
  abiertas.abrir();
  if (linea.is_object() && linea.contains("uri") && linea["uri"].is_string())
    return pedir_uri(app, salida, abiertas, cabeza, linea);
  if (linea.is_object() && linea.contains("motor") && linea["motor"].is_string())
    return pedir_motor(app, salida, abiertas, cabeza, std::move(linea));
  const bool abre = leida && linea.is_object() && linea.contains("cmd") && linea["cmd"] == "abrir_documento";
  if (abre) aperturas.abrir();
  puente::Respuesta respuesta([&salida, &abiertas, &aperturas, cabeza, abre](puente::Desenlace d) {
    salida.linea(cabeza + (d.ok ? R"("ok":true,"valor":)" : R"("ok":false,"error":)") + d.json + "}");
    if (abre) aperturas.cerrar();
    abiertas.cerrar();
  });
  if (!leida) {
    respuesta.rechazar("línea no válida: " + leida.error().mensaje);
    return;
  }
  if (!linea.is_object() || !linea.contains("cmd") || !linea["cmd"].is_string()) {
    respuesta.rechazar("línea no válida: se esperaba {\"n\":…,\"cmd\":…,\"args\":{…}}");
    return;
  }
  // Every call has its progress channel, whatever the arguments name under `avance`.
  puente::FuenteCanales canales = [&salida, cabeza](const json&) -> std::expected<puente::Canal, std::string> {
    return puente::Canal(
        [&salida, cabeza](std::string registro) { salida.linea(cabeza + R"("avance":)" + registro + "}"); });
  };
  std::string nombre = linea["cmd"].get<std::string>();
  json args = linea.contains("args") ? std::move(linea["args"]) : json::object();
  kiv_pdf_core::json::borrar_textos(linea);
  puente::Llamada llamada(nombre, std::move(args), "main", std::move(respuesta), std::move(canales));
  if (!comandos::despachar_comando(app, llamada)) llamada.respuesta.rechazar(puente::texto_no_encontrado(nombre));
}

}  // namespace

// glibc keeps each thread's dlerror() record until the thread ends; a pool thread that loaded a
// PKCS#11 module may still be idle when the driver exits, and the leak checker, which does not
// see that record, would report it as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dlerror_run\n"; }

int main() {
  // As the program sets it up.
  arranque::ajustar_asignador();
  Salida salida;
  EventosDriver eventos(salida);
  Abiertas abiertas;
  Abiertas aperturas;
  estado::Aplicacion app({}, estado::carpeta_producto(), eventos);
  std::string texto;
  for (Leida leida; (leida = leer_linea(std::cin, texto)) != Leida::Fin;) {
    if (leida == Leida::Linea && texto.find_first_not_of(" \t\r") == std::string::npos) continue;
    atender(app, salida, abiertas, aperturas, texto, leida);
    // The line may have carried a password or a PIN.
    kiv_pdf_core::borrar(texto);
    aperturas.esperar();
  }
  // Nobody is left to read what the work still running would give, nor to close its documents.
  comandos::cerrar_documentos_de_pagina(app, 0);
  abiertas.esperar();
  return 0;
}
