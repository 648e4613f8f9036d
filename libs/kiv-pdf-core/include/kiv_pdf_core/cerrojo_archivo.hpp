#pragma once
// An exclusive advisory lock (flock) on a lock file or a folder, for work that other processes
// sharing it must not interleave with. Held until the owner goes or lets go.

#include "kiv_pdf_core/descriptor.hpp"

#include <expected>
#include <filesystem>

namespace kiv_pdf_core {

class CerrojoArchivo {
public:
  // Creates the lock file when missing (never through a link) and waits for the lock; the errno
  // of the open or the lock that failed.
  static std::expected<CerrojoArchivo, int> tomar(const std::filesystem::path& ruta);
  // The lock of an existing folder itself, which needs no file of its own in it.
  static std::expected<CerrojoArchivo, int> de_carpeta(const std::filesystem::path& carpeta);

  void soltar();

private:
  explicit CerrojoArchivo(Descriptor fd) : fd_(std::move(fd)) {}
  static std::expected<CerrojoArchivo, int> bloquear(Descriptor fd);

  Descriptor fd_;
};

}  // namespace kiv_pdf_core
