// What MuPDF is shown of a file's cross-reference sections: every object of every revision must
// load the same through the view as when MuPDF reads the file itself, and the file's own bytes
// must stay what every later read and save sees.

#include "mupdf/vista_xref.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kiv_pdf_core::mupdf {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sub {
  int inicio, largo;
};

// A file of one section per entry of `secciones` (the first the original, each later one an
// incremental update), every subsection's entries pointing at objects of their own, so that
// whichever entry MuPDF keeps for a number shows in what it loads.
struct Forma {
  const char* nombre;
  std::vector<std::vector<Sub>> secciones;
  bool flujo = false;                // sections written as cross-reference streams
  std::string fin_linea = "\n";      // after "xref", each header and the trailer's lines
  std::string fin_entrada = "\r\n";  // the two bytes that end each classic entry
  int size_menos = 0;                // /Size written this much short of the numbers used
  bool unida = true;                 // the view merges some run
  int propio = 0;                    // the number of every cross-reference stream (0: past all)
  bool apretado = false;             // later streams' dictionaries written with no spare byte
};

std::string cuerpo(int k, int version) {
  const std::string v = " /V " + std::to_string(version);
  if (k == 1) return "<< /Type /Catalog /Pages 2 0 R" + v + " >>";
  if (k == 2) return "<< /Type /Pages /Kids [3 0 R] /Count 1" + v + " >>";
  if (k == 3) return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" + v + " >>";
  return "<< /I " + std::to_string(k) + v + " >>";
}

Bytes construir(const Forma& f) {
  std::string s = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  int maximo = 0;
  for (const auto& sec : f.secciones)
    for (const Sub& sub : sec) maximo = std::max(maximo, sub.inicio + sub.largo);
  int version = 0;
  std::int64_t previa = 0;
  for (const auto& sec : f.secciones) {
    // Each entry's object, written before the section.
    std::vector<std::vector<std::int64_t>> ofs;
    for (const Sub& sub : sec) {
      auto& fila = ofs.emplace_back();
      for (int k = sub.inicio; k < sub.inicio + sub.largo; ++k) {
        fila.push_back(static_cast<std::int64_t>(s.size()));
        if (k > 0) s += std::to_string(k) + " 0 obj\n" + cuerpo(k, ++version) + "\nendobj\n";
      }
    }
    const std::int64_t aqui = static_cast<std::int64_t>(s.size());
    const std::string prev = previa ? " /Prev " + std::to_string(previa) : "";
    if (!f.flujo) {
      const std::string size = std::to_string(maximo - f.size_menos);
      s += "xref" + f.fin_linea;
      for (std::size_t i = 0; i < sec.size(); ++i) {
        s += std::to_string(sec[i].inicio) + " " + std::to_string(sec[i].largo) + f.fin_linea;
        for (std::size_t j = 0; j < ofs[i].size(); ++j) {
          char e[24];
          const bool libre = sec[i].inicio + static_cast<int>(j) == 0;
          std::snprintf(e, sizeof e, "%010lld %05d %c", libre ? 0LL : static_cast<long long>(ofs[i][j]),
                        libre ? 65535 : 0, libre ? 'f' : 'n');
          s += e + f.fin_entrada;
        }
      }
      s += "trailer" + f.fin_linea + "<< /Size " + size + " /Root 1 0 R" + prev + " >>" + f.fin_linea;
    } else {
      const int propio = f.propio > 0 ? f.propio : maximo;
      std::string datos, indice;
      const auto entrada = [&](int tipo, std::int64_t o, int gen) {
        datos += static_cast<char>(tipo);
        for (int b = 3; b >= 0; --b) datos += static_cast<char>((o >> (8 * b)) & 0xFF);
        datos += static_cast<char>(gen >> 8);
        datos += static_cast<char>(gen & 0xFF);
      };
      for (std::size_t i = 0; i < sec.size(); ++i) {
        indice += std::to_string(sec[i].inicio) + " " + std::to_string(sec[i].largo) + " ";
        for (std::size_t j = 0; j < ofs[i].size(); ++j) {
          if (sec[i].inicio + static_cast<int>(j) == 0) entrada(0, 0, 65535);
          else entrada(1, ofs[i][j], 0);
        }
      }
      indice += std::to_string(propio) + " 1";
      entrada(1, aqui, 0);
      const std::string size = std::to_string(std::max(maximo, propio + 1) - f.size_menos);
      if (f.apretado && previa)
        s += std::to_string(propio) + " 0 obj\n<</Type/XRef/Size " + size + "/W[1 4 2]/Index[" + indice +
             "]/Root 1 0 R/ID[<01><02>]/Prev " + std::to_string(previa) + "/Length " + std::to_string(datos.size()) +
             ">>\nstream\n" + datos + "\nendstream\nendobj\n";
      else
        s += std::to_string(propio) + " 0 obj\n<< /Type /XRef /Size " + size + " /W [1 4 2] /Index [" + indice +
             "] /Root 1 0 R" + prev + " /Length " + std::to_string(datos.size()) + " >>\nstream\n" + datos +
             "\nendstream\nendobj\n";
    }
    s += "startxref" + f.fin_linea + std::to_string(aqui) + f.fin_linea + "%%EOF" + f.fin_linea;
    previa = aqui;
  }
  return {s.begin(), s.end()};
}

