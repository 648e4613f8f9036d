#pragma once
// One running instance per user: the first launch listens on a socket in a folder of the user's
// own; a later launch hands its arguments and working directory over and ends. No session bus
// is needed, so the guard holds with or without one.

#include <functional>
#include <string>
#include <vector>

namespace kiv_pdf::shell {

struct Traspaso {
  std::vector<std::string> argumentos;  // that launch's program path first
  std::string carpeta;                  // empty when that launch could not read it
};

enum class Papel {
  Primera,  // this process runs the application
  Segunda,  // the running instance was handed the launch (or did not answer in time): end with 0
};

// Decides this launch's part. As the first, each later launch's `Traspaso` reaches `al_recibir` on
// the main thread's loop. Writes one line on standard error and runs as the first when the
// user's folder for the guard is missing or unsafe.
Papel reclamar_instancia(const std::vector<std::string>& argumentos, std::function<void(Traspaso)> al_recibir);

}  // namespace kiv_pdf::shell
