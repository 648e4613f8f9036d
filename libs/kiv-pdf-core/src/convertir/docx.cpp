/*
 * Turns pages read through MuPDF into a Word document and packs it as a ZIP. escribir_pagina_docx
 * is meant to be called page by page, in order: the first page fixes the section size, and each
 * call walks the page's structured text, appending paragraphs and drawings as XML to the body held
 * in the Docx. Encoded pictures and the font style cache gather in that same Docx. Once the pages
 * are in, escribir_paquete_docx wraps the body with documento_xml, builds the small companion
 * parts and sends the archive to a Flujo. A picture's place in the list, counted from one, ties
 * its drawing to its relationship and media file, so the list may only grow at its end.
 */
#include "kiv_pdf_core/convertir/docx.hpp"

#include "kiv_pdf_core/convertir/jpeg.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <unicode/uchar.h>
#include <zlib.h>

namespace kiv_pdf_core::convertir::docx {

namespace {

using Caso = EngineError::Caso;

constexpr std::string_view kDeclaracion = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The body is built as text with the prefixes w, r, wp, a and pic, and documento_xml binds them on
// the root element. A new prefix in the body needs its binding there, or the part is no longer
// well-formed.
constexpr std::string_view kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr std::string_view kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::string_view kNsRels = "http://schemas.openxmlformats.org/package/2006/relationships";

// Half away from zero, saturating; not a number gives 0.
std::int64_t redondear(double v) {
  if (std::isnan(v)) return 0;
  // 9.2e18 lies just under 2^63 (about 9.223e18), so whatever passes both limits fits the cast;
  // converting a double out of range is undefined.
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::round(v));
}

// Sizes are in twips, twentieths of a point, so the tolerance of 20 is one point on each side.
bool cerca(std::int64_t w, std::int64_t h, std::int64_t sw, std::int64_t sh) {
  return std::llabs(w - sw) <= 20 && std::llabs(h - sh) <= 20;
}

// Takes the page box in points to twips and snaps it to a usual paper size, upright or turned. A
// box of 595 x 842 gives 11900 x 16840, within 20 of 11906 x 16838, and takes those values. A side
// that is not finite counts as 0 and ends at the lower limit.
void fijar_seccion(Docx& docx, const fz_rect& caja) {
  const double ancho = static_cast<double>(caja.x1) - caja.x0, alto = static_cast<double>(caja.y1) - caja.y0;
  std::int64_t w = std::isfinite(ancho) ? redondear(ancho * 20) : 0;
  std::int64_t h = std::isfinite(alto) ? redondear(alto * 20) : 0;
  constexpr std::int64_t kTamanos[][2] = {{11906, 16838}, {12240, 15840}, {12240, 20160}};
  for (const auto& t : kTamanos) {
    if (cerca(w, h, t[0], t[1])) {
      w = t[0], h = t[1];
    } else if (cerca(w, h, t[1], t[0])) {
      w = t[1], h = t[0];
    }
  }
  // The lower limit also serves bloque_de_imagen, which subtracts 1440 of margins from each side:
  // with 2880 there are at least 1440 twips, 72 points, left for a picture. Lowering it to 1440 or
  // less would give pictures a zero or negative scale.
  docx.ancho = std::clamp<std::int64_t>(w, 2880, 31680);
  docx.alto = std::clamp<std::int64_t>(h, 2880, 31680);
}

// Outside ASCII the answer is ICU's general category, so letters of scripts without case are not
// lower case and a hyphen before them stays in unir_linea.
bool es_minuscula(char32_t c) {
  if (c >= 'a' && c <= 'z') return true;
  return c >= 0xAA && u_charType(static_cast<UChar32>(c)) == U_LOWERCASE_LETTER;
}

// Decides where a run ends in escribir_parrafo, which writes the properties of a run's first
// letter for all of it. A new property in Letra that reaches the XML must be compared here too, or
// it would spread to the letters after it.
bool mismo_estilo(const Letra& a, const Letra& b) {
  return a.fuente == b.fuente && a.tamano == b.tamano && a.color == b.color && a.negrita == b.negrita &&
         a.cursiva == b.cursiva;
}

// Appends a line to the paragraph and settles what goes between them: "exam-" and "ple" give
// "example", while "one" and "two" give "one two". If either side of the join is already blank,
// nothing is added. An empty line leaves the paragraph as it was.
void unir_linea(std::vector<Letra>& bloque, std::vector<Letra> linea) {
  if (bloque.empty() || linea.empty()) {
    bloque.insert(bloque.end(), linea.begin(), linea.end());
    return;
  }
  const char32_t primera = linea.front().caracter;
  // A line-end hyphen before a lower-case letter splits a word and goes; before anything else it
  // belongs to a compound (Semi-Final) and the lines join without a space.
  if (bloque.back().caracter == U'-') {
    if (es_minuscula(primera)) bloque.pop_back();
  } else if (!utf8::es_blanco(bloque.back().caracter) && !utf8::es_blanco(primera)) {
    // The added space copies the last letter's style, so it extends that run instead of opening
    // one of its own.
    Letra espacio = bloque.back();
    espacio.caracter = U' ';
    bloque.push_back(std::move(espacio));
  }
  bloque.insert(bloque.end(), linea.begin(), linea.end());
}

// A tab is an element of its own in WordprocessingML, so the text is cut at each one: "a", tab,
// "b" becomes a w:t, a w:tab and another w:t. Tabs at the ends or side by side leave empty pieces,
// which write no w:t.
void escribir_texto_de_run(std::string_view texto, std::string& salida) {
  std::size_t inicio = 0;
  while (true) {
    const std::size_t tab = texto.find('\t', inicio);
    const std::string_view pieza =
        texto.substr(inicio, tab == std::string_view::npos ? std::string_view::npos : tab - inicio);
    // The assignments group from the right: the closing tag joins the escaped temporary first, and
    // the result then joins the output after the opening tag. Without xml:space="preserve" Word
    // drops the blanks at the ends of a piece, and words of neighbouring runs would stick
    // together.
    if (!pieza.empty()) (salida += "<w:t xml:space=\"preserve\">") += escapar_xml(pieza) += "</w:t>";
    if (tab == std::string_view::npos) break;
    salida += "<w:tab/>";
    inicio = tab + 1;
  }
}

// Writes one paragraph, with one run for each stretch of letters of equal style. Letters that are
// all blank, or none at all, write nothing.
void escribir_parrafo(const std::vector<Letra>& letras, std::string& cuerpo) {
  if (std::all_of(letras.begin(), letras.end(), [](const Letra& l) { return utf8::es_blanco(l.caracter); })) return;
  cuerpo += "<w:p>";
  for (std::size_t i = 0; i < letras.size();) {
    const Letra& l = letras[i];
    std::string texto;
    std::size_t j = i;
    // The first comparison is of a letter with itself, so a run takes at least one letter and the
    // outer loop moves on.
    for (; j < letras.size() && mismo_estilo(letras[j], l); ++j) utf8::agregar(texto, letras[j].caracter);
    cuerpo += "<w:r><w:rPr>";
    // The schema fixes the order of the elements inside w:rPr: fonts, bold, italic, colour, then
    // sizes. A new property has to go in at its own place.
    if (!l.fuente.empty()) {
      const std::string f = escapar_xml(l.fuente);
      cuerpo += "<w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:cs=\"" + f + "\"/>";
    }
    if (l.negrita) cuerpo += "<w:b/>";
    if (l.cursiva) cuerpo += "<w:i/>";
    // Black is left out, as it is what text without a colour shows. The mask keeps the number to
    // six digits, which fit the buffer with their terminator.
    if (l.color != 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%06X", l.color & 0xFFFFFFu);
      cuerpo += "<w:color w:val=\"" + std::string(hex) + "\"/>";
    }
    const std::string s = std::to_string(l.tamano);
    cuerpo += "<w:sz w:val=\"" + s + "\"/><w:szCs w:val=\"" + s + "\"/></w:rPr>";
    escribir_texto_de_run(texto, cuerpo);
    cuerpo += "</w:r>";
    i = j;
  }
  cuerpo += "</w:p>";
}

// Joins the lines of a block into one paragraph. Characters for which estilo_de_fuente gives
// nothing are dropped before the join, so they play no part in the hyphen and space rules.
void bloque_de_texto(std::map<const fz_font*, EstiloFuente>& estilos, const fz_stext_block* bloque,
                     std::string& cuerpo) {
  std::vector<Letra> letras;
  for (const fz_stext_line* linea = bloque->u.t.first_line; linea != nullptr; linea = linea->next) {
    std::vector<Letra> de_linea;
    for (const fz_stext_char* c = linea->first_char; c != nullptr; c = c->next)
      if (auto letra = estilo_de_fuente(estilos, *c)) de_linea.push_back(std::move(*letra));
    unir_linea(letras, std::move(de_linea));
  }
  if (!letras.empty()) escribir_parrafo(letras, cuerpo);
}

// The picture drawn on white at its target size; none when any step fails.
std::optional<ImagenDocx> imagen_de_bloque(fz_image* imagen, std::uint32_t tw, std::uint32_t th) {
  fz_context* ctx = mupdf::contexto();
  // An image without a colour space is a stencil: it has shape but no colours, and is painted
  // below in black on grey. A grey image that carries a mask is drawn in RGB.
  const bool gris =
      imagen->colorspace == nullptr || (fz_colorspace_is_gray(ctx, imagen->colorspace) && imagen->mask == nullptr);
  fz_colorspace* espacio = gris ? fz_device_gray(ctx) : fz_device_rgb(ctx);
  auto pixmap = mupdf::llamar<mupdf::Pixmap>(fz_new_pixmap, espacio, static_cast<int>(tw), static_cast<int>(th),
                                             static_cast<fz_separations*>(nullptr), 0);
  if (!pixmap) return std::nullopt;
  // The pixmap has no alpha channel, so it has to be white before the drawing: whatever the
  // picture leaves uncovered keeps this value.
  if (!mupdf::llamar(fz_clear_pixmap_with_value, pixmap->get(), 255)) return std::nullopt;
  auto dispositivo = mupdf::llamar<mupdf::Dispositivo>(fz_new_draw_device, fz_identity, pixmap->get());
  if (!dispositivo) return std::nullopt;
  // MuPDF draws an image into the unit square, so this scale stretches it over the whole pixmap.
  const fz_matrix escala = fz_scale(static_cast<float>(tw), static_cast<float>(th));
  if (imagen->colorspace != nullptr) {
    if (!mupdf::llamar(fz_fill_image, dispositivo->get(), imagen, escala, 1.0f, fz_default_color_params))
      return std::nullopt;
  } else {
    static const float kNegro[1] = {0.0f};
    if (!mupdf::llamar(fz_fill_image_mask, dispositivo->get(), imagen, escala, fz_device_gray(ctx),
                       static_cast<const float*>(kNegro), 1.0f, fz_default_color_params))
      return std::nullopt;
  }
  // The device must be closed before the samples are read, as closing it finishes any drawing
  // still pending.
  if (!mupdf::llamar(fz_close_device, dispositivo->get())) return std::nullopt;
  // Up to a million pixels the picture stays lossless: 1000 x 1000 goes out as PNG, 1001 x 1000 as
  // JPEG. A side over 65535 also takes PNG, since JPEG holds its dimensions in 16 bits. The
  // product is taken in 64 bits so that it cannot wrap.
  if (tw > 65535 || th > 65535 || std::uint64_t{tw} * th <= 1000000) {
    std::vector<std::uint8_t> png;
    if (!mupdf::escribir_png(pixmap->get(), png)) return std::nullopt;
    return ImagenDocx{std::move(png), "png"};
  }
  const int n = gris ? 1 : 3;
  const std::size_t fila = std::size_t{tw} * static_cast<std::size_t>(n);
  const std::size_t stride = static_cast<std::size_t>(fz_pixmap_stride(ctx, pixmap->get()));
  const unsigned char* muestras = fz_pixmap_samples(ctx, pixmap->get());
  std::vector<std::uint8_t> empaquetado(fila * th);
  // A pixmap row may be longer in memory than its samples, and the encoder is given only width,
  // height and components. The rows are therefore copied one after another without the gap.
  for (std::uint32_t y = 0; y < th; ++y)
    std::copy_n(muestras + y * stride, fila, empaquetado.begin() + static_cast<std::ptrdiff_t>(y * fila));
  auto jpg = jpeg::codificar({empaquetado, tw, th, n}, 85);
  if (!jpg) return std::nullopt;
  return ImagenDocx{std::move(*jpg), "jpg"};
}

// Pixels for a side shown at `visto` points: 200 per inch, but no more than the image has. A side
// of 72 points asks for 200 pixels; an image 150 wide gives 150, one 3000 wide gives 200. The
// result is at least 1, so the pixmap has no empty side.
std::uint32_t objetivo(float visto, int propio) {
  const double techo = std::clamp(std::ceil(static_cast<double>(visto) / 72.0 * 200.0), 1.0, 4294967295.0);
  return static_cast<std::uint32_t>(std::min<double>(techo, std::max(propio, 1)));
}

// Adds the picture as a paragraph of its own, shrunk if needed to fit between the margins and
// never enlarged. On a page 11906 twips wide there are (11906 - 1440) / 20 = 523.3 points, so a
// picture 600 points wide is scaled by about 0.872. Boxes under half a point, images of more than
// 50 million pixels and those that fail to encode are skipped without an error, and the page goes
// on.
void bloque_de_imagen(Docx& docx, const fz_stext_block* bloque) {
  const float bw = bloque->bbox.x1 - bloque->bbox.x0, bh = bloque->bbox.y1 - bloque->bbox.y0;
  if (!std::isfinite(bw) || !std::isfinite(bh) || bw < 0.5f || bh < 0.5f) return;
  const float f1 = static_cast<float>(docx.ancho - 1440) / 20.0f / bw;
  const float f2 = static_cast<float>(docx.alto - 1440) / 20.0f / bh;
  const float f = std::min(std::isnan(f2) ? f1 : std::min(f1, f2), 1.0f);
  const float dw = bw * f, dh = bh * f;
  fz_image* imagen = bloque->u.i.image;
  if (imagen == nullptr) return;
  if (std::uint64_t(std::max(imagen->w, 0)) * std::uint64_t(std::max(imagen->h, 0)) > 50000000) return;
  auto codificada = imagen_de_bloque(imagen, objetivo(dw, imagen->w), objetivo(dh, imagen->h));
  if (!codificada) return;
  // Drawing sizes are in EMU, 12700 to the point: 72 points give 914400. The minimum of 1 keeps
  // the extent from being zero.
  const std::string cx = std::to_string(std::max<std::int64_t>(redondear(static_cast<double>(dw) * 12700), 1));
  const std::string cy = std::to_string(std::max<std::int64_t>(redondear(static_cast<double>(dh) * 12700), 1));
  // The extension is copied before the next line moves the picture into the list.
  const std::string ext = codificada->extension;
  docx.imagenes.push_back(std::move(*codificada));
  // Taken after the push, so the first picture is 1. escribir_paquete_docx rebuilds the same
  // number as index + 1 for "rIdImagen1" and "media/imagen1"; the two must stay in step or the
  // drawing loses its picture.
  const std::string n = std::to_string(docx.imagenes.size());
  docx.cuerpo +=
      "<w:p><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
      "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + n + "\" name=\"Imagen " + n + "\"/><a:graphic><a:graphicData uri=\"" +
      std::string(kNsPic) + "\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + n + "\" name=\"imagen" + n + "." + ext +
      "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdImagen" + n +
      "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
      cx + "\" cy=\"" + cy +
      "\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></"
      "w:r></w:p>";
}

// ZIP numbers are little-endian: the low byte goes first, whatever the byte order of the machine.
void poner16(std::vector<std::uint8_t>& s, std::uint32_t v) {
  s.push_back(static_cast<std::uint8_t>(v));
  s.push_back(static_cast<std::uint8_t>(v >> 8));
}
void poner32(std::vector<std::uint8_t>& s, std::uint32_t v) {
  poner16(s, v & 0xFFFF);
  poner16(s, v >> 16);
}

std::expected<std::vector<std::uint8_t>, EngineError> desinflar(std::span<const std::uint8_t> datos) {
  z_stream z{};
  // The negative window size asks for a raw deflate stream, without zlib's header and checksum,
  // which is the form a ZIP entry holds.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(error_escritura("Compresion", "deflate: no se pudo iniciar"));
  // deflateBound gives room for the worst case, so a single call with Z_FINISH can complete the
  // stream; any result other than Z_STREAM_END is an error.
  std::vector<std::uint8_t> salida(deflateBound(&z, static_cast<uLong>(datos.size())));
  z.next_in = const_cast<Bytef*>(datos.data());
  z.avail_in = static_cast<uInt>(datos.size());
  z.next_out = salida.data();
  z.avail_out = static_cast<uInt>(salida.size());
  const int r = deflate(&z, Z_FINISH);
  const std::string mensaje = z.msg != nullptr ? z.msg : "deflate";
  salida.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) return std::unexpected(error_escritura("Compresion", mensaje));
  return salida;
}

