#include "comandos/escribir_partes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kiv_pdf::comandos {

namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::EngineError;

std::string relleno(std::size_t k, std::size_t ancho) {
  std::string texto = std::to_string(k);
  if (texto.size() < ancho) texto.insert(0, ancho - texto.size(), '0');
  return texto;
}

// Takes the first free name of the part by creating it empty and exclusively: an entry of any
// kind already there (a file, a folder, a link, even a dangling one) keeps its name.
std::expected<fs::path, EngineError> reservar(const fs::path& carpeta, const std::string& raiz) {
  for (unsigned u = 1;; ++u) {
    const fs::path candidata = carpeta / (u == 1 ? raiz + ".pdf" : raiz + " (" + std::to_string(u) + ").pdf");
    const int fd = ::open(candidata.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidata;
    }
    if (errno != EEXIST)
      return std::unexpected(EngineError(EngineError::Caso::Escritura, std::system_category().message(errno)));
  }
}

// A group that failed leaves no empty placeholder behind.
void soltar(const fs::path& reservada) {
  struct stat st {};
  if (::lstat(reservada.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(reservada.c_str());
}

}  // namespace

kiv_pdf_core::comandos::ResultadoSeparar escribir_partes(const Componer& componer, const std::vector<Grupo>& grupos,
                                                        const std::string& carpeta, const std::string& base) {
  kiv_pdf_core::comandos::ResultadoSeparar resultado;
  const std::size_t ancho = std::to_string(grupos.size()).size();
  for (std::size_t k = 1; k <= grupos.size(); ++k) {
    auto ruta = reservar(carpeta, base + "-parte-" + relleno(k, ancho));
    if (!ruta) {
      resultado.error = std::move(ruta.error());
      break;
    }
    if (auto escrito = componer(grupos[k - 1], *ruta); !escrito) {
      soltar(*ruta);
      resultado.error = std::move(escrito.error());
      break;
    }
    resultado.rutas.push_back(ruta->string());
  }
  return resultado;
}

}  // namespace kiv_pdf::comandos
