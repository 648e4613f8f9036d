#pragma once
// The one way a whole file is read into memory, whoever named its path (the page, the library).

#include "kiv_pdf_core/bytes_compartidos.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

namespace kiv_pdf_core {

// The largest file each kind of input may be; no real file of the kind comes near.
inline constexpr std::uint64_t kTopePdf = std::uint64_t{2} << 30;       // 2 GiB
inline constexpr std::uint64_t kTopeImagen = std::uint64_t{256} << 20;  // a picture to import or convert
inline constexpr std::uint64_t kTopeP12 = std::uint64_t{4} << 20;       // a PKCS#12 key file
inline constexpr std::uint64_t kTopeAjustes = std::uint64_t{16} << 20;  // the program's own JSON files

// The file's bytes, or the errno of what failed. Only a regular file is read: a folder fails with
// EISDIR and any other kind (a pipe, a device, a socket) with EINVAL, and a file larger than `tope`
// with EFBIG, before a byte is read; opening never waits for a writer or takes a terminal. The bytes
// are the file as it was at one moment: when its size or modification time changed while it was
// read, it is read again, and a file that keeps changing fails with EAGAIN.
std::expected<std::vector<std::uint8_t>, int> leer_archivo_entero(const std::filesystem::path& ruta,
                                                                  std::uint64_t tope);

// The same, read into memory of its own that is never written afterwards (an open document's bytes):
// what another program later does to the file leaves them as they were read.
std::expected<BytesCompartidos, int> leer_archivo_compartido(const std::filesystem::path& ruta, std::uint64_t tope);

}  // namespace kiv_pdf_core