std::vector<std::uint8_t> bytes_de(std::string_view texto) { return {texto.begin(), texto.end()}; }

}  // namespace

Docx Docx::nuevo(std::string titulo) {
  Docx d;
  d.titulo = std::move(titulo);
  return d;
}

// Makes text fit for both XML content and quoted attributes, hence the escaped quote. Line breaks
// become spaces and tabs stay, although escribir_texto_de_run has already taken them out of body
// text.
std::string escapar_xml(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const auto paso = utf8::decodificar(texto.substr(i));
    const std::string_view crudo = texto.substr(i, paso.largo);
    i += paso.largo;
    // An ill-formed sequence would make the whole part unreadable: it stands as U+FFFD.
    if (!paso.punto) {
      utf8::agregar(salida, U'\uFFFD');
      continue;
    }
    const char32_t c = *paso.punto;
    switch (c) {
      case U'&':
        salida += "&amp;";
        break;
      case U'<':
        salida += "&lt;";
        break;
      case U'>':
        salida += "&gt;";
        break;
      case U'"':
        salida += "&quot;";
        break;
      case U'\t':
        salida += '\t';
        break;
      case U'\n':
      case U'\r':
        salida += ' ';
        break;
      default:
        // The characters XML 1.0 forbids (surrogates never decode).
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) break;
        salida += crudo;
    }
  }
  return salida;
}

