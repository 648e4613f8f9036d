#pragma once
// The one way the program puts a file on disk: readers of the target see the old file or the
// whole new one, never a part.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/bytes_actualizados.hpp"

namespace kiv_pdf_core::doc {

// Writes `bytes` to ".{name}.kiv-pdf-{pid}.tmp" beside the target (the one form of every
// temporary name; each write first removes those that killed writers left in the folder), forces it to disk and renames
// it over the target. A symbolic link as target is kept and the file it points to is replaced.
// A target that exists and is not a regular file (a folder, a FIFO, a socket, a device) is refused.
// Any failure is `Escritura` with the system's text, and leaves the target as it was.
// Safe from any thread; writes of one target within the process take turns.
std::expected<void, EngineError> escribir_atomico(const std::filesystem::path& destino,
                                                  std::span<const std::uint8_t> bytes);

// The same for a file held as the bytes it extends and its update: both written where they lie,
// never joined in memory.
std::expected<void, EngineError> escribir_atomico(const std::filesystem::path& destino,
                                                  const types::BytesActualizados& bytes);

// Where a streamed content goes: whole-buffer writes into the temporary file.
class Flujo {
public:
  virtual ~Flujo() = default;
  virtual std::expected<void, EngineError> escribir(std::span<const std::uint8_t> bytes) = 0;
};

// Produces the whole content into the flow; its own error stops the write and is returned as
// it is.
using Contenido = std::function<std::expected<void, EngineError>(Flujo&)>;

// `escribir_atomico` for a content made while it is written, never held whole in memory: the
// same temporary file, the same checks and the same outcome on failure.
std::expected<void, EngineError> escribir_atomico_por_partes(const std::filesystem::path& destino,
                                                             const Contenido& contenido);

// What a file of a lot may find at its target when it is put in place: anything (replaced), only
// an empty regular file (a name the caller reserved with one), or nothing at all (a name the
// caller found free). Whatever else is there stays, and that file fails with `Escritura`.
enum class Ocupado : std::uint8_t { Cualquiera, SoloVacio, Nada };

// Several files written as one: each content goes into a temporary file while nothing is replaced;
// `confirmar` then puts them all in place, keeping every replaced file aside until the last one is
// in, and on a failure puts each replaced file back. The targets are checked as by
// `escribir_atomico`. A lot dropped unconfirmed leaves every target as it was. Many files cost one
// wait for the disk, not one each: they are forced to disk together before the first is put in
// place, and each folder once after the last.
class Lote {
public:
  Lote();
  Lote(const Lote&) = delete;
  Lote& operator=(const Lote&) = delete;
  ~Lote();

  // `ocupado`: what may stand at the target when the file is put in place; an empty file found
  // changed fails with `Escritura` "ReservaCambiada", a name found taken with the system's text.
  std::expected<void, EngineError> agregar(const std::filesystem::path& destino, const Contenido& contenido,
                                           Ocupado ocupado = Ocupado::Cualquiera);
  std::expected<void, EngineError> confirmar();

  // How far `confirmar_en_orden` got: the files put in place and the failure that stopped it.
  struct Puestos {
    std::size_t cuantos = 0;
    std::optional<EngineError> error;
  };
  // Asked before each file is forced to disk and before each is put in place: an error stops the
  // confirmation there, as a file that cannot be put does (a split whose document closed).
  using Parada = std::function<std::optional<EngineError>()>;
  // Puts the files added since the last confirmation in place in the order they were added,
  // stopping at the first that cannot be: those before it stay in place, it and the rest do not.
  Puestos confirmar_en_orden(const Parada& parada = {});

private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

}  // namespace kiv_pdf_core::doc