// Subsections `inicio`.. of one entry each.
std::vector<Sub> sueltas(int inicio, int n) {
  std::vector<Sub> r;
  for (int i = 0; i < n; ++i) r.push_back({inicio + i, 1});
  return r;
}

std::vector<Sub> con(std::vector<Sub> a, const std::vector<Sub>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string impreso(pdf_obj* o) {
  auto buffer = llamar<Buffer>(fz_new_buffer, std::size_t{256});
  if (!buffer) return "?";
  auto salida = llamar<Salida>(fz_new_output_with_buffer, buffer->get());
  if (!salida) return "?";
  (void)llamar(pdf_print_obj, salida->get(), o, 1, 0);
  (void)llamar(fz_close_output, salida->get());
  unsigned char* d = nullptr;
  const std::size_t n = fz_buffer_storage(contexto(), buffer->get(), &d);
  return {reinterpret_cast<const char*>(d), n};
}

// The document's revisions as MuPDF loads them: each revision's trailer and every object.
std::vector<std::string> lo_que_carga(pdf_document* d) {
  std::vector<std::string> r;
  r.push_back("secciones " + std::to_string(d->num_xref_sections) + " reparado " + std::to_string(d->repair_attempted));
  for (int base = 0; base < d->num_xref_sections; ++base) {
    d->xref_base = base;
    r.push_back("trailer " + impreso(pdf_trailer(contexto(), d)));
    const auto largo = llamar(pdf_xref_len, d);
    r.push_back("largo " + std::to_string(largo.value_or(-1)));
    for (int k = 1; k < largo.value_or(0); ++k) {
      auto o = llamar<Objeto>(pdf_load_object, d, k);
      r.push_back(std::to_string(k) + ": " + (o ? impreso(o->get()) : "falla " + o.error().mensaje));
    }
  }
  d->xref_base = 0;
  return r;
}

DocumentoPdf abierto_por_mupdf(const Bytes& b) {
  auto buffer = llamar<Buffer>(fz_new_buffer_from_shared_data, b.data(), b.size());
  auto flujo = llamar<Flujo>(fz_open_buffer, buffer->get());
  auto doc = llamar<DocumentoPdf>(pdf_open_document_with_stream, flujo->get());
  EXPECT_TRUE(doc) << doc.error().mensaje;
  return doc ? std::move(*doc) : DocumentoPdf();
}

// The bytes MuPDF is shown while it opens the file.
Bytes vista(Bytes b) {
  const auto remiendos = remiendos_xref(b).value();
  for (const Remiendo& r : remiendos) {
    EXPECT_LE(r.desde + r.texto.size(), b.size());
    std::memcpy(b.data() + r.desde, r.texto.data(), r.texto.size());
  }
  return b;
}

const std::vector<Forma>& formas() {
  static const std::vector<Forma> f = {
      {"una por objeto", {sueltas(0, 12)}},
      {"con huecos", {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 2}, {8, 1}, {10, 1}}}},
      {"solapadas", {{{0, 4}, {2, 3}, {5, 1}, {6, 1}, {3, 2}, {7, 1}}}},
      {"repetidas", {{{0, 3}, {3, 1}, {3, 1}, {4, 2}, {1, 1}, {6, 1}, {6, 1}}}},
      {"en orden inverso",
       {con({{0, 4}}, {{9, 1}, {8, 1}, {7, 1}, {6, 1}, {5, 1}, {4, 1}})},
       false,
       "\n",
       "\r\n",
       0,
       false},
      {"de largo cero", {{{0, 4}, {4, 0}, {4, 1}, {5, 1}, {6, 0}, {6, 1}}}},
      {"sola y entera", {{{0, 8}}}, false, "\n", "\r\n", 0, false},
      {"más allá de /Size", {sueltas(0, 10)}, false, "\n", "\r\n", 4},
      {"finales CRLF", {sueltas(0, 8)}, false, "\r\n", "\r\n"},
      {"finales CR", {sueltas(0, 8)}, false, "\r", " \r"},
      {"finales LF", {sueltas(0, 8)}, false, "\n", " \n"},
      {"actualizaciones", {sueltas(0, 6), sueltas(4, 5), con({{2, 1}}, sueltas(6, 7)), sueltas(1, 3)}},
      {"flujo", {sueltas(0, 10)}, true},
      {"flujo con huecos y solapes", {{{0, 4}, {4, 1}, {6, 1}, {7, 1}, {2, 3}, {5, 1}}}, true},
      {"flujos en actualizaciones", {sueltas(0, 6), sueltas(3, 6)}, true},
      {"flujo más allá de /Size", {sueltas(0, 9)}, true, "\n", "\r\n", 3},
      // Thousands of numbers no section lists, above all the newest section lists.
      {"flujo con un hueco grande", {{{0, 4}, {3000, 1}}, {{2, 1}}}, true, "\n", "\r\n", 0, true, 5},
      {"flujo apretado con un hueco grande", {{{0, 4}, {3000, 1}}, {{2, 1}}}, true, "\n", "\r\n", 0, true, 5, true},
      {"flujos con huecos repartidos",
       {con({{0, 4}}, sueltas(1500, 3)), {{700, 1}, {2600, 2}}, {{2, 1}, {3, 1}}},
       true,
       "\n",
       "\r\n",
       0,
       true,
       6},
      {"flujo con un hueco pequeño", {{{0, 4}, {900, 1}}, {{2, 1}}}, true, "\n", "\r\n", 0, false, 5},
      {"tabla con un hueco grande", {{{0, 4}, {3000, 1}}, sueltas(1, 3)}},
      {"tabla con un hueco grande sin sitio", {{{0, 4}, {3000, 1}}, {{2, 1}}}, false, "\n", "\r\n", 0, false},
  };
  return f;
}