// Gives a font name as UTF-8. A well-formed name returns whole, and one cut by MuPDF loses only
// its broken last sequence. In any other case each byte is read as the Latin-1 character of that
// value, so a lone 0xE9 becomes U+00E9.
std::string nombre_de_fuente(std::string_view crudo) {
  std::size_t valido = 0;
  for (std::size_t i = 0; i < crudo.size();) {
    const auto paso = utf8::decodificar(crudo.substr(i));
    i += paso.largo;
    if (paso.punto) valido = i;
    else break;
  }
  // MuPDF keeps 31 bytes of a name: a sequence cut there is MuPDF's, not the file's.
  const bool cortado = crudo.size() == kLargoNombreMupdf && valido < crudo.size() &&
                       utf8::decodificar(crudo.substr(valido)).largo == crudo.size() - valido;
  if (valido == crudo.size() || cortado) return std::string(crudo.substr(0, valido));
  std::string salida;
  for (const char b : crudo) utf8::agregar(salida, static_cast<unsigned char>(b));
  return salida;
}

// Reduces a PDF font name to its family: "ABCDEF+Arial-BoldMT" loses the subset tag and then
// everything from the hyphen, leaving "Arial". The style words vanish here, so estilo_de_fuente
// looks for them in the full name first.
std::string nombre_limpio(std::string_view n) {
  if (n.size() > 7 && n[6] == '+' && std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    n.remove_prefix(7);
  n = n.substr(0, n.find_first_of(",-"));
  return std::string(utf8::recortar_blancos(n));
}

// Gives the character with its style, or nothing if it is not a Unicode scalar value, which UTF-8
// could not carry. Name, bold and italic are worked out once per font and kept in `estilos`; size
// and colour belong to each character.
std::optional<Letra> estilo_de_fuente(std::map<const fz_font*, EstiloFuente>& estilos, const fz_stext_char& c) {
  if (!utf8::es_escalar(c.c)) return std::nullopt;
  Letra l;
  if (c.font != nullptr) {
    auto it = estilos.find(c.font);
    if (it == estilos.end()) {
      fz_context* ctx = mupdf::contexto();
      const std::string completo = nombre_de_fuente(fz_font_name(ctx, c.font));
      EstiloFuente e;
      e.negrita = fz_font_is_bold(ctx, c.font) != 0 || completo.find("Bold") != std::string::npos;
      e.cursiva = fz_font_is_italic(ctx, c.font) != 0 || completo.find("Italic") != std::string::npos ||
                  completo.find("Oblique") != std::string::npos;
      e.nombre = nombre_limpio(completo);
      // The map's key is the font's address, which identifies a font only while that font lives,
      // so the entry holds the font as well.
      e.fuente = mupdf::mantener<mupdf::Fuente>(c.font);
      it = estilos.emplace(c.font, std::move(e)).first;
    }
    l.fuente = it->second.nombre;
    l.negrita = it->second.negrita;
    l.cursiva = it->second.cursiva;
  }
  // Word counts sizes in half points: 11.5 becomes 23. A size that is not finite falls back to 22,
  // that is 11 points.
  l.tamano =
      std::isfinite(c.size) ? static_cast<std::uint32_t>(std::clamp(std::round(2.0f * c.size), 2.0f, 3276.0f)) : 22;
  l.color = static_cast<std::uint32_t>(c.color) & 0xFFFFFF;
  l.caracter = static_cast<char32_t>(c.c);
  return l;
}

// Appends one page to the document. Only the first sets the section size, which then serves the
// whole document; later ones begin with a page break. On failure the Docx keeps what was already
// added, the break and the page count included.
std::expected<void, EngineError> escribir_pagina_docx(Docx& docx, fz_page* pagina, mupdf::Corte* corte) {
  if (docx.paginas > 0) {
    docx.cuerpo += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  } else {
    auto caja = de_mupdf(mupdf::llamar(fz_bound_page, pagina));
    if (!caja) return fallo(caja);
    fijar_seccion(docx, *caja);
  }
  ++docx.paginas;
  fz_stext_options opciones{};
  // Without the image flag MuPDF yields no image blocks, and without the whitespace flag tabs
  // would arrive as plain spaces.
  opciones.flags = FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_PRESERVE_IMAGES;
  auto stext = de_mupdf(mupdf::texto_estructurado(pagina, opciones, corte));
  if (!stext) return fallo(stext);
  for (const fz_stext_block* b = (*stext)->first_block; b != nullptr; b = b->next) {
    if (b->type == FZ_STEXT_BLOCK_TEXT) bloque_de_texto(docx.estilos, b, docx.cuerpo);
    else if (b->type == FZ_STEXT_BLOCK_IMAGE) bloque_de_imagen(docx, b);
  }
  return {};
}

std::string documento_xml(const Docx& d) {
  std::string x(kDeclaracion);
  x += "<w:document xmlns:w=\"" + std::string(kNsW) + "\" xmlns:r=\"" + std::string(kNsR) + "\" xmlns:wp=\"" +
       std::string(kNsWp) + "\" xmlns:a=\"" + std::string(kNsA) + "\" xmlns:pic=\"" + std::string(kNsPic) +
       "\"><w:body>";
  // A document without content still gets one empty paragraph.
  x += d.cuerpo.empty() ? "<w:p/>" : d.cuerpo;
  // The section properties must be the last child of the body. The side margins of 720 twips add
  // up to the 1440 that bloque_de_imagen subtracts; change both together.
  x += "<w:sectPr><w:pgSz w:w=\"" + std::to_string(d.ancho) + "\" w:h=\"" + std::to_string(d.alto) + "\"";
  if (d.alto < d.ancho) x += " w:orient=\"landscape\"";
  x += "/><w:pgMar w:top=\"720\" w:right=\"720\" w:bottom=\"720\" w:left=\"720\" w:header=\"720\" w:footer=\"720\" "
       "w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  return x;
}

// Writes the fields that both kinds of ZIP header share. The local one is complete here, at 30
// bytes, with the name to follow; the central one starts with two more bytes and needs the 14 its
// caller adds before the name. Time and date are constants, so the output does not depend on the
// clock.
void escribir_cabecera_zip(const CabeceraZip& c, std::vector<std::uint8_t>& s, bool central) {
  poner32(s, central ? 0x02014B50 : 0x04034B50);
  if (central) poner16(s, 0x0314);
  poner16(s, 20);
  poner16(s, 0);
  poner16(s, c.metodo);
  poner16(s, 0);
  poner16(s, 0x0021);
  poner32(s, c.crc);
  poner32(s, c.comprimido);
  poner32(s, c.original);
  poner16(s, c.largo_nombre);
  poner16(s, 0);
}

EngineError error_escritura(std::string causa, std::string texto) {
  return EngineError::escritura(std::move(causa), std::move(texto));
}
EngineError error_demasiado_grande() {
  return error_escritura("WordGrande", "el documento de Word pasa de 4 GB (no se admite)");
}

// Writes each part straight to the Flujo as header, name and data, while the central directory
// builds up in memory to go out at the end with the closing record. Each part is compressed before
// its header is written, because the header carries the CRC and both sizes. An error midway leaves
// the bytes already sent in the Flujo.
std::expected<void, EngineError> escribir_paquete_docx(const Docx& d, doc::Flujo& flujo) {
  struct Entrada {
    std::string nombre;
    std::vector<std::uint8_t> propios;
    const std::vector<std::uint8_t>* datos;
  };
  // The extensions declared here have to cover those imagen_de_bloque gives its pictures. A new
  // format needs its Default entry here and a place in the `guardar` test below.
  std::string tipos(kDeclaracion);
  tipos +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/><Default "
      "Extension=\"jpg\" ContentType=\"image/jpeg\"/><Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/><Override "
      "PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>";
  std::string rels(kDeclaracion);
  rels += "<Relationships xmlns=\"" + std::string(kNsRels) +
          "\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "officeDocument\" Target=\"word/document.xml\"/><Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
          "Target=\"docProps/core.xml\"/></Relationships>";
  std::string rels_doc(kDeclaracion);
  rels_doc += "<Relationships xmlns=\"" + std::string(kNsRels) + "\">";
  for (std::size_t i = 0; i < d.imagenes.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    rels_doc +=
        "<Relationship Id=\"rIdImagen" + n +
        "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/imagen" +
        n + "." + d.imagenes[i].extension + "\"/>";
  }
  rels_doc += "</Relationships>";
  std::string core(kDeclaracion);
  core +=
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
      escapar_xml(d.titulo) + "</dc:title></cp:coreProperties>";

  std::vector<Entrada> entradas;
  entradas.push_back({"[Content_Types].xml", bytes_de(tipos), nullptr});
  entradas.push_back({"_rels/.rels", bytes_de(rels), nullptr});
  entradas.push_back({"word/document.xml", bytes_de(documento_xml(d)), nullptr});
  entradas.push_back({"word/_rels/document.xml.rels", bytes_de(rels_doc), nullptr});
  entradas.push_back({"docProps/core.xml", bytes_de(core), nullptr});
  // The closing record counts entries in 16 bits. Five are the fixed parts, which leaves 65530 for
  // pictures.
  if (entradas.size() + d.imagenes.size() > 65535)
    return std::unexpected(
        error_escritura("WordImagenes", "el documento de Word tendría más de 65530 imágenes (no se admite)"));
  for (auto& e : entradas) e.datos = &e.propios;
  for (std::size_t i = 0; i < d.imagenes.size(); ++i)
    entradas.push_back(
        {"word/media/imagen" + std::to_string(i + 1) + "." + d.imagenes[i].extension, {}, &d.imagenes[i].bytes});

  constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
  std::uint64_t desplazamiento = 0;
  std::vector<std::uint8_t> central;
  for (const Entrada& e : entradas) {
    const std::vector<std::uint8_t>& datos = *e.datos;
    CabeceraZip c;
    c.crc = static_cast<std::uint32_t>(crc32(0L, datos.data(), static_cast<uInt>(datos.size())));
    // PNG and JPEG are compressed already, so deflating them again would cost time for almost no
    // gain; they are stored as they are.
    const bool guardar = e.nombre.size() >= 4 && (e.nombre.ends_with(".png") || e.nombre.ends_with(".jpg"));
    std::vector<std::uint8_t> comprimidos;
    if (!guardar) {
      auto r = desinflar(datos);
      if (!r) return std::unexpected(std::move(r.error()));
      comprimidos = std::move(*r);
      c.metodo = 8;
    }
    const std::vector<std::uint8_t>& escritos = guardar ? datos : comprimidos;
    // These limits come before the casts below, since the header fields have 32 bits and a larger
    // size would wrap to a wrong one without notice.
    if (desplazamiento >= k4G || datos.size() >= k4G || escritos.size() >= k4G)
      return std::unexpected(error_demasiado_grande());
    c.original = static_cast<std::uint32_t>(datos.size());
    c.comprimido = static_cast<std::uint32_t>(escritos.size());
    c.largo_nombre = static_cast<std::uint16_t>(e.nombre.size());
    std::vector<std::uint8_t> local;
    escribir_cabecera_zip(c, local, false);
    local.insert(local.end(), e.nombre.begin(), e.nombre.end());
    if (auto hecho = flujo.escribir(local); !hecho) return hecho;
    if (auto hecho = flujo.escribir(escritos); !hecho) return hecho;
    escribir_cabecera_zip(c, central, true);
    // The six zero bytes are the comment length, the disk number and the internal attributes. The
    // external attributes and the offset of the local header follow, and only then the name.
    central.insert(central.end(), 6, 0);
    poner32(central, 0x81A40000);
    poner32(central, static_cast<std::uint32_t>(desplazamiento));
    central.insert(central.end(), e.nombre.begin(), e.nombre.end());
    // Must match what was just written: 30 bytes of local header, the name and the data. The first
    // name has 19 characters, so the second entry starts at 49 plus the compressed size of the
    // first.
    desplazamiento += 30 + e.nombre.size() + escritos.size();
  }
  // Checked again after the loop, because the last entry and the directory itself may pass the
  // limit that each entry met on its own.
  if (desplazamiento >= k4G || central.size() >= k4G || desplazamiento + central.size() >= k4G)
    return std::unexpected(error_demasiado_grande());
  if (auto hecho = flujo.escribir(central); !hecho) return hecho;
  std::vector<std::uint8_t> fin;
  poner32(fin, 0x06054B50);
  poner16(fin, 0);
  poner16(fin, 0);
  // The same count goes in twice: entries on this disk and entries in all, equal in an archive of
  // a single volume.
  poner16(fin, static_cast<std::uint32_t>(entradas.size()));
  poner16(fin, static_cast<std::uint32_t>(entradas.size()));
  poner32(fin, static_cast<std::uint32_t>(central.size()));
  poner32(fin, static_cast<std::uint32_t>(desplazamiento));
  poner16(fin, 0);
  return flujo.escribir(fin);
}

}  // namespace kiv_pdf_core::convertir::docx
