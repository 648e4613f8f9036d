/*
 * Answers the page's calls about signing settings and about PKCS#11 modules, tokens and
 * certificates. Each command settles its own call, either by resolving it with JSON text or by
 * handing an expected to marco::responder, which covers the failures too. The two commands that
 * open a module named by the caller do so through a tarea_ function, run under marco::tarea. No
 * result is kept here between calls, so the module path comes with each request.
 */
#include "firma_digital/comandos.hpp"

#include <string>
#include <utility>

#include "firma_digital/ajustes.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/json/texto.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::firma_digital {

void firma_ajustes(estado::Aplicacion& app, puente::Llamada& llamada, marco::SinArgumentos) {
  // Reading has no failure path: a broken file already came back as the defaults, so this call is
  // resolved and never rejected.
  llamada.respuesta.resolver(kiv_pdf_core::json::a_texto(leer_ajustes(app.ruta_ajustes)));
}

void firma_guardar_ajustes(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosGuardarAjustes args) {
  marco::responder(llamada.respuesta, guardar_ajustes(app.ruta_ajustes, std::move(args.nuevos)));
}

void pkcs11_bibliotecas(estado::Aplicacion&, puente::Llamada& llamada, marco::SinArgumentos) {
  std::vector<std::string> textos;
  for (const auto& ruta : kiv_pdf_firma::firmantes::pkcs11::modulos_presentes())
    textos.push_back(kiv_pdf_core::json::utf8_sin_fallos(ruta.native()));
  llamada.respuesta.resolver(kiv_pdf_core::json::a_texto(textos));
}

std::expected<std::vector<kiv_pdf_firma::TokenPkcs11>, kiv_pdf_firma::ErrorFirma> tarea_pkcs11_tokens(
    std::filesystem::path modulo) {
  return marco::tarea("firma_digital::tarea_pkcs11_tokens",
                      [&] { return kiv_pdf_firma::firmantes::pkcs11::tokens_modulo(modulo.native()); });
}

void pkcs11_tokens(estado::Aplicacion&, puente::Llamada& llamada, marco::ArgumentosTokens args) {
  marco::responder(llamada.respuesta, tarea_pkcs11_tokens(std::move(args.modulo)));
}

std::expected<std::vector<kiv_pdf_firma::CertificadoToken>, kiv_pdf_firma::ErrorFirma> tarea_pkcs11_certificados(
    std::filesystem::path modulo, std::uint64_t ranura, kiv_pdf_core::Secreto pin) {
  // The capture is by reference, so the assignment below empties the parameter itself and not a
  // copy. If the listing throws, that line is skipped and the PIN lasts until the parameter is
  // destroyed.
  return marco::tarea("firma_digital::tarea_pkcs11_certificados", [&] {
    auto lista = kiv_pdf_firma::firmantes::pkcs11::certificados_token(modulo.native(), ranura, pin);
    pin = kiv_pdf_core::Secreto();  // wiped over its whole buffer
    return lista;
  });
}

void pkcs11_certificados(estado::Aplicacion&, puente::Llamada& llamada, marco::ArgumentosCertificados args) {
  marco::responder(llamada.respuesta,
                   tarea_pkcs11_certificados(std::move(args.modulo), args.ranura, std::move(args.pin)));
}

}  // namespace kiv_pdf::firma_digital
