// The verification command's step over files whose size is in what the verification walks, not in
// bytes: one small signed file (signed by the signing command's step with a .p12) followed by N
// small updates that each add a security store; the same file with N signature fields all
// holding its one signature; and that file signed once more, whose update adds its field to the
// N others. Each at three sizes, 10x apart; the median of three rounds, and the
// ratio per 10x (about 10 when the cost grows linearly). The document is open before the clock
// starts; the open's own time is shown beside (the fields' update is one subsection per object).
// The verification walks the engine's own opening, so the open is the one parse of the file.
// Other sizes as arguments: updates, then fields (the smallest of each; x10, x100 follow).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arranque/asignador.hpp"
#include "firma_digital/firmar.hpp"
#include "firma_digital/verificar.hpp"
#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

void shell(const std::string& orden) {
  if (std::system(orden.c_str()) != 0) {
    std::fprintf(stderr, "falló: %s\n", orden.c_str());
    std::exit(1);
  }
}

// What a command prints.
std::string salida(const std::string& orden) {
  std::string r;
  FILE* p = popen(orden.c_str(), "r");
  if (p == nullptr) std::exit(1);
  char bloque[4096];
  for (std::size_t n; (n = std::fread(bloque, 1, sizeof bloque, p)) > 0;) r.append(bloque, n);
  pclose(p);
  return r;
}

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// An object of the file in one line, as mutool prints it ("N 0 obj <<...>>" left out).
std::string objeto(const fs::path& p, const std::string& que) {
  std::string s = salida("mutool show -g '" + p.string() + "' " + que + " 2>/dev/null");
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  if (que != "trailer") s = s.substr(s.find(" obj ") + 5);
  return s;
}

int numero_tras(const std::string& texto, const std::string& clave) {
  const std::size_t i = texto.find(clave + " ");
  if (i == std::string::npos) {
    std::fprintf(stderr, "sin %s en %s\n", clave.c_str(), texto.c_str());
    std::exit(1);
  }
  return std::atoi(texto.c_str() + i + clave.size() + 1);
}

// Entries (number, body) appended as one incremental update with a classic table.
std::string anexar(std::string doc, const std::vector<std::pair<int, std::string>>& objs, int& tamano, int raiz) {
  const std::size_t marca = doc.rfind("startxref") + 10;
  const std::string anterior = doc.substr(marca, doc.find_first_of("\r\n", marca) - marca);
  std::string tabla = "xref\n";
  for (const auto& [n, texto] : objs) {
    char linea[40];
    std::snprintf(linea, sizeof linea, "%d 1\n%010zu 00000 n\r\n", n, doc.size());
    tabla += linea;
    doc += std::to_string(n) + " 0 obj\n" + texto + "\nendobj\n";
    tamano = std::max(tamano, n + 1);
  }
  const std::size_t xref = doc.size();
  doc += tabla + "trailer\n<< /Size " + std::to_string(tamano) + " /Root " + std::to_string(raiz) + " 0 R /Prev " +
         anterior + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return doc;
}

// The catalog's text with one more entry.
std::string con(std::string dic, const std::string& entrada) {
  dic.insert(dic.rfind(">>"), " " + entrada + " ");
  return dic;
}

// CPU time of the whole process (the engine's thread included), less swayed than the wall
// clock by other work on a shared machine.
double cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double mediana(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

struct Caso {
  long n;
  std::string bytes;
};

}  // namespace

