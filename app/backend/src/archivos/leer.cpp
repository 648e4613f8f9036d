#include "archivos/leer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kiv_pdf::archivos {

std::expected<std::vector<std::uint8_t>, int> leer_entero(const std::filesystem::path& ruta) {
  // Non-blocking, so that opening a pipe does not wait for its other end.
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct Cierre {
    int fd;
    ~Cierre() { ::close(fd); }
  } cierre{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);

  std::vector<std::uint8_t> bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t bloque[65536];
  for (;;) {
    const ssize_t leidos = ::read(fd, bloque, sizeof bloque);
    if (leidos < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (leidos == 0) return bytes;
    bytes.insert(bytes.end(), bloque, bloque + leidos);
  }
}

}  // namespace kiv_pdf::archivos