void PrintTo(const Forma& f, std::ostream* os) { *os << f.nombre; }

class VistaXref : public testing::TestWithParam<Forma> {};

TEST_P(VistaXref, EveryObjectOfEveryRevisionLoadsAsMupdfLoadsTheFileItself) {
  const Forma& f = GetParam();
  const Bytes bytes = construir(f);
  const Bytes copia = bytes;
  EXPECT_EQ(!remiendos_xref(bytes).value().empty(), f.unida);

  const DocumentoPdf directo = abierto_por_mupdf(bytes);
  ASSERT_TRUE(directo);
  ASSERT_FALSE(directo->repair_attempted) << "the fixture itself must be sound";
  const auto esperado = lo_que_carga(directo.get());
  for (const bool propia : {false, true}) {
    auto doc = propia ? abrir_pdf(bytes) : abrir_pdf_sin_copia(bytes);
    ASSERT_TRUE(doc) << doc.error().mensaje;
    EXPECT_EQ(lo_que_carga(doc->get()), esperado);
    // Nothing changed, nothing to save.
    auto opciones = pdf_default_write_options;
    opciones.do_incremental = 1;
    const auto cola = escribir_actualizacion(doc->get(), bytes, opciones);
    ASSERT_TRUE(cola) << cola.error().mensaje;
    EXPECT_TRUE(cola->empty());
  }
  EXPECT_EQ(bytes, copia);

  // Independent tools read the file and the view alike, unless the view hides a /Type only a
  // repair would read (then it is no file of its own).
  const pruebas::CarpetaTemporal tmp;
  const auto archivo = tmp.archivo("forma.pdf", bytes);
  const auto visto = tmp.archivo("vista.pdf", vista(bytes));
  const bool oculta = std::ranges::any_of(remiendos_xref(bytes).value(), &Remiendo::sin_tipo);
  EXPECT_EQ(oculta, f.apretado);
  // qpdf warns of a /Size short of the numbers used, and of nothing else.
  const int esperado_qpdf = f.size_menos > 0 ? 3 : 0;
  EXPECT_EQ(pruebas::correr("qpdf --check " + pruebas::comillas(archivo)).estado, esperado_qpdf);
  if (oculta) return;
  for (const auto& p : {archivo, visto}) {
    const auto qpdf = pruebas::correr("qpdf --check " + pruebas::comillas(p));
    EXPECT_EQ(qpdf.estado, esperado_qpdf) << p << "\n" << qpdf.salida;
  }
  const auto mutool = [&](const std::filesystem::path& p, const std::string& que) {
    return pruebas::correr("mutool show " + pruebas::comillas(p) + " " + que, pruebas::Errores::Descartados).salida;
  };
  // Written out, the view is a file of its own, where a stream's /Index reads merged.
  const auto sin_indice = [](std::string s) {
    const std::size_t i = s.find("/Index [");
    return i == std::string::npos ? s : s.erase(i, s.find(']', i) - i);
  };
  EXPECT_EQ(sin_indice(mutool(visto, "trailer")), sin_indice(mutool(archivo, "trailer")));
  EXPECT_EQ(mutool(visto, "xref"), mutool(archivo, "xref"));
  for (int k = 1; k < 16; ++k)
    EXPECT_EQ(sin_indice(mutool(visto, std::to_string(k))), sin_indice(mutool(archivo, std::to_string(k)))) << k;
}

