#pragma once
// The one owner of an open file descriptor: closed when the owner goes, unless handed on.

#include <optional>
#include <utility>

namespace kiv_pdf_core {

class Descriptor {
public:
  Descriptor() = default;
  // Takes `fd` as it comes from open(2) and its kin: a negative value owns nothing.
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& otro) noexcept : fd_(std::exchange(otro.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& otro) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor to a new owner (an event loop, say); this one owns nothing afterwards.
  int soltar() { return std::exchange(fd_, -1); }
  // Closes now and tells the errno of a failed close, which can carry a delayed write error.
  std::optional<int> cerrar();

private:
  int fd_ = -1;
};

}  // namespace kiv_pdf_core
