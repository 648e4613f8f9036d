// Pictures to PDF: one page per PNG or JPEG, one per TIFF image.

#include "kiv_pdf_core/convertir/convertir.hpp"

#include "kiv_pdf_core/archivo_entero.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "mupdf/de_mupdf.hpp"
#include "mupdf/guardado.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <unordered_set>

namespace kiv_pdf_core::convertir {

namespace {

namespace fs = std::filesystem;
using Caso = EngineError::Caso;

constexpr float kLadoMaximo = 14400.0f;  // points: 200 inches

std::uint32_t leer16(std::span<const std::uint8_t> b, std::size_t p, bool ii) {
  return ii ? b[p] | b[p + 1] << 8 : b[p] << 8 | b[p + 1];
}
std::uint32_t leer32(std::span<const std::uint8_t> b, std::size_t p, bool ii) {
  return ii ? leer16(b, p, true) | leer16(b, p + 2, true) << 16 : leer16(b, p, false) << 16 | leer16(b, p + 2, false);
}

enum class Clase { Tiff, Imagen, Ninguna };

Clase clasificar(std::span<const std::uint8_t> b) {
  const auto empieza = [&](std::initializer_list<std::uint8_t> firma) {
    return b.size() >= firma.size() && std::equal(firma.begin(), firma.end(), b.begin());
  };
  if (empieza({0x49, 0x49, 0x2A, 0x00}) || empieza({0x4D, 0x4D, 0x00, 0x2A})) return Clase::Tiff;
  if (empieza({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) || empieza({0xFF, 0xD8, 0xFF})) return Clase::Imagen;
  return Clase::Ninguna;
}

EngineError no_admitido(const std::string& nombre) { return EngineError(Caso::FormatoNoAdmitido, nombre); }

bool es_jpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// Bytes of `ancho` x `alto` pixels of `componentes` samples of `bits` each, as the decoder holds
// them (samples below 8 bits widen to a byte in MuPDF's pixmaps).
std::uint64_t bytes_de_muestras(std::uint64_t ancho, std::uint64_t alto, std::uint64_t componentes,
                                std::uint64_t bits) {
  const std::uint64_t por_muestra = std::max<std::uint64_t>((std::min<std::uint64_t>(bits, 64) + 7) / 8, 1);
  const std::uint64_t por_pixel =
      std::min<std::uint64_t>(std::max<std::uint64_t>(componentes, 1), 1u << 16) * por_muestra;
  if (ancho != 0 && alto > kMuestrasMaximas / ancho) return kMuestrasMaximas + 1;
  return ancho * alto * por_pixel;
}

// The bytes of samples a PNG's header declares, counting a palette as expanded to RGBA (0 for a
// header too short to tell; MuPDF then refuses the file).
std::uint64_t muestras_png(std::span<const std::uint8_t> b) {
  if (b.size() < 26) return 0;
  const std::uint32_t componentes[] = {1, 0, 3, 4, 2, 0, 4};
  const std::uint8_t tipo = b[25];
  return bytes_de_muestras(leer32(b, 16, false), leer32(b, 20, false), tipo <= 6 ? componentes[tipo] : 4, b[24]);
}

// Whether the JPEG carries Adobe's APP14 marker, with which Adobe's programs store CMYK and YCCK
// samples inverted.
bool marca_adobe(std::span<const std::uint8_t> b) {
  for (std::size_t p = 2; p + 4 <= b.size();) {
    if (b[p] != 0xFF) return false;
    const std::uint8_t marca = b[p + 1];
    if (marca == 0xD9 || marca == 0xDA) return false;
    const std::size_t segmento = leer16(b, p + 2, false);
    if (segmento < 2) return false;
    if (marca == 0xEE && segmento >= 2 + 12 && p + 2 + segmento <= b.size() &&
        std::equal(b.begin() + static_cast<std::ptrdiff_t>(p + 4), b.begin() + static_cast<std::ptrdiff_t>(p + 9),
                   "Adobe"))
      return true;
    p += 2 + segmento;
  }
  return false;
}

std::expected<mupdf::Buffer, EngineError> buffer_de(std::span<const std::uint8_t> bytes) {
  auto b = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer_from_copied_data,
                                                 static_cast<const unsigned char*>(bytes.data()), bytes.size()));
  if (!b) return fallo(b);
  return std::move(*b);
}

std::expected<void, EngineError> pagina_de_imagen(pdf_document* doc, std::span<const std::uint8_t> bytes,
                                                  const std::string& nombre) {
  const bool jpeg = es_jpeg(bytes);
  const int orientacion = bytes.size() >= 6 && jpeg ? orientacion_exif(bytes) : 1;
  auto buffer = buffer_de(bytes);
  if (!buffer) return fallo(buffer);
  // Only the header is read here. A JPEG goes into the PDF as its own compressed bytes and is
  // never decoded, whatever its size; a PNG is decoded when it is added, so one whose samples
  // would pass the budget is refused before its decoder allocates them.
  if (!jpeg && muestras_png(bytes) > kMuestrasMaximas) return std::unexpected(EngineError(Caso::ImagenGrande));
  auto imagen = mupdf::llamar<mupdf::Imagen>(fz_new_image_from_buffer, buffer->get());
  if (!imagen) return std::unexpected(no_admitido(nombre));
  fz_image* im = imagen->get();
  if (jpeg && im->n == 4 && marca_adobe(bytes)) {
    // Inverted CMYK or YCCK: without a Decode array every reader draws them as their negative.
    im->use_decode = 1;
    for (int k = 0; k < 8; ++k) im->decode[k] = k % 2 == 0 ? 1.0f : 0.0f;
  }
  const float rx = im->xres > 0 ? static_cast<float>(im->xres) : 96.0f;
  const float ry = im->yres > 0 ? static_cast<float>(im->yres) : 96.0f;
  const float w = 72.0f * static_cast<float>(std::max(im->w, 1)) / rx;
  const float h = 72.0f * static_cast<float>(std::max(im->h, 1)) / ry;
  const float s = std::min(kLadoMaximo / std::max(w, h), 1.0f);
  const Colocacion c = colocar(w * s, h * s, orientacion);
  return agregar_pagina_imagen(doc, imagen->get(), c.t, c.ancho, c.alto);
}

void poner32(std::span<std::uint8_t> b, std::size_t p, std::uint32_t v, bool ii) {
  for (int k = 0; k < 4; ++k)
    b[p + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (ii ? 8 * k : 24 - 8 * k));
}

// One TIFF image as a picture of its own, decoded whole. MuPDF finds image j by walking the IFD
// chain from the first, comparing each offset with every one before it, so loading the pages in
// turn costs the cube of their count: each is read instead as the first image of the file, with
// the header pointed at the image's own IFD.
std::expected<mupdf::Imagen, EngineError> imagen_tiff(std::span<std::uint8_t> bytes, const ImagenTiff& t) {
  const bool ii = bytes[0] == 'I';
  poner32(bytes, 4, t.desplazamiento, ii);
  auto pixmap = de_mupdf(mupdf::llamar<mupdf::Pixmap>(
      fz_load_tiff_subimage, static_cast<const unsigned char*>(bytes.data()), bytes.size(), 0));
  if (!pixmap) return fallo(pixmap);
  auto imagen =
      de_mupdf(mupdf::llamar<mupdf::Imagen>(fz_new_image_from_pixmap, pixmap->get(), static_cast<fz_image*>(nullptr)));
  if (!imagen) return fallo(imagen);
  return std::move(*imagen);
}

bool cortado(const mupdf::Corte* corte) { return corte != nullptr && corte->cortado(); }

// Whether the work goes on at this step of page `j` of a TIFF.
bool sigue(const mupdf::Corte* corte, const AntesDeMirar& antes_de_mirar, std::size_t j, PasoTiff paso) {
  if (antes_de_mirar) antes_de_mirar(static_cast<std::uint32_t>(j), paso);
  return !cortado(corte);
}

std::expected<void, EngineError> paginas_de_tiff(pdf_document* doc, std::vector<std::uint8_t>& bytes,
                                                 const std::string& nombre, mupdf::Corte* corte,
                                                 const AntesDeMirar& antes_de_mirar) {
  // The pictures are counted by our own walk, never by MuPDF's, which compares each IFD with every
  // one before it (a million empty IFDs took it hours, and no cut reaches it).
  const auto imagenes = imagenes_tiff(bytes);
  if (imagenes.empty() || imagenes.size() > kImagenesTiffMaximas) return std::unexpected(no_admitido(nombre));
  const auto cancelado = [] { return std::unexpected(EngineError(Caso::Cancelado)); };
  for (std::size_t j = 0; j < imagenes.size(); ++j) {
    if (!sigue(corte, antes_de_mirar, j, PasoTiff::Antes)) return cancelado();
    const ImagenTiff& t = imagenes[j];
    // The page's image is decoded whole to be drawn: refuse one whose samples pass the budget first.
    if (bytes_de_muestras(t.ancho, t.alto, t.muestras_por_pixel, t.bits) > kMuestrasMaximas)
      return std::unexpected(EngineError(Caso::ImagenGrande));
    auto imagen = imagen_tiff(bytes, t);
    if (!imagen) return std::unexpected(no_admitido(nombre));
    // A large page takes a while at each step: a cut is seen between them too.
    if (!sigue(corte, antes_de_mirar, j, PasoTiff::Leida)) return cancelado();
    // The page MuPDF gives a picture file: its pixels at the picture's resolution.
    int xres = 0, yres = 0;
    fz_image_resolution(imagen->get(), &xres, &yres);
    const float wp = std::max(static_cast<float>((*imagen)->w) * 72.0f / static_cast<float>(xres), 1.0f);
    const float hp = std::max(static_cast<float>((*imagen)->h) * 72.0f / static_cast<float>(yres), 1.0f);
    const float za = t.ancho != 0 ? static_cast<float>(t.ancho) / wp : 4.1666665f;
    const float zb = static_cast<float>(std::sqrt(40000000.0 / (static_cast<double>(wp) * hp))) * 0.999f;
    auto pixmap = de_mupdf(mupdf::dibujar_imagen(imagen->get(), wp, hp, std::min(za, zb)));
    if (!pixmap) return fallo(pixmap);
    auto dibujada = de_mupdf(
        mupdf::llamar<mupdf::Imagen>(fz_new_image_from_pixmap, pixmap->get(), static_cast<fz_image*>(nullptr)));
    if (!dibujada) return fallo(dibujada);
    if (!sigue(corte, antes_de_mirar, j, PasoTiff::Dibujada)) return cancelado();
    const float s = std::min(kLadoMaximo / std::max(wp, hp), 1.0f);
    if (auto hecho = agregar_pagina_imagen(doc, dibujada->get(), {wp * s, 0, 0, hp * s, 0, 0}, wp * s, hp * s); !hecho)
      return hecho;
  }
  return {};
}

}  // namespace