INSTANTIATE_TEST_SUITE_P(Formas, VistaXref, testing::ValuesIn(formas()), [](const auto& i) {
  std::string n;
  for (const char c : std::string(i.param.nombre)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
});

// The newest section is shown with a subsection of no entries at the last number no section
// lists, which sizes it for all of them.
TEST(VistaXref, TheNewestSectionIsShownSizedForTheNumbersNoSectionLists) {
  const std::map<std::string, std::string> ultimo = {
      {"flujo con un hueco grande", " 3000 0]"},
      {"flujo apretado con un hueco grande", " 3000 0]"},
      {"flujos con huecos repartidos", " 2600 0]"},
      {"tabla con un hueco grande", "\n3000 0\n"},
  };
  for (const auto& [nombre, texto] : ultimo) {
    const auto f = std::ranges::find(formas(), nombre, [](const Forma& x) { return std::string(x.nombre); });
    ASSERT_NE(f, formas().end()) << nombre;
    const Bytes v = vista(construir(*f));
    EXPECT_NE(std::string(v.begin(), v.end()).find(texto), std::string::npos) << nombre;
  }
}

// Tens of thousands of numbers no section lists, where the view has no room to say so: MuPDF
// would open the file in quadratic time (seconds here, minutes from a hundred thousand).
TEST(VistaXref, ManyUnlistedNumbersWithNoRoomToShowThemAreRefused) {
  for (const bool flujo : {false, true}) {
    Forma f{"x", {{{0, 4}, {20000, 1}}, {{2, 1}}}, flujo, "\n", "\r\n", 0, false, 5, true};
    const Bytes bytes = construir(f);
    const auto remiendos = remiendos_xref(bytes, false);
    ASSERT_FALSE(remiendos) << flujo;
    if (!flujo) {
      EXPECT_FALSE(abrir_pdf(bytes));
    }
  }
}

// A file MuPDF repairs while it opens it is repaired from its own bytes: a repair takes the
// trailer's keys from the dictionaries of cross-reference streams by their /Type, which the
// view may hide.
TEST(VistaXref, AFileRepairedWhileItOpensIsRepairedFromItsOwnBytes) {
  const Forma f{"x", {{{0, 4}, {3000, 1}}, {{2, 1}}}, true, "\n", "\r\n", 0, true, 5, true};
  Bytes bytes = construir(f);
  ASSERT_TRUE(std::ranges::any_of(remiendos_xref(bytes).value(), &Remiendo::sin_tipo));
  // The original section's entry for 3000 (its fifth) pointed past the end of the file.
  const std::string s(bytes.begin(), bytes.end());
  const std::size_t datos = s.find("stream\n") + 7;
  for (int b = 0; b < 4; ++b) bytes[datos + 4 * 7 + 1 + b] = 0x7F;

  const DocumentoPdf directo = abierto_por_mupdf(bytes);
  ASSERT_TRUE(directo);
  ASSERT_TRUE(directo->repair_attempted);
  const auto esperado = lo_que_carga(directo.get());
  ASSERT_NE(std::ranges::find(esperado, "trailer <</Size 3001/Root 1 0 R/ID[<01><02>]>>"), esperado.end())
      << testing::PrintToString(esperado);
  auto doc = abrir_pdf(bytes);
  ASSERT_TRUE(doc) << doc.error().mensaje;
  EXPECT_EQ(lo_que_carga(doc->get()), esperado);
}

// Read after the open, and copied by an incremental save, the file is the file: the view is
// only what MuPDF parses its sections from.
TEST(VistaXref, AnIncrementalSaveCopiesTheFileNotTheView) {
  const Bytes bytes = construir({"una por objeto", {sueltas(0, 12)}});
  ASSERT_FALSE(remiendos_xref(bytes).value().empty());
  auto doc = abrir_pdf_sin_copia(bytes);
  ASSERT_TRUE(doc);
  auto nuevo = llamar<Objeto>(pdf_new_int, std::int64_t{7});
  ASSERT_TRUE(nuevo);
  ASSERT_TRUE(llamar(pdf_dict_puts, pdf_trailer(contexto(), doc->get()), "Cambio", nuevo->get()));
  ASSERT_TRUE(llamar(pdf_update_object, doc->get(), 5, nuevo->get()));
  auto opciones = pdf_default_write_options;
  opciones.do_incremental = 1;
  const auto entero = escribir_pdf(doc->get(), opciones);
  ASSERT_TRUE(entero) << entero.error().mensaje;
  ASSERT_GT(entero->size(), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), entero->begin()));
  const auto cola = escribir_actualizacion(doc->get(), bytes, opciones);
  ASSERT_TRUE(cola) << cola.error().mensaje;
  EXPECT_FALSE(cola->empty());

  // An object read now comes from the file (the view ends at the open).
  fz_stream* f = doc->get()->file;
  ASSERT_TRUE(llamar(fz_seek, f, std::int64_t{0}, SEEK_SET));
  std::vector<unsigned char> leido(bytes.size());
  const auto n = llamar(fz_read, f, leido.data(), leido.size());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), leido.begin()));
}

