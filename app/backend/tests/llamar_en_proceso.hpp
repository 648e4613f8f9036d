// Sends one command through the real dispatcher inside the test process and waits for its answer,
// also when the answer comes from the pool.
#pragma once

#include <future>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "comandos/despachar_comando.hpp"

namespace kiv_pdf::pruebas {

class SinEventos final : public puente::Eventos {
public:
  void emitir(std::string_view, std::string) override {}
};

inline puente::Desenlace llamar(estado::Aplicacion& app, const std::string& nombre, nlohmann::json args) {
  std::promise<puente::Desenlace> promesa;
  auto futuro = promesa.get_future();
  puente::Llamada llamada(nombre, std::move(args), "main",
                          puente::Respuesta([&promesa](puente::Desenlace d) { promesa.set_value(std::move(d)); }),
                          nullptr);
  EXPECT_TRUE(comandos::despachar_comando(app, llamada)) << nombre;
  return futuro.get();
}

}  // namespace kiv_pdf::pruebas
