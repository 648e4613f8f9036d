#pragma once
// The library of saved signature pictures: one folder holding "biblioteca.json", the list of
// entries in the order they were saved, and one PNG per entry named after its id.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/firma_guardada.hpp"

namespace kiv_pdf::firmas {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::types::FirmaGuardada;

inline constexpr std::string_view kArchivoLista = "biblioteca.json";

struct Biblioteca {
  explicit Biblioteca(std::filesystem::path carpeta) : carpeta(std::move(carpeta)) {}

  // Created by the first save, not before.
  const std::filesystem::path carpeta;
  // One step per save; its low 16 bits keep apart the ids of saves within one clock reading.
  std::atomic<std::uint64_t> contador{0};
  // Serialises list, save, rename and delete, each from its read of the list to its last write.
  std::mutex cerrojo;

  // Stores the picture under a new id and appends its entry to the list.
  std::expected<FirmaGuardada, EngineError> guardar(std::string_view nombre, std::string_view tipo,
                                                    std::span<const std::uint8_t> png, std::uint32_t ancho,
                                                    std::uint32_t alto);

  // The picture file of `id`, found by the file alone and without the lock: NotFound for an id
  // that is not 1 to 32 hexadecimal digits and for any failure to read the file.
  std::expected<std::vector<std::uint8_t>, EngineError> imagen(std::string_view id) const;
};

// The entries whose picture exists, in list order. A list file that cannot be read lists as empty.
std::vector<FirmaGuardada> firmas_listar(Biblioteca& biblioteca);

// The first entry with exactly this id gets the cleaned name; none when no entry has the id.
std::expected<std::optional<FirmaGuardada>, EngineError> firmas_renombrar(Biblioteca& biblioteca,
                                                                          std::string_view id,
                                                                          std::string_view nombre);

// Removes every entry with this id, then its picture.
std::expected<void, EngineError> firmas_borrar(Biblioteca& biblioteca, std::string_view id);

// 1 to 32 ASCII hexadecimal digits, either case.
bool id_valido(std::string_view id);

// Control characters removed, white space trimmed at both ends, the first 80 code points kept;
// "Firma" when nothing is left.
std::string limpiar_nombre(std::string_view nombre);

}  // namespace kiv_pdf::firmas