std::string numero_corto(float valor) {
  if (valor == 0.0f) return "0";
  char texto[64];
  const auto r = std::to_chars(texto, texto + sizeof texto, valor, std::chars_format::fixed);
  return std::string(texto, r.ptr);
}

int orientacion_exif(std::span<const std::uint8_t> b) {
  const std::size_t largo = b.size();
  std::size_t p = 2;
  while (p + 4 <= largo) {
    if (b[p] != 0xFF) return 1;
    const std::uint8_t marca = b[p + 1];
    if (marca == 0xD9 || marca == 0xDA) return 1;
    const std::size_t segmento = leer16(b, p + 2, false);
    if (segmento < 2) return 1;
    const std::size_t inicio = p + 4, fin = std::min(p + 2 + segmento, largo);
    const std::size_t datos = fin > inicio ? fin - inicio : 0;
    if (marca == 0xE1 && datos >= 6 && std::equal(b.begin() + inicio, b.begin() + inicio + 6, "Exif\0\0")) {
      const auto t = b.subspan(inicio + 6, fin - inicio - 6);
      const std::size_t n = t.size();
      if (n < 2 || !((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M')) || n < 8) return 1;
      const bool ii = t[0] == 'I';
      const std::uint64_t o = leer32(t, 4, ii);
      if (o + 2 > n) return 1;
      const std::uint32_t k = leer16(t, o, ii);
      for (std::uint64_t e = o + 2, j = 0; j < k && e + 2 <= n; ++j, e += 12) {
        if (leer16(t, e, ii) != 0x0112) continue;
        if (e + 10 > n) return 1;
        const std::uint32_t v = leer16(t, e + 8, ii);
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
      }
      return 1;
    }
    p += 2 + segmento;
  }
  return 1;
}

std::vector<ImagenTiff> imagenes_tiff(std::span<const std::uint8_t> b) {
  std::vector<ImagenTiff> imagenes;
  const std::size_t largo = b.size();
  if (largo < 2 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) return imagenes;
  const bool ii = b[0] == 'I';
  std::uint64_t o = largo > 7 ? leer32(b, 4, ii) : 0;
  std::unordered_set<std::uint64_t> vistas;
  std::uint64_t leidas = 0;
  while (o != 0 && o + 2 <= largo && imagenes.size() <= kImagenesTiffMaximas && vistas.insert(o).second) {
    const std::uint32_t k = leer16(b, o, ii);
    leidas += 1 + std::uint64_t{k};
    if (leidas > kEntradasTiffMaximas) break;
    ImagenTiff imagen;
    imagen.desplazamiento = static_cast<std::uint32_t>(o);
    for (std::uint32_t j = 0; j < k; ++j) {
      const std::uint64_t e = o + 2 + 12 * std::uint64_t{j};
      if (e + 4 > largo) break;
      const std::uint32_t tipo = leer16(b, e + 2, ii);
      std::optional<std::uint32_t> valor;
      // The first value of a SHORT entry sits in the first two bytes of the value field.
      if (tipo == 3 && e + 10 <= largo) valor = leer16(b, e + 8, ii);
      if (tipo != 3 && e + 12 <= largo) valor = leer32(b, e + 8, ii);
      if (!valor) continue;
      switch (leer16(b, e, ii)) {
        case 256:
          imagen.ancho = *valor;
          break;
        case 257:
          imagen.alto = *valor;
          break;
        case 277:
          imagen.muestras_por_pixel = *valor;
          break;
        case 258:
          // With more than two SHORT values the field holds their offset instead.
          if (tipo == 3 && leer32(b, e + 4, ii) > 2) {
            const std::uint64_t d = e + 12 <= largo ? leer32(b, e + 8, ii) : largo;
            imagen.bits = d + 2 <= largo ? leer16(b, d, ii) : 16;
          } else {
            imagen.bits = *valor;
          }
          break;
        default:
          break;
      }
    }
    imagenes.push_back(imagen);
    const std::uint64_t siguiente = o + 2 + 12 * std::uint64_t{k};
    o = siguiente + 4 <= largo ? leer32(b, siguiente, ii) : 0;
  }
  return imagenes;
}

std::vector<std::uint32_t> anchos_tiff(std::span<const std::uint8_t> b) {
  std::vector<std::uint32_t> anchos;
  for (const ImagenTiff& i : imagenes_tiff(b)) anchos.push_back(i.ancho);
  return anchos;
}

Colocacion colocar(float w, float h, int orientacion) {
  switch (orientacion) {
    case 2:
      return {w, h, {-w, 0, 0, h, w, 0}};
    case 3:
      return {w, h, {-w, 0, 0, -h, w, h}};
    case 4:
      return {w, h, {w, 0, 0, -h, 0, h}};
    case 5:
      return {h, w, {0, -w, -h, 0, h, w}};
    case 6:
      return {h, w, {0, -w, h, 0, 0, w}};
    case 7:
      return {h, w, {0, w, h, 0, 0, 0}};
    case 8:
      return {h, w, {0, w, -h, 0, h, 0}};
    default:
      return {w, h, {w, 0, 0, h, 0, 0}};
  }
}

namespace {

// The page joins the end of the root's Kids. The new document's tree is that one flat array, and
// MuPDF's own insertion at the end walks it to find the last page: a page at a time, the square
// of the page count.
std::expected<void, EngineError> al_final(pdf_document* doc, pdf_obj* pagina) {
  fz_context* ctx = mupdf::contexto();
  pdf_obj* raiz = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Pages));
  pdf_obj* hijos = pdf_dict_get(ctx, raiz, PDF_NAME(Kids));
  if (!pdf_is_array(ctx, hijos)) return std::unexpected(EngineError(Caso::Internal, "sin árbol de páginas"));
  if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, hijos, pagina)); !r) return fallo(r);
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, pagina, PDF_NAME(Parent), raiz)); !r) return fallo(r);
  return de_mupdf(
      mupdf::llamar(pdf_dict_put_int, raiz, PDF_NAME(Count), static_cast<std::int64_t>(pdf_array_len(ctx, hijos))));
}

}  // namespace

