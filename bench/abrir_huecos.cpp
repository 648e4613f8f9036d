// Opens files whose original cross-reference stream lists one object far above the rest, with an
// update after it whose stream lists a few low numbers: every number between is listed by no
// section. Three sizes of that gap, each with the update's dictionary written with spaces and
// without, and the same with classic tables (the update's listing objects 1-3 one subsection
// each); prints the median processor time of an open through the program's `abrir_pdf` and of
// MuPDF's own open of the same bytes (what the program did before it showed MuPDF a view sized
// for the gap), and how each grows from one size to the next.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace kiv_pdf_core;
using Bytes = std::vector<unsigned char>;

constexpr int kRondas = 5;

double cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double mediana(F&& obra) {
  std::vector<double> t;
  for (int i = 0; i < kRondas; ++i) {
    const double c = cpu();
    obra();
    t.push_back(cpu() - c);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void entrada(std::string& d, int tipo, std::int64_t o, int gen) {
  d += static_cast<char>(tipo);
  for (int b = 3; b >= 0; --b) d += static_cast<char>((o >> (8 * b)) & 0xFF);
  d += static_cast<char>(gen >> 8);
  d += static_cast<char>(gen & 0xFF);
}

// Objects 1-3 and `alto`, then an update of object 3; the streams are objects 4 and 5.
Bytes archivo(int alto, bool apretado) {
  std::string s = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::int64_t> ofs(6);
  const auto objeto = [&](int k, const std::string& cuerpo) {
    const auto aqui = static_cast<std::int64_t>(s.size());
    s += std::to_string(k) + " 0 obj\n" + cuerpo + "\nendobj\n";
    return aqui;
  };
  ofs[1] = objeto(1, "<< /Type /Catalog /Pages 2 0 R >>");
  ofs[2] = objeto(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  ofs[3] = objeto(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const std::int64_t ultimo = objeto(alto, "<< /I 1 >>");
  const auto x1 = static_cast<std::int64_t>(s.size());
  std::string d;
  entrada(d, 0, 0, 65535);
  for (int k = 1; k <= 3; ++k) entrada(d, 1, ofs[k], 0);
  entrada(d, 1, x1, 0);
  entrada(d, 1, ultimo, 0);
  const std::string size = std::to_string(alto + 1);
  s += "4 0 obj\n<< /Type /XRef /Size " + size + " /W [1 4 2] /Index [0 5 " + std::to_string(alto) +
       " 1] /Root 1 0 R /Length " + std::to_string(d.size()) + " >>\nstream\n" + d + "\nendstream\nendobj\n";
  s += "startxref\n" + std::to_string(x1) + "\n%%EOF\n";
  const std::int64_t nuevo = objeto(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
  const auto x2 = static_cast<std::int64_t>(s.size());
  d.clear();
  entrada(d, 1, nuevo, 0);
  entrada(d, 1, x2, 0);
  const std::string largo = std::to_string(d.size()), prev = std::to_string(x1);
  s += apretado ? "5 0 obj\n<</Type/XRef/Size " + size + "/W[1 4 2]/Index[3 1 5 1]/Root 1 0 R/Prev " + prev +
                      "/Length " + largo + ">>"
                : "5 0 obj\n<< /Type /XRef /Size " + size + " /W [1 4 2] /Index [3 1 5 1] /Root 1 0 R /Prev " + prev +
                      " /Length " + largo + " >>";
  s += "\nstream\n" + d + "\nendstream\nendobj\nstartxref\n" + std::to_string(x2) + "\n%%EOF\n";
  return {s.begin(), s.end()};
}

// The same in classic tables.
Bytes tabla(int alto) {
  std::string s = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::int64_t> ofs(4);
  const auto objeto = [&](int k, const std::string& cuerpo) {
    const auto aqui = static_cast<std::int64_t>(s.size());
    s += std::to_string(k) + " 0 obj\n" + cuerpo + "\nendobj\n";
    return aqui;
  };
  const auto fila = [](std::int64_t o) {
    char e[24];
    std::snprintf(e, sizeof e, "%010lld 00000 n\r\n", static_cast<long long>(o));
    return std::string(e);
  };
  ofs[1] = objeto(1, "<< /Type /Catalog /Pages 2 0 R >>");
  ofs[2] = objeto(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  ofs[3] = objeto(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const std::int64_t ultimo = objeto(alto, "<< /I 1 >>");
  const auto x1 = static_cast<std::int64_t>(s.size());
  const std::string size = std::to_string(alto + 1);
  s += "xref\n0 4\n0000000000 65535 f\r\n" + fila(ofs[1]) + fila(ofs[2]) + fila(ofs[3]) + std::to_string(alto) +
       " 1\n" + fila(ultimo) + "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" + std::to_string(x1) +
       "\n%%EOF\n";
  for (int k = 1; k <= 3; ++k)
    ofs[k] = objeto(k, k == 3   ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"
                       : k == 2 ? "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
                                : "<< /Type /Catalog /Pages 2 0 R >>");
  const auto x2 = static_cast<std::int64_t>(s.size());
  s += "xref\n";
  for (int k = 1; k <= 3; ++k) s += std::to_string(k) + " 1\n" + fila(ofs[k]);
  s += "trailer\n<< /Size " + size + " /Root 1 0 R /Prev " + std::to_string(x1) + " >>\nstartxref\n" +
       std::to_string(x2) + "\n%%EOF\n";
  return {s.begin(), s.end()};
}

pdf_document* propio(const Bytes& b) {
  fz_context* ctx = mupdf::contexto();
  fz_buffer* buffer = fz_new_buffer_from_shared_data(ctx, b.data(), b.size());
  fz_stream* flujo = fz_open_buffer(ctx, buffer);
  pdf_document* doc = pdf_open_document_with_stream(ctx, flujo);
  fz_drop_stream(ctx, flujo);
  fz_drop_buffer(ctx, buffer);
  return doc;
}

}  // namespace

int main() {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  std::printf("%-10s %-9s %12s %12s %8s %8s\n", "hueco", "dicc.", "abrir_pdf s", "MuPDF s", "x prog.", "x MuPDF");
  for (const int forma : {0, 1, 2}) {
    double antes_prog = 0, antes_mupdf = 0;
    for (const int hueco : {6000, 12000, 24000}) {
      const Bytes b = forma == 2 ? tabla(hueco + 4) : archivo(hueco + 5, forma == 1);
      const int largo = hueco + (forma == 2 ? 5 : 6);
      const double prog = mediana([&] {
        auto doc = mupdf::abrir_pdf(b);
        if (!doc || pdf_xref_len(mupdf::contexto(), doc->get()) != largo) {
          std::fprintf(stderr, "kiv_bench_abrir_huecos: the open failed\n");
          std::exit(1);
        }
      });
      const double mu = mediana([&] { pdf_drop_document(mupdf::contexto(), propio(b)); });
      std::printf("%-10d %-9s %12.4f %12.4f %8s %8s\n", hueco,
                  forma == 2   ? "tabla"
                  : forma == 1 ? "apretado"
                               : "espacios",
                  prog, mu, antes_prog > 0 ? std::to_string(prog / antes_prog).substr(0, 5).c_str() : "-",
                  antes_mupdf > 0 ? std::to_string(mu / antes_mupdf).substr(0, 5).c_str() : "-");
      antes_prog = prog;
      antes_mupdf = mu;
    }
  }
}
