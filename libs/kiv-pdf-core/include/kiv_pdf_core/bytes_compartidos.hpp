#pragma once
// Bytes shared read-only between the engine and the threads it hands them to.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kiv_pdf_core {

// A handle to bytes nobody changes while any handle to them lives: an opened file's snapshot
// (archivo_entero.hpp) or bytes built in memory. Copies share the bytes; an empty handle holds none.
class BytesCompartidos {
public:
  BytesCompartidos() = default;
  BytesCompartidos(std::nullptr_t) {}
  // Takes over bytes built in memory, without copying them.
  explicit BytesCompartidos(std::vector<std::uint8_t> bytes) {
    auto propios = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    bytes_ = *propios;
    dueno_ = std::move(propios);
  }
  // `bytes` lie in memory `dueno` keeps, which nothing writes while it lives.
  BytesCompartidos(std::shared_ptr<const void> dueno, std::span<const std::uint8_t> bytes)
      : dueno_(std::move(dueno)), bytes_(bytes) {}

  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<const std::uint8_t> span() const { return bytes_; }
  operator std::span<const std::uint8_t>() const { return bytes_; }
  const std::uint8_t* begin() const { return bytes_.data(); }
  const std::uint8_t* end() const { return bytes_.data() + bytes_.size(); }
  // True when it holds bytes (perhaps none of them, as an empty file's).
  explicit operator bool() const { return dueno_ != nullptr; }
  // The very same bytes, shared: never a comparison of contents.
  friend bool operator==(const BytesCompartidos& a, const BytesCompartidos& b) {
    return a.dueno_ == b.dueno_ && a.bytes_.data() == b.bytes_.data() && a.bytes_.size() == b.bytes_.size();
  }

private:
  std::shared_ptr<const void> dueno_;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace kiv_pdf_core
