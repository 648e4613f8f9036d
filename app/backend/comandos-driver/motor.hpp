#pragma once
// Test lines of the driver that run one engine request directly, for the signature work that no
// command reaches yet:
//   {"n":3,"motor":"preparar_firma","args":{…},"salida":"/tmp/p.pdf"}
// The answer is {"ok":true,"valor":…} or {"ok":false,"error":<EngineError>}; bytes a request
// gives back go to `salida`, and nothing is written when it fails.

#include <filesystem>
#include <optional>
#include <string>

#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/json/valor.hpp"

namespace kiv_pdf::driver {

struct Desenlace {
  bool ok = false;
  std::string json;  // the value, or the error
};

// Runs the request `nombre` with `args` on `motor`, blocking; an unknown name or arguments that
// do not read are an error text.
Desenlace pedir_motor(const kiv_pdf_core::engine::Engine& motor, const std::string& nombre,
                      const kiv_pdf_core::json::Valor& args, const std::optional<std::filesystem::path>& salida);

}  // namespace kiv_pdf::driver
