#pragma once
// One running instance per user: the first launch holds a lock and listens on a local socket in a
// folder that only the user can reach; a later launch hands its arguments and working directory
// over and ends. Needs no session bus.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv_pdf::main {

// What a second launch hands over, as text: bytes that are not UTF-8 arrive as U+FFFD.
struct Entrega {
  std::vector<std::string> argumentos;  // its program first, then its arguments
  std::string directorio;               // empty when it could not read its own
  std::string inicio;                   // its startup notification id, empty when it has none

  friend bool operator==(const Entrega&, const Entrega&) = default;
};

// How long a second launch waits for the first one to take its hand-over.
inline constexpr std::chrono::milliseconds kEsperaEntrega{3000};

// $XDG_RUNTIME_DIR when it is a folder of this user that no one else may enter, else
// /tmp/kiv-pdf-<uid> under the same conditions (each created when missing); none when neither is.
std::optional<std::filesystem::path> carpeta_instancia();

class InstanciaUnica {
public:
  enum class Papel {
    Primera,
    Segunda,     // another instance holds the lock
    SinGuardia,  // the lock could not be taken for another reason: this launch runs on its own
  };

  InstanciaUnica(const std::filesystem::path& carpeta, std::string_view identificador);
  InstanciaUnica(const InstanciaUnica&) = delete;
  InstanciaUnica& operator=(const InstanciaUnica&) = delete;
  // Stops serving, then the lock and the socket close; the socket file stays for the next first
  // launch to replace.
  ~InstanciaUnica();

  Papel papel() const { return papel_; }

  // The first launch: serves hand-overs on a thread of its own, which calls `recibir` with each.
  // Connections of another user are closed unread. False when the socket cannot be set up.
  bool escuchar(std::function<void(Entrega)> recibir);

  // A second launch: true once the first one has taken the hand-over, false when it did not
  // within `espera` (it may be stopped or starting) or is not this user's.
  bool entregar(const Entrega& entrega, std::chrono::milliseconds espera = kEsperaEntrega) const;

private:
  Papel papel_ = Papel::SinGuardia;
  int cerrojo_ = -1;
  int escucha_ = -1;
  std::filesystem::path socket_;
  struct Servicio;
  std::unique_ptr<Servicio> servicio_;
};

// The hand-over's form on the wire: a count, then each text as its length and its bytes, all
// lengths 32-bit little-endian; the directory, the startup id, then the arguments.
std::string codificar(const Entrega& entrega);
// None for a form that does not add up, or holds more than the bounds allow.
std::optional<Entrega> decodificar(std::string_view datos);

}  // namespace kiv_pdf::main