std::expected<void, EngineError> agregar_pagina_imagen(pdf_document* doc, fz_image* imagen, const Transformacion& t,
                                                       float ancho, float alto) {
  auto objeto_imagen = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_image, doc, imagen));
  if (!objeto_imagen) return fallo(objeto_imagen);
  // MuPDF keeps a decoded picture's samples raw until the document is written: compressed now,
  // the pictures before this one cost only their share of the file.
  pdf_obj* mascara = pdf_dict_get(mupdf::contexto(), objeto_imagen->get(), PDF_NAME(SMask));
  for (pdf_obj* flujo : {objeto_imagen->get(), mascara})
    if (flujo != nullptr)
      if (auto r = de_mupdf(mupdf::desinflar_flujo(doc, flujo)); !r) return fallo(r);
  const std::string contenido = "q " + numero_corto(t.a) + " " + numero_corto(t.b) + " " + numero_corto(t.c) + " " +
                                numero_corto(t.d) + " " + numero_corto(t.e) + " " + numero_corto(t.f) +
                                " cm /Im Do Q\n";
  auto buffer = buffer_de({reinterpret_cast<const std::uint8_t*>(contenido.data()), contenido.size()});
  if (!buffer) return fallo(buffer);
  auto flujo =
      de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), static_cast<pdf_obj*>(nullptr), 0));
  if (!flujo) return fallo(flujo);
  const std::string pagina =
      "<< /Type /Page /MediaBox [0 0 " + numero_corto(ancho) + " " + numero_corto(alto) +
      "] /Resources << /XObject << /Im " + std::to_string(pdf_to_num(mupdf::contexto(), objeto_imagen->get())) +
      " 0 R >> >> /Contents " + std::to_string(pdf_to_num(mupdf::contexto(), flujo->get())) + " 0 R >>";
  auto directo = de_mupdf(mupdf::objeto_de_texto(doc, pagina));
  if (!directo) return fallo(directo);
  auto indirecto = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, directo->get()));
  if (!indirecto) return fallo(indirecto);
  return al_final(doc, indirecto->get());
}

