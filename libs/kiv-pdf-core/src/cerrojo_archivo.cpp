/*
 * Takes an exclusive lock on a file, created if absent, or on a folder, waiting until its holder
 * lets go. Both ways in only open a descriptor; one shared step locks it and moves it into the
 * returned object, which holds the lock until closed.
 */
#include "kiv_pdf_core/cerrojo_archivo.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace kiv_pdf_core {

std::expected<CerrojoArchivo, int> CerrojoArchivo::tomar(const std::filesystem::path& ruta) {
  return bloquear(Descriptor(::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600)));
}

std::expected<CerrojoArchivo, int> CerrojoArchivo::de_carpeta(const std::filesystem::path& carpeta) {
  return bloquear(Descriptor(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

std::expected<CerrojoArchivo, int> CerrojoArchivo::bloquear(Descriptor fd) {
  // `errno` is still what `open` left: nothing may run in between.
  if (!fd) return std::unexpected(errno);
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return CerrojoArchivo(std::move(fd));
}

void CerrojoArchivo::soltar() {
  // Closing the file releases the lock.
  fd_.cerrar();
}

}  // namespace kiv_pdf_core
