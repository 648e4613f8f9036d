#include "kiv_pdf_core/secreto.hpp"

#include <cstring>
#include <string.h>  // explicit_bzero: a wipe the compiler may not drop
#include <utility>

namespace kiv_pdf_core {

Secreto::Secreto(std::string_view texto)
    : datos_(std::make_unique<char[]>(texto.size() + 1)), largo_(texto.size()) {
  if (!texto.empty()) std::memcpy(datos_.get(), texto.data(), texto.size());
}

Secreto::Secreto(Secreto&& otro) noexcept
    : datos_(std::move(otro.datos_)), largo_(std::exchange(otro.largo_, 0)) {}

Secreto& Secreto::operator=(const Secreto& otro) {
  if (this != &otro) *this = Secreto(otro);
  return *this;
}

Secreto& Secreto::operator=(Secreto&& otro) noexcept {
  if (this != &otro) {
    borrar();
    datos_ = std::move(otro.datos_);
    largo_ = std::exchange(otro.largo_, 0);
  }
  return *this;
}

Secreto::~Secreto() { borrar(); }

void Secreto::borrar() noexcept {
  if (datos_) explicit_bzero(datos_.get(), largo_ + 1);
  datos_.reset();
  largo_ = 0;
}

}  // namespace kiv_pdf_core