std::expected<std::uint32_t, EngineError> imagenes_a_pdf(const std::vector<fs::path>& rutas, const fs::path& destino,
                                                         const Progreso& progreso, mupdf::Corte* corte,
                                                         const AntesDeMirar& antes_de_mirar) {
  const auto n = static_cast<std::uint32_t>(rutas.size());
  if (!progreso(0, n)) return std::unexpected(EngineError(Caso::Cancelado));
  auto doc = de_mupdf(mupdf::llamar<mupdf::DocumentoPdf>(pdf_create_document));
  if (!doc) return fallo(doc);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string nombre = rutas[i].filename().string();
    auto leido = leer_archivo_entero(rutas[i], kTopeImagen);
    if (!leido && leido.error() == EFBIG) return std::unexpected(EngineError(Caso::ImagenGrande));
    if (!leido) return std::unexpected(EngineError::escritura(leido.error(), nombre + ": "));
    std::vector<std::uint8_t>& bytes = *leido;
    const Clase clase = clasificar(bytes);
    if (clase == Clase::Ninguna) return std::unexpected(no_admitido(nombre));
    if (clase != Clase::Tiff && cortado(corte)) return std::unexpected(EngineError(Caso::Cancelado));
    auto hecho = clase == Clase::Tiff ? paginas_de_tiff(doc->get(), bytes, nombre, corte, antes_de_mirar)
                                      : pagina_de_imagen(doc->get(), bytes, nombre);
    if (!hecho) return fallo(hecho);
    if (!progreso(i + 1, n)) return std::unexpected(EngineError(Caso::Cancelado));
  }
  auto paginas = contar_paginas(&(*doc)->super);
  if (!paginas) return fallo(paginas);
  pdf_write_options opciones = pdf_default_write_options;
  opciones.do_garbage = 1;
  opciones.do_encrypt = PDF_ENCRYPT_NONE;
  opciones.do_compress_images = 1;
  auto salida = de_mupdf(mupdf::escribir_pdf(doc->get(), opciones));
  if (!salida) return fallo(salida);
  if (auto hecho = doc::escribir_atomico(destino, *salida); !hecho) return fallo(hecho);
  return *paginas;
}

}  // namespace kiv_pdf_core::convertir
