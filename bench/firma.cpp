// A generated 50 MB PDF (one page drawing an image of random samples) signed B-B with a .p12
// through the signing command's blocking step (the signer made from the file, the engine's
// preparation, the digest of both slices, the CMS, the atomic write), against `sha256sum` plus
// `cp` of the same file and against `openssl dgst -sha256` plus `cp` (the faster hasher here);
// then every signature of the signed copy verified through the verification command's step (the
// engine's three answers, the checks), against each hasher of it. The document is open before the clock starts, as it
// is in the application. Warm caches: one untimed round first; rounds interleaved; the median of seven of each and
// their ratios. Another size in MB as the first argument.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "arranque/asignador.hpp"
#include "firma_digital/firmar.hpp"
#include "firma_digital/verificar.hpp"
#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

template <class F>
double medir(F&& f) {
  const auto inicio = Reloj::now();
  f();
  return std::chrono::duration<double>(Reloj::now() - inicio).count();
}

void shell(const std::string& orden) {
  if (std::system(orden.c_str()) != 0) {
    std::fprintf(stderr, "falló: %s\n", orden.c_str());
    std::exit(1);
  }
}

double mediana(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

std::vector<std::uint8_t> pdf_grande(long megas) {
  const std::size_t lado = 2048;
  const std::size_t filas = static_cast<std::size_t>(megas) * 1024 * 1024 / (lado * 3);
  std::string muestras(lado * filas * 3, '\0');
  std::mt19937_64 azar(1);
  for (std::size_t i = 0; i + 8 <= muestras.size(); i += 8) {
    const std::uint64_t x = azar();
    std::memcpy(muestras.data() + i, &x, 8);
  }
  kiv_pdf_core::pruebas::ConstructorPdf c;
  const int imagen =
      c.objetos().agregar_flujo("/Type /XObject /Subtype /Image /Width " + std::to_string(lado) + " /Height " +
                                    std::to_string(filas) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                muestras);
  c.pagina({.imagenes = {{imagen, 0, 0, 612, 792}}});
  return c.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const long megas = argc > 1 ? std::atol(argv[1]) : 50;
  const kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const std::string d = "'" + tmp.ruta().string() + "'";
  shell("cd " + d +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem "
        "-subj /CN=Bench -days 30 >/dev/null 2>&1 && openssl pkcs12 -export -inkey k.pem -in c.pem -passout pass:bench "
        "-out f.p12");
  const fs::path original = tmp.archivo("original.pdf", pdf_grande(megas));
  const fs::path firmado = tmp / "firmado.pdf";

  kiv_pdf_core::engine::Engine motor;
  const auto abierto = motor.abrir_documento(original);
  if (!abierto) return 1;
  const auto firmar = [&] {
    auto r = kiv_pdf::firma_digital::tarea_firmar_digital(
        motor, abierto->id,
        kiv_pdf_firma::Origen{kiv_pdf_firma::Origen::P12{tmp / "f.p12", kiv_pdf_core::Secreto("bench")}}, std::nullopt,
        std::nullopt, kiv_pdf_firma::AjustesFirma{}, firmado);
    if (!r) {
      std::fprintf(stderr, "firma: %s\n", r.error().mensaje().c_str());
      std::exit(1);
    }
  };
  firmar();
  const auto copia = motor.abrir_documento(firmado);
  if (!copia) return 1;
  const auto verificar = [&] {
    auto r = kiv_pdf::firma_digital::tarea_verificar_firmas(motor, copia->id);
    if (!r || r->size() != 1 || (*r)[0].integridad != kiv_pdf_firma::Integridad::Intacta) {
      std::fprintf(stderr, "la verificación no dio una firma intacta\n");
      std::exit(1);
    }
  };
  const std::string o = "'" + original.string() + "'", f = "'" + firmado.string() + "'";
  const std::string sha_cp = "sha256sum " + o + " >/dev/null && cp " + o + " " + d + "/copia.pdf";
  const std::string sha = "sha256sum " + f + " >/dev/null";
  const std::string ossl_cp = "openssl dgst -sha256 " + o + " >/dev/null && cp " + o + " " + d + "/copia.pdf";
  const std::string ossl = "openssl dgst -sha256 " + f + " >/dev/null";
  verificar();
  shell(sha_cp);
  shell(sha);
  shell(ossl_cp);
  shell(ossl);

  std::vector<double> t_firma, t_sha_cp, t_ossl_cp, t_verificar, t_sha, t_ossl;
  for (int ronda = 0; ronda < 7; ++ronda) {
    t_firma.push_back(medir(firmar));
    t_sha_cp.push_back(medir([&] { shell(sha_cp); }));
    t_ossl_cp.push_back(medir([&] { shell(ossl_cp); }));
    t_verificar.push_back(medir(verificar));
    t_sha.push_back(medir([&] { shell(sha); }));
    t_ossl.push_back(medir([&] { shell(ossl); }));
  }
  const double a = mediana(t_firma), b = mediana(t_sha_cp), c = mediana(t_verificar), e = mediana(t_sha);
  const double b2 = mediana(t_ossl_cp), e2 = mediana(t_ossl);
  std::printf("%ld MB PDF (%.1f MB on disk), median of 7 (wall clock)\n", megas,
              static_cast<double>(fs::file_size(original)) / 1e6);
  std::printf("sign B-B (.p12, command step):  %.3f s\n", a);
  std::printf("sha256sum + cp:                 %.3f s\n", b);
  std::printf("ratio:                          %.2fx\n", a / b);
  std::printf("openssl dgst -sha256 + cp:      %.3f s\n", b2);
  std::printf("ratio:                          %.2fx\n", a / b2);
  std::printf("verify all signatures:          %.3f s\n", c);
  std::printf("sha256sum of the signed copy:   %.3f s\n", e);
  std::printf("ratio:                          %.2fx\n", c / e);
  std::printf("openssl dgst of the signed copy: %.3f s\n", e2);
  std::printf("ratio:                          %.2fx\n", c / e2);
  return 0;
}
