/*
 * Keeps a secret's text in a zero-terminated buffer that is overwritten before it is freed.
 * Destruction and move assignment both go through borrar. A move hands the buffer over without
 * copying the text and leaves a null one behind, which borrar skips.
 */
#include "kiv_pdf_core/secreto.hpp"

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace kiv_pdf_core {

Secreto::Secreto(std::string_view texto) : datos_(new char[texto.size() + 1]), largo_(texto.size()) {
  std::memcpy(datos_.get(), texto.data(), texto.size());
  datos_[largo_] = '\0';
}

Secreto::~Secreto() { borrar(); }

Secreto::Secreto(Secreto&& otro) noexcept : datos_(std::move(otro.datos_)), largo_(std::exchange(otro.largo_, 0)) {}

Secreto& Secreto::operator=(Secreto&& otro) noexcept {
  if (this != &otro) {
    borrar();
    datos_ = std::move(otro.datos_);
    largo_ = std::exchange(otro.largo_, 0);
  }
  return *this;
}

namespace {
std::atomic<Secreto::Observador> g_observador{nullptr};
}  // namespace

void Secreto::observar(Observador observador) { g_observador.store(observador); }

void Secreto::borrar() {
  if (datos_ != nullptr) {
    const std::span<const char> bufer(datos_.get(), largo_ + 1);
    const Observador observador = g_observador.load();
    if (observador != nullptr) observador(bufer, false);
    // A plain memset just before the buffer is freed could be dropped by the compiler as a dead
    // write; OPENSSL_cleanse is not.
    OPENSSL_cleanse(datos_.get(), largo_ + 1);
    if (observador != nullptr) observador(bufer, true);
  }
  datos_.reset();
  largo_ = 0;
}

void borrar(std::string& texto) {
  OPENSSL_cleanse(texto.data(), texto.capacity());
  texto.clear();
}

}  // namespace kiv_pdf_core
