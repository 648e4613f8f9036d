#pragma once
// A Word document built from PDF pages: the WordprocessingML body, its pictures, and the DOCX
// package written by our own ZIP writer (stored pictures, deflated XML, no ZIP64).

#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::convertir::docx {

struct ImagenDocx {
  std::vector<std::uint8_t> bytes;
  std::string extension;  // "png" or "jpg"
};

struct EstiloFuente {
  std::string nombre;
  bool negrita = false;
  bool cursiva = false;
  mupdf::Fuente fuente;  // keeps the font alive, so its address stays its identity
};

// One character with the style of its run.
struct Letra {
  std::string fuente;
  std::uint32_t tamano = 22;  // half-points
  std::uint32_t color = 0;    // 0xRRGGBB
  bool negrita = false;
  bool cursiva = false;
  char32_t caracter = 0;
};

struct Docx {
  std::string titulo;
  std::string cuerpo;
  std::vector<ImagenDocx> imagenes;
  std::map<const fz_font*, EstiloFuente> estilos;
  std::int64_t ancho = 11906;  // twips
  std::int64_t alto = 16838;
  std::uint32_t paginas = 0;

  static Docx nuevo(std::string titulo);
};

// Appends one page: a page break before every page but the first, which sets the section size.
// `corte` stops the page's text extraction.
std::expected<void, EngineError> escribir_pagina_docx(Docx& docx, fz_page* pagina, mupdf::Corte* corte = nullptr);
std::optional<Letra> estilo_de_fuente(std::map<const fz_font*, EstiloFuente>& estilos, const fz_stext_char& c);
// Character data or an attribute value: always UTF-8 and XML 1.0, whatever the bytes given.
std::string escapar_xml(std::string_view texto);
// A font's name as MuPDF gives it (the bytes of the PDF name, its #xx escapes already decoded)
// as text: UTF-8 when the bytes are UTF-8, Latin-1 otherwise.
inline constexpr std::size_t kLargoNombreMupdf = 31;
std::string nombre_de_fuente(std::string_view crudo);
// The font name without a subset prefix, cut before "," or "-", trimmed.
std::string nombre_limpio(std::string_view nombre);

// "word/document.xml" of the builder.
std::string documento_xml(const Docx& docx);

// The fields of one ZIP entry shared by its local and central headers.
struct CabeceraZip {
  std::uint16_t metodo = 0;  // 0 stored, 8 deflate
  std::uint32_t crc = 0;
  std::uint32_t comprimido = 0;
  std::uint32_t original = 0;
  std::uint16_t largo_nombre = 0;
};
// Appends a local (30 bytes) or central (the first 32 bytes) header up to the extra field length.
void escribir_cabecera_zip(const CabeceraZip& c, std::vector<std::uint8_t>& salida, bool central);

// The whole package into `flujo`, entry after entry, the central directory at the end.
std::expected<void, EngineError> escribir_paquete_docx(const Docx& docx, doc::Flujo& flujo);

// Escritura at a limit of the package: the cause by name, and the text.
EngineError error_escritura(std::string causa, std::string texto);
EngineError error_demasiado_grande();

}  // namespace kiv_pdf_core::convertir::docx
