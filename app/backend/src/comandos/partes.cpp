#include "comandos/partes.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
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

// A name reserved by an empty file of ours, known by its device and inode.
struct Reserva {
  fs::path ruta;
  dev_t dispositivo = 0;
  ino_t nodo = 0;

  // Removes the file only while it is still our empty reservation: after a failed write, whatever
  // else stands at the name now belongs to someone else.
  void soltar() const {
    struct stat st {};
    if (::lstat(ruta.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode) && st.st_size == 0 && st.st_dev == dispositivo && st.st_ino == nodo) ::unlink(ruta.c_str());
  }
};

// Creates the first free candidate empty and exclusively; a name taken by any kind of file
// (a folder too) moves on to the next " (m)".
std::expected<Reserva, EngineError> reservar(const fs::path& carpeta, const std::string& raiz) {
  for (std::size_t m = 1;; ++m) {
    const fs::path candidato = carpeta / (m == 1 ? raiz + ".pdf" : raiz + " (" + std::to_string(m) + ").pdf");
    const kiv_pdf_core::Descriptor fd(::open(candidato.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) {
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) st = {};
      return Reserva{candidato, st.st_dev, st.st_ino};
    }
    if (errno != EEXIST) {
      return std::unexpected(EngineError::escritura(errno));
    }
  }
}

// The first candidate no file holds and no earlier part of this run took, found without creating
// anything: the lot's own folder holds the parts until they go into place, where a name found
// taken meanwhile is never replaced.
std::expected<Reserva, EngineError> elegir(const fs::path& carpeta, const std::string& raiz,
                                           std::set<fs::path>& tomados) {
  for (std::size_t m = 1;; ++m) {
    const fs::path candidato = carpeta / (m == 1 ? raiz + ".pdf" : raiz + " (" + std::to_string(m) + ").pdf");
    struct stat st {};
    if (::lstat(candidato.c_str(), &st) == 0 || tomados.contains(candidato)) continue;
    if (errno != ENOENT) return std::unexpected(EngineError::escritura(errno));
    tomados.insert(candidato);
    return Reserva{candidato};
  }
}

}  // namespace

kiv_pdf_core::comandos::ResultadoSeparar escribir_partes(const EscritorGrupo& escribir,
                                                         const std::vector<Grupo>& grupos, const std::string& carpeta,
                                                         const std::string& base, const ConfirmadorPartes& confirmar) {
  kiv_pdf_core::comandos::ResultadoSeparar resultado;
  std::vector<Reserva> listas;  // written, waiting for `confirmar`
  std::set<fs::path> tomados;
  const std::size_t digitos = std::to_string(grupos.size()).size();
  for (std::size_t k = 1; k <= grupos.size(); ++k) {
    auto reserva =
        confirmar ? elegir(carpeta, raiz(base, k, digitos), tomados) : reservar(carpeta, raiz(base, k, digitos));
    if (!reserva) {
      resultado.error = std::move(reserva.error());
      break;
    }
    if (auto escrito = escribir(grupos[k - 1], reserva->ruta); !escrito) {
      // A failed part leaves no reservation behind.
      reserva->soltar();
      resultado.error = std::move(escrito.error());
      break;
    }
    if (confirmar) listas.push_back(std::move(*reserva));
    else resultado.rutas.push_back(reserva->ruta.string());
  }
  if (listas.empty()) return resultado;
  auto puestos = confirmar();
  for (std::size_t i = 0; i < listas.size(); ++i) {
    if (i < puestos.cuantos) resultado.rutas.push_back(listas[i].ruta.string());
    else listas[i].soltar();
  }
  // A part that could not be put in place came before any group that failed to be written.
  if (puestos.error) resultado.error = std::move(*puestos.error);
  return resultado;
}

}  // namespace kiv_pdf::comandos
