#pragma once
// One call of the page: a name, one JSON object of arguments, the calling window and the one-shot
// answer. The same shape serves the window's bridge and the test driver's.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kiv_pdf_core/convertir/avance.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf::puente {

// How a call was settled: `json` is the value's or the error's compact JSON text.
struct Desenlace {
  bool ok = false;
  std::string json;
};

// The page's envelope: {"ok":true,"valor":…} or {"ok":false,"error":…}.
std::string sobre(const Desenlace& desenlace);

// The answer of one call, settled exactly once. An answer dropped unsettled (its command ended
// without answering) rejects, so the page never waits for nothing.
class Respuesta {
public:
  using Entrega = std::move_only_function<void(Desenlace)>;

  explicit Respuesta(Entrega entrega);
  Respuesta(Respuesta&& otra) noexcept;
  Respuesta& operator=(Respuesta&& otra) noexcept;
  Respuesta(const Respuesta&) = delete;
  Respuesta& operator=(const Respuesta&) = delete;
  ~Respuesta();

  // `valor_json` is ready-made compact JSON text.
  void resolver(std::string valor_json);
  void rechazar(const nlohmann::json& error);
  bool pendiente() const { return static_cast<bool>(entrega_); }

private:
  void entregar(Desenlace desenlace);
  Entrega entrega_;
};

// A progress channel that the page created for one call; copies send to the same channel.
class Canal {
public:
  using Envio = std::function<void(std::string registro_json)>;
  explicit Canal(Envio envio) : envio_(std::move(envio)) {}
  // Sends one record; a channel whose page is gone drops it.
  void enviar(const kiv_pdf_core::convertir::Avance& avance) const { envio_(kiv_pdf_core::json::a_texto(avance)); }

private:
  Envio envio_;
};

// Gives the channel that a JSON value names, or the reason it names none.
using FuenteCanales = std::function<std::expected<Canal, std::string>(const nlohmann::json& nombre)>;

struct Llamada {
  std::string nombre;
  nlohmann::json args;
  std::string ventana;
  Respuesta respuesta;
  FuenteCanales canales;
  // The page that called, one number per page a view has shown; 0 for a caller whose one page
  // lasts as long as the process (the test driver).
  std::uint64_t pagina = 0;

  Llamada(std::string nombre, nlohmann::json args, std::string ventana, Respuesta respuesta, FuenteCanales canales);
  Llamada(Llamada&&) noexcept = default;
  Llamada& operator=(Llamada&&) noexcept = default;
  // The arguments' texts are wiped with them: a password or PIN among them goes too.
  ~Llamada();
};

// The bridge's rejection of a name that is no command; a name of more than 64 bytes is cut.
std::string texto_no_encontrado(std::string_view nombre);

// Delivers the back end's events to every listener.
class Eventos {
public:
  virtual ~Eventos() = default;
  // `datos_json` is compact JSON text. Safe from any thread.
  virtual void emitir(std::string_view evento, std::string datos_json) = 0;
};

}  // namespace kiv_pdf::puente