TEST(VistaXref, SectionsWrittenOtherwiseThanPlainlyAreLeftAsTheyAre) {
  const Bytes b = construir({"x", {sueltas(0, 6)}});
  const std::string plano(b.begin(), b.end());
  const auto sin_union = [](std::string s) {
    return remiendos_xref(std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size())).value().empty();
  };
  ASSERT_FALSE(sin_union(plano));
  const std::size_t tabla = plano.rfind("\nxref\n") + 1;
  const auto cambiado = [&](const std::string& de, const std::string& a) {
    std::string s = plano;
    const std::size_t i = s.find(de, tabla);
    EXPECT_NE(i, std::string::npos) << de;
    return s.replace(i, de.size(), a);
  };
  // A header MuPDF reads by its lenient rules, a 19-byte entry, an indirect /Prev, a key twice,
  // an object written inside the table.
  EXPECT_TRUE(sin_union(cambiado("\n2 1\n", "\n2  1\n")));
  EXPECT_TRUE(sin_union(cambiado("00000 n\r\n3 1", "00000 n\n3 1")));
  EXPECT_TRUE(sin_union(cambiado("/Root 1 0 R", "/Root 1 0 R /Prev 4 0 R")));
  EXPECT_TRUE(sin_union(cambiado("/Root 1 0 R", "/Root 1 0 R /Root 1 0 R")));
  std::string dentro = plano;
  const std::size_t entrada = dentro.find("\n4 1\n", tabla) + 5;
  char e[11];
  std::snprintf(e, sizeof e, "%010zu", tabla + 6);
  dentro.replace(entrada, 10, e);
  EXPECT_TRUE(sin_union(dentro));
}

