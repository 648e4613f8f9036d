#include "kiv_pdf_core/secreto.hpp"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace kiv_pdf_core {

Secreto::Secreto(std::string_view texto) : datos_(new char[texto.size() + 1]), largo_(texto.size()) {
  std::memcpy(datos_.get(), texto.data(), texto.size());
  datos_[largo_] = '\0';
}

Secreto::~Secreto() { borrar(); }

Secreto::Secreto(Secreto&& otro) noexcept
    : datos_(std::move(otro.datos_)), largo_(std::exchange(otro.largo_, 0)) {}

Secreto& Secreto::operator=(Secreto&& otro) noexcept {
  if (this != &otro) {
    borrar();
    datos_ = std::move(otro.datos_);
    largo_ = std::exchange(otro.largo_, 0);
  }
  return *this;
}

void Secreto::borrar() {
  if (datos_ != nullptr) OPENSSL_cleanse(datos_.get(), largo_ + 1);
  datos_.reset();
  largo_ = 0;
}

void borrar(std::string& texto) {
  OPENSSL_cleanse(texto.data(), texto.capacity());
  texto.clear();
}

}  // namespace kiv_pdf_core
