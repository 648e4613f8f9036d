#include "kiv_pdf_core/archivo_entero.hpp"

#include "kiv_pdf_core/descriptor.hpp"

#include <cerrno>
#include <algorithm>
#include <cstddef>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv_pdf_core {

std::expected<std::vector<std::uint8_t>, int> leer_archivo_entero(const std::filesystem::path& ruta, std::uint64_t tope) {
  // O_NONBLOCK: opening a pipe without a writer, or a device, must not hang the caller.
  const Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  std::vector<std::uint8_t> bytes;
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > std::min<std::uintmax_t>(tope, bytes.max_size()))
    return std::unexpected(EFBIG);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t leidos = 0;
  while (leidos < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + leidos, bytes.size() - leidos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;  // the file shrank since fstat
    leidos += static_cast<std::size_t>(n);
  }
  bytes.resize(leidos);
  return bytes;
}

}  // namespace kiv_pdf_core
