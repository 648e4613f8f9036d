/*
 * Reads a file into memory piece by piece until read gives 0, so its size need not be known
 * beforehand and an empty file gives an empty vector.
 */
#include "archivos/leer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kiv_pdf::archivos {

std::expected<std::vector<std::uint8_t>, int> leer_entero(const std::filesystem::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t bloque[65536];
  for (;;) {
    const ssize_t n = ::read(fd, bloque, sizeof bloque);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may set errno itself.
      const int codigo = errno;
      ::close(fd);
      return std::unexpected(codigo);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), bloque, bloque + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace kiv_pdf::archivos
