/*
 * Gives tests a folder of their own on disk and small helpers that write and read whole files.
 * Paths built with operator/ lead into that folder, so they are of use only while the object
 * lives.
 */
#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kiv_pdf_core::pruebas {

class CarpetaTemporal {
public:
  CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "kiv-prueba-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in this buffer, so ruta_ can be taken from it
    // only afterwards. A failure aborts, which keeps the destructor from ever running on an empty
    // path.
    if (::mkdtemp(plantilla.data()) == nullptr) std::abort();
    ruta_ = plantilla;
  }
  // A copy would delete the same folder a second time, perhaps while the other is still in use.
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
  ~CarpetaTemporal() {
    std::error_code ignorado;
    // A test may have made the folder read-only, and then its entries could not be removed. Errors
    // are dropped because a destructor must not throw.
    std::filesystem::permissions(ruta_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignorado);
    std::filesystem::remove_all(ruta_, ignorado);
  }

  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(const std::filesystem::path& nombre) const { return ruta_ / nombre; }

  // The names in a folder of it (the folder itself by default).
  std::set<std::string> nombres(const std::filesystem::path& sub = {}) const {
    std::set<std::string> salida;
    for (const auto& e : std::filesystem::directory_iterator(ruta_ / sub))
      salida.insert(e.path().filename().string());
    return salida;
  }

private:
  std::filesystem::path ruta_;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<std::uint8_t> leer(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void escribir(const std::filesystem::path& ruta, std::string_view texto) {
  std::ofstream(ruta, std::ios::binary) << texto;
}

inline std::vector<std::uint8_t> bytes(std::string_view texto) { return {texto.begin(), texto.end()}; }

}  // namespace kiv_pdf_core::pruebas
