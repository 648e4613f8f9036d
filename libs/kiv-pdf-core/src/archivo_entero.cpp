#include "kiv_pdf_core/archivo_entero.hpp"

#include "archivo_entero_forma.hpp"
#include "kiv_pdf_core/descriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv_pdf_core {

namespace {

namespace fs = std::filesystem;
using archivo_entero::Memoria;

// Passes over a file that changes while it is read before giving up on it.
constexpr int kPasadas = 3;
// The kernel's large page: memory below it gains nothing from a mapping of its own.
constexpr std::size_t kPaginaGrande = std::size_t{2} << 20;

struct Abierto {
  Descriptor fd;
  struct stat st {};
};

std::expected<Abierto, int> abrir_regular(const fs::path& ruta) {
  // O_NONBLOCK: opening a pipe without a writer, or a device, must not hang the caller.
  Abierto a{Descriptor(::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))};
  if (!a.fd) return std::unexpected(errno);
  if (::fstat(a.fd.get(), &a.st) != 0) return std::unexpected(errno);
  if (S_ISDIR(a.st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(a.st.st_mode)) return std::unexpected(EINVAL);
  return a;
}

bool cabe(const struct stat& st, std::uint64_t tope) {
  const auto maximo = std::min<std::uintmax_t>(tope, std::numeric_limits<std::ptrdiff_t>::max());
  return st.st_size >= 0 && static_cast<std::uintmax_t>(st.st_size) <= maximo;
}

bool mismo_momento(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The file's first `destino.size()` bytes; fewer when it shrank, which the check afterwards sees.
std::expected<void, int> leer_en(int fd, std::span<std::uint8_t> destino) {
  std::size_t leidos = 0;
  while (leidos < destino.size()) {
    const ssize_t n = ::pread(fd, destino.data() + leidos, destino.size() - leidos, static_cast<off_t>(leidos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    leidos += static_cast<std::size_t>(n);
  }
  return {};
}

// Reads the file whole into the memory `reservar(n)` gives for its size, again while its size or
// times change under the read: the bytes are the file as it stood between two equal looks at it.
template <class Reservar>
std::expected<void, int> leer_quieto(const fs::path& ruta, std::uint64_t tope, Reservar&& reservar,
                                     const std::function<void()>& tras_leer) {
  auto a = abrir_regular(ruta);
  if (!a) return std::unexpected(a.error());
  for (int pasada = 0; pasada < kPasadas; ++pasada) {
    if (!cabe(a->st, tope)) return std::unexpected(EFBIG);
    auto destino = reservar(static_cast<std::size_t>(a->st.st_size));
    if (!destino) return std::unexpected(destino.error());
    if (auto leido = leer_en(a->fd.get(), *destino); !leido) return leido;
    if (tras_leer) tras_leer();
    struct stat despues {};
    if (::fstat(a->fd.get(), &despues) != 0) return std::unexpected(errno);
    if (mismo_momento(a->st, despues)) return {};
    a->st = despues;
  }
  return std::unexpected(EAGAIN);
}

// Anonymous memory of its own, made read-only once filled.
class Mapeo {
public:
  static std::expected<std::shared_ptr<Mapeo>, int> crear(std::size_t n) {
    // A whole number of large pages, so that the kernel can back it with them: fewer faults.
    const std::size_t largo = n >= kPaginaGrande ? (n + kPaginaGrande - 1) / kPaginaGrande * kPaginaGrande : n;
    void* p = ::mmap(nullptr, largo, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return std::unexpected(errno);
    if (largo >= kPaginaGrande) ::madvise(p, largo, MADV_HUGEPAGE);  // a refusal costs only speed
    return std::make_shared<Mapeo>(static_cast<std::uint8_t*>(p), largo, n);
  }
  Mapeo(std::uint8_t* p, std::size_t largo, std::size_t n) : p_(p), largo_(largo), n_(n) {}
  Mapeo(const Mapeo&) = delete;
  Mapeo& operator=(const Mapeo&) = delete;
  ~Mapeo() { ::munmap(p_, largo_); }

  std::span<std::uint8_t> bytes() { return {p_, n_}; }
  // A stray write of our own faults instead of changing the snapshot.
  void sellar() { ::mprotect(p_, largo_, PROT_READ); }

private:
  std::uint8_t* p_;
  std::size_t largo_, n_;
};

// Large files go to a mapping of their own; small ones, and any whose mapping the kernel refuses
// (one without the call, a filter on system calls), to a plain buffer.
std::expected<BytesCompartidos, int> leer_propio(const fs::path& ruta, std::uint64_t tope, Memoria memoria,
                                                 const std::function<void()>& tras_leer) {
  std::shared_ptr<Mapeo> mapeo;
  std::shared_ptr<std::uint8_t[]> sencilla;
  std::span<std::uint8_t> bytes;
  const auto reservar = [&](std::size_t n) -> std::expected<std::span<std::uint8_t>, int> {
    mapeo.reset();
    sencilla.reset();
    bytes = {};
    if (n == 0) return bytes;
    if (memoria == Memoria::Mapeada || (memoria == Memoria::Elegida && n >= kPaginaGrande)) {
      auto nuevo = Mapeo::crear(n);
      if (nuevo) {
        mapeo = std::move(*nuevo);
        return bytes = mapeo->bytes();
      }
      if (memoria == Memoria::Mapeada) return std::unexpected(nuevo.error());
    }
    // Left uninitialised: the read fills every byte that is kept.
    sencilla.reset(new (std::nothrow) std::uint8_t[n]);
    if (!sencilla) return std::unexpected(ENOMEM);
    return bytes = std::span<std::uint8_t>(sencilla.get(), n);
  };
  if (auto r = leer_quieto(ruta, tope, reservar, tras_leer); !r) return std::unexpected(r.error());
  if (mapeo) {
    mapeo->sellar();
    return BytesCompartidos(std::shared_ptr<const void>(std::move(mapeo)), bytes);
  }
  if (sencilla) return BytesCompartidos(std::shared_ptr<const void>(std::move(sencilla)), bytes);
  return BytesCompartidos(std::vector<std::uint8_t>{});
}

}  // namespace

namespace archivo_entero {

std::expected<BytesCompartidos, int> leer(const fs::path& ruta, std::uint64_t tope, Memoria memoria,
                                          const std::function<void()>& tras_leer) {
  return leer_propio(ruta, tope, memoria, tras_leer);
}

}  // namespace archivo_entero

std::expected<std::vector<std::uint8_t>, int> leer_archivo_entero(const fs::path& ruta, std::uint64_t tope) {
  std::vector<std::uint8_t> bytes;
  const auto reservar = [&](std::size_t n) -> std::expected<std::span<std::uint8_t>, int> {
    if (n > bytes.max_size()) return std::unexpected(EFBIG);
    bytes.resize(n);
    return std::span<std::uint8_t>(bytes);
  };
  if (auto r = leer_quieto(ruta, tope, reservar, {}); !r) return std::unexpected(r.error());
  return bytes;
}

std::expected<BytesCompartidos, int> leer_archivo_compartido(const fs::path& ruta, std::uint64_t tope) {
  return archivo_entero::leer(ruta, tope, Memoria::Elegida);
}

}  // namespace kiv_pdf_core
