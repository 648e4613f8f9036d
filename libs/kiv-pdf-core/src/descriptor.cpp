#include "kiv_pdf_core/descriptor.hpp"

#include <cerrno>

#include <unistd.h>

namespace kiv_pdf_core {

Descriptor& Descriptor::operator=(Descriptor&& otro) noexcept {
  if (this != &otro) {
    cerrar();
    fd_ = std::exchange(otro.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() { cerrar(); }

std::optional<int> Descriptor::cerrar() {
  if (fd_ < 0) return std::nullopt;
  // Linux releases the descriptor even when close fails: it is never closed twice.
  if (::close(std::exchange(fd_, -1)) == 0) return std::nullopt;
  return errno;
}

}  // namespace kiv_pdf_core