int main(int argc, char** argv) {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const long actualizaciones = argc > 1 ? std::atol(argv[1]) : 40;
  const long campos = argc > 2 ? std::atol(argv[2]) : 2000;
  const kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const std::string d = "'" + tmp.ruta().string() + "'";
  shell("cd " + d +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem "
        "-subj /CN=Bench -days 30 >/dev/null 2>&1 && openssl pkcs12 -export -inkey k.pem -in c.pem -passout pass:bench "
        "-out f.p12");
  kiv_pdf_core::pruebas::ConstructorPdf c;
  c.pagina({.textos = {{.x = 72, .y = 700, .texto = "Firmado"}}});
  const fs::path original = tmp.archivo("original.pdf", c.bytes());
  const fs::path firmado = tmp / "firmado.pdf";
  kiv_pdf_core::engine::Engine motor;
  // A new signature field signed by the signing command's step.
  const auto firmar = [&](const fs::path& de, const fs::path& a) {
    const auto abierto = motor.abrir_documento(de);
    if (!abierto) std::exit(1);
    auto r = kiv_pdf::firma_digital::tarea_firmar_digital(
        motor, abierto->id,
        kiv_pdf_firma::Origen{kiv_pdf_firma::Origen::P12{tmp / "f.p12", kiv_pdf_core::Secreto("bench")}}, std::nullopt,
        std::nullopt, kiv_pdf_firma::AjustesFirma{}, a);
    if (!r) {
      std::fprintf(stderr, "firma: %s\n", r.error().mensaje().c_str());
      std::exit(1);
    }
    motor.cerrar_documento(abierto->id);
  };
  firmar(original, firmado);
  const std::string base = leer(firmado);
  const std::string trailer = objeto(firmado, "trailer");
  const int raiz = numero_tras(trailer, "/Root");
  const int tamano0 = numero_tras(trailer, "/Size");
  const std::string catalogo = objeto(firmado, std::to_string(raiz));
  const std::string campo_texto = objeto(firmado, "trailer/Root/AcroForm/Fields/1");
  const int firma = numero_tras(campo_texto, "/V");

  // N updates, each a catalog naming a new store of one certificate.
  const auto con_almacenes = [&](long n) {
    std::string doc = base;
    int tamano = tamano0;
    for (long i = 0; i < n; ++i) {
      const int dss = tamano, cert = tamano + 1;
      doc = anexar(doc,
                   {{cert, "<< /Length 16 >>\nstream\n0123456789abcdef\nendstream"},
                    {dss, "<< /Type /DSS /Certs [" + std::to_string(cert) + " 0 R] >>"},
                    {raiz, con(catalogo, "/DSS " + std::to_string(dss) + " 0 R")}},
                   tamano, raiz);
    }
    return doc;
  };
  // One update adding N fields that hold the one signature, in a new form listing them all.
  const auto con_campos = [&](long n) {
    int tamano = tamano0;
    std::vector<std::pair<int, std::string>> objs;
    std::string lista;
    for (long i = 0; i < n; ++i) {
      const int num = tamano + static_cast<int>(i);
      objs.emplace_back(num, "<< /FT /Sig /T (c" + std::to_string(i) + ") /V " + std::to_string(firma) +
                                 " 0 R /Rect [0 0 0 0] /F 132 >>");
      lista += " " + std::to_string(num) + " 0 R";
    }
    const int acro = tamano + static_cast<int>(n);
    objs.emplace_back(acro, "<< /Fields [" + lista + " ] /SigFlags 3 >>");
    const std::string cat = "<< /Type /Catalog /Pages " + std::to_string(numero_tras(catalogo, "/Pages")) +
                            " 0 R /AcroForm " + std::to_string(acro) + " 0 R >>";
    objs.emplace_back(raiz, cat);
    return anexar(base, objs, tamano, raiz);
  };

  // The same fields, then a second signature: its update lists its own field beside all of them.
  const auto con_campos_y_firma = [&](long n) {
    const std::string s = con_campos(n);
    const fs::path sin_firmar = tmp.archivo("sin_firmar.pdf", std::vector<std::uint8_t>(s.begin(), s.end()));
    firmar(sin_firmar, tmp / "refirmado.pdf");
    return leer(tmp / "refirmado.pdf");
  };

  const auto medir = [&](const char* que, long n0, auto&& hacer, auto&& esperadas) {
    double previo = 0, previo_cpu = 0;
    for (long n = n0, k = 0; k < 3; ++k, n *= 10) {
      const fs::path p = tmp.archivo(std::string(que) + std::to_string(n) + ".pdf", [&] {
        const std::string s = hacer(n);
        return std::vector<std::uint8_t>(s.begin(), s.end());
      }());
      const auto abriendo = Reloj::now();
      const double cpu_abriendo = cpu();
      const auto abierto = motor.abrir_documento(p);
      const double apertura = std::chrono::duration<double>(Reloj::now() - abriendo).count();
      const double cpu_apertura = cpu() - cpu_abriendo;
      if (!abierto) {
        std::fprintf(stderr, "no se abre %s\n", p.c_str());
        std::exit(1);
      }
      std::vector<double> t, t_cpu;
      for (int ronda = 0; ronda < 3; ++ronda) {
        const auto inicio = Reloj::now();
        const double cpu_inicio = cpu();
        auto r = kiv_pdf::firma_digital::tarea_verificar_firmas(motor, abierto->id);
        t.push_back(std::chrono::duration<double>(Reloj::now() - inicio).count());
        t_cpu.push_back(cpu() - cpu_inicio);
        if (!r || r->size() != esperadas(n)) {
          std::fprintf(stderr, "la verificación de %s dio %zu firmas\n", p.c_str(), r ? r->size() : 0);
          std::exit(1);
        }
      }
      const double m = mediana(t), m_cpu = mediana(t_cpu);
      std::printf("%-8s %7ld  %8.1f KB  %8.3f s  cpu %8.3f s", que, n, static_cast<double>(fs::file_size(p)) / 1e3, m,
                  m_cpu);
      if (k > 0) std::printf("  x%.1f (cpu x%.1f) per 10x", m / previo, m_cpu / previo_cpu);
      std::printf("  (open %.3f s, cpu %.3f s)\n", apertura, cpu_apertura);
      motor.cerrar_documento(abierto->id);
      previo = m;
      previo_cpu = m_cpu;
    }
  };
  std::printf("verify all signatures (command step), median of 3 (wall clock, and the process's CPU time)\n");
  medir("updates", actualizaciones, con_almacenes, [](long) { return std::size_t{1}; });
  // The page still holds the first signature's field, which the new form leaves out.
  medir("fields", campos, con_campos, [](long n) { return static_cast<std::size_t>(n) + 1; });
  medir("signed", campos, con_campos_y_firma, [](long n) { return static_cast<std::size_t>(n) + 2; });
  return 0;
}
