#pragma once
// The application's fixed configuration: identity, the one window and the interface's policy.

#include <string_view>

namespace kiv_pdf::configuracion {

inline constexpr std::string_view kNombre = "Kiv PDF";
// The project's version in CMake, the one place it is written (version.cpp.in).
extern const std::string_view kVersion;
inline constexpr std::string_view kIdentificador = "com.kivdeveloper.pdf";
inline constexpr std::string_view kDescripcion = "Kiv PDF: lector, firmas y conversiones de PDF.";

struct Ventana {
  std::string_view etiqueta;
  std::string_view titulo;
  int ancho, alto;
  int ancho_minimo, alto_minimo;
};
inline constexpr Ventana kVentana{"main", kNombre, 1280, 860, 720, 480};

// The interface's content-security policy. The bridge is no network traffic here, and the
// page never connects to a local port; it reads the kivpdf scheme's answer only to learn why a
// page could not be drawn.
inline constexpr std::string_view kPolitica =
    "default-src 'self'; connect-src 'self' kivpdf:; img-src 'self' kivpdf: data:; style-src 'self' 'unsafe-inline'";

}  // namespace kiv_pdf::configuracion