// MuPDF reads each field of an entry one byte at a time, as many bytes as /W declares: a width
// past the 8 bytes of a 64-bit offset is refused before MuPDF sees it, in whichever section MuPDF
// would read it.
TEST(VistaXref, FieldWidthsNoEntryCanHoldAreRefused) {
  struct Caso {
    std::vector<std::string> anchos;  // oldest section first
    bool rechazada;
  };
  const Caso casos[] = {
      {{"[1 2 1]"}, false},
      {{"[0 8 8]"}, false},
      {{"[1 2 1 99]"}, false},  // only three fields
      {{"[-5 2 1]"}, false},    // MuPDF reads a negative width as 0
      {{"[8.4 1 1]"}, false},   // rounded, as MuPDF reads a real
      {{"[1 2 1] /Width 900"}, false},
      {{"[9 1 1]"}, true},
      {{"[1 2000000000 1]"}, true},
      {{"[1 1 99999999999]"}, true},
      {{"[8.6 1 1]"}, true},
      {{"[1 4 0 R 1]"}, true},          // not known before MuPDF reads it
      {{"[1 2 1] /W [1 99 1]"}, true},  // MuPDF keeps the last
      {{"[/Foo 2 1]"}, false},          // a width that is no number reads as 0
      {{"[/Foo 2000000000 1]"}, true},  // and the widths after it as they stand
      {{"[2000000000 2000000000 20 /Subtype]"}, true},
      {{"[2000000000 2000000000 2000000000]", "[1 2 1]", "[1 2 1]"}, true},
      {{"[1 2 1]", "[1 2000000000 1]"}, true},
  };
  for (const Caso& c : casos) {
    const auto bytes = pruebas::pdf_xref_con_anchos(c.anchos);
    const auto leido = remiendos_xref(bytes);
    EXPECT_EQ(!leido, c.rechazada) << c.anchos.front() << " ... " << c.anchos.back();
    if (!c.rechazada) continue;
    EXPECT_FALSE(leido.error().empty());
    const auto abierto = abrir_pdf(bytes);
    EXPECT_FALSE(abierto) << c.anchos.back();
  }
}

}  // namespace
}  // namespace kiv_pdf_core::mupdf
