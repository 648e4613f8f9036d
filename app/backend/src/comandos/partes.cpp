#include "comandos/partes.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "kiv_pdf_core/descriptor.hpp"

namespace kiv_pdf::comandos {

namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::EngineError;

std::string raiz(const std::string& base, std::size_t k, std::size_t digitos) {
  std::string numero = std::to_string(k);
  if (numero.size() < digitos) numero.insert(0, digitos - numero.size(), '0');
  return base + "-parte-" + numero;
}

// Creates the first free candidate empty and exclusively; a name taken by any kind of file
// (a folder too) moves on to the next " (m)".
std::expected<fs::path, EngineError> reservar(const fs::path& carpeta, const std::string& raiz) {
  for (std::size_t m = 1;; ++m) {
    const fs::path candidato = carpeta / (m == 1 ? raiz + ".pdf" : raiz + " (" + std::to_string(m) + ").pdf");
    const kiv_pdf_core::Descriptor fd(::open(candidato.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) return candidato;
    if (errno != EEXIST) {
      return std::unexpected(EngineError(EngineError::Caso::Escritura, std::generic_category().message(errno)));
    }
  }
}

}  // namespace

kiv_pdf_core::comandos::ResultadoSeparar escribir_partes(const EscritorGrupo& escribir, const std::vector<Grupo>& grupos,
                                                         const std::string& carpeta, const std::string& base) {
  kiv_pdf_core::comandos::ResultadoSeparar resultado;
  const std::size_t digitos = std::to_string(grupos.size()).size();
  for (std::size_t k = 1; k <= grupos.size(); ++k) {
    auto ruta = reservar(carpeta, raiz(base, k, digitos));
    if (!ruta) {
      resultado.error = std::move(ruta.error());
      break;
    }
    if (auto escrito = escribir(grupos[k - 1], *ruta); !escrito) {
      // The reservation is ours and still empty: it goes with the failed part.
      std::error_code ignorado;
      fs::remove(*ruta, ignorado);
      resultado.error = std::move(escrito.error());
      break;
    }
    resultado.rutas.push_back(ruta->string());
  }
  return resultado;
}

}  // namespace kiv_pdf::comandos
