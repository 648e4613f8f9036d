#pragma once
// The library of saved signature pictures: "biblioteca.json" (the list, oldest first) and one PNG
// per entry, named by its id, in one folder. Changes take turns under one lock in the process and
// the folder's file lock among processes; reading a picture needs no lock, because a picture file
// appears whole and never changes.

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

class Biblioteca {
public:
  // The folder is made when something is first written into it.
  explicit Biblioteca(std::filesystem::path carpeta);

  const std::filesystem::path& carpeta() const { return carpeta_; }

  // `tipo` other than exactly "dibujada" is stored as "imagen"; the name is cleaned.
  std::expected<FirmaGuardada, EngineError> guardar(std::string_view nombre, std::string_view tipo,
                                                    std::span<const std::uint8_t> png, std::uint32_t ancho,
                                                    std::uint32_t alto);
  // The PNG of an entry; NotFound for an invalid id or a picture that cannot be read.
  std::expected<std::vector<std::uint8_t>, EngineError> imagen(std::string_view id) const;

private:
  friend std::vector<FirmaGuardada> firmas_listar(Biblioteca&);
  friend std::expected<std::optional<FirmaGuardada>, EngineError> firmas_renombrar(Biblioteca&, std::string_view,
                                                                                   std::string_view);
  friend std::expected<void, EngineError> firmas_borrar(Biblioteca&, std::string_view);

  // The list a change starts from. A list file that exists but cannot be read is first moved
  // aside, so the change never writes over saved entries it could not see.
  std::expected<std::vector<FirmaGuardada>, EngineError> lista_para_cambiar() const;
  std::expected<void, EngineError> escribir_lista(const std::vector<FirmaGuardada>& lista) const;
  std::filesystem::path ruta_lista() const;
  std::filesystem::path ruta_imagen(std::string_view id) const;

  std::filesystem::path carpeta_;
  std::atomic<std::uint64_t> contador_{0};
  std::mutex cerrojo_;
};

// The entries whose picture file exists, in file order; an unreadable list lists as empty.
std::vector<FirmaGuardada> firmas_listar(Biblioteca& biblioteca);
// The entry with its new name, or none when no entry has that id (then nothing is written).
std::expected<std::optional<FirmaGuardada>, EngineError> firmas_renombrar(Biblioteca& biblioteca, std::string_view id,
                                                                          std::string_view nombre);
// Removes the entry and its picture; NotFound at once for an invalid id.
std::expected<void, EngineError> firmas_borrar(Biblioteca& biblioteca, std::string_view id);

// 1 to 32 ASCII hexadecimal digits: only such ids ever become a file name.
bool id_valido(std::string_view id);
// Without control characters and surrounding white space, at most 80 code points; "Firma" when
// nothing is left.
std::string limpiar_nombre(std::string_view nombre);

}  // namespace kiv_pdf::firmas
