// Pictures to PDF with large pictures: the peak memory (maximum resident set) and the time of
// converting a 30,000 x 20,000 JPEG, a 12,000 x 10,000 PNG, a PNG bomb (a tiny file that
// declares 60,000 x 60,000 pixels), a 5,000 x 5,000 opaque PNG and a 3,000 x 3,000 PNG with alpha,
// each 1, 4 and 16 times into one PDF (whose peak should not grow with the count), each in a child process of its own
// so that each peak is that conversion's alone. The pictures are written row by row beforehand, by the parent, which
// never touches MuPDF.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/convertir/convertir.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// An RGB JPEG of quality 85 whose rows are a horizontal gradient.
void escribir_jpeg(const fs::path& ruta, std::uint32_t w, std::uint32_t h) {
  FILE* f = std::fopen(ruta.c_str(), "wb");
  if (f == nullptr) std::exit(1);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errores;
  cinfo.err = jpeg_std_error(&errores);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> fila(std::size_t{w} * 3);
  for (std::uint32_t x = 0; x < w; ++x)
    fila[x * 3] = static_cast<JSAMPLE>(x), fila[x * 3 + 1] = 128, fila[x * 3 + 2] = 200;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW filas[1] = {fila.data()};
    jpeg_write_scanlines(&cinfo, filas, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

void poner32(std::vector<unsigned char>& v, std::uint32_t x) {
  for (int k = 3; k >= 0; --k) v.push_back(static_cast<unsigned char>(x >> (8 * k)));
}

void trozo(std::ofstream& out, const char* tipo, const std::vector<unsigned char>& datos) {
  std::vector<unsigned char> t;
  poner32(t, static_cast<std::uint32_t>(datos.size()));
  t.insert(t.end(), tipo, tipo + 4);
  t.insert(t.end(), datos.begin(), datos.end());
  poner32(t, static_cast<std::uint32_t>(crc32(0, t.data() + 4, static_cast<uInt>(t.size() - 4))));
  out.write(reinterpret_cast<const char*>(t.data()), static_cast<std::streamsize>(t.size()));
}

// An 8-bit RGB (or, with `alfa`, RGBA) PNG of `w` x `h` declared pixels whose rows are a
// gradient; with `filas` less than `h`, only that many rows of data follow (a bomb's shape: a
// small file, a large header).
void escribir_png(const fs::path& ruta, std::uint32_t w, std::uint32_t h, std::uint32_t filas, bool alfa = false) {
  const std::size_t n = alfa ? 4 : 3;
  std::ofstream out(ruta, std::ios::binary);
  out.write("\x89PNG\r\n\x1a\n", 8);
  std::vector<unsigned char> ihdr;
  poner32(ihdr, w), poner32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, static_cast<unsigned char>(alfa ? 6 : 2), 0, 0, 0});
  trozo(out, "IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, 6);
  std::vector<unsigned char> fila(std::size_t{w} * n + 1), bloque(1 << 20);
  for (std::uint32_t x = 0; x < w; ++x) {
    fila[1 + x * n] = static_cast<unsigned char>(x), fila[2 + x * n] = 90, fila[3 + x * n] = 30;
    if (alfa) fila[4 + x * n] = static_cast<unsigned char>(255 - x % 128);
  }
  for (std::uint32_t y = 0; y <= filas; ++y) {
    z.next_in = fila.data();
    z.avail_in = y < filas ? static_cast<uInt>(fila.size()) : 0;
    do {
      z.next_out = bloque.data();
      z.avail_out = static_cast<uInt>(bloque.size());
      deflate(&z, y < filas ? Z_NO_FLUSH : Z_FINISH);
      const std::size_t n = bloque.size() - z.avail_out;
      if (n > 0) trozo(out, "IDAT", {bloque.begin(), bloque.begin() + static_cast<std::ptrdiff_t>(n)});
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  trozo(out, "IEND", {});
}

void medir(const char* nombre, const std::vector<fs::path>& entradas, const fs::path& salida) {
  const auto inicio = Reloj::now();
  const pid_t hijo = fork();
  if (hijo == 0) {
    auto n =
        kiv_pdf_core::convertir::imagenes_a_pdf(entradas, salida, [](std::uint32_t, std::uint32_t) { return true; });
    if (!n) std::fprintf(stderr, "  %s: %s\n", nombre, n.error().mensaje().c_str());
    std::fflush(stderr);
    _exit(n ? 0 : 1);
  }
  int estado = 0;
  rusage uso{};
  wait4(hijo, &estado, 0, &uso);
  const double segundos = std::chrono::duration<double>(Reloj::now() - inicio).count();
  std::printf("%-34s %10.1f MiB peak  %7.2f s  %s  (input %.1f MiB, output %.1f MiB)\n", nombre, uso.ru_maxrss / 1024.0,
              segundos, WIFEXITED(estado) && WEXITSTATUS(estado) == 0 ? "converted" : "refused",
              fs::file_size(entradas.front()) * entradas.size() / 1048576.0,
              fs::exists(salida) ? fs::file_size(salida) / 1048576.0 : 0.0);
  fs::remove(salida);
}

}  // namespace

int main() {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const fs::path carpeta = fs::temp_directory_path() / ("kiv-bench-imagenes-" + std::to_string(getpid()));
  fs::create_directories(carpeta);
  std::printf("writing the pictures...\n");
  std::fflush(stdout);
  escribir_jpeg(carpeta / "30000x20000.jpg", 30000, 20000);
  escribir_png(carpeta / "12000x10000.png", 12000, 10000, 10000);
  escribir_png(carpeta / "bomba-60000x60000.png", 60000, 60000, 1);
  escribir_png(carpeta / "5000x5000.png", 5000, 5000, 5000);
  medir("JPEG 30000 x 20000 (never decoded)", {carpeta / "30000x20000.jpg"}, carpeta / "salida.pdf");
  medir("PNG 12000 x 10000 RGB", {carpeta / "12000x10000.png"}, carpeta / "salida.pdf");
  medir("PNG bomb declaring 60000 x 60000", {carpeta / "bomba-60000x60000.png"}, carpeta / "salida.pdf");
  // Below the program's mmap threshold, as most photographs are: what a conversion keeps of each
  // picture stays in the heap.
  escribir_png(carpeta / "3000x3000-alfa.png", 3000, 3000, 3000, true);
  for (const char* cual : {"5000x5000", "3000x3000-alfa"}) {
    for (const std::size_t veces : {1, 4, 16}) {
      const std::string nombre = std::string("PNG ") + cual + ", " + std::to_string(veces) + " times";
      medir(nombre.c_str(), std::vector<fs::path>(veces, carpeta / (std::string(cual) + ".png")),
            carpeta / "salida.pdf");
    }
  }
  fs::remove_all(carpeta);
}
