// Edit sets applied through the engine to documents made in code: the checks and the save policy,
// the geometry of new text, the font cache, annotations under erasing covers, marks, and the
// alternate texts of tagged pages. Results are judged by qpdf, pdftotext and mutool.

#include "editar/bloques.hpp"
#include "editar/edicion.hpp"
#include "editar/etiquetas.hpp"
#include "editar/tramos.hpp"
#include "kiv_pdf_core/editar/marcas.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/fuentes.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace kiv_pdf_core::editar {
namespace {

using C = EngineError::Caso;
using Bytes = std::vector<std::uint8_t>;
using pruebas::CarpetaTemporal;
using pruebas::comillas;
using pruebas::ConstructorPdf;
using pruebas::correr;
using types::ModoGuardado;

std::string r(int n) { return std::to_string(n) + " 0 R"; }

EstiloTexto estilo(float tamano = 12, Familia familia = Familia::Helvetica) {
  return {familia, false, false, tamano, {0, 0, 0}, Alineacion::Izquierda, std::nullopt};
}

Marca nota(std::uint32_t pagina, std::string texto = "hola") {
  return {Marca::Nota{pagina, 20, 20, std::move(texto), {255, 0, 0}}};
}

Ediciones con_texto(std::uint32_t pagina = 0) { return {.textos = {{pagina, {50, 50, 200, 80}, "Nuevo", estilo()}}}; }

Ediciones con_marca(std::uint32_t pagina = 0) { return {.marcas = {nota(pagina)}}; }

std::string texto_de(const std::filesystem::path& pdf) {
  return correr("pdftotext -layout " + comillas(pdf) + " -").salida;
}

void valido(const std::filesystem::path& archivo) {
  const auto o = correr("qpdf --check " + comillas(archivo));
  EXPECT_EQ(o.estado, 0) << o.salida;
}

struct Editar : ::testing::Test {
  CarpetaTemporal tmp;
  engine::Engine motor;

  types::DocumentId abrir(const Bytes& pdf, const std::string& nombre = "in.pdf") {
    auto abierto = motor.abrir_documento(tmp.archivo(nombre, pdf));
    EXPECT_TRUE(abierto) << (abierto ? "" : abierto.error().mensaje());
    return abierto ? abierto->id : 0;
  }
};

// ---------------------------------------------------------------------------------------------
// Checks and policy

TEST_F(Editar, RefusalsComeInOrderAndWriteNothing) {
  const auto id = abrir(pruebas::pdf_simple(2));
  const auto destino = tmp / "out.pdf";
  BloqueEditado bloque{0, 0, {72, 60, 200, 80}, "x", estilo()};
  const struct {
    const char* nombre;
    types::DocumentId id;
    Ediciones e;
    EngineError error;
  } casos[] = {
      {"empty set, even for an id not open", 999, {}, EngineError(C::SinPaginas)},
      {"id not open", 999, con_texto(), EngineError(C::NoSuchDoc)},
      {"page equal to the count", id, con_texto(2), EngineError::page_out_of_range(2, 2)},
      {"covers before marks",
       id,
       {.tapas = {{7, {0, 0, 5, 5}, {0, 0, 0}, true}}, .marcas = {nota(5)}},
       EngineError::page_out_of_range(7, 2)},
      {"texts before covers",
       id,
       {.textos = {{4, {0, 0, 5, 5}, "x", estilo()}}, .tapas = {{3, {0, 0, 5, 5}, {0, 0, 0}, true}}},
       EngineError::page_out_of_range(4, 2)},
      {"a block that is not there", id, {.bloques = {bloque}}, EngineError(C::BloqueCambio)},
      {"a mark refused",
       id,
       {.marcas = {{Marca::Resaltado{{0, {}, {0, 0, 0}, 1}}}}},
       EngineError(C::Internal,
                   "marca inválida: invalid argument: Highlight annotation requires non-empty valid quad points")},
  };
  for (const auto& c : casos) {
    pruebas::escribir(destino, "antes");
    const auto hecho = motor.editar(c.id, c.e, destino);
    ASSERT_FALSE(hecho) << c.nombre;
    EXPECT_EQ(hecho.error(), c.error) << c.nombre << ": " << hecho.error().mensaje();
    EXPECT_EQ(pruebas::leer(destino), pruebas::bytes("antes")) << c.nombre;
  }
  const auto hecho = motor.editar(id, con_texto(), tmp / "no-existe" / "out.pdf");
  ASSERT_FALSE(hecho);
  EXPECT_EQ(hecho.error().caso(), C::Escritura);
}

TEST_F(Editar, ABlockIsFoundByIndexAndRectangleWithinHalfAPoint) {
  const auto id = abrir(pruebas::pdf_simple(1));
  auto leidos = motor.bloques_texto(id, 0);
  ASSERT_TRUE(leidos);
  ASSERT_FALSE(leidos->empty());
  const types::RectPt rect = leidos->front().rect;
  const struct {
    float dx;
    std::uint32_t indice;
    bool vale;
  } casos[] = {{0, 0, true}, {0.5f, 0, true}, {-0.5f, 0, true}, {0.6f, 0, false}, {NAN, 0, false}, {0, 1, false}};
  for (const auto& c : casos) {
    for (int lado = 0; lado < 4; ++lado) {
      types::RectPt movido = rect;
      float* v[] = {&movido.x0, &movido.y0, &movido.x1, &movido.y1};
      *v[lado] += c.dx;
      EXPECT_EQ(aplicar::mismo_rect(rect, movido) && c.indice == 0, c.vale) << c.dx << " " << lado;
      const auto hecho = motor.editar(id, {.bloques = {{0, c.indice, movido, "Otro", estilo()}}}, tmp / "b.pdf");
      EXPECT_EQ(hecho.has_value(), c.vale) << c.dx << " side " << lado << " index " << c.indice;
      if (!c.vale && !hecho) {
        EXPECT_EQ(hecho.error().caso(), C::BloqueCambio);
      }
    }
  }
}

// A scanned page as OCR writes it: the scan, and its words over it in render mode 3. Its words are
// never rewritten (the new ones would be as invisible, the erasing a bar over the scan), while a
// cover and a note still go on the picture.
TEST_F(Editar, AScansInvisibleWordsAreRefusedAndCoversAndNotesStillGoOnIt) {
  ConstructorPdf pdf;
  const int imagen = pdf.objetos().agregar_flujo(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
      "\x80\x90\xa0\xb0");
  pdf.pagina(
      {.contenido = "q 300 0 0 100 50 660 cm /Im Do Q\nBT 3 Tr /F1 12 Tf 72 700 Td (Palabras escaneadas) Tj ET\n",
       .recursos = "/XObject << /Im " + r(imagen) + " >>"});
  const auto id = abrir(pdf.bytes());
  auto leidos = motor.bloques_texto(id, 0);
  ASSERT_TRUE(leidos);
  ASSERT_EQ(leidos->size(), 1u);
  const auto& b = leidos->front();
  ASSERT_TRUE(b.retenido);
  const auto hecho = motor.editar(id, {.bloques = {{0, b.indice, b.rect, "Otras palabras", estilo()}}}, tmp / "b.pdf");
  ASSERT_FALSE(hecho);
  EXPECT_EQ(hecho.error().caso(), C::BloqueCambio);
  const auto destino = tmp / "tapado.pdf";
  ASSERT_TRUE(motor.editar(id, {.tapas = {{0, {60, 80, 120, 100}, {0, 0, 0}, false}}, .marcas = {nota(0)}}, destino));
  valido(destino);
  const auto dibujo = pruebas::dibujar(destino);
  ASSERT_TRUE(dibujo.fallo.empty()) << dibujo.fallo;
  EXPECT_TRUE(dibujo.negro(90, 90));
  const auto json = correr("qpdf --json=1 --json-key=objects " + comillas(destino)).salida;
  EXPECT_NE(json.find(R"("/Subtype": "/Text")"), std::string::npos) << json;
  EXPECT_NE(texto_de(destino).find("Palabras escaneadas"), std::string::npos);
}

struct Caso {
  const char* nombre;
  std::string catalogo;  // raw entries; "{firma}" becomes a signature dictionary's reference
  std::optional<int> permisos;
  Ediciones e;
  std::optional<EngineError> error;
  ModoGuardado modo = ModoGuardado::Contenido;
};

Bytes documento(const Caso& c) {
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  pdf.pagina({.textos = {{72, 700, "Hola"}}});
  std::string cat = c.catalogo;
  if (const auto donde = cat.find("{firma}"); donde != std::string::npos) {
    const int firma = o.agregar("<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 0 0 0] /Contents <00> >>");
    cat.replace(donde, 7, r(firma));
  }
  if (const auto donde = cat.find("{campo}"); donde != std::string::npos) {
    const int firma = o.agregar("<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 0 0 0] /Contents <00> >>");
    const int campo = o.agregar("<< /FT /Sig /T (F) /V " + r(firma) + " >>");
    cat.replace(donde, 7, "/AcroForm << /Fields [" + r(campo) + "] >>");
  }
  // A "Perms" the whole save deletes, beside a DocMDP when there is one.
  if (const auto donde = cat.find("/Perms <<"); donde != std::string::npos) cat.insert(donde + 9, " /UR3 << >>");
  else cat += " /Perms << /UR3 << >> >>";
  pdf.catalogo(cat);
  const auto bytes = pdf.bytes();
  if (!c.permisos) return bytes;
  return pruebas::cifrar(bytes, {.usuario = "", .propietario = "duena", .permisos = *c.permisos});
}

std::string docmdp(int p) {
  return "/Perms << /DocMDP << /Type /Sig /Reference [<< /TransformMethod /DocMDP /TransformParams << /P " +
         std::to_string(p) + " >> >>] >> >>";
}

TEST_F(Editar, ThePolicyOfSignedCertifiedAndProtectedDocuments) {
  const Caso casos[] = {
      {"signed, content", "{campo}", {}, con_texto(), EngineError(C::Firmado)},
      {"signed, marks", "{campo}", {}, con_marca(), {}, ModoGuardado::Incremental},
      {"signed and certified P 1, marks", "{campo} " + docmdp(1), {}, con_marca(), EngineError(C::Certificado)},
      {"signed and certified P 3, marks", "{campo} " + docmdp(3), {}, con_marca(), {}, ModoGuardado::Incremental},
      {"certified P 3, content", docmdp(3), {}, con_texto(), EngineError(C::Firmado)},
      {"certified P 2, marks", docmdp(2), {}, con_marca(), EngineError(C::Certificado)},
      {"certified P 3, marks", docmdp(3), {}, con_marca(), {}, ModoGuardado::Incremental},
      {"plain, marks", "", {}, con_marca(), {}, ModoGuardado::Contenido},
      {"plain, content", "", {}, con_texto(), {}, ModoGuardado::Contenido},
      {"no content permission", "", -1 & ~8, con_texto(), EngineError(C::Restringido)},
      {"no annotation permission", "", -1 & ~32, con_marca(), EngineError(C::Restringido)},
      {"content allowed without annotations", "", -1 & ~32, con_texto(), {}, ModoGuardado::Contenido},
  };
  for (const auto& c : casos) {
    const Bytes original = documento(c);
    const auto id = abrir(original);
    const auto destino = tmp / "out.pdf";
    pruebas::escribir(destino, "antes");
    const auto hecho = motor.editar(id, c.e, destino);
    if (c.error) {
      ASSERT_FALSE(hecho) << c.nombre;
      EXPECT_EQ(hecho.error(), *c.error) << c.nombre << ": " << hecho.error().mensaje();
      EXPECT_EQ(pruebas::leer(destino), pruebas::bytes("antes")) << c.nombre;
    } else {
      ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
      EXPECT_EQ(hecho->modo, c.modo) << c.nombre;
      valido(destino);
      const Bytes escrito = pruebas::leer(destino);
      const bool empieza =
          escrito.size() > original.size() && std::equal(original.begin(), original.end(), escrito.begin());
      EXPECT_EQ(empieza, c.modo == ModoGuardado::Incremental) << c.nombre;
      if (c.modo == ModoGuardado::Contenido) {
        const auto json = correr("qpdf --json=1 --json-key=objects " + comillas(destino)).salida;
        EXPECT_EQ(json.find("/UR3"), std::string::npos) << c.nombre << ": the whole save keeps Perms";
      }
    }
    motor.cerrar_documento(id);
  }
}

TEST_F(Editar, AnEncryptedDocumentStaysEncryptedUnderItsPassword) {
  const auto id = abrir(pruebas::cifrar(pruebas::pdf_simple(1), {.usuario = "clave", .propietario = "duena"}));
  ASSERT_TRUE(motor.desbloquear(id, "clave").value_or(false));
  const auto destino = tmp / "out.pdf";
  ASSERT_TRUE(motor.editar(id, con_texto(), destino));
  EXPECT_NE(correr("qpdf --check " + comillas(destino)).estado, 0) << "opens without its password";
  EXPECT_EQ(correr("qpdf --password=clave --check " + comillas(destino)).estado, 0);
  EXPECT_NE(correr("pdftotext -upw clave " + comillas(destino) + " -").salida.find("Nuevo"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Numbers of a style and a mark

TEST(EditarNumeros, SizesSpacingsOpacitiesAndWidthsAreClamped) {
  const struct { float dado, tamano; } tamanos[] = {{NAN, 12}, {INFINITY, 12}, {0.5f, 1}, {5000, 1000}, {10, 10}};
  for (const auto& c : tamanos) EXPECT_EQ(aplicar::tamano_de(c.dado), c.tamano) << c.dado;
  const struct {
    std::optional<float> dado;
    float tamano, interlineado;
  } interlineados[] = {{std::nullopt, 10, 12}, {0.0f, 10, 12},        {-3.0f, 10, 12},
                       {NAN, 10, 12},          {20000.0f, 10, 10000}, {15.0f, 10, 15}};
  for (const auto& c : interlineados)
    EXPECT_FLOAT_EQ(aplicar::interlineado_de(c.dado, c.tamano), c.interlineado) << c.dado.value_or(-1);
  const struct { float dado, opacidad; } opacidades[] = {{1.5f, 1}, {-0.2f, 0}, {NAN, 1}, {0.4f, 0.4f}};
  for (const auto& c : opacidades) EXPECT_FLOAT_EQ(aplicar::opacidad_de(c.dado), c.opacidad) << c.dado;
  const struct {
    float dado, grosor;
  } grosores[] = {{0, 1}, {-3, 1}, {NAN, 1}, {INFINITY, 1}, {250, 100}, {0.5f, 0.5f}};
  for (const auto& c : grosores) EXPECT_FLOAT_EQ(aplicar::grosor_de(c.dado), c.grosor) << c.dado;
}

// ---------------------------------------------------------------------------------------------
// New text and fonts

TEST_F(Editar, ANewTextStartsAtItsBoxLeftEdgeWithItsBaselineBelowTheTop) {
  const auto id = abrir(pruebas::pdf_simple(1));
  const auto destino = tmp / "out.pdf";
  ASSERT_TRUE(motor.editar(id, {.textos = {{0, {100, 200, 50, 180}, "Arriba", estilo(10)}}}, destino));
  valido(destino);
  auto doc = doc::PdfAbierto::desde_bytes(pruebas::leer(destino)).value();
  auto bloques = leer_bloques(doc, 0).value();
  const auto nuevo = std::ranges::find_if(bloques, [](const BloqueLeido& b) { return b.bloque.texto == "Arriba"; });
  ASSERT_NE(nuevo, bloques.end());
  ASSERT_EQ(nuevo->bloque.lineas.size(), 1u);
  EXPECT_NEAR(nuevo->bloque.lineas[0].base, 188, 0.05);
  EXPECT_NEAR(nuevo->bloque.rect.x0, 50, 0.05);
  EXPECT_NEAR(nuevo->bloque.tamano, 10, 0.01);
}

TEST_F(Editar, OneSubstituteFontObjectServesEveryPageThatUsesItsKey) {
  const auto id = abrir(pruebas::pdf_simple(3));
  const auto destino = tmp / "out.pdf";
  const Ediciones e{.textos = {{2, {50, 50, 200, 80}, "b", estilo(12, Familia::NotoSans)},
                               {0, {50, 50, 200, 80}, "a", estilo(12, Familia::NotoSans)},
                               {0, {50, 150, 200, 180}, "c", estilo(12, Familia::Times)}}};
  ASSERT_TRUE(motor.editar(id, e, destino));
  valido(destino);
  auto doc = mupdf::abrir_pdf(pruebas::leer(destino)).value();
  fz_context* ctx = mupdf::contexto();
  std::set<int> noto, todas;
  for (int p : {0, 2}) {
    pdf_obj* pagina = pdf_lookup_page_obj(ctx, doc.get(), p);
    pdf_obj* fuentes = pdf_dict_getp(ctx, pagina, "Resources/Font");
    for (int i = 0; i < pdf_dict_len(ctx, fuentes); ++i) {
      pdf_obj* f = pdf_dict_get_val(ctx, fuentes, i);
      todas.insert(pdf_to_num(ctx, f));
      if (std::string_view(pdf_to_name(ctx, pdf_dict_get(ctx, f, PDF_NAME(BaseFont)))).find("Noto") !=
          std::string_view::npos)
        noto.insert(pdf_to_num(ctx, f));
    }
  }
  EXPECT_EQ(noto.size(), 1u);
  EXPECT_EQ(correr("pdffonts " + comillas(destino)).salida.find("NotoSans") != std::string::npos, true);
  const std::string texto = texto_de(destino);
  for (const char* palabra : {"a", "b", "c"}) EXPECT_NE(texto.find(palabra), std::string::npos) << palabra;
}

TEST_F(Editar, NewContentIgnoresAnUnbalancedStateTheOldContentLeaves) {
  // No redaction runs for a new text and a cover that only paints, so nothing rewrites these.
  // The last two leave more than the short runs the repair writes as they are.
  std::string muchas_q, muchas_Q;
  for (int i = 0; i < 70000; ++i) muchas_q += "q ", muchas_Q += "Q ";
  for (const std::string& viejo :
       {std::string("q 1 0 0 1 100 -100 cm q 0.5 0 0 0.5 0 0 cm 0 1 0 rg"), std::string("Q Q 2 0 0 2 0 0 cm"),
        muchas_q + "0.5 0 0 0.5 0 0 cm", muchas_Q + "2 0 0 2 0 0 cm"}) {
    ConstructorPdf pdf;
    pdf.pagina({.contenido = viejo});
    const auto id = abrir(pdf.bytes());
    const auto destino = tmp / "out.pdf";
    const Ediciones e{.textos = {{0, {100, 100, 400, 130}, "Abajo", estilo(20)}},
                      .tapas = {{0, {300, 300, 350, 350}, {255, 0, 0}, false}}};
    ASSERT_TRUE(motor.editar(id, e, destino)) << viejo.substr(0, 40);
    valido(destino);
    const auto d = pruebas::dibujar(destino);
    ASSERT_EQ(d.fallo, "");
    EXPECT_TRUE(d.rojo(325, 325)) << viejo.substr(0, 40);
    EXPECT_TRUE(d.rojo(302, 348)) << viejo.substr(0, 40);
    EXPECT_TRUE(d.blanco(290, 325)) << viejo.substr(0, 40);
    const std::string cajas = correr("pdftotext -bbox " + comillas(destino) + " -").salida;
    const auto donde = cajas.find(">Abajo<");
    ASSERT_NE(donde, std::string::npos) << cajas;
    const auto linea = cajas.substr(cajas.rfind('<', donde), donde - cajas.rfind('<', donde));
    EXPECT_NE(linea.find("xMin=\"100."), std::string::npos) << linea;
    motor.cerrar_documento(id);
  }
}

// ---------------------------------------------------------------------------------------------
// Annotations under erasing covers

TEST_F(Editar, AnErasingCoverRemovesWhatOverlapsItWithRepliesPopUpsAndFieldsOnly) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar(), pagina = o.reservar();
  const int n = o.reservar(), pop = o.reservar(), pop2 = o.reservar(), re = o.reservar(), rere = o.reservar();
  const int k = o.reservar(), kr = o.reservar(), cuadro = o.reservar(), w = o.reservar(), campo = o.reservar(),
            otro = o.reservar(), enlace = o.reservar();
  const auto anot = [&](int num, const std::string& resto) { o.definir(num, "<< /Type /Annot " + resto + " >>"); };
  anot(n, "/Subtype /Text /Rect [60 110 70 120] /Popup " + r(pop));
  anot(pop, "/Subtype /Popup /Rect [150 150 190 190] /Parent " + r(n));
  anot(pop2, "/Subtype /Popup /Rect [150 100 190 140] /Parent " + r(n));
  anot(re, "/Subtype /Text /Rect [150 60 160 70] /IRT " + r(n));
  anot(rere, "/Subtype /Text /Rect [165 60 175 70] /IRT " + r(re));
  anot(k, "/Subtype /Text /Rect [150 10 160 20]");
  anot(kr, "/Subtype /Text /Rect [165 10 175 20] /IRT " + r(k));
  anot(cuadro, "/Subtype /Square /Rect [100 110 120 120]");
  // MuPDF's redaction alone drops a link that only touches a zone.
  anot(enlace, "/Subtype /Link /Rect [30 120 50 130] /A << /S /URI /URI (https://ejemplo) >>");
  anot(w, "/Subtype /Widget /Rect [80 130 95 140] /Parent " + r(campo));
  o.definir(campo, "<< /FT /Tx /T (c) /Kids [" + r(w) + "] >>");
  o.definir(otro, "<< /FT /Tx /T (otro) /Rect [0 0 5 5] >>");
  const int contenido = o.agregar_flujo("", "0 0 1 rg 10 10 20 20 re f");
  o.definir(pagina, "<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 200 200] /Contents " + r(contenido) +
                        " /Annots [" + r(n) + " " + r(pop) + " " + r(pop2) + " " + r(re) + " " + r(rere) + " " + r(k) +
                        " " + r(kr) + " " + r(cuadro) + " " + r(w) + " " + r(enlace) + "] >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + r(pagina) + "] /Count 1 >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " /AcroForm << /Fields [" + r(campo) + " " + r(otro) +
                          "] /CO [" + r(w) + " " + r(campo) + " " + r(otro) + "] >> /Testigos [" + r(n) + " " + r(pop) +
                          " " + r(pop2) + " " + r(re) + " " + r(rere) + " " + r(w) + "] >>");
  const auto id = abrir(o.escribir("/Root " + r(catalogo)));
  const auto destino = tmp / "out.pdf";
  const auto hecho = motor.editar(id, {.tapas = {{0, {100, 50, 50, 100}, {9, 9, 9}, true}}}, destino);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  valido(destino);

  // Garbage collection 1 renumbers nothing; the catalog's "Testigos" keep the removed objects in the file.
  auto doc = mupdf::abrir_pdf(pruebas::leer(destino)).value();
  fz_context* ctx = mupdf::contexto();
  pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.get(), 0), PDF_NAME(Annots));
  std::vector<int> quedan;
  for (int i = 0; i < pdf_array_len(ctx, annots); ++i) quedan.push_back(pdf_to_num(ctx, pdf_array_get(ctx, annots, i)));
  EXPECT_EQ(quedan, (std::vector<int>{k, kr, cuadro, enlace}));
  for (int vacia : {n, pop, pop2, re, rere, w}) {
    pdf_obj* obj = pdf_load_object(ctx, doc.get(), vacia);
    EXPECT_EQ(pdf_dict_len(ctx, obj), 2) << vacia;
    EXPECT_NE(pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), nullptr) << vacia;
    pdf_drop_obj(ctx, obj);
  }
  pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc.get()), "Root/AcroForm");
  const auto numeros = [&](const char* clave) {
    std::vector<int> v;
    pdf_obj* a = pdf_dict_gets(ctx, form, clave);
    for (int i = 0; i < pdf_array_len(ctx, a); ++i) v.push_back(pdf_to_num(ctx, pdf_array_get(ctx, a, i)));
    return v;
  };
  EXPECT_EQ(numeros("Fields"), (std::vector<int>{otro}));
  EXPECT_EQ(numeros("CO"), (std::vector<int>{otro}));
}

// ---------------------------------------------------------------------------------------------
// Marks

TEST_F(Editar, TheSevenMarksAreStandardAnnotations) {
  const auto id = abrir(pruebas::pdf_simple(2));
  const auto destino = tmp / "out.pdf";
  const types::Quad q{72, 60, 150, 60, 72, 75, 150, 75};
  const Ediciones e{.marcas = {
                        {Marca::Trazo{1, {{{10, 10}, {20, 30}}, {{40, 40}}}, {0, 0, 255}, 2, 1}},
                        {Marca::Resaltado{{0, {q}, {255, 255, 0}, 0.5f}}},
                        {Marca::Subrayado{{0, {q}, {0, 0, 255}, 1}}},
                        {Marca::Tachado{{0, {q}, {255, 0, 0}, 1}}},
                        {Marca::Rectangulo{0, {300, 400, 200, 300}, {0, 128, 0}, 250, 1.5f}},
                        {Marca::Linea{0, {10, 500}, {200, 550}, true, {255, 0, 0}, 3, 0.7f}},
                        nota(0, "una nota"),
                    }};
  const auto hecho = motor.editar(id, e, destino);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  valido(destino);
  auto doc = mupdf::abrir_pdf(pruebas::leer(destino)).value();
  fz_context* ctx = mupdf::contexto();
  const auto subtipos = [&](int p) {
    std::vector<std::string> s;
    pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.get(), p), PDF_NAME(Annots));
    for (int i = 0; i < pdf_array_len(ctx, annots); ++i)
      s.push_back(pdf_to_name(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(Subtype))));
    return s;
  };
  EXPECT_EQ(subtipos(0),
            (std::vector<std::string>{"Highlight", "Underline", "StrikeOut", "Square", "Line", "Text", "Popup"}));
  EXPECT_EQ(subtipos(1), (std::vector<std::string>{"Ink"}));
  pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.get(), 0), PDF_NAME(Annots));
  const auto anotacion = [&](int i) { return pdf_array_get(ctx, annots, i); };
  EXPECT_EQ(pdf_array_len(ctx, pdf_dict_get(ctx, anotacion(0), PDF_NAME(QuadPoints))), 8);
  EXPECT_FLOAT_EQ(pdf_to_real(ctx, pdf_dict_get(ctx, anotacion(0), PDF_NAME(CA))), 0.5f);
  EXPECT_FLOAT_EQ(pdf_dict_get_real(ctx, pdf_dict_get(ctx, anotacion(3), PDF_NAME(BS)), PDF_NAME(W)), 100);
  // An opacity of 1 is MuPDF's default, written as no "CA" at all.
  pdf_obj* opaco = pdf_dict_get(ctx, anotacion(3), PDF_NAME(CA));
  EXPECT_TRUE(opaco == nullptr || pdf_to_real(ctx, opaco) == 1);
  pdf_obj* le = pdf_dict_get(ctx, anotacion(4), PDF_NAME(LE));
  EXPECT_STREQ(pdf_to_name(ctx, pdf_array_get(ctx, le, 0)), "None");
  EXPECT_STREQ(pdf_to_name(ctx, pdf_array_get(ctx, le, 1)), "ClosedArrow");
  EXPECT_EQ(pdf_array_len(ctx, pdf_dict_get(ctx, anotacion(4), PDF_NAME(IC))), 3);
  EXPECT_STREQ(pdf_to_text_string(ctx, pdf_dict_get(ctx, anotacion(5), PDF_NAME(Contents))), "una nota");
  for (int i = 0; i < 6; ++i) EXPECT_NE(pdf_dict_getp(ctx, anotacion(i), "AP/N"), nullptr) << i;
  // The square's rectangle, given corners first bottom-right, is in order in PDF space.
  const fz_rect caja = pdf_dict_get_rect(ctx, anotacion(3), PDF_NAME(Rect));
  EXPECT_NEAR(caja.x0, 200, 0.5);
  EXPECT_NEAR(caja.x1, 300, 0.5);
  pdf_obj* ink = pdf_array_get(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.get(), 1), PDF_NAME(Annots)), 0);
  EXPECT_EQ(pdf_array_len(ctx, pdf_dict_get(ctx, ink, PDF_NAME(InkList))), 2);
}

TEST_F(Editar, MarksTheLibraryWouldRefuseAreRefusedWithTheirTexts) {
  const auto id = abrir(pruebas::pdf_simple(1));
  const types::Quad en_linea{10, 10, 20, 20, 30, 30, 40, 40};
  const std::string prefijo = "marca inválida: ";
  const struct {
    Marca m;
    std::string texto;
  } casos[] = {
      {{Marca::Subrayado{{0, {}, {0, 0, 0}, 1}}},
       "invalid argument: Underline annotation requires non-empty valid quad points"},
      {{Marca::Tachado{{0, {en_linea}, {0, 0, 0}, 1}}},
       "invalid argument: StrikeOut annotation requires non-empty valid quad points"},
      {{Marca::Trazo{0, {}, {0, 0, 0}, 1, 1}}, "invalid argument: ink annotation requires at least one stroke"},
      {{Marca::Trazo{0, {{{1, 1}}, {}}, {0, 0, 0}, 1, 1}},
       "invalid argument: ink annotation strokes must not be empty"},
      {{Marca::Linea{0, {NAN, 1}, {2, 2}, false, {0, 0, 0}, 1, 1}},
       "invalid argument: annotation requires a non-empty valid point bounding box"},
      {{Marca::Nota{0, 1, 1, std::string("ab\0c", 4), {0, 0, 0}}}, "nul byte found in provided data at position: 2"},
  };
  for (const auto& c : casos) {
    const auto hecho = motor.editar(id, {.marcas = {nota(0), c.m}}, tmp / "out.pdf");
    ASSERT_FALSE(hecho) << c.texto;
    EXPECT_EQ(hecho.error(), EngineError(C::Internal, prefijo + c.texto));
    EXPECT_FALSE(std::filesystem::exists(tmp / "out.pdf"));
  }
  // A stroke of one point is a mark.
  EXPECT_TRUE(motor.editar(id, {.marcas = {{Marca::Trazo{0, {{{5, 5}}}, {0, 0, 0}, 1, 1}}}}, tmp / "out.pdf"));
}

// ---------------------------------------------------------------------------------------------
// Covered pictures leave the file

// A 16×16 grey picture drawn at (100, 300)-(300, 500) in PDF space on every page that draws it.
// `heredada`: the picture sits in the page tree's resources, else in each page's own; `segunda`:
// a second page, drawing the picture too or only a rule.
Bytes pdf_con_imagen(bool heredada, std::optional<bool> segunda_dibuja) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar();
  std::string muestras;
  for (int i = 0; i < 256; ++i) muestras += static_cast<char>((i * 37 + i / 16 * 11) % 256);
  const int imagen = o.agregar_flujo(
      "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      muestras);
  const std::string recursos = "/Resources << /XObject << /Im1 " + r(imagen) + " >> >>";
  const auto pagina = [&](std::string_view contenido) {
    const int c = o.agregar_flujo("", contenido);
    return o.agregar("<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 612 792] /Contents " + r(c) +
                     (heredada ? "" : " " + recursos) + " >>");
  };
  std::string hijos = r(pagina("q 200 0 0 200 100 300 cm /Im1 Do Q"));
  if (segunda_dibuja)
    hijos += " " + r(pagina(*segunda_dibuja ? "q 100 0 0 100 50 50 cm /Im1 Do Q" : "0 0 m 10 10 l S"));
  o.definir(arbol, "<< /Type /Pages /Kids [" + hijos + "] /Count " + (segunda_dibuja ? "2" : "1") +
                       (heredada ? " " + recursos : "") + " >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " >>");
  return o.escribir("/Root " + r(catalogo));
}

// The decoded pictures a tool writes out of `pdf` into folder `carpeta`, as the bytes of each file.
std::vector<Bytes> extraidas(const CarpetaTemporal& tmp, const std::filesystem::path& pdf, const std::string& carpeta,
                             bool con_mutool) {
  const auto dir = tmp / carpeta;
  std::filesystem::create_directories(dir);
  const auto o = con_mutool ? correr("cd " + comillas(dir) + " && mutool extract " + comillas(pdf))
                            : correr("pdfimages " + comillas(pdf) + " " + comillas(dir / "im"));
  EXPECT_EQ(o.estado, 0) << o.salida;
  std::vector<Bytes> salida;
  for (const auto& e : std::filesystem::directory_iterator(dir)) salida.push_back(pruebas::leer(e.path()));
  return salida;
}

TEST_F(Editar, AnErasingCoverOverAPictureLeavesNoCopyOfTheOriginalWhereNoOtherPageDrawsIt) {
  const struct {
    const char* nombre;
    bool heredada;
    std::optional<bool> segunda_dibuja;
    bool queda;  // the original stays: another page draws it
  } casos[] = {
      {"inherited from the page tree", true, std::nullopt, false},
      {"in the page's own resources", false, std::nullopt, false},
      {"inherited, a second page draws only a rule", true, false, false},
      {"inherited, a second page draws it", true, true, true},
      {"own resources, a second page draws it", false, true, true},
  };
  int n = 0;
  for (const auto& c : casos) {
    const std::string caso = std::to_string(n++);
    const auto entrada = tmp.archivo("imagen" + caso + ".pdf", pdf_con_imagen(c.heredada, c.segunda_dibuja));
    const auto id = abrir(pruebas::leer(entrada), "abierto" + caso + ".pdf");
    const auto destino = tmp / ("tapada" + caso + ".pdf");
    // Page space, y downward: the left half of the picture's upper part.
    const auto hecho = motor.editar(id, {.tapas = {{0, {120, 280, 200, 400}, {255, 255, 255}, true}}}, destino);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
    valido(destino);
    for (const bool con_mutool : {false, true}) {
      const auto originales = extraidas(tmp, entrada, "antes" + caso + (con_mutool ? "m" : "p"), con_mutool);
      // pdfimages writes a picture once for each page that draws it.
      ASSERT_FALSE(originales.empty()) << c.nombre;
      ASSERT_EQ(std::ranges::count(originales, originales.front()), std::ssize(originales)) << c.nombre;
      const auto despues = extraidas(tmp, destino, "despues" + caso + (con_mutool ? "m" : "p"), con_mutool);
      EXPECT_EQ(std::ranges::count(despues, originales.front()), c.queda ? 1 : 0)
          << c.nombre << (con_mutool ? " (mutool extract)" : " (pdfimages)");
      EXPECT_GE(despues.size(), 1u) << c.nombre << ": the covered picture is still drawn, with its pixels changed";
    }
    motor.cerrar_documento(id);
  }
}

// ---------------------------------------------------------------------------------------------
// What a cover takes: glyphs whose middle it holds, the covered pixels of pictures

// The characters of page 1 as `mutool draw -F stext` reads them: each with its box in page space
// (y downward) and the number of its line.
struct Letra {
  char32_t c;
  types::RectPt caja;
  int linea;
};

std::vector<Letra> letras(const std::filesystem::path& pdf) {
  const auto o = correr("mutool draw -F stext -o - " + comillas(pdf) + " 1", pruebas::Errores::Descartados);
  EXPECT_EQ(o.estado, 0) << o.salida;
  std::vector<Letra> salida;
  int linea = 0;
  std::istringstream in(o.salida);
  for (std::string l; std::getline(in, l);) {
    if (l.find("<line ") != std::string::npos) ++linea;
    const auto q = l.find("<char quad=\"");
    const auto c = l.find(" c=\"");
    if (q == std::string::npos || c == std::string::npos) continue;
    std::istringstream numeros(l.substr(q + 12));
    float v[8];
    for (float& x : v) numeros >> x;
    types::RectPt caja{v[0], v[1], v[0], v[1]};
    for (int i = 0; i < 8; i += 2) {
      caja.x0 = std::min(caja.x0, v[i]), caja.x1 = std::max(caja.x1, v[i]);
      caja.y0 = std::min(caja.y0, v[i + 1]), caja.y1 = std::max(caja.y1, v[i + 1]);
    }
    salida.push_back({static_cast<unsigned char>(l[c + 4]), caja, linea});
  }
  return salida;
}

types::RectPt unir(types::RectPt a, types::RectPt b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
bool se_tocan(types::RectPt a, types::RectPt b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// Three lines of 12 pt Helvetica set 12 pt apart ("arriba uno", "medio dos", "abajo tres"), so the
// boxes MuPDF gives their glyphs (ascender to descender) overlap the lines beside them.
Bytes tres_lineas(const std::string& caja, const std::string& giro, bool en_forma) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar();
  const std::string texto =
      "BT /F1 12 Tf 20 150 Td (arriba uno) Tj 0 -12 Td (medio dos) Tj 0 -12 Td (abajo tres) Tj ET";
  const std::string fuente = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  std::string recursos = "<< " + fuente + " >>", contenido = texto;
  if (en_forma) {
    const int forma =
        o.agregar_flujo("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << " + fuente + " >>", texto);
    recursos = "<< /XObject << /Fm1 " + r(forma) + " >> >>";
    contenido = "q 1 0 0 1 30 10 cm /Fm1 Do Q";
  }
  const int c = o.agregar_flujo("", contenido);
  const int pagina = o.agregar("<< /Type /Page /Parent " + r(arbol) + " /MediaBox " + caja + giro + " /Resources " +
                               recursos + " /Contents " + r(c) + " >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + r(pagina) + "] /Count 1 >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " >>");
  return o.escribir("/Root " + r(catalogo));
}

TEST_F(Editar, ACoverTakesTheGlyphsWhoseMiddleItHoldsAndKeepsTheLinesItOnlyReachesInto) {
  const struct {
    const char* nombre;
    const char* caja;
    const char* giro;
    bool en_forma;
    bool linea;  // the cover: the middle line's box grown by 1.5 pt, else "dos" shrunk to its middle 80 %
  } casos[] = {
      {"line", "[0 0 300 200]", "", false, true},
      {"word", "[0 0 300 200]", "", false, false},
      {"line drawn by a moved form", "[0 0 300 200]", "", true, true},
      {"line on a page turned 90 degrees", "[0 0 300 200]", " /Rotate 90", false, true},
      {"word on a page whose box starts off the origin", "[-40 30 260 230]", "", false, false},
      {"line on a page whose box starts off the origin", "[-40 30 260 230]", "", true, true},
  };
  int n = 0;
  for (const auto& c : casos) {
    const std::string caso = std::to_string(n++);
    const auto entrada = tmp.archivo("lineas" + caso + ".pdf", tres_lineas(c.caja, c.giro, c.en_forma));
    const auto todas = letras(entrada);
    ASSERT_FALSE(todas.empty()) << c.nombre;
    std::map<int, types::RectPt> lineas;
    for (const auto& l : todas) {
      const auto [donde, nueva] = lineas.try_emplace(l.linea, l.caja);
      if (!nueva) donde->second = unir(donde->second, l.caja);
    }
    ASSERT_EQ(lineas.size(), 3u) << c.nombre;
    const auto arriba = lineas.begin()->second, medio = std::next(lineas.begin())->second,
               abajo = lineas.rbegin()->second;
    types::RectPt tapa;
    if (c.linea) {
      tapa = {medio.x0 - 1.5f, medio.y0 - 1.5f, medio.x1 + 1.5f, medio.y1 + 1.5f};
      ASSERT_TRUE(se_tocan(tapa, arriba) && se_tocan(tapa, abajo))
          << c.nombre << ": the cover must reach the lines beside";
    } else {
      // "dos" is the last three letters of the middle line.
      std::vector<types::RectPt> suyas;
      for (const auto& l : todas)
        if (l.linea == std::next(lineas.begin())->first) suyas.push_back(l.caja);
      ASSERT_GE(suyas.size(), 3u) << c.nombre;
      types::RectPt p = unir(unir(suyas[suyas.size() - 3], suyas[suyas.size() - 2]), suyas.back());
      const float dx = (p.x1 - p.x0) / 10, dy = (p.y1 - p.y0) / 10;
      tapa = {p.x0 + dx, p.y0 + dy, p.x1 - dx, p.y1 - dy};
    }
    const auto id = abrir(pruebas::leer(entrada), "abierto" + caso + ".pdf");
    const auto destino = tmp / ("tapado" + caso + ".pdf");
    const auto hecho = motor.editar(id, {.tapas = {{0, tapa, {255, 255, 255}, true}}}, destino);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
    valido(destino);
    const std::string texto = correr("pdftotext -raw " + comillas(destino) + " -").salida;
    const std::vector<std::string> idas =
        c.linea ? std::vector<std::string>{"medio", "dos"} : std::vector<std::string>{"dos"};
    std::vector<std::string> quedan = {"arriba", "uno", "abajo", "tres"};
    if (!c.linea) quedan.push_back("medio");
    for (const auto& w : idas) EXPECT_EQ(texto.find(w), std::string::npos) << c.nombre << ": " << w << " in " << texto;
    for (const auto& w : quedan)
      EXPECT_NE(texto.find(w), std::string::npos) << c.nombre << ": " << w << " lost: " << texto;
    motor.cerrar_documento(id);
  }
}

// The gray samples of the one picture `pdfimages` writes out of `pdf`, rows top first; none unless
// there is exactly one 16×16 gray picture.
std::optional<std::string> muestras_grises(const CarpetaTemporal& tmp, const std::filesystem::path& pdf,
                                           const std::string& carpeta) {
  const auto dir = tmp / carpeta;
  std::filesystem::create_directories(dir);
  const auto o = correr("pdfimages " + comillas(pdf) + " " + comillas(dir / "im"));
  EXPECT_EQ(o.estado, 0) << o.salida;
  std::vector<std::filesystem::path> archivos;
  for (const auto& e : std::filesystem::directory_iterator(dir)) archivos.push_back(e.path());
  if (archivos.size() != 1) return std::nullopt;
  const auto bytes = pruebas::leer(archivos.front());
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string magia;
  int ancho = 0, alto = 0, maximo = 0;
  in >> magia >> ancho >> alto >> maximo;
  in.get();
  // An inline gray picture comes out as RGB, its three channels equal.
  const int canales = magia == "P5" ? 1 : magia == "P6" ? 3 : 0;
  if (canales == 0 || ancho != 16 || alto != 16 || maximo != 255) return std::nullopt;
  std::string rgb(256 * canales, '\0');
  in.read(rgb.data(), std::ssize(rgb));
  if (!in) return std::nullopt;
  std::string m;
  for (std::size_t i = 0; i < rgb.size(); i += canales) {
    if (canales == 3 && (rgb[i] != rgb[i + 1] || rgb[i] != rgb[i + 2])) return std::nullopt;
    m += rgb[i];
  }
  return m;
}

TEST_F(Editar, ACoverOverPartOfAPictureBlanksTheCoveredPixelsAndKeepsTheRest) {
  // A 16×16 gray picture, samples below 255, drawn at (100, 300)-(300, 500) in PDF space: each pixel
  // is 12.5 pt square, and page space puts the picture's top at y = 292.
  std::string muestras;
  for (int i = 0; i < 256; ++i) muestras += static_cast<char>((i * 37 + i / 16 * 11) % 255);
  const std::string dibujo = "q 200 0 0 200 100 300 cm ";
  std::string hex;
  for (unsigned char b : muestras) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  const struct {
    const char* nombre;
    std::string contenido;  // none: the page comes from Ghostscript
    bool flujo;             // the picture as an XObject stream
  } casos[] = {
      {"inline, raw samples", dibujo + "BI /W 16 /H 16 /CS /G /BPC 8 ID\n" + muestras + "\nEI Q", false},
      {"inline, hex samples", dibujo + "BI /W 16 /H 16 /CS /G /BPC 8 /F /AHx ID\n" + hex + ">\nEI Q", false},
      {"XObject", dibujo + "/Im1 Do Q", true},
      // Ghostscript writes a picture this small inline; kept lossless for the comparison.
      {"inline, written by Ghostscript", "", false},
  };
  const types::RectPt tapa{120, 280, 200, 400};
  int n = 0;
  for (const auto& c : casos) {
    const std::string caso = std::to_string(n++);
    pruebas::ObjetosPdf o;
    const int catalogo = o.reservar(), arbol = o.reservar();
    std::string recursos = "<< >>";
    if (c.flujo)
      recursos = "<< /XObject << /Im1 " +
                 r(o.agregar_flujo("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8",
                                   muestras)) +
                 " >> >>";
    const int contenido = o.agregar_flujo("", c.contenido);
    const int pagina = o.agregar("<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 612 792] /Resources " +
                                 recursos + " /Contents " + r(contenido) + " >>");
    o.definir(arbol, "<< /Type /Pages /Kids [" + r(pagina) + "] /Count 1 >>");
    o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " >>");
    auto entrada = tmp.archivo("imagen" + caso + ".pdf", o.escribir("/Root " + r(catalogo)));
    if (c.contenido.empty()) {
      const std::string programa =
          "%!PS\n<< /PageSize [612 792] >> setpagedevice\n100 300 translate 200 200 scale\n"
          "16 16 8 [16 0 0 -16 0 16] {<" +
          hex + ">} image\nshowpage\n";
      const auto ps = tmp.archivo("imagen" + caso + ".ps", Bytes(programa.begin(), programa.end()));
      entrada = tmp / ("gs" + caso + ".pdf");
      const auto gs = correr("ps2pdf -dAutoFilterGrayImages=false -dGrayImageFilter=/FlateEncode " + comillas(ps) +
                             " " + comillas(entrada));
      ASSERT_EQ(gs.estado, 0) << gs.salida;
      ASSERT_NE(correr("pdfimages -list " + comillas(entrada)).salida.find("[inline]"), std::string::npos);
    }
    ASSERT_EQ(muestras_grises(tmp, entrada, "antes" + caso), muestras) << c.nombre;

    const auto id = abrir(pruebas::leer(entrada), "abierta" + caso + ".pdf");
    const auto destino = tmp / ("tapada" + caso + ".pdf");
    const auto hecho = motor.editar(id, {.tapas = {{0, tapa, {0, 0, 0}, true}}}, destino);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
    valido(destino);
    const auto despues = muestras_grises(tmp, destino, "despues" + caso);
    ASSERT_TRUE(despues) << c.nombre << ": the picture is no longer drawn whole";
    int blancos = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const types::RectPt pixel{100 + 12.5f * x, 292 + 12.5f * y, 100 + 12.5f * (x + 1), 292 + 12.5f * (y + 1)};
        const auto i = static_cast<std::size_t>(y * 16 + x);
        if (se_tocan(pixel, tapa)) {
          ++blancos;
          EXPECT_EQ(static_cast<unsigned char>((*despues)[i]), 255) << c.nombre << ": covered pixel " << x << "," << y;
        } else {
          EXPECT_EQ((*despues)[i], muestras[i]) << c.nombre << ": pixel " << x << "," << y << " lies outside the cover";
        }
      }
    EXPECT_EQ(blancos, 7 * 9) << c.nombre;
    motor.cerrar_documento(id);
  }
}

}  // namespace
}  // namespace kiv_pdf_core::editar

namespace kiv_pdf_core::editar {
namespace {

// The first picture page 1 of `pdf` draws, decoded by MuPDF (8 bits a sample, an indexed picture
// in its base space), and the number of colorants of its space.
struct Decodificada {
  int ancho = 0, alto = 0, n = 0;
  std::vector<unsigned char> muestras;  // rows top first, `n` samples a pixel
};

struct Captura {
  fz_device base;  // first, so MuPDF's device pointer is ours
  fz_image* imagen;
};

void capturar(fz_context* ctx, fz_device* dev, fz_image* imagen, fz_matrix, float, fz_color_params) {
  auto& c = *reinterpret_cast<Captura*>(dev);
  if (c.imagen == nullptr) c.imagen = fz_keep_image(ctx, imagen);
}

std::optional<Decodificada> decodificar(const std::filesystem::path& pdf) {
  const auto bytes = pruebas::leer(pdf);
  auto doc = mupdf::abrir_pdf(bytes);
  if (!doc) return std::nullopt;
  auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, &(*doc)->super, 0);
  auto dispositivo = mupdf::llamar<mupdf::Dispositivo>(fz_new_device_of_size, static_cast<int>(sizeof(Captura)));
  if (!pagina || !dispositivo) return std::nullopt;
  auto& c = *reinterpret_cast<Captura*>(dispositivo->get());
  c.base.fill_image = capturar;
  c.imagen = nullptr;
  const bool corrido = mupdf::llamar(fz_run_page, pagina->get(), dispositivo->get(), fz_identity, nullptr).has_value();
  (void)mupdf::llamar(fz_close_device, dispositivo->get());
  mupdf::Imagen imagen(c.imagen);
  if (!corrido || !imagen) return std::nullopt;
  auto p = mupdf::llamar<mupdf::Pixmap>(fz_get_pixmap_from_image, imagen.get(), nullptr, nullptr, nullptr, nullptr);
  if (!p) return std::nullopt;
  fz_pixmap* x = p->get();
  Decodificada d{x->w, x->h, x->n - x->alpha, {}};
  for (int y = 0; y < x->h; ++y)
    for (int i = 0; i < x->w; ++i)
      for (int k = 0; k < d.n; ++k)
        d.muestras.push_back(x->samples[static_cast<std::size_t>(y) * x->stride + i * x->n + k]);
  return d;
}

// Every colour space and depth a picture comes in: the half the cover leaves is decoded as it was.
TEST_F(Editar, ACoverOverHalfAPictureLeavesTheOtherHalfAsItWasInAnyColourSpace) {
  struct Caso {
    const char* nombre;
    std::string espacio;  // as the image dictionary names it
    int bits;
    int muestras;  // samples a pixel in the data
    bool en_linea;
    std::string abreviado = "";  // the inline form of the colour space
  };
  const std::string paleta = "[/Indexed /DeviceRGB 3 <ff000000ff000000ff808080>]";
  const Caso casos[] = {
      {"CMYK", "/DeviceCMYK", 8, 4, false},
      {"CMYK at 16 bits", "/DeviceCMYK", 16, 4, false},
      {"CMYK inline", "/DeviceCMYK", 8, 4, true, "/CMYK"},
      {"RGB", "/DeviceRGB", 8, 3, false},
      {"gray at 8 bits", "/DeviceGray", 8, 1, false},
      {"gray at 4 bits", "/DeviceGray", 4, 1, false},
      {"gray at 1 bit", "/DeviceGray", 1, 1, false},
      {"indexed", paleta, 8, 1, false},
      {"indexed at 2 bits", paleta, 2, 1, false},
  };
  // 16×16 pixels drawn at (100, 300)-(300, 500) in PDF space, 12.5 pt each; page space puts the
  // picture's top at y = 292. The cover holds the left eight columns whole.
  const types::RectPt tapa{90, 280, 200, 500};
  int n = 0;
  for (const auto& c : casos) {
    const std::string caso = std::to_string(n++);
    // Packed rows of varied samples; every row starts on a byte.
    std::string datos;
    const int por_fila = (16 * c.muestras * c.bits + 7) / 8;
    for (int y = 0; y < 16; ++y)
      for (int i = 0; i < por_fila; ++i) datos += static_cast<char>((y * 53 + i * 29 + 7) % 251);
    pruebas::ObjetosPdf o;
    const int catalogo = o.reservar(), arbol = o.reservar();
    const std::string dibujo = "q 200 0 0 200 100 300 cm ";
    std::string recursos = "<< >>", contenido;
    if (c.en_linea) {
      contenido =
          dibujo + "BI /W 16 /H 16 /CS " + c.abreviado + " /BPC " + std::to_string(c.bits) + " ID\n" + datos + "\nEI Q";
    } else {
      recursos = "<< /XObject << /Im1 " +
                 r(o.agregar_flujo("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace " + c.espacio +
                                       " /BitsPerComponent " + std::to_string(c.bits),
                                   datos)) +
                 " >> >>";
      contenido = dibujo + "/Im1 Do Q";
    }
    const int flujo = o.agregar_flujo("", contenido);
    const int pagina = o.agregar("<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 612 792] /Resources " +
                                 recursos + " /Contents " + r(flujo) + " >>");
    o.definir(arbol, "<< /Type /Pages /Kids [" + r(pagina) + "] /Count 1 >>");
    o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " >>");
    const auto entrada = tmp.archivo("color" + caso + ".pdf", o.escribir("/Root " + r(catalogo)));
    const auto antes = decodificar(entrada);
    ASSERT_TRUE(antes && antes->ancho == 16 && antes->alto == 16) << c.nombre;

    const auto id = abrir(pruebas::leer(entrada), "abierta" + caso + ".pdf");
    const auto destino = tmp / ("tapada" + caso + ".pdf");
    const auto hecho = motor.editar(id, {.tapas = {{0, tapa, {0, 0, 0}, true}}}, destino);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
    valido(destino);
    const auto despues = decodificar(destino);
    ASSERT_TRUE(despues && despues->ancho == 16 && despues->alto == 16)
        << c.nombre << ": the picture is no longer drawn";
    ASSERT_EQ(despues->n, antes->n) << c.nombre;
    int distintas = 0, manchadas = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        for (int k = 0; k < antes->n; ++k) {
          const auto i = static_cast<std::size_t>((y * 16 + x) * antes->n + k);
          if (x >= 8) distintas += despues->muestras[i] != antes->muestras[i];
          // White: no ink in CMYK, full light elsewhere.
          else manchadas += despues->muestras[i] != (antes->n == 4 ? 0 : 255);
        }
    EXPECT_EQ(distintas, 0) << c.nombre << ": samples outside the cover changed";
    EXPECT_EQ(manchadas, 0) << c.nombre << ": covered samples are not white";
    motor.cerrar_documento(id);
  }
}

}  // namespace
}  // namespace kiv_pdf_core::editar

namespace kiv_pdf_core::editar {
namespace {

// Three tagged lines whose marked content carries their mixed-case text, as InDesign writes a
// heading set in capitals: two lists written inline and one named from the resources, each with
// a structure element of its own under one document element.
Bytes tres_lineas_etiquetadas() {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar(), raiz = o.reservar(), documento = o.reservar();
  const int e0 = o.reservar(), e1 = o.reservar(), e2 = o.reservar();
  const int lista = o.agregar("<< /MCID 1 /ActualText (Zweite Zeile) >>");
  const std::string linea = " BT /F1 12 Tf 50 {y} Td ({t}) Tj ET EMC\n";
  const auto en = [&](int y, const char* t) {
    std::string s = linea;
    s.replace(s.find("{y}"), 3, std::to_string(y));
    s.replace(s.find("{t}"), 3, t);
    return s;
  };
  const std::string contenido = "/Span <</MCID 0 /ActualText (Personen im Haushalt)>> BDC" +
                                en(700, "PERSONEN IM HAUSHALT") + "/Span /L1 BDC" + en(650, "ZWEITE ZEILE") +
                                "/Span <</MCID 2 /ActualText (Dritte Zeile)>> BDC" + en(600, "DRITTE ZEILE");
  const int flujo = o.agregar_flujo("", contenido);
  const int pagina = o.agregar("<< /Type /Page /Parent " + r(arbol) +
                               " /MediaBox [0 0 612 792] /StructParents 0"
                               " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
                               " /Properties << /L1 " +
                               r(lista) + " >> >> /Contents " + r(flujo) + " >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + r(pagina) + "] /Count 1 >>");
  o.definir(raiz, "<< /Type /StructTreeRoot /K " + r(documento) + " /ParentTree << /Nums [0 [" + r(e0) + " " + r(e1) +
                      " " + r(e2) + "]] >> >>");
  o.definir(documento, "<< /Type /StructElem /S /Document /Alt (todo) /P " + r(raiz) + " /K [" + r(e0) + " " + r(e1) +
                           " " + r(e2) + "] >>");
  for (const int e : {e0, e1, e2})
    o.definir(e, "<< /Type /StructElem /S /P /Alt (linea) /P " + r(documento) + " /Pg " + r(pagina) + " /K " +
                     std::to_string(e == e0   ? 0
                                    : e == e1 ? 1
                                              : 2) +
                     " >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " /StructTreeRoot " + r(raiz) +
                          " /MarkInfo << /Marked true >> >>");
  return o.escribir("/Root " + r(catalogo));
}

// Whether each line's structure element, then the document element, still has its "Alt", and
// whether the list the second line names from the resources still has its "ActualText" (the
// reader does not use it).
std::vector<bool> alternos(const std::filesystem::path& pdf) {
  const auto bytes = pruebas::leer(pdf);
  auto doc = mupdf::abrir_pdf(bytes);
  if (!doc) return {};
  fz_context* ctx = mupdf::contexto();
  pdf_obj* raiz = pdf_dict_getp(ctx, pdf_trailer(ctx, doc->get()), "Root/StructTreeRoot");
  pdf_obj* elementos = pdf_array_get(ctx, pdf_dict_getp(ctx, raiz, "ParentTree/Nums"), 1);
  std::vector<bool> salida;
  for (int i = 0; i < 3; ++i) salida.push_back(pdf_dict_gets(ctx, pdf_array_get(ctx, elementos, i), "Alt") != nullptr);
  salida.push_back(pdf_dict_gets(ctx, pdf_dict_get(ctx, raiz, PDF_NAME(K)), "Alt") != nullptr);
  pdf_obj* lista = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc->get(), 0), "Resources/Properties/L1");
  salida.push_back(lista != nullptr && pdf_dict_gets(ctx, lista, "ActualText") != nullptr);
  return salida;
}

TEST_F(Editar, AnEditTakesTheAlternateTextsOfWhatItErasesAndLeavesTheOtherLinesTheirs) {
  const auto entrada = tmp.archivo("etiquetada.pdf", tres_lineas_etiquetadas());
  ASSERT_NE(texto_de(entrada).find("Personen im Haushalt"), std::string::npos)
      << "the reader uses the marked content's text";
  const auto id = abrir(pruebas::leer(entrada));
  auto bloques = motor.bloques_texto(id, 0);
  ASSERT_TRUE(bloques);
  const auto primero =
      std::ranges::find_if(*bloques, [](const BloqueTexto& b) { return b.texto == "PERSONEN IM HAUSHALT"; });
  ASSERT_NE(primero, bloques->end());
  // Page space, y downward: the lines' baselines at 92, 142 and 192.
  const struct {
    const char* nombre;
    Ediciones e;
    std::vector<std::string> idas, quedan;
    std::vector<bool> alternos;  // the three lines' elements, the document's, the named list
  } casos[] = {
      {"a cover over the third line",
       {.tapas = {{0, {40, 180, 300, 196}, {255, 255, 255}, true}}},
       {"Dritte", "DRITTE"},
       {"Personen im Haushalt", "ZWEITE ZEILE"},
       {true, true, false, false, true}},
      {"a cover over the line named from the resources",
       {.tapas = {{0, {40, 130, 300, 146}, {255, 255, 255}, true}}},
       {"ZWEITE"},
       {"Personen im Haushalt", "Dritte Zeile"},
       {true, false, true, false, false}},
      {"a rewrite of the first line",
       {.bloques = {{0, primero->indice, primero->rect, "Neue Zeile", estilo()}}},
       {"Personen", "PERSONEN"},
       {"Neue Zeile", "ZWEITE ZEILE", "Dritte Zeile"},
       {false, true, true, false, true}},
      {"a cover that reaches no text",
       {.tapas = {{0, {400, 20, 500, 60}, {255, 255, 255}, true}}},
       {},
       {"Personen im Haushalt", "ZWEITE ZEILE", "Dritte Zeile"},
       {true, true, true, true, true}},
  };
  int n = 0;
  for (const auto& c : casos) {
    const auto destino = tmp / ("editada" + std::to_string(n++) + ".pdf");
    const auto hecho = motor.editar(id, c.e, destino);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
    valido(destino);
    const std::string texto = texto_de(destino);
    for (const auto& w : c.idas)
      EXPECT_EQ(texto.find(w), std::string::npos) << c.nombre << ": " << w << " in " << texto;
    for (const auto& w : c.quedan)
      EXPECT_NE(texto.find(w), std::string::npos) << c.nombre << ": " << w << " lost: " << texto;
    EXPECT_EQ(alternos(destino), c.alternos) << c.nombre;
  }
}

}  // namespace
}  // namespace kiv_pdf_core::editar

namespace kiv_pdf_core::editar {
namespace {

// The words of page 1 as MuPDF reads them: each with the font of its first character and the
// baselines of its last and first characters (page space, y downward).
struct Palabra {
  std::string texto;
  std::string fuente;
  float base;
  float base_primera;
};

std::vector<Palabra> palabras(const std::filesystem::path& pdf) {
  const auto bytes = pruebas::leer(pdf);
  auto doc = mupdf::abrir_pdf(bytes);
  std::vector<Palabra> salida;
  if (!doc) return salida;
  auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, &(*doc)->super, 0);
  if (!pagina) return salida;
  const fz_stext_options opciones{};
  auto texto = mupdf::texto_estructurado(pagina->get(), opciones, nullptr);
  if (!texto) return salida;
  fz_context* ctx = mupdf::contexto();
  for (const fz_stext_block* b = (*texto)->first_block; b != nullptr; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next) {
      Palabra actual{};
      for (const fz_stext_char* ch = l->first_char;; ch = ch->next) {
        if (ch == nullptr || ch->c == ' ') {
          if (!actual.texto.empty()) salida.push_back(actual);
          actual = {};
          if (ch == nullptr) break;
          continue;
        }
        if (actual.texto.empty()) {
          actual.fuente = ch->font != nullptr ? fz_font_name(ctx, ch->font) : "";
          actual.base_primera = ch->origin.y;
        }
        actual.base = ch->origin.y;
        utf8::agregar(actual.texto, static_cast<char32_t>(ch->c));
      }
    }
  }
  return salida;
}

std::optional<Palabra> palabra(const std::vector<Palabra>& ps, std::string_view texto) {
  const auto h = std::ranges::find(ps, texto, &Palabra::texto);
  if (h == ps.end()) return std::nullopt;
  return *h;
}

Bytes una_pagina(const std::string& fuentes, const std::string& contenido, pruebas::ObjetosPdf& o) {
  const int catalogo = o.reservar(), arbol = o.reservar();
  const int flujo = o.agregar_flujo("", contenido);
  const int pagina =
      o.agregar("<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 612 792] /Resources << /Font << " + fuentes +
                " >> >> /Contents " + r(flujo) + " >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + r(pagina) + "] /Count 1 >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " >>");
  return o.escribir("/Root " + r(catalogo));
}

const std::string kHelvetica =
    "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";

// The one block of the page, rewritten with `antes` replaced by `despues` and the block's own style.
struct Reescrito {
  std::filesystem::path archivo;
  InformeEdicion informe;
};

std::optional<Reescrito> reescribir_palabra(Editar& t, const Bytes& pdf, const std::string& nombre,
                                            std::string_view antes, std::string_view despues,
                                            std::optional<Alineacion> alineacion = std::nullopt) {
  const auto id = t.abrir(pdf, nombre + ".pdf");
  auto bloques = t.motor.bloques_texto(id, 0);
  EXPECT_TRUE(bloques && bloques->size() == 1) << nombre;
  if (!bloques || bloques->size() != 1) return std::nullopt;
  const BloqueTexto& b = bloques->front();
  std::string texto = b.texto;
  const auto donde = texto.find(antes);
  EXPECT_NE(donde, std::string::npos) << nombre << ": " << texto;
  if (donde == std::string::npos) return std::nullopt;
  texto.replace(donde, antes.size(), despues);
  EstiloTexto e{Familia::Original, b.negrita, b.cursiva, b.tamano, b.color, alineacion.value_or(b.alineacion),
                b.interlineado};
  const auto destino = t.tmp / (nombre + "-editado.pdf");
  const auto hecho = t.motor.editar(id, {.bloques = {{0, b.indice, b.rect, texto, e}}}, destino);
  EXPECT_TRUE(hecho) << nombre << ": " << (hecho ? "" : hecho.error().mensaje());
  if (!hecho) return std::nullopt;
  valido(destino);
  return Reescrito{destino, *hecho};
}

TEST_F(Editar, ARewriteKeepsTheBoldRunTheUserDidNotTouch) {
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(
      kHelvetica, "BT /F1 12 Tf 50 700 Td (Ein ) Tj /F2 12 Tf (fettes) Tj /F1 12 Tf ( Wort steht hier) Tj ET", o);
  const auto hecho = reescribir_palabra(*this, pdf, "negrita", "hier", "dort");
  ASSERT_TRUE(hecho);
  const auto ps = palabras(hecho->archivo);
  for (const char* w : {"Ein", "fettes", "Wort", "steht", "dort"}) ASSERT_TRUE(palabra(ps, w)) << w;
  EXPECT_EQ(palabra(ps, "fettes")->fuente, "Helvetica-Bold");
  for (const char* w : {"Ein", "Wort", "steht", "dort"}) EXPECT_EQ(palabra(ps, w)->fuente, "Helvetica") << w;
  EXPECT_FALSE(palabra(ps, "hier"));
  EXPECT_EQ(hecho->informe.sustituidas, 0u);
}

// FOP's subsets: Widths from code 1 to "t" only, and its "fi" glyph mapped by ToUnicode to "f". The
// ligature reads as both its letters; a new "f" is written with the "f" glyph, and new letters
// outside Widths advance by their program's widths, added to the font.
TEST_F(Editar, ASubsetsNewLettersAdvanceByTheirWidthsAndItsLigatureIsReadWholeAndNeverWritesOneLetter) {
  pruebas::ObjetosPdf o;
  std::vector<std::pair<std::uint32_t, std::u16string>> mapas = {{1, u"f"}, {32, u" "}};
  for (char16_t c = u'a'; c <= u'z'; ++c) mapas.push_back({c, std::u16string(1, c)});
  // Times' widths of "fi", the space and "a" to "t".
  const int letras[] = {444, 500, 444, 500, 444, 333, 500, 500, 278, 278,
                        500, 278, 778, 500, 500, 500, 500, 333, 389, 278};
  std::string anchos = "556";
  for (int codigo = 2; codigo < 97; ++codigo) anchos += codigo == 32 ? " 250" : " 0";
  for (const int w : letras) anchos += " " + std::to_string(w);
  const std::string fuente =
      pruebas::subconjunto_times(o, "/FirstChar 1 /LastChar 116 /Widths [" + anchos + "] /ToUnicode " +
                                        r(o.agregar_flujo("", pruebas::cmap_to_unicode(mapas, 1))));
  const auto pdf = una_pagina("/F3 " + r(o.agregar(fuente)), "BT /F3 12 Tf 72 700 Td <70726F0174> Tj ( cab) Tj ET", o);
  const auto leido = motor.bloques_texto(abrir(pdf, "leido.pdf"), 0);
  ASSERT_TRUE(leido && leido->size() == 1);
  EXPECT_EQ(leido->front().texto, "profit cab");
  const auto hecho = reescribir_palabra(*this, pdf, "subconjunto", "cab", "cab fit xxyy");
  ASSERT_TRUE(hecho);
  EXPECT_EQ(hecho->informe.sustituidas, 0u);
  EXPECT_NE(texto_de(hecho->archivo).find("cab fit xxyy"), std::string::npos) << texto_de(hecho->archivo);
  const auto releido = motor.bloques_texto(abrir(pruebas::leer(hecho->archivo), "releido.pdf"), 0);
  ASSERT_TRUE(releido && releido->size() == 1);
  EXPECT_EQ(releido->front().texto, "profit cab fit xxyy");
}

// FOP's subsets draw "Schifffahrt" with the "ff" glyph and an "f" that begins where it ends, the
// ligature read through a ToUnicode entry of U+FB00 or by its glyph's name alone. MuPDF spells the
// ligature out with its second "f" where the next "f" begins: that letter is the ligature's, and
// every rewrite keeps the word's three letters, whether it leaves the word or rewrites it.
TEST_F(Editar, AnFfLigatureBeforeAnFReadsAsItsLettersThroughEveryRewrite) {
  auto times = mupdf::llamar<mupdf::Fuente>(fz_new_base14_font, "Times-Roman");
  ASSERT_TRUE(times);
  const int ff = *mupdf::llamar(fz_encode_character_by_glyph_name, times->get(), "ff");
  ASSERT_GT(ff, 0);
  const auto ancho = [&](int glifo) {
    return std::to_string(*mupdf::llamar(fz_advance_glyph, times->get(), glifo, 0) * 1000);
  };
  // The program's own widths, as a subsetter writes them: code 2 the ligature.
  std::string anchos = ancho(ff);
  for (int codigo = 3; codigo <= 122; ++codigo)
    anchos += " " + (codigo < 32 ? std::string("0") : ancho(*mupdf::llamar(fz_encode_character, times->get(), codigo)));
  std::vector<std::pair<std::uint32_t, std::u16string>> mapas = {{2, u"\uFB00"}, {32, u" "}};
  for (char16_t c = u'A'; c <= u'z'; ++c) mapas.push_back({c, std::u16string(1, c)});
  const struct {
    const char* nombre;
    bool to_unicode;
    const char *antes, *despues, *esperado;
  } casos[] = {
      {"by ToUnicode, another word rewritten", true, "cab", "bac", "Schifffahrt bac"},
      {"by its glyph's name, another word rewritten", false, "cab", "bac", "Schifffahrt bac"},
      {"by ToUnicode, the word itself rewritten", true, "Schifffahrt", "Schifffahrten", "Schifffahrten cab"},
      {"by its glyph's name, the word itself rewritten", false, "Schifffahrt", "Schifffahrten", "Schifffahrten cab"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    std::string entradas = "/FirstChar 2 /LastChar 122 /Widths [" + anchos + "]";
    if (c.to_unicode) entradas += " /ToUnicode " + r(o.agregar_flujo("", pruebas::cmap_to_unicode(mapas, 1)));
    const std::string fuente = pruebas::subconjunto_times(o, entradas, "", "1 /fi 2 /ff");
    const auto pdf = una_pagina("/F3 " + r(o.agregar(fuente)), "BT /F3 12 Tf 72 700 Td (Schi\002fahrt cab) Tj ET", o);
    const auto leido = motor.bloques_texto(abrir(pdf, "ff.pdf"), 0);
    ASSERT_TRUE(leido && leido->size() == 1);
    ASSERT_EQ(leido->front().texto, "Schifffahrt cab");
    const auto hecho = reescribir_palabra(*this, pdf, "ff", c.antes, c.despues);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->informe.sustituidas, 0u);
    // pdftotext keeps the ligature's own character, which reads as its two letters.
    std::string poppler = texto_de(hecho->archivo);
    for (std::size_t i; (i = poppler.find("\uFB00")) != std::string::npos;) poppler.replace(i, 3, "ff");
    EXPECT_NE(poppler.find(c.esperado), std::string::npos) << poppler;
    const std::string mutool = correr("mutool draw -F txt -o - " + comillas(hecho->archivo)).salida;
    EXPECT_NE(mutool.find(c.esperado), std::string::npos) << mutool;
    const auto releido = motor.bloques_texto(abrir(pruebas::leer(hecho->archivo), "ff-releido.pdf"), 0);
    ASSERT_TRUE(releido && releido->size() == 1);
    EXPECT_EQ(releido->front().texto, c.esperado);
  }
}

// A face cut into subsets (Prawn's, 256 glyphs each, tagged in hexadecimal): a new letter its own subset lacks is
// written with the face's subset that has it, offered as available, and reads back; one that no font of the page has
// falls back to a substitute, which the answer says, in its place in the word.
TEST_F(Editar, ANewLetterItsSubsetLacksIsWrittenWithTheFacesSubsetThatHasIt) {
  const struct {
    const char* nombre;
    bool compuesta;
    const char* despues;  // for "γδε"
    bool sustituida;
  } casos[] = {
      {"simple TrueType subsets, a letter the other subset has", false, "πεβ", false},
      {"composite subsets, a letter the other subset has", true, "πεβ", false},
      {"simple TrueType subsets, a letter no subset has", false, "γωε", true},
      {"composite subsets, a letter no subset has", true, "γωε", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const std::string a =
        pruebas::subconjunto_noto(o, "AAAAAA+NotoSans", c.compuesta,
                                  {{' ', u' '}, {'a', u'α'}, {'b', u'β'}, {'g', u'γ'}, {'d', u'δ'}, {'e', u'ε'}});
    const std::string b = pruebas::subconjunto_noto(o, "3e7c98+NotoSans", c.compuesta, {{' ', u' '}, {'p', u'π'}});
    const auto codigos = [&](std::string_view latinas) {
      std::string hex;
      for (const char l : latinas) {
        char d[8];
        std::snprintf(d, sizeof d, c.compuesta ? "%04X" : "%02X", pruebas::codigo_noto(c.compuesta, l));
        hex += d;
      }
      return "<" + hex + "> Tj ";
    };
    const auto pdf = una_pagina(
        "/A " + r(o.agregar(a)) + " /B " + r(o.agregar(b)),
        "BT /A 12 Tf 72 700 Td " + codigos("ab") + "/B 12 Tf " + codigos("p") + "/A 12 Tf " + codigos(" gde") + "ET",
        o);
    const auto bloques = motor.bloques_texto(abrir(pdf, "caras.pdf"), 0);
    ASSERT_TRUE(bloques && bloques->size() == 1);
    ASSERT_EQ(bloques->front().texto, "αβπ γδε");
    ASSERT_TRUE(bloques->front().disponibles);
    EXPECT_NE(bloques->front().disponibles->find("π"), std::string::npos);
    EXPECT_EQ(bloques->front().disponibles->find("ω"), std::string::npos);
    const auto hecho = reescribir_palabra(*this, pdf, "caras", "γδε", c.despues);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->informe.sustituidas, c.sustituida ? 1u : 0u);
    EXPECT_EQ(hecho->informe.sin_letra, c.sustituida);
    // The substitute has no Greek: its question mark stands in the letter's place.
    const std::string esperado = std::string("αβπ ") + (c.sustituida ? "γ?ε" : c.despues);
    EXPECT_NE(texto_de(hecho->archivo).find(esperado), std::string::npos) << texto_de(hecho->archivo);
    const std::string mutool = correr("mutool draw -F txt -o - " + comillas(hecho->archivo)).salida;
    EXPECT_NE(mutool.find(esperado), std::string::npos) << mutool;
  }
}

// Each glyph the page draws below `desde` (mutool's y, downward) as mutool reads it: its character
// and origin.
std::vector<std::tuple<std::string, float, float>> letras_debajo(const std::filesystem::path& pdf, float desde) {
  std::vector<std::tuple<std::string, float, float>> salida;
  const std::string xml = correr("mutool draw -F stext -o - " + comillas(pdf)).salida;
  for (std::size_t i = xml.find("<char "); i != std::string::npos; i = xml.find("<char ", i + 1)) {
    const float x = std::stof(xml.substr(xml.find(" x=\"", i) + 4));
    const float y = std::stof(xml.substr(xml.find(" y=\"", i) + 4));
    const std::size_t c = xml.find(" c=\"", i) + 4;
    if (y > desde) salida.emplace_back(xml.substr(c, xml.find('"', c) - c), x, y);
  }
  return salida;
}

// The same paragraph twice on a page, in a subset whose Widths stop before "u", which both copies
// draw at the descriptor's MissingWidth: a rewrite of the first copy that types a "u" writes it at
// its glyph's width, and the second copy's glyphs stay exactly where they were.
TEST_F(Editar, ARewriteLeavesAnUntouchedCopyOfItsParagraphWhereItWas) {
  pruebas::ObjetosPdf o;
  // Times' widths of the space and "a" to "t"; "u" (500 in the program) falls to MissingWidth.
  const int letras[] = {444, 500, 444, 500, 444, 333, 500, 500, 278, 278,
                        500, 278, 778, 500, 500, 500, 500, 333, 389, 278};
  std::string anchos = "250";
  for (int codigo = 33; codigo < 97; ++codigo) anchos += " 0";
  for (const int w : letras) anchos += " " + std::to_string(w);
  std::vector<std::pair<std::uint32_t, std::u16string>> mapas = {{32, u" "}};
  for (char16_t c = u'a'; c <= u'u'; ++c) mapas.push_back({c, std::u16string(1, c)});
  const std::string fuente =
      pruebas::subconjunto_times(o,
                                 "/FirstChar 32 /LastChar 116 /Widths [" + anchos + "] /ToUnicode " +
                                     r(o.agregar_flujo("", pruebas::cmap_to_unicode(mapas, 1))),
                                 "/MissingWidth 480");
  const std::string parrafo = "(die gute stunde kommt) Tj T* (und geht nie) Tj";
  const auto pdf =
      una_pagina("/F3 " + r(o.agregar(fuente)),
                 "BT /F3 12 Tf 14 TL 72 700 Td " + parrafo + " ET BT /F3 12 Tf 14 TL 72 600 Td " + parrafo + " ET", o);
  const auto id = abrir(pdf, "dos_veces.pdf");
  auto bloques = motor.bloques_texto(id, 0);
  ASSERT_TRUE(bloques && bloques->size() == 2);
  const BloqueTexto& b = bloques->front();
  ASSERT_EQ(b.texto, "die gute stunde kommt und geht nie");
  EstiloTexto e{Familia::Original, b.negrita, b.cursiva, b.tamano, b.color, b.alineacion, b.interlineado};
  const auto destino = tmp / "dos_veces-editado.pdf";
  ASSERT_TRUE(motor.editar(id, {.bloques = {{0, b.indice, b.rect, "die gute stunde kummt und geht nie", e}}}, destino));
  valido(destino);
  const auto antes = letras_debajo(tmp / "dos_veces.pdf", 150);
  const auto despues = letras_debajo(destino, 150);
  ASSERT_EQ(antes.size(), 33u);
  ASSERT_EQ(despues.size(), antes.size());
  for (std::size_t i = 0; i < antes.size(); ++i) {
    EXPECT_EQ(std::get<0>(despues[i]), std::get<0>(antes[i])) << i;
    EXPECT_NEAR(std::get<1>(despues[i]), std::get<1>(antes[i]), 0.01f) << i << " " << std::get<0>(antes[i]);
    EXPECT_NEAR(std::get<2>(despues[i]), std::get<2>(antes[i]), 0.01f) << i;
  }
  EXPECT_NE(texto_de(destino).find("kummt"), std::string::npos);
}

// New text never lands on the page's other text: a larger size growing into the line above is
// refused, and a piece of a line (a producer placing each word on its own) that would wrap onto
// the next line's word is set smaller on its own line instead, which the answer says. The words
// beside it stay put.
TEST_F(Editar, ARewritesInkKeepsOffThePagesOtherText) {
  const std::string arriba = "BT /F2 12 Tf 72 740 Td (Arriba del todo) Tj ET BT /F1 12 Tf 72 712 Td (Palabra) Tj ET";
  const std::string trozos =
      "BT /F1 12 Tf 72 700 Td (Uno) Tj ET BT /F1 12 Tf 300 700 Td (dos) Tj ET BT /F2 12 Tf 72 688 Td (tres) Tj ET";
  const struct {
    const char* nombre;
    std::string contenido, bloque, texto;
    float tamano;
    bool cabe;
  } casos[] = {
      {"a 72 pt word in a 12 pt block under a line", arriba, "Palabra", "Palabra", 72, false},
      {"24 pt in the same room", arriba, "Palabra", "Palabra", 24, true},
      {"a piece of a line that would wrap onto the next line's word", trozos, "Uno",
       "Uno y muchas palabras que ya no caben en su sitio", 12, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const auto id = abrir(una_pagina(kHelvetica, c.contenido, o), std::string(c.nombre) + ".pdf");
    auto bloques = motor.bloques_texto(id, 0);
    ASSERT_TRUE(bloques);
    const auto b = std::ranges::find(*bloques, c.bloque, &BloqueTexto::texto);
    ASSERT_NE(b, bloques->end());
    const auto antes = palabras(tmp / (std::string(c.nombre) + ".pdf"));
    const auto destino = tmp / "cabe.pdf";
    std::filesystem::remove(destino);
    EstiloTexto e{Familia::Original, b->negrita, b->cursiva, c.tamano, b->color, b->alineacion, std::nullopt};
    const auto hecho = motor.editar(id, {.bloques = {{0, b->indice, b->rect, c.texto, e}}}, destino);
    ASSERT_EQ(hecho.has_value(), c.cabe) << (hecho ? "" : hecho.error().mensaje());
    if (!c.cabe) {
      EXPECT_EQ(hecho.error().caso(), C::TextoNoCabe);
      EXPECT_FALSE(std::filesystem::exists(destino));
      continue;
    }
    valido(destino);
    // A shrink is reported, with how far.
    if (c.tamano == b->tamano) {
      ASSERT_EQ(hecho->reducidos.size(), 1u);
      EXPECT_EQ(hecho->reducidos.front().indice, b->indice);
      EXPECT_LT(hecho->reducidos.front().escala, 1);
      EXPECT_GE(hecho->reducidos.front().escala, 0.6f);
    } else {
      EXPECT_TRUE(hecho->reducidos.empty());
    }
    const auto despues = palabras(destino);
    for (const auto& p : antes)
      if (c.texto.find(p.texto) == std::string::npos) {
        const auto igual = palabra(despues, p.texto);
        ASSERT_TRUE(igual) << p.texto;
        EXPECT_NEAR(igual->base, p.base, 0.01) << p.texto;
      }
    const float base = b->lineas.front().base;
    for (const auto& w : aplicar::palabras_de(c.texto)) {
      const auto nueva = palabra(despues, w);
      ASSERT_TRUE(nueva) << w;
      EXPECT_NEAR(nueva->base, base, 0.01) << w;
    }
  }
}

// Each word of page 1 as `mutool draw -F stext` reads it: its size and baseline (page space, y
// downward).
struct PalabraLeida {
  std::string texto;
  float tamano = 0, base = 0;
};

std::vector<PalabraLeida> palabras_mutool(const std::filesystem::path& pdf) {
  const auto o = correr("mutool draw -F stext -o - " + comillas(pdf) + " 1", pruebas::Errores::Descartados);
  EXPECT_EQ(o.estado, 0) << o.salida;
  std::vector<PalabraLeida> salida;
  PalabraLeida actual;
  float tamano = 0;
  const auto cerrar = [&] {
    if (!actual.texto.empty()) salida.push_back(actual);
    actual = {};
  };
  std::istringstream in(o.salida);
  for (std::string l; std::getline(in, l);) {
    if (l.find("<line ") != std::string::npos) cerrar();
    if (const auto f = l.find("<font "); f != std::string::npos) tamano = std::stof(l.substr(l.find("size=\"", f) + 6));
    const auto c = l.find(" c=\"");
    if (l.find("<char ") == std::string::npos || c == std::string::npos) continue;
    const char letra = l[c + 4];
    if (letra == ' ') {
      cerrar();
      continue;
    }
    if (actual.texto.empty()) actual = {"", tamano, std::stof(l.substr(l.find(" y=\"") + 4))};
    actual.texto += letra;
  }
  cerrar();
  return salida;
}

// A tax form's header: a 6-point line set close over a 14-point title that ends in 8 points
// (baselines 6.5 points apart, which reads as one row of the page: one block of three sizes), the
// form's first row of fields below. One word changed: the lines the user did not change keep their
// own size and baseline, a title grown too wide is set smaller on its own (the line over it as it
// was), and a title that would reach the fields even at 60 % is refused.
TEST_F(Editar, AChangedWordInABlockOfSeveralSizesLeavesItsOtherLinesAsTheyWere) {
  const std::string contenido =
      "BT /F1 6 Tf 72 740 Td (Department of the Treasury Internal Revenue Service) Tj ET "
      "BT /F2 14 Tf 72 733.5 Td (U.S. Individual Income Tax Return ) Tj /F1 8 Tf (for 2023) Tj ET "
      "BT /F1 9 Tf 72 720 Td (Your first name and middle initial) Tj ET "
      "BT /F1 9 Tf 300 720 Td (Last name) Tj ET";
  const struct {
    const char* nombre;
    const char *antes, *despues;
    bool cabe;
    float titulo;  // the title's size after the rewrite
  } casos[] = {
      {"a word of the small line", "Treasury", "Finance", true, 14},
      {"a wider title", "Return", "Returns", true, 13.3f},
      {"a title too long for the room", "Return",
       "Return for Individuals Filing Jointly With Dependents, Their Spouses and Others Living Abroad, Their "
       "Trusts, Estates and Partnerships, and Everyone Else Who Receives Income From Sources Outside the Country",
       false, 14},
  };
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(kHelvetica, contenido, o);
  const auto id = abrir(pdf, "formulario.pdf");
  const auto antes = palabras_mutool(tmp / "formulario.pdf");
  auto bloques = motor.bloques_texto(id, 0);
  ASSERT_TRUE(bloques);
  const auto b = std::ranges::find_if(
      *bloques, [](const BloqueTexto& x) { return x.texto.starts_with("Department of the Treasury"); });
  ASSERT_NE(b, bloques->end());
  ASSERT_EQ(b->lineas.size(), 2u) << b->texto;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::string texto = b->texto;
    texto.replace(texto.find(c.antes), std::strlen(c.antes), c.despues);
    const auto destino = tmp / "formulario-editado.pdf";
    std::filesystem::remove(destino);
    EstiloTexto e{Familia::Original, b->negrita, b->cursiva, b->tamano, b->color, b->alineacion, b->interlineado};
    const auto hecho = motor.editar(id, {.bloques = {{0, b->indice, b->rect, texto, e}}}, destino);
    ASSERT_EQ(hecho.has_value(), c.cabe) << (hecho ? "" : hecho.error().mensaje());
    if (!c.cabe) {
      EXPECT_EQ(hecho.error().caso(), C::TextoNoCabe);
      continue;
    }
    valido(destino);
    const auto despues = palabras_mutool(destino);
    const auto hallada = [&](const std::string& w) { return std::ranges::find(despues, w, &PalabraLeida::texto); };
    // Every word the user left keeps its size and baseline; the title's line only when it kept its size.
    const auto renglon = aplicar::palabras_de("U.S. Individual Income Tax Return for 2023");
    for (const auto& p : antes) {
      if (p.texto == c.antes) continue;
      if (c.titulo != 14 && std::ranges::find(renglon, p.texto) != renglon.end()) continue;
      const auto d = hallada(p.texto);
      ASSERT_NE(d, despues.end()) << p.texto;
      EXPECT_NEAR(d->tamano, p.tamano, 0.01f) << p.texto;
      EXPECT_NEAR(d->base, p.base, 0.05f) << p.texto;
    }
    for (const auto& w : aplicar::palabras_de("U.S. Individual Income Tax Return")) {
      const auto d = hallada(w == c.antes ? c.despues : w);
      ASSERT_NE(d, despues.end()) << w;
      EXPECT_NEAR(d->tamano, c.titulo, 0.01f) << w;
      EXPECT_NEAR(d->base, 792 - 733.5f, 0.05f) << w;
    }
    EXPECT_EQ(hecho->reducidos.size(), c.titulo == 14 ? 0u : 1u);
  }
}

// A paragraph whose producer stepped its lines unevenly (14, 15 and 14 points): a word changed in
// its first line leaves every other line on the baseline the page gave it, not on a step of the
// paragraph's usual leading.
TEST_F(Editar, AnUnevenlyLeadedParagraphKeepsEachUntouchedLineOnItsBaseline) {
  const std::vector<std::pair<std::string, float>> lineas = {{"Erste Reihe mit Worten", 700},
                                                             {"zweite Zeile des Absatzes", 686},
                                                             {"dritte Linie voller Buchstaben", 671},
                                                             {"vierte und letzte", 657}};
  std::string contenido;
  for (const auto& [texto, y] : lineas)
    contenido += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td " + pruebas::literal(texto) + " Tj ET\n";
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(kHelvetica, contenido, o);
  const auto hecho = reescribir_palabra(*this, pdf, "ungleich", "Erste", "Obere");
  ASSERT_TRUE(hecho);
  const auto despues = palabras_mutool(hecho->archivo);
  for (const auto& [texto, y] : lineas)
    for (const auto& w : aplicar::palabras_de(texto)) {
      const auto d = std::ranges::find(despues, w == "Erste" ? "Obere" : w, &PalabraLeida::texto);
      ASSERT_NE(d, despues.end()) << w;
      EXPECT_NEAR(d->base, 792 - y, 0.05f) << w;
    }
}

// A line whose producer moved the pen between words instead of drawing a blank (asciidoctor-pdf,
// TCPDF): its kept gaps are written with a real space in them, so its text layer reads them as
// spaces whatever their width, and the words stay where they were.
TEST_F(Editar, KeptWordGapsCarryARealSpace) {
  pruebas::ObjetosPdf o;
  const auto pdf =
      una_pagina(kHelvetica, "BT /F1 12 Tf 72 700 Td [(Members) -250 (agreed) -250 (that) -250 (it)] TJ ET", o);
  const auto hecho = reescribir_palabra(*this, pdf, "huecos", "it", "they");
  ASSERT_TRUE(hecho);
  const auto qdf = tmp / "huecos.qdf";
  ASSERT_EQ(correr("qpdf --qdf --object-streams=disable " + comillas(hecho->archivo) + " " + comillas(qdf)).estado, 0);
  const auto bytes = pruebas::leer(qdf);
  const std::string contenido(bytes.begin(), bytes.end());
  // qpdf writes the strings out as text: each kept word ends with its blank.
  for (const char* palabra : {"(Members )", "(agreed )", "(that )"})
    EXPECT_NE(contenido.find(palabra), std::string::npos) << palabra;
  EXPECT_NE(texto_de(hecho->archivo).find("Members agreed that they"), std::string::npos);
}

// A bold word between regular ones, the page's spaces drawn in the regular font: the gaps on
// either side of it are written with a real space again, in the font the page drew it in.
TEST_F(Editar, AGapBetweenWordsOfTwoFontsKeepsThePagesRealSpace) {
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(
      kHelvetica, "BT /F1 12 Tf 72 700 Td (Ein ) Tj /F2 12 Tf (fettes) Tj /F1 12 Tf ( Wort steht hier) Tj ET", o);
  const auto hecho = reescribir_palabra(*this, pdf, "zwei-fuentes", "hier", "dort");
  ASSERT_TRUE(hecho);
  const auto qdf = tmp / "zwei-fuentes.qdf";
  ASSERT_EQ(correr("qpdf --qdf --object-streams=disable " + comillas(hecho->archivo) + " " + comillas(qdf)).estado, 0);
  const auto bytes = pruebas::leer(qdf);
  const std::string contenido(bytes.begin(), bytes.end());
  // qpdf writes the strings out as text: "Ein" ends with its blank, and one string is a blank alone
  // before "Wort" (the bold run ends before it).
  EXPECT_NE(contenido.find("(Ein )"), std::string::npos) << contenido;
  EXPECT_NE(contenido.find("( )"), std::string::npos) << contenido;
  EXPECT_NE(texto_de(hecho->archivo).find("Ein fettes Wort steht dort"), std::string::npos);
}

// The words of page 1 as pdftotext boxes them, in its reading order.
struct CajaPalabra {
  std::string texto;
  float x0, y0, x1;
};

std::vector<CajaPalabra> cajas_de_palabras(const std::filesystem::path& pdf) {
  std::vector<CajaPalabra> salida;
  const std::string html = correr("pdftotext -bbox " + comillas(pdf) + " -").salida;
  const auto numero = [&](std::size_t desde, const char* clave) {
    const std::size_t donde = html.find(clave, desde);
    return donde == std::string::npos ? NAN : std::stof(html.substr(donde + std::strlen(clave)));
  };
  for (std::size_t i = html.find("<word "); i != std::string::npos; i = html.find("<word ", i + 1)) {
    const std::size_t fin = html.find('>', i), cierre = html.find("</word>", i);
    if (fin == std::string::npos || cierre == std::string::npos) break;
    salida.push_back(
        {html.substr(fin + 1, cierre - fin - 1), numero(i, "xMin=\""), numero(i, "yMin=\""), numero(i, "xMax=\"")});
  }
  return salida;
}

// A justified paragraph whose gaps are barely wider than its font's space, a word of its first
// line replaced by a wider phrase. Whether the space is a narrow glyph stretched by `Tw`, a glyph
// of no width, or missing (the producer moving the pen between words, as asciidoctor-pdf and
// TCPDF do), every gap of the saved page keeps at least the font's space (or the page's room,
// where the font has no space to give) and the text layer reads every word apart, in order.
TEST_F(Editar, AWiderPhraseNeverSqueezesAGapBelowItsFontsSpace) {
  // Courier's glyphs with widths of our own: "i" 300, the space `espacio`, the rest 600.
  const auto courier = [](const std::string& espacio, const std::string& codificacion) {
    std::string anchos;
    for (int codigo = 32; codigo <= 122; ++codigo)
      anchos += (codigo == 32 ? espacio : codigo == 'i' ? "300" : "600") + std::string(" ");
    return "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding " + codificacion +
           " /FirstChar 32 /LastChar 122 /Widths [" + anchos + "] >>";
  };
  const std::vector<std::string> lineas = {"aaaa bbbb cccc dddd eeee ffff gggg iiii",
                                           "iiii hhhh jjjj kkkk llll oooo pppp qqqq", "rrrr ssss"};
  // At 10 points each gap is 1.6 points.
  const auto con_espacios = [&] {
    std::string s = "BT /F3 10 Tf 12 TL 72 700 Td";
    for (std::size_t i = 0; i < lineas.size(); ++i)
      s += std::string(i + 1 < lineas.size() ? " 0.1 Tw" : " 0 Tw") + " (" + lineas[i] + ") Tj T*";
    return s + " ET";
  }();
  const auto colocadas = [&] {
    std::string s = "BT /F3 10 Tf 12 TL 72 700 Td";
    for (std::size_t i = 0; i < lineas.size(); ++i) {
      s += " [(";
      for (const char c : lineas[i]) s += c == ' ' ? std::string(") -160 (") : std::string(1, c);
      s += ")] TJ T*";
    }
    return s + " ET";
  }();
  const struct {
    const char* nombre;
    std::string fuente, contenido;
    float hueco;  // the narrowest gap the saved page may have, points
  } casos[] = {
      {"a narrow space glyph", courier("150", "/WinAnsiEncoding"), con_espacios, 1.5f},
      {"a space of no width, the pen moved", courier("0", "/WinAnsiEncoding"), colocadas, 1.6f},
      {"no space glyph, the pen moved", courier("150", "<< /Type /Encoding /Differences [32 /.notdef] >>"), colocadas,
       1.6f},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const auto pdf = una_pagina(c.fuente, c.contenido, o);
    const auto id = abrir(pdf, std::string(c.nombre) + ".pdf");
    const auto bloques = motor.bloques_texto(id, 0);
    ASSERT_TRUE(bloques && bloques->size() == 1);
    ASSERT_EQ(bloques->front().alineacion, Alineacion::Justificada);
    // "ii in" is 4.5 points wider than "iiii": within a third of the line's gaps.
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "iiii", "ii in");
    ASSERT_TRUE(hecho);
    std::vector<std::string> esperadas;
    for (const auto& l : lineas)
      for (const auto& w : aplicar::palabras_de(l)) esperadas.push_back(w);
    esperadas.erase(esperadas.begin() + 7);
    esperadas.insert(esperadas.begin() + 7, {"ii", "in"});
    const auto cajas = cajas_de_palabras(hecho->archivo);
    std::vector<std::string> leidas;
    for (const auto& p : cajas) leidas.push_back(p.texto);
    EXPECT_EQ(leidas, esperadas);
    for (std::size_t i = 1; i < cajas.size(); ++i)
      if (std::fabs(cajas[i].y0 - cajas[i - 1].y0) < 1)
        EXPECT_GE(cajas[i].x0 - cajas[i - 1].x1, c.hueco - 0.05f) << cajas[i - 1].texto << " " << cajas[i].texto;
  }
}

// The words of a saved page as pdftotext boxes them, each with its left edge.
std::vector<std::pair<std::string, float>> bordes_izquierdos(const std::filesystem::path& pdf) {
  std::vector<std::pair<std::string, float>> salida;
  const std::string html = correr("pdftotext -bbox " + comillas(pdf) + " -").salida;
  for (std::size_t i = html.find("<word "); i != std::string::npos; i = html.find("<word ", i + 1)) {
    const std::size_t x = html.find("xMin=\"", i), fin = html.find('>', i), cierre = html.find("</word>", i);
    if (x == std::string::npos || fin == std::string::npos || cierre == std::string::npos) break;
    salida.emplace_back(html.substr(fin + 1, cierre - fin - 1), std::stof(html.substr(x + 6)));
  }
  return salida;
}

// A word changed in a block's last line leaves the lines above where the page set them, not set
// again by the block's alignment: lines centred as PoDoFo sets them (a blank drawn after some),
// a justified line the page ended short of the block's edge. Once the user picks another
// alignment, every line follows it.
TEST_F(Editar, AChangedWordLeavesTheLinesThePageSetInPlaceWhileTheirAlignmentStands) {
  const std::string courier = "/C << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  const struct {
    const char* nombre;
    std::string contenido;  // Courier at 10 points, 6 points a character
    Alineacion leida;
    std::optional<Alineacion> pedida;  // the user's, none to leave it
    std::string viejo, nuevo;
    std::vector<std::string> quietas, movidas;
  } casos[] = {
      {"centred on x = 306, the blanks drawn",
       "BT /C 10 Tf 249 700 Td (Linea uno centrada ) Tj ET BT /C 10 Tf 282 688 Td (Otra mas) Tj ET "
       "BT /C 10 Tf 261 676 Td (Fin del bloque ) Tj ET",
       Alineacion::Centro,
       std::nullopt,
       "bloque",
       "texto",
       {"Linea", "uno", "centrada", "Otra", "mas"},
       {}},
      // Its first line ends 5 points short of the second's end, which sets the block's edge.
      {"justified, the first line ended short of the edge",
       "BT /C 10 Tf 12 TL 50 700 Td (Una linea de texto llena) Tj T* [(otra linea) -500 (que es larga,)] TJ T* "
       "(fin del bloque) Tj ET",
       Alineacion::Justificada,
       std::nullopt,
       "bloque",
       "texto",
       {"Una", "linea", "de", "texto", "llena", "otra", "que"},
       {}},
      {"left-aligned, centred by the user",
       "BT /C 10 Tf 12 TL 50 700 Td (Una linea de texto llena) Tj T* (y otra) Tj T* (fin del bloque) Tj ET",
       Alineacion::Izquierda,
       Alineacion::Centro,
       "bloque",
       "texto",
       {},
       {"otra"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto pdf = [&] {
      pruebas::ObjetosPdf o;
      return una_pagina(courier, c.contenido, o);
    }();
    const auto id = abrir(pdf, "quietas.pdf");
    auto bloques = motor.bloques_texto(id, 0);
    ASSERT_TRUE(bloques && bloques->size() == 1);
    ASSERT_EQ(bloques->front().alineacion, c.leida);
    const auto hecho = reescribir_palabra(*this, pdf, "quietas", c.viejo, c.nuevo, c.pedida);
    ASSERT_TRUE(hecho);
    const auto antes = bordes_izquierdos(tmp / "quietas.pdf");
    const auto despues = bordes_izquierdos(hecho->archivo);
    const auto borde = [](const auto& bordes, const std::string& w) {
      const auto e = std::ranges::find(bordes, w, &std::pair<std::string, float>::first);
      return e == bordes.end() ? std::optional<float>() : std::optional<float>(e->second);
    };
    for (const auto& w : c.quietas) {
      ASSERT_TRUE(borde(antes, w) && borde(despues, w)) << w;
      EXPECT_NEAR(*borde(despues, w), *borde(antes, w), 0.05) << w;
    }
    for (const auto& w : c.movidas) {
      ASSERT_TRUE(borde(antes, w) && borde(despues, w)) << w;
      EXPECT_GT(std::fabs(*borde(despues, w) - *borde(antes, w)), 1) << w << " stayed where the page set it";
    }
    EXPECT_TRUE(borde(despues, c.nuevo));
  }
}

// groff's fonts: an encoding of glyph names from code 0 and a ToUnicode of two-byte codes that maps
// only the ligatures and the soft hyphen. Every other code reads by its glyph name, and writes so.
TEST_F(Editar, AFontWhoseToUnicodeMapsFewCodesWritesTheLettersItsEncodingNames) {
  std::string nombres = "/Differences [32 /space";
  for (char c = 'a'; c <= 'z'; ++c) nombres += std::string(" /") + c;  // from 33: a is 33
  nombres += " 139 /fi 173 /hyphen]";
  const struct {
    const char* nombre;
    std::string mapa;  // the ToUnicode's ranges
  } casos[] = {
      {"ligatures and soft hyphen only", "2 beginbfrange <008b> <008b> [<00660069>] <00ad> <00ad> <002d> endbfrange"},
      {"a one-byte map of the soft hyphen", "1 beginbfchar <ad> <002d> endbfchar"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const int cmap = o.agregar_flujo("",
                                     "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Kiv def\n"
                                     "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
                                         c.mapa + "\nendcmap CMapName currentdict /CMap defineresource pop end end");
    const std::string fuentes =
        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding " + nombres +
        " >> /ToUnicode " + r(cmap) + " >>";
    // "the quick fox" in codes 33 (a) onwards.
    std::string codigos;
    for (const char ch : std::string("the quick fox")) codigos += ch == ' ' ? ' ' : static_cast<char>(ch - 'a' + 33);
    const auto pdf = una_pagina(fuentes, "BT /F1 12 Tf 50 700 Td " + pruebas::literal(codigos) + " Tj ET", o);
    const auto id = abrir(pdf, "groff.pdf");
    const auto bloques = motor.bloques_texto(id, 0);
    ASSERT_TRUE(bloques);
    ASSERT_EQ(bloques->size(), 1u);
    EXPECT_EQ(bloques->front().texto, "the quick fox");
    ASSERT_TRUE(bloques->front().disponibles);
    for (const char ch : std::string("abcdefghijklmnopqrstuvwxyz"))
      EXPECT_NE(bloques->front().disponibles->find(ch), std::string::npos) << ch;
    const auto hecho = reescribir_palabra(*this, pdf, "groff", "fox", "dog");
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->informe.sustituidas, 0u);
    const auto ps = palabras(hecho->archivo);
    ASSERT_TRUE(palabra(ps, "dog"));
    EXPECT_EQ(palabra(ps, "dog")->fuente, "Times-Roman");
    EXPECT_NE(texto_de(hecho->archivo).find("the quick dog"), std::string::npos) << texto_de(hecho->archivo);
  }
}

// What the block offered says its font can write is what the rewrite writes with it: a word of
// letters among its available ones keeps the page's font, and the answer says nothing fell back.
TEST_F(Editar, TheBlocksAvailableLettersAreTheOnesItsRewriteWritesInItsOwnFont) {
  std::string nombres = "/Differences [32 /space";
  for (char c = 'a'; c <= 'z'; ++c) nombres += std::string(" /") + c;
  nombres += "]";
  const struct {
    const char* nombre;
    std::string fuente;
    std::string dibujo;  // "the quick fox" in the font's codes
  } casos[] = {
      {"WinAnsi", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
       "(the quick fox)"},
      // TeX's way: an encoding of its own and no ToUnicode; the text reads by the glyph names.
      {"an encoding of its own",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding " + nombres + " >> >>",
       [] {
         std::string s = "(";
         for (const char ch : std::string("the quick fox")) s += ch == ' ' ? ' ' : static_cast<char>(ch - 'a' + 33);
         return s + ")";
       }()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const auto pdf = una_pagina("/F1 " + c.fuente, "BT /F1 12 Tf 50 700 Td " + c.dibujo + " Tj ET", o);
    const auto id = abrir(pdf, std::string(c.nombre) + ".pdf");
    const auto bloques = motor.bloques_texto(id, 0);
    ASSERT_TRUE(bloques);
    ASSERT_EQ(bloques->size(), 1u);
    EXPECT_EQ(bloques->front().texto, "the quick fox");
    ASSERT_TRUE(bloques->front().disponibles) << "the rewrite writes with the page's font";
    for (const char ch : std::string("dgw")) EXPECT_NE(bloques->front().disponibles->find(ch), std::string::npos) << ch;
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "fox", "dwg");
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->informe.sustituidas, 0u);
    const auto ps = palabras(hecho->archivo);
    ASSERT_TRUE(palabra(ps, "dwg"));
    EXPECT_EQ(palabra(ps, "dwg")->fuente, "Times-Roman");
  }
}

// TeX never draws a space: its fonts give the space code no width, and its words stand apart by
// the room the page leaves. A changed word is still set apart from its neighbours.
TEST_F(Editar, AChangedWordStaysApartInAFontWhoseSpaceHasNoWidth) {
  const std::map<char, int> times = {{'E', 611}, {'i', 278}, {'n', 500}, {'W', 944}, {'o', 500}, {'r', 333}, {'t', 278},
                                     {'s', 389}, {'e', 444}, {'h', 500}, {'S', 556}, {'a', 444}, {'z', 444}};
  std::string anchos;
  for (int c = 32; c <= 122; ++c) anchos += std::to_string(times.contains(char(c)) ? times.at(char(c)) : 0) + " ";
  const std::string fuentes =
      "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding"
      " /FirstChar 32 /LastChar 122 /Widths [" +
      anchos + "] >>";
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(fuentes, "BT /F1 12 Tf 50 700 Td [(Ein) -250 (Wort) -250 (steht) -250 (hier)] TJ ET", o);
  const auto hecho = reescribir_palabra(*this, pdf, "sin-espacio", "Wort", "Satz");
  ASSERT_TRUE(hecho);
  EXPECT_EQ(aplicar::palabras_de(correr("pdftotext " + comillas(hecho->archivo) + " -").salida),
            (std::vector<std::string>{"Ein", "Satz", "steht", "hier"}));
}

// A changed word keeps the room the page left on either side of the word it replaced, wider here
// than the font's space.
TEST_F(Editar, AChangedWordKeepsThePagesRoomToItsNeighbours) {
  pruebas::ObjetosPdf o;
  const auto pdf =
      una_pagina(kHelvetica, "BT /F1 12 Tf 50 700 Td [(Ein) -400 (Wort) -400 (steht) -400 (hier)] TJ ET", o);
  const auto hecho = reescribir_palabra(*this, pdf, "hueco-cambiado", "Wort", "Satz");
  ASSERT_TRUE(hecho);
  // Each word's left and right edges, as pdftotext finds them.
  const auto bordes = [](const std::filesystem::path& archivo) {
    const std::string xml = correr("pdftotext -bbox " + comillas(archivo) + " -").salida;
    std::map<std::string, std::pair<float, float>> salida;
    for (std::size_t i = xml.find("<word "); i != std::string::npos; i = xml.find("<word ", i + 1)) {
      const auto num = [&](const char* clave) {
        return std::stof(xml.substr(xml.find(clave, i) + std::strlen(clave)));
      };
      const auto desde = xml.find('>', i) + 1;
      salida[xml.substr(desde, xml.find('<', desde) - desde)] = {num("xMin=\""), num("xMax=\"")};
    }
    return salida;
  };
  auto antes = bordes(tmp / "hueco-cambiado.pdf"), despues = bordes(hecho->archivo);
  ASSERT_TRUE(antes.contains("Wort") && antes.contains("steht"));
  ASSERT_TRUE(despues.contains("Satz") && despues.contains("steht"))
      << correr("pdftotext " + comillas(hecho->archivo) + " -").salida;
  EXPECT_NEAR(despues["Satz"].first - despues["Ein"].second, antes["Wort"].first - antes["Ein"].second, 0.05f);
  EXPECT_NEAR(despues["steht"].first - despues["Satz"].second, antes["steht"].first - antes["Wort"].second, 0.05f);
}

// A font the page draws narrower or wider than tall (xdvipdfmx's extended fonts write the scale
// in the text matrix, others by Tz): the changed word keeps its glyphs' height and width, as every
// other word of the line does.
TEST_F(Editar, AChangedWordOfAFontScaledAcrossKeepsItsHeightAndWidth) {
  const struct {
    const char* nombre;
    std::string escala;  // set after the font, before the line is placed
  } casos[] = {
      {"upright", "1 0 0 1 50 700 Tm"},
      {"condensed by the text matrix", "0.8 0 0 1 50 700 Tm"},
      {"extended by the text matrix", "1.25 0 0 1 50 700 Tm"},
      {"condensed by Tz", "85 Tz 1 0 0 1 50 700 Tm"},
  };
  // Each word's box, as pdftotext finds it: x0, x1, y0, y1.
  const auto cajas = [](const std::filesystem::path& archivo) {
    const std::string xml = correr("pdftotext -bbox " + comillas(archivo) + " -").salida;
    std::map<std::string, std::array<float, 4>> salida;
    for (std::size_t i = xml.find("<word "); i != std::string::npos; i = xml.find("<word ", i + 1)) {
      const auto num = [&](const char* clave) {
        return std::stof(xml.substr(xml.find(clave, i) + std::strlen(clave)));
      };
      const auto desde = xml.find('>', i) + 1;
      salida[xml.substr(desde, xml.find('<', desde) - desde)] = {num("xMin=\""), num("xMax=\""), num("yMin=\""),
                                                                 num("yMax=\"")};
    }
    return salida;
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const std::string nombre = std::string("escala-") + std::to_string(&c - casos);
    const auto pdf = una_pagina(kHelvetica, "BT /F1 12 Tf " + c.escala + " (Ein Wort steht hier) Tj ET", o);
    const auto hecho = reescribir_palabra(*this, pdf, nombre, "Wort", "troW");
    ASSERT_TRUE(hecho);
    auto antes = cajas(tmp / (nombre + ".pdf")), despues = cajas(hecho->archivo);
    ASSERT_TRUE(antes.contains("Wort"));
    ASSERT_TRUE(despues.contains("troW")) << correr("pdftotext " + comillas(hecho->archivo) + " -").salida;
    const auto alto = [](const std::array<float, 4>& r) { return r[3] - r[2]; };
    const auto ancho = [](const std::array<float, 4>& r) { return r[1] - r[0]; };
    EXPECT_NEAR(alto(despues["troW"]), alto(antes["Wort"]), 0.05f);
    EXPECT_NEAR(ancho(despues["troW"]), ancho(antes["Wort"]), 0.05f);
    for (const char* w : {"Ein", "steht", "hier"}) {
      ASSERT_TRUE(despues.contains(w)) << w;
      EXPECT_NEAR(alto(despues[w]), alto(antes[w]), 0.05f) << w;
      EXPECT_NEAR(ancho(despues[w]), ancho(antes[w]), 0.05f) << w;
    }
  }
}

TEST_F(Editar, ALineStartingWithARaisedMarkKeepsItsOwnBaselineAndLosesItsOldText) {
  pruebas::ObjetosPdf o;
  const auto pdf =
      una_pagina(kHelvetica, "BT /F1 12 Tf 50 700 Td 3 Ts (*) Tj 0 Ts (Hinweis: der Text geht weiter) Tj ET", o);
  const auto hecho = reescribir_palabra(*this, pdf, "estrella", "weiter", "fort");
  ASSERT_TRUE(hecho);
  const auto ps = palabras(hecho->archivo);
  // The mark and the word after it read as one word.
  EXPECT_EQ(std::ranges::count(ps, std::string("*Hinweis:"), &Palabra::texto), 1)
      << "the old line stays under the new one";
  EXPECT_FALSE(palabra(ps, "weiter"));
  ASSERT_TRUE(palabra(ps, "fort"));
  ASSERT_TRUE(palabra(ps, "*Hinweis:"));
  EXPECT_NEAR(palabra(ps, "*Hinweis:")->base, 92, 0.1f);
  EXPECT_NEAR(palabra(ps, "fort")->base, 92, 0.1f);
  EXPECT_NEAR(palabra(ps, "*Hinweis:")->base_primera, 89, 0.1f) << "the mark keeps its rise";
}

// Kerning inside a word and the gap after a raised mark are the page's: a rewrite of another word
// of the line draws every untouched word over its old place, as pdftotext finds them.
TEST_F(Editar, UntouchedWordsKeepTheirKerningAndPlace) {
  struct Caso {
    const char* nombre;
    std::string contenido;
  };
  const std::vector<Caso> casos = {
      {"kerned", "BT /F1 24 Tf 50 700 Td [(A) 120 (V) 120 (A) 120 (T)] TJ ( Wort hier) Tj ET"},
      {"marca", "BT 50 700 Td /F1 8 Tf 4 Ts (1) Tj 0 Ts /F1 12 Tf [-80 (By the way) -40 (, hier)] TJ ET"},
  };
  // Each word but `sin` with its box, in page order.
  const auto cajas = [&](const std::filesystem::path& pdf, const std::string& sin) {
    const std::string xml = correr("pdftotext -bbox " + comillas(pdf) + " -").salida;
    std::vector<std::pair<std::string, std::array<float, 2>>> salida;
    for (std::size_t i = xml.find("<word "); i != std::string::npos; i = xml.find("<word ", i + 1)) {
      const auto num = [&](const char* clave) {
        return std::stof(xml.substr(xml.find(clave, i) + std::strlen(clave)));
      };
      const auto desde = xml.find('>', i) + 1;
      std::string w = xml.substr(desde, xml.find('<', desde) - desde);
      if (w != sin) salida.push_back({w, {num("xMin=\""), num("xMax=\"")}});
    }
    return salida;
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const auto pdf = una_pagina(kHelvetica, c.contenido, o);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "hier", "dort");
    ASSERT_TRUE(hecho);
    const auto antes = cajas(tmp / (std::string(c.nombre) + ".pdf"), "hier");
    const auto despues = cajas(hecho->archivo, "dort");
    ASSERT_GE(antes.size(), 2u);
    ASSERT_EQ(despues.size(), antes.size());
    for (std::size_t i = 0; i < antes.size(); ++i) {
      EXPECT_EQ(despues[i].first, antes[i].first);
      EXPECT_NEAR(despues[i].second[0], antes[i].second[0], 0.05f) << antes[i].first;
      EXPECT_NEAR(despues[i].second[1], antes[i].second[1], 0.05f) << antes[i].first;
    }
  }
}

TEST_F(Editar, AOneLineHeadingWhoseNewWordIsWiderGrowsToTheRightInsteadOfWrappingOntoTheTextBelow) {
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(kHelvetica,
                              "BT /F2 18 Tf 50 700 Td (Kapitel eins) Tj ET "
                              "BT /F1 12 Tf 50 680 Td (Der erste Absatz steht unter dem Titel.) Tj ET",
                              o);
  const auto id = abrir(pdf, "titulo.pdf");
  auto bloques = motor.bloques_texto(id, 0);
  ASSERT_TRUE(bloques);
  const auto titulo = std::ranges::find(*bloques, std::string("Kapitel eins"), &BloqueTexto::texto);
  ASSERT_NE(titulo, bloques->end());
  const auto& b = *titulo;
  EstiloTexto e{Familia::Original, b.negrita, b.cursiva, b.tamano, b.color, b.alineacion, b.interlineado};
  const auto destino = tmp / "titulo-editado.pdf";
  const auto hecho = motor.editar(id, {.bloques = {{0, b.indice, b.rect, "Kapitel zweiundzwanzig", e}}}, destino);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  valido(destino);
  const auto ps = palabras(destino);
  ASSERT_TRUE(palabra(ps, "zweiundzwanzig"));
  EXPECT_NEAR(palabra(ps, "zweiundzwanzig")->base, 92, 0.1f) << "the heading wrapped";
  for (const char* w : {"Der", "erste", "Absatz", "Titel."}) {
    ASSERT_TRUE(palabra(ps, w)) << w;
    EXPECT_NEAR(palabra(ps, w)->base, 112, 0.1f) << w;
  }
}

// A paragraph (Courier, so each line's width is its length) whose second line changes by a word a
// little wider or narrower: every line keeps the words the page gave it, a justified line grown
// wider than the paragraph having its spaces shrunk to fit, instead of the rest of the paragraph
// flowing anew. A ragged line's spaces are the font's own and never shrink: its last word goes
// down to the next line, and the lines after it stay.
TEST_F(Editar, AOneWordRewriteKeepsTheLinesOfItsParagraph) {
  struct Caso {
    const char* nombre;
    bool justificado;
    const char* primera;  // the second line is the ragged paragraph's longest
    const char* antes;
    const char* despues;
    std::size_t linea_de_ad = 1;  // the line the second line's last word ends on
  };
  const std::vector<Caso> casos = {
      {"justified wider", true, "Lorem ipsum dolor sit amet, sed do eiusmod tempor", "magna", "magnam"},
      {"justified narrower", true, "Lorem ipsum dolor sit amet, sed do eiusmod tempor", "aliqua", "ali"},
      {"ragged wider", false, "Lorem ipsum dolor sit amet, sed do eiusmod", "magna", "magnam", 2},
  };
  const std::string fuentes = "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::vector<std::string> lineas = {c.primera, "incididunt labore et dolore magna aliqua enim ad",
                                             "ut minim veniam, quis nostrud exercitation", "ullamco laboris nisi."};
    std::string contenido = "BT /F3 10 Tf 12 TL 50 700 Td";
    for (std::size_t i = 0; i < lineas.size(); ++i) {
      const auto huecos = std::ranges::count(lineas[i], ' ');
      const float tw = c.justificado && i + 1 < lineas.size()
                           ? (300.0f - 6.0f * static_cast<float>(lineas[i].size())) / static_cast<float>(huecos)
                           : 0;
      contenido += " " + std::to_string(tw) + " Tw (" + lineas[i] + ") Tj T*";
    }
    contenido += " ET";
    pruebas::ObjetosPdf o;
    const auto pdf = una_pagina(fuentes, contenido, o);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, c.antes, c.despues);
    ASSERT_TRUE(hecho);
    const auto ps = palabras(hecho->archivo);
    for (std::size_t i = 0; i < lineas.size(); ++i) {
      for (auto w : aplicar::palabras_de(lineas[i])) {
        if (w == c.antes) w = c.despues;
        const auto p = palabra(ps, w);
        ASSERT_TRUE(p) << w;
        const std::size_t linea = w == "ad" ? c.linea_de_ad : i;
        EXPECT_NEAR(p->base, 92 + 12 * static_cast<float>(linea), 0.1f) << w;
      }
    }
    const std::string cajas = correr("pdftotext -bbox " + comillas(hecho->archivo) + " -").salida;
    const auto ultima = cajas.find(c.justificado ? ">ad<" : ">enim<");
    ASSERT_NE(ultima, std::string::npos) << cajas;
    EXPECT_NEAR(std::stof(cajas.substr(cajas.rfind("xMax=\"", ultima) + 6)), c.justificado ? 350 : 326, 0.5f)
        << "the line ends within the paragraph's edge";
  }
}

// A paragraph whose first line is indented, or whose lines after the first hang: a one-word
// rewrite leaves every line starting where the page started it.
TEST_F(Editar, AOneWordRewriteKeepsTheFirstLineAndHangingIndents) {
  const auto bbox_x0 = [](const std::string& cajas, const std::string& palabra) {
    const auto donde = cajas.find(">" + palabra + "<");
    return donde == std::string::npos ? NAN : std::stof(cajas.substr(cajas.rfind("xMin=\"", donde) + 6));
  };
  const struct {
    const char* nombre;
    float x[3];  // where each of the three lines starts
  } casos[] = {
      {"a first-line indent", {90, 72, 72}},
      {"a hanging indent", {72, 90, 90}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const char* lineas[] = {"Erste Zeile des Absatzes hier", "zweite Zeile des Absatzes da", "dritte Zeile"};
    std::string contenido;
    for (int i = 0; i < 3; ++i)
      contenido += "BT /F1 12 Tf " + std::to_string(c.x[i]) + " " + std::to_string(700 - 14 * i) + " Td " +
                   pruebas::literal(lineas[i]) + " Tj ET\n";
    pruebas::ObjetosPdf o;
    const auto pdf = una_pagina(kHelvetica, contenido, o);
    // "weiter" is no wider than "zweite": the line keeps its words.
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "zweite", "weiter");
    ASSERT_TRUE(hecho);
    const std::string cajas = correr("pdftotext -bbox " + comillas(hecho->archivo) + " -").salida;
    EXPECT_NEAR(bbox_x0(cajas, "Erste"), c.x[0], 0.5f) << cajas;
    EXPECT_NEAR(bbox_x0(cajas, "weiter"), c.x[1], 0.5f) << cajas;
    EXPECT_NEAR(bbox_x0(cajas, "dritte"), c.x[2], 0.5f) << cajas;
  }
}

// The lines of a saved page as pdftotext boxes their words: each line's left and right edges, top
// to bottom.
std::vector<std::pair<float, float>> bordes_de_lineas(const std::filesystem::path& pdf) {
  std::vector<std::pair<float, std::pair<float, float>>> lineas;  // by its words' top
  const std::string html = correr("pdftotext -bbox " + comillas(pdf) + " -").salida;
  for (std::size_t i = html.find("<word "); i != std::string::npos; i = html.find("<word ", i + 1)) {
    const float x0 = std::stof(html.substr(html.find("xMin=\"", i) + 6));
    const float y0 = std::stof(html.substr(html.find("yMin=\"", i) + 6));
    const float x1 = std::stof(html.substr(html.find("xMax=\"", i) + 6));
    auto l = std::ranges::find_if(lineas, [&](const auto& e) { return std::fabs(e.first - y0) < 1; });
    if (l == lineas.end()) lineas.push_back({y0, {x0, x1}});
    else l->second = {std::fmin(l->second.first, x0), std::fmax(l->second.second, x1)};
  }
  std::ranges::sort(lineas);
  std::vector<std::pair<float, float>> salida;
  for (const auto& l : lineas) salida.push_back(l.second);
  return salida;
}

// Lines of Courier (/F3) at 10 points, 6 points a character, 12 apart from y = 700, justified by
// their word spacing from x = 50 to 350, the first indented by `sangria`; the last left as it is.
std::string courier_justificado(const std::vector<std::string>& lineas, float sangria) {
  std::string c = "BT /F3 10 Tf 12 TL " + std::to_string(50 + sangria) + " 700 Td";
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    const float ancho = 300 - (i == 0 ? sangria : 0);
    const auto huecos = static_cast<float>(std::ranges::count(lineas[i], ' '));
    const float tw = i + 1 < lineas.size() ? (ancho - 6.0f * static_cast<float>(lineas[i].size())) / huecos : 0;
    c += " " + std::to_string(tw) + " Tw (" + lineas[i] + ") Tj";
    c += i == 0 && sangria != 0 ? " " + std::to_string(-sangria) + " -12 Td" : " T*";
  }
  return c + " ET";
}

// A justified paragraph as Apache FOP sets one: its first line indented, every line but the last
// reaching both edges by the spaces' width, the last ragged. Rewritten so that its lines wrap
// anew, or without its first sentence, it keeps that shape: the indent on the first line, whatever
// word now begins it, the left edge and the right one, a ragged last line.
TEST_F(Editar, AnIndentedJustifiedParagraphKeepsItsShapeWhenRewritten) {
  // Courier at 10 points, 6 points a character, in a column from x = 50 to 350, indented 18.
  const std::vector<std::string> lineas = {
      "Erster Satz steht hier. Dann kommt ein langer", "zweiter Satz, der sich ueber mehrere Zeilen des",
      "Absatzes erstreckt, bis auf die letzte reicht", "jede an beide Raender. Das Ende."};
  const std::string contenido = courier_justificado(lineas, 18);
  const std::string courier = "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  const struct {
    const char* nombre;
    const char* antes;
    const char* despues;
  } casos[] = {
      {"a longer word wraps every line anew", "Dann", "Danach aber"},
      {"the first sentence deleted", "Erster Satz steht hier. ", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const auto pdf = una_pagina(courier, contenido, o);
    const auto id = abrir(pdf, "sangrado.pdf");
    auto bloques = motor.bloques_texto(id, 0);
    ASSERT_TRUE(bloques && bloques->size() == 1);
    EXPECT_EQ(bloques->front().alineacion, Alineacion::Justificada);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, c.antes, c.despues);
    ASSERT_TRUE(hecho);
    const auto bordes = bordes_de_lineas(hecho->archivo);
    ASSERT_GE(bordes.size(), 3u);
    for (std::size_t i = 0; i < bordes.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      EXPECT_NEAR(bordes[i].first, i == 0 ? 68 : 50, 0.5f) << "its left edge";
      if (i + 1 < bordes.size()) EXPECT_NEAR(bordes[i].second, 350, 0.5f) << "its right edge";
      else EXPECT_LT(bordes[i].second, 340) << "the last line ragged";
    }
  }
}

// A justified paragraph with text just below it: a phrase a few letters longer pushes words onto
// the next line, which is set anew from the font's space, not from the stretch its words had
// there, so the paragraph keeps its four lines at its size (kept with that stretch, the words
// would run onto a fifth line, over the text below), and the gaps of each line set anew stretch
// alike.
TEST_F(Editar, AJustifiedParagraphWrapsAnewFromTheFontsSpaceNotFromThePagesStretch) {
  // Courier at 10 points, 6 points a character, justified from x = 50 to 350 (50 letters).
  const std::vector<std::string> lineas = {
      "Die Mitglieder sprachen ueber den Haushalt und", "die Arbeiten am Kai und den Fahrplan der Boote",
      "am Abend des Tages und in der Nacht am Kai", "der Stadt an dem grossen Fluss im Norden hier."};
  const std::string contenido = courier_justificado(lineas, 0) + " BT /F4 10 Tf 50 652 Td (Darunter steht mehr.) Tj ET";
  const std::string fuentes =
      "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> "
      "/F4 << /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>";
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(fuentes, contenido, o);
  const auto id = abrir(pdf, "holgado.pdf");
  auto bloques = motor.bloques_texto(id, 0);
  ASSERT_TRUE(bloques);
  const auto b = std::ranges::find_if(*bloques, [](const BloqueTexto& x) { return x.lineas.size() == 4; });
  ASSERT_NE(b, bloques->end());
  ASSERT_EQ(b->alineacion, Alineacion::Justificada);
  std::string texto = b->texto;
  texto.replace(texto.find("Kai"), 3, "Kai im Hafen");
  const auto destino = tmp / "holgado-editado.pdf";
  EstiloTexto e{Familia::Original, b->negrita, b->cursiva, b->tamano, b->color, b->alineacion, b->interlineado};
  const auto hecho = motor.editar(id, {.bloques = {{0, b->indice, b->rect, texto, e}}}, destino);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  valido(destino);
  EXPECT_TRUE(hecho->reducidos.empty()) << "set smaller to " << hecho->reducidos.front().escala;
  const auto bordes = bordes_de_lineas(destino);
  ASSERT_EQ(bordes.size(), 5u) << "four lines and the one below";
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(bordes[i].first, 50, 0.5f) << "line " << i;
    EXPECT_NEAR(bordes[i].second, 350, 0.5f) << "line " << i;
  }
  // The lines set anew: "die Arbeiten am Kai im Hafen und den Fahrplan der" and "Boote am Abend
  // des Tages und in der Nacht am Kai".
  const auto cajas = cajas_de_palabras(destino);
  for (const auto& [primera, palabras] : {std::pair{"die", 10u}, std::pair{"Boote", 11u}}) {
    SCOPED_TRACE(primera);
    const auto inicio = std::ranges::find(cajas, std::string(primera), &CajaPalabra::texto);
    ASSERT_NE(inicio, cajas.end());
    std::vector<CajaPalabra> linea;
    for (const auto& c : cajas)
      if (std::fabs(c.y0 - inicio->y0) < 1) linea.push_back(c);
    ASSERT_EQ(linea.size(), palabras);
    std::ranges::sort(linea, {}, &CajaPalabra::x0);
    for (std::size_t i = 2; i < linea.size(); ++i)
      EXPECT_NEAR(linea[i].x0 - linea[i - 1].x1, linea[1].x0 - linea[0].x1, 0.3f) << linea[i].texto;
  }
}

// A word the page hyphenated at a line's end is written whole wherever a rewrite brings its halves
// onto one line, its hyphen gone ("Bera- tungen" never reads in mid-line), or keeps the hyphen
// before a capital ("Anglo-Saxon"); where the line still ends there, it stays hyphenated.
TEST_F(Editar, AWordThePageHyphenatedIsWrittenWholeWhereARewriteJoinsItsHalves) {
  const std::string courier = "/C << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  const struct {
    const char* nombre;
    const char *primera, *segunda;  // the page's two lines
    const char *viejo, *nuevo;
    std::vector<std::string> hay, no_hay;  // words the saved page reads, and does not
  } casos[] = {
      {"halves joined",
       "Die Kommission hat den Bericht nach langen Bera-",
       "tungen fertig und schickt ihn an alle Schulen.",
       "langen ",
       "",
       {"Beratungen"},
       {"Bera-", "tungen"}},
      {"halves joined before a capital",
       "Die Kommission hat den Bericht ueber die Anglo-",
       "Saxon fertig und schickt ihn an alle Schulen.",
       "ueber ",
       "",
       {"Anglo-Saxon"},
       {"Anglo-", "Saxon"}},
      {"the line still ending on the hyphen",
       "Die Kommission hat den Bericht nach langen Bera-",
       "tungen fertig und schickt ihn an alle Schulen.",
       "alle",
       "die",
       {"Bera-", "tungen"},
       {"Beratungen"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto pdf = [&] {
      pruebas::ObjetosPdf o;
      return una_pagina(courier,
                        std::string("BT /C 10 Tf 12 TL 50 700 Td ") + pruebas::literal(c.primera) + " Tj T* " +
                            pruebas::literal(c.segunda) + " Tj ET",
                        o);
    }();
    const auto hecho = reescribir_palabra(*this, pdf, "partida", c.viejo, c.nuevo);
    ASSERT_TRUE(hecho);
    std::vector<std::string> palabras;
    for (const auto& [w, x] : bordes_izquierdos(hecho->archivo)) palabras.push_back(w);
    for (const auto& w : c.hay) EXPECT_NE(std::ranges::find(palabras, w), palabras.end()) << w;
    for (const auto& w : c.no_hay) EXPECT_EQ(std::ranges::find(palabras, w), palabras.end()) << w;
  }
}

// A list item whose lines after the first hang right of its number, a paragraph whose first line
// is indented, and a list item of one line (Courier, 6 points a character): a phrase that makes
// the first line longer wraps the words after it anew, and each new line starts where the page
// started its lines after the first, or after the item's number, not at the number's place.
TEST_F(Editar, LinesAPhraseWrapsAnewStartWhereThePagesWrappedLinesStarted) {
  const std::vector<std::string> punto = {"1. Erste Zeile des Punktes steht hier",
                                          "und die zweite Zeile des Punktes da", "dritte Zeile."};
  const struct {
    const char* nombre;
    std::vector<std::string> lineas;
    float primera, siguientes;  // where the first line and the ones after it start
    const char* despues;        // in place of "Erste Zeile"
  } casos[] = {
      {"a hanging indent", punto, 72, 90, "Erste recht lange neue Zeile"},
      {"a first-line indent", punto, 90, 72, "Erste recht lange neue Zeile"},
      {"a one-line list item",
       {punto.front()},
       72,
       90,
       "Erste recht lange neue Zeile, die so viele Worte hat, dass sie auf keine Zeile der Seite passt"},
  };
  const std::string courier = "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::string contenido;
    for (std::size_t i = 0; i < c.lineas.size(); ++i)
      contenido += "BT /F3 10 Tf " + std::to_string(i == 0 ? c.primera : c.siguientes) + " " +
                   std::to_string(700 - 12 * static_cast<int>(i)) + " Td " + pruebas::literal(c.lineas[i]) + " Tj ET\n";
    pruebas::ObjetosPdf o;
    const auto pdf = una_pagina(courier, contenido, o);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "Erste Zeile", c.despues);
    ASSERT_TRUE(hecho);
    const auto bordes = bordes_de_lineas(hecho->archivo);
    ASSERT_GE(bordes.size(), c.lineas.size() == 1 ? 2u : 3u);
    for (std::size_t i = 0; i < bordes.size(); ++i)
      EXPECT_NEAR(bordes[i].first, i == 0 ? c.primera : c.siguientes, 0.5f) << "line " << i;
  }
}

// A paragraph whose last line the page set a little further down, so that it is a block of its
// own (as producers that place each line alone give every line): a phrase that makes it longer
// than the paragraph's lines wraps at the paragraph's right side instead of running on towards
// the page's margin. Courier at 10 points, 6 points a character.
TEST_F(Editar, AOneLineBlockOfAParagraphGrowsNoFurtherThanTheParagraphsRightSide) {
  const std::string courier = "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(courier,
                              "BT /F3 10 Tf 12 TL 50 700 Td (Der erste Absatz steht hier und reicht bis an) Tj T* "
                              "(seinen rechten Rand wie jede volle Zeile es tut) Tj ET "
                              "BT /F3 10 Tf 50 672 Td (und endet hier.) Tj ET",
                              o);
  const auto id = abrir(pdf, "letzte-zeile.pdf");
  auto bloques = motor.bloques_texto(id, 0);
  ASSERT_TRUE(bloques);
  const auto ultima = std::ranges::find(*bloques, std::string("und endet hier."), &BloqueTexto::texto);
  ASSERT_NE(ultima, bloques->end()) << "the last line is a block of its own";
  const auto& b = *ultima;
  EstiloTexto e{Familia::Original, b.negrita, b.cursiva, b.tamano, b.color, b.alineacion, b.interlineado};
  const std::string nuevo = "und endet hier erst nach einer langen Reihe neuer Worte, die so nicht passen.";
  const auto destino = tmp / "letzte-zeile-editado.pdf";
  const auto hecho = motor.editar(id, {.bloques = {{0, b.indice, b.rect, nuevo, e}}}, destino);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  valido(destino);
  const auto ps = palabras(destino);
  for (const auto& w : aplicar::palabras_de(nuevo)) EXPECT_TRUE(palabra(ps, w)) << w;
  const auto bordes = bordes_de_lineas(destino);
  ASSERT_EQ(bordes.size(), 4u) << "the new text wraps once";
  for (std::size_t i = 0; i < bordes.size(); ++i) {
    EXPECT_NEAR(bordes[i].first, 50, 0.5f) << "line " << i;
    EXPECT_LE(bordes[i].second, 332.5f) << "line " << i << " passes the paragraph's right side";
  }
}

// A block the page gives room beside it keeps its size when its text grows: a ragged heading of two
// lines widens to the column it heads (the width its lines were broken at) rather than be set
// smaller over the paragraph just below, and a list item whose bullet is a piece of its own is
// one line, which grows to the page's margin, and a title centred between the margins grows both
// ways. Where the column is no wider, the heading shrinks.
TEST_F(Editar, ABlockGrowsIntoTheRoomBesideItBeforeItsTextIsSetSmaller) {
  const std::string titulo = "BT /F2 15 Tf 18 TL 50 700 Td (Der Hafenausschuss hat) Tj T* (seinen Bericht) Tj ET ";
  const struct {
    const char* nombre;
    std::string contenido, bloque, viejo, nuevo;
    std::size_t lineas;  // the new words take, none when the text is set smaller
    float derecha;       // how far right its words may reach
  } casos[] = {
      {"a two-line heading over a wider column",
       titulo + "BT /F1 10 Tf 12 TL 50 666 Td (Die Kommission hat ihren Jahresbericht nach vielen) Tj T* "
                "(mehreren schwierigen Sitzungen abgeschlossen und er) Tj T* (wird verteilt.) Tj ET",
       "Der Hafenausschuss hat seinen Bericht", "seinen Bericht", "seinen neuen langen Bericht", 1, 312},
      {"a two-line heading over a column no wider",
       titulo + "BT /F1 10 Tf 12 TL 50 666 Td (Der Bericht ist fertig und) Tj T* (wird verteilt.) Tj ET",
       "Der Hafenausschuss hat seinen Bericht", "seinen Bericht", "seinen neuen langen Bericht", 0, 612},
      {"a title centred between the margins",
       "BT /F2 24 Tf 200.652 740 Td (Informe del puerto) Tj ET BT /F1 10 Tf 50 700 Td (Der Hafen liegt am Fluss.) Tj "
       "ET",
       "Informe del puerto", "del puerto", "anual del puerto y de la ciudad", 1, 562},
      {"a list item whose bullet is a piece of its own",
       "BT /F1 10 Tf 50 716 Td (Das Museum zeigt alte Karten und Briefe der Kapit\\344ne, der Eintritt ist frei.) Tj "
       "ET "
       "BT /F1 10 Tf 50 700 Td (\\225) Tj ET BT /F1 10 Tf 62 700 Td (Im Winter flicken die Fischer ihre Netze.) Tj ET "
       "BT /F1 10 Tf 50 688 Td (\\225) Tj ET BT /F1 10 Tf 62 688 Td (Der Regen.) Tj ET "
       "BT /F1 10 Tf 50 676 Td (\\225) Tj ET BT /F1 10 Tf 62 676 Td (Jeden Morgen.) Tj ET",
       "Im Winter", "die Fischer", "die Fischer im alten Lagerhaus unten am Fluss", 1, 562},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const auto id = abrir(una_pagina(kHelvetica, c.contenido, o), "sitio.pdf");
    auto bloques = motor.bloques_texto(id, 0);
    ASSERT_TRUE(bloques);
    const auto b = std::ranges::find_if(
        *bloques, [&](const BloqueTexto& x) { return x.texto.find(c.bloque) != std::string::npos; });
    ASSERT_NE(b, bloques->end());
    ASSERT_EQ(b->lineas.size(), c.nuevo.starts_with("anual") ? 1u : 2u) << b->texto;
    const auto donde = b->texto.find(c.viejo);
    ASSERT_NE(donde, std::string::npos) << b->texto;
    const std::string texto = std::string(b->texto).replace(donde, c.viejo.size(), c.nuevo);
    const auto destino = tmp / "sitio-editado.pdf";
    EstiloTexto e{Familia::Original, b->negrita, b->cursiva, b->tamano, b->color, b->alineacion, b->interlineado};
    const auto hecho = motor.editar(id, {.bloques = {{0, b->indice, b->rect, texto, e}}}, destino);
    ASSERT_TRUE(hecho) << hecho.error().mensaje();
    valido(destino);
    if (c.lineas == 0) {
      ASSERT_EQ(hecho->reducidos.size(), 1u) << "no room beside it: the heading is set smaller";
      continue;
    }
    EXPECT_TRUE(hecho->reducidos.empty()) << hecho->reducidos.front().escala;
    const auto tamanos = palabras_mutool(destino);
    std::set<int> filas;
    for (const auto& w : aplicar::palabras_de(c.nuevo)) {
      const auto t = std::ranges::find(tamanos, w, &PalabraLeida::texto);
      ASSERT_NE(t, tamanos.end()) << w;
      EXPECT_NEAR(t->tamano, b->tamano, 0.01f) << w;
      const auto cajas = cajas_de_palabras(destino);
      const auto caja = std::ranges::find(cajas, w, &CajaPalabra::texto);
      ASSERT_NE(caja, cajas.end()) << w;
      EXPECT_LE(caja->x1, c.derecha) << w;
      EXPECT_GE(caja->x0, 50) << w;
      filas.insert(static_cast<int>(std::lround(t->base)));
    }
    EXPECT_EQ(filas.size(), c.lineas);
  }
}

// A paragraph of two lines with a bold line below it, "Darunter steht mehr." on y = 132: the
// document and the paragraph's block, none when it is not read so.
std::optional<std::pair<types::DocumentId, BloqueTexto>> absatz_uber_text(Editar& t) {
  pruebas::ObjetosPdf o;
  const auto pdf =
      una_pagina(kHelvetica,
                 "BT /F1 12 Tf 14 TL 50 700 Td (Ein kurzer Absatz aus zwei) Tj T* (Zeilen steht hier.) Tj ET "
                 "BT /F2 12 Tf 50 660 Td (Darunter steht mehr.) Tj ET",
                 o);
  const auto id = t.abrir(pdf, "absatz.pdf");
  auto bloques = t.motor.bloques_texto(id, 0);
  EXPECT_TRUE(bloques);
  if (!bloques) return std::nullopt;
  const auto absatz = std::ranges::find_if(*bloques, [](const BloqueTexto& b) { return b.lineas.size() == 2; });
  EXPECT_NE(absatz, bloques->end());
  if (absatz == bloques->end()) return std::nullopt;
  return std::pair(id, *absatz);
}

TEST_F(Editar, ARewriteThatNeedsMoreLinesStaysAboveTheTextBelowIt) {
  const auto leido = absatz_uber_text(*this);
  ASSERT_TRUE(leido);
  const auto& [id, b] = *leido;
  ASSERT_EQ(b.texto.find("Darunter"), std::string::npos) << "the text below is a block of its own";
  EstiloTexto e{Familia::Original, b.negrita, b.cursiva, b.tamano, b.color, b.alineacion, b.interlineado};
  const std::string nuevo = "Ein kurzer Absatz aus zwei Zeilen steht hier, und nun steht noch ein Satz mehr in ihm.";
  const auto destino = tmp / "absatz-editado.pdf";
  const auto hecho = motor.editar(id, {.bloques = {{0, b.indice, b.rect, nuevo, e}}}, destino);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  valido(destino);
  const auto ps = palabras(destino);
  // "Darunter" sits on y = 132; its capitals reach up to about 123.
  for (const char* w : {"Darunter", "mehr."}) {
    ASSERT_TRUE(palabra(ps, w)) << w;
    EXPECT_NEAR(palabra(ps, w)->base, 132, 0.1f) << w;
  }
  float unten = 0;
  for (const auto& w : aplicar::palabras_de(nuevo)) {
    if (w == "steht") continue;  // also below
    ASSERT_TRUE(palabra(ps, w)) << w;
    unten = std::max(unten, palabra(ps, w)->base);
  }
  EXPECT_GT(unten, 106.5f) << "the new text takes a third line";
  EXPECT_LT(unten, 121.0f) << "the new text reaches the line below";
}

TEST_F(Editar, ARewriteThatCannotFitAboveTheTextBelowIsRefusedBeforeAnythingIsWritten) {
  const auto leido = absatz_uber_text(*this);
  ASSERT_TRUE(leido);
  const auto& [id, b] = *leido;
  std::string mas;
  for (int i = 0; i < 40; ++i) mas += " und noch ein Wort";
  const EstiloTexto propio{Familia::Original, b.negrita, b.cursiva, b.tamano, b.color, b.alineacion, b.interlineado};
  EstiloTexto otro = propio;
  otro.familia = Familia::Times;
  const struct {
    const char* nombre;
    std::string texto;
    EstiloTexto estilo;
    bool cabe;
  } casos[] = {
      {"the block's own runs, set smaller to fit", b.texto + " und noch ein Satz.", propio, true},
      {"the block's own runs, 40 more words", b.texto + mas, propio, false},
      {"another font, 40 more words", b.texto + mas, otro, false},
      {"another font, 120 more words", b.texto + mas + mas + mas, otro, false},
  };
  const auto destino = tmp / "absatz-editado.pdf";
  for (const auto& c : casos) {
    pruebas::escribir(destino, "antes");
    const Ediciones e{.bloques = {{0, b.indice, b.rect, c.texto, c.estilo}}};
    const auto hecho = motor.editar(id, e, destino);
    const auto vista = motor.vista_edicion(id, 0, e, 1);
    ASSERT_EQ(hecho.has_value(), c.cabe) << c.nombre;
    EXPECT_EQ(vista.has_value(), c.cabe) << c.nombre << ": the editing screen's view refuses it as the save does";
    if (!c.cabe) {
      EXPECT_EQ(hecho.error(), EngineError(C::TextoNoCabe)) << c.nombre << ": " << hecho.error().mensaje();
      EXPECT_EQ(vista.error(), EngineError(C::TextoNoCabe)) << c.nombre;
      EXPECT_EQ(pruebas::leer(destino), pruebas::bytes("antes")) << c.nombre;
      continue;
    }
    valido(destino);
    // "Darunter" sits on y = 132; every new word stays above its capitals.
    const auto ps = palabras(destino);
    ASSERT_TRUE(palabra(ps, "Darunter"));
    EXPECT_NEAR(palabra(ps, "Darunter")->base, 132, 0.1f) << c.nombre;
    for (const auto& p : ps)
      if (p.texto != "Darunter" && p.texto != "mehr." && std::fabs(p.base - 132) > 0.1f)
        EXPECT_LT(p.base, 121.0f) << c.nombre << ": " << p.texto;
  }
}

TEST_F(Editar, ChangingOneLatinWordOfABlockLeavesItsChineseInItsOwnFont) {
  pruebas::ObjetosPdf o;
  const int cmap = o.agregar_flujo("",
                                   "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Kiv def\n"
                                   "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                   "7 beginbfchar <0001> <6F22> <0002> <5B57> <0003> <0077> <0004> <006F> <0005> <0072>"
                                   " <0006> <0064> <0007> <0020> endbfchar\nendcmap CMapName currentdict /CMap "
                                   "defineresource pop end end");
  const int descriptor = o.agregar(
      "<< /Type /FontDescriptor /FontName /KivCJK /Flags 4 /FontBBox [0 -120 1000 880]"
      " /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>");
  const int cid = o.agregar(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /KivCJK /CIDSystemInfo << /Registry (Adobe)"
      " /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
      r(descriptor) + " /DW 1000 /W [1 [1000 1000 700 600 400 600 300]] >>");
  const std::string fuente =
      "/F1 << /Type /Font /Subtype /Type0 /BaseFont /KivCJK /Encoding /Identity-H /DescendantFonts [" + r(cid) +
      "] /ToUnicode " + r(cmap) + " >>";
  const auto pdf = una_pagina(fuente, "BT /F1 12 Tf 50 700 Td <00010002000700030004000500060007000100020007> Tj ET", o);
  const auto hecho = reescribir_palabra(*this, pdf, "cjk", "word", "wort");
  ASSERT_TRUE(hecho);
  EXPECT_FALSE(hecho->informe.sin_letra) << "no character the user did not type was written as ?";
  const std::string texto = correr("pdftotext -raw " + comillas(hecho->archivo) + " -").salida;
  EXPECT_NE(texto.find("漢字 wort 漢字"), std::string::npos) << texto;
  const auto ps = palabras(hecho->archivo);
  ASSERT_EQ(std::ranges::count(ps, std::string("漢字"), &Palabra::texto), 2);
  for (const auto& p : ps)
    if (p.texto == "漢字") EXPECT_EQ(p.fuente, "KivCJK");
}

// A Type 3 font of three glyphs each its own shape (a box, a triangle, a bar), 0.6 em wide or,
// with `anchos` false, of no width (the page then places each glyph itself).
std::string tipo3(pruebas::ObjetosPdf& o, bool anchos) {
  const std::string caja = r(o.agregar_flujo("", "600 0 0 0 500 700 d1 0 0 500 700 re f"));
  const std::string triangulo = r(o.agregar_flujo("", "600 0 0 0 500 700 d1 0 0 m 500 0 l 250 700 l f"));
  const std::string barra = r(o.agregar_flujo("", "600 0 0 0 500 700 d1 0 0 500 250 re f"));
  const std::string w = anchos ? "600 600 600" : "0 0 0";
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97"
         " /LastChar 99 /Widths [" +
         w +
         "] /Encoding << /Type /Encoding /Differences [97 /a /b /c] >>"
         " /CharProcs << /a " +
         caja + " /b " + triangulo + " /c " + barra + " >> >>";
}

// A ToUnicode CMap of one-byte codes from its bfchar pairs.
std::string cmap_de(const std::string& pares, int cuantos) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Kiv def\n"
         "1 begincodespacerange <00> <FF> endcodespacerange\n" +
         std::to_string(cuantos) + " beginbfchar " + pares +
         " endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
}

// The glyphs mutool traces for the page in drawing order, as "font:glyph", but Helvetica's.
std::vector<std::string> glifos_trazados(const std::filesystem::path& pdf) {
  std::vector<std::string> nombres;
  std::istringstream in(correr("mutool trace " + comillas(pdf)).salida);
  const auto valor = [](const std::string& l, const std::string& clave) {
    const auto i = l.find(" " + clave + "=\"");
    if (i == std::string::npos) return std::string();
    const auto desde = i + clave.size() + 3;
    return l.substr(desde, l.find('"', desde) - desde);
  };
  std::string fuente;
  for (std::string l; std::getline(in, l);) {
    if (l.find("<span ") != std::string::npos) fuente = valor(l, "font");
    // A further character of a glyph has no glyph of its own.
    if (l.find("<g ") != std::string::npos && fuente != "Helvetica" && !valor(l, "glyph").empty())
      nombres.push_back(fuente + ":" + valor(l, "glyph"));
  }
  return nombres;
}

// The widths of the page's strokes, as mutool traces them.
std::vector<std::string> anchos_de_trazos(const std::filesystem::path& pdf) {
  std::vector<std::string> anchos;
  std::istringstream in(correr("mutool trace " + comillas(pdf)).salida);
  for (std::string l; std::getline(in, l);)
    if (const auto i = l.find("<stroke_path linewidth=\""); i != std::string::npos)
      anchos.push_back(l.substr(i + 24, l.find('"', i + 24) - (i + 24)));
  return anchos;
}

// The thinnest line ("0 w", a hairline, which TeX's drivers draw rules with) stays the thinnest
// after a rewrite of the page's text, set at the page's start, inside a saved state or after
// another width; so do the default width and the others.
TEST_F(Editar, ARewriteKeepsTheWidthOfEveryLineOfThePage) {
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(kHelvetica,
                              "0 w 50 650 m 300 650 l S q 2 w 50 640 m 300 640 l S Q 50 630 m 300 630 l S "
                              "q .5 w 50 620 m 300 620 l S Q q 0 w 50 610 m 300 610 l S Q "
                              "BT /F1 12 Tf 50 700 Td (Ein Wort steht hier) Tj ET",
                              o);
  const auto hecho = reescribir_palabra(*this, pdf, "trazos", "hier", "dort");
  ASSERT_TRUE(hecho);
  const std::vector<std::string> anchos = {"0", "2", "0", ".5", "0"};
  ASSERT_EQ(anchos_de_trazos(tmp / "trazos.pdf"), anchos);
  EXPECT_EQ(anchos_de_trazos(hecho->archivo), anchos);
}

// One word of a line changed with the block's own style: the glyphs the user did not touch are
// drawn again by their own codes in their own fonts, even by fonts whose characters cannot be
// told from their text (a Type 3 font, with or without widths; a ligature glyph whose ToUnicode
// gives two letters and a font with no code for either; a ToUnicode that reads a capital as a
// small letter; ZapfDingbats, read by glyph names; an accent drawn over its letter; a glyph drawn
// mirrored). The page left of the changed word is drawn as it was.
TEST_F(Editar, AOneWordRewriteDrawsEveryUntouchedGlyphByItsOwnCode) {
  struct Caso {
    const char* nombre;
    std::string fuente;               // the font /F9, made with the case's objects
    std::string dibujo;               // its text, drawn between two Helvetica words
    std::vector<std::string> glifos;  // what mutool traces of it
  };
  std::vector<std::pair<Caso, pruebas::ObjetosPdf>> casos;
  const auto agregar = [&](const char* nombre, const auto& fuente, std::string dibujo,
                           std::vector<std::string> glifos) {
    pruebas::ObjetosPdf o;
    std::string f = fuente(o);
    casos.push_back({Caso{nombre, std::move(f), std::move(dibujo), std::move(glifos)}, std::move(o)});
  };
  const std::vector<std::string> t3 = {"Unnamed-T3:97", "Unnamed-T3:98", "Unnamed-T3:99"};
  agregar(
      "a Type 3 font with widths", [](auto& o) { return tipo3(o, true); }, "(abc) Tj", t3);
  agregar(
      "a Type 3 font without widths", [](auto& o) { return tipo3(o, false); }, "[(a) -600 (b) -600 (c) -600] TJ", t3);
  agregar("a ligature whose letters the font lacks",
          [](auto& o) {
            const int cmap = o.agregar_flujo("", cmap_de("<01> <00660069> <6F> <006F> <63> <0063> <65> <0065>", 4));
            return "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [1 /fi] >> "
                   "/ToUnicode " +
                   r(cmap) + " >>";
          },
          "(o\\001ce) Tj", {"Times-Roman:o", "Times-Roman:fi", "Times-Roman:c", "Times-Roman:e"});
  // Without a ToUnicode MuPDF places the ligature's "i" by the font program's advance, 556, and
  // the pen by the dictionary's width, 550.
  agregar(
      "a ligature whose width the font dictionary sets",
      [](auto&) {
        std::string anchos;
        for (int codigo = 1; codigo <= 111; ++codigo)
          anchos += std::to_string(codigo == 1                     ? 550
                                   : codigo == 99 || codigo == 101 ? 444
                                   : codigo == 105                 ? 278
                                   : codigo == 111                 ? 500
                                                                   : 0) +
                    " ";
        return "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [1 /fi] >> /FirstChar 1"
               " /LastChar 111 /Widths [" +
               anchos + "] >>";
      },
      "(o\\001ce) Tj", {"Times-Roman:o", "Times-Roman:fi", "Times-Roman:c", "Times-Roman:e"});
  agregar("a capital its ToUnicode reads as a small letter",
          [](auto& o) {
            const int cmap = o.agregar_flujo("", cmap_de("<61> <0061> <41> <0061> <6E> <006E>", 3));
            return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding /ToUnicode " +
                   r(cmap) + " >>";
          },
          "(anA) Tj", {"Helvetica-Bold:a", "Helvetica-Bold:n", "Helvetica-Bold:A"});
  agregar("a glyph its ToUnicode reads as U+FFFD",
          [](auto& o) {
            const int cmap = o.agregar_flujo("", cmap_de("<61> <FFFD> <62> <0062>", 2));
            return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding /ToUnicode " +
                   r(cmap) + " >>";
          },
          "(bab) Tj", {"Helvetica-Bold:b", "Helvetica-Bold:a", "Helvetica-Bold:b"});
  agregar("dingbats", [](auto&) { return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"); },
          "(\\041\\064\\154) Tj", {"ZapfDingbats:a1", "ZapfDingbats:a20", "ZapfDingbats:a71"});
  // TeX's "ö": the accent centred over the o by kerns, then the letter.
  agregar(
      "an accent drawn over its letter",
      [](auto&) {
        return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");
      },
      "[(G) -83.5 (\\250) 416.5 (odel)] TJ",
      {"Times-Roman:G", "Times-Roman:dieresis", "Times-Roman:o", "Times-Roman:d", "Times-Roman:e", "Times-Roman:l"});
  // XeTeX's logo: its E is drawn mirrored by a matrix of its own, right after "Ein X" (Helvetica's
  // "Ein " and Times' X end at 108.68; Times' E is 14.664 wide).
  agregar("a glyph drawn mirrored",
          [](auto&) { return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"); },
          "(X) Tj ET BT -1 0 0 1 123.344 700 Tm /F9 24 Tf (E) Tj ET BT 1 0 0 1 123.344 700 Tm /F9 24 Tf (X) Tj",
          {"Times-Roman:X", "Times-Roman:E", "Times-Roman:X"});
  for (auto& [c, o] : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string fuentes =
        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
        " /F9 " +
        c.fuente;
    const auto pdf = una_pagina(
        fuentes, "BT /F1 24 Tf 50 700 Td (Ein ) Tj /F9 24 Tf " + c.dibujo + " /F1 24 Tf ( Wort hier) Tj ET", o);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "hier", "dort");
    ASSERT_TRUE(hecho);
    const auto original = tmp / (std::string(c.nombre) + ".pdf");
    ASSERT_EQ(glifos_trazados(original), c.glifos);
    EXPECT_EQ(glifos_trazados(hecho->archivo), c.glifos);
    EXPECT_NE(correr("pdftotext " + comillas(hecho->archivo) + " -").salida.find("dort"), std::string::npos);
    // Left of "dort" the page is drawn as it was.
    const std::string cajas = correr("pdftotext -bbox " + comillas(original) + " -").salida;
    const auto donde = cajas.find(">hier<");
    ASSERT_NE(donde, std::string::npos) << cajas;
    const float hasta = std::stof(cajas.substr(cajas.rfind("xMin=\"", donde) + 6)) - 1;
    const auto antes = pruebas::dibujar(original), despues = pruebas::dibujar(hecho->archivo);
    ASSERT_EQ(antes.fallo, "");
    ASSERT_EQ(despues.fallo, "");
    int distintos = 0, tinta = 0;
    for (int y = 60; y < 110; ++y)
      for (int x = 40; x < static_cast<int>(hasta); ++x) {
        const auto a = antes.en(x, y), d = despues.en(x, y);
        tinta += a[0] < 128;
        for (int k = 0; k < 3; ++k)
          if (std::abs(a[k] - d[k]) > 64) {
            ++distintos;
            break;
          }
      }
    EXPECT_GT(tinta, 200);
    EXPECT_LE(distintos, 3);
  }
}

// The page's words as pdftotext reads them, in order.
std::vector<std::string> leidas(const std::filesystem::path& pdf) {
  std::istringstream in(correr("pdftotext " + comillas(pdf) + " -").salida);
  std::vector<std::string> palabras;
  for (std::string w; in >> w;) palabras.push_back(w);
  return palabras;
}

// The untouched words of a rewritten block read as they read before, ligatures included: a
// ligature's code the font maps to its presentation character ("\uFB03", as Chromium's fonts do)
// and the page spelt out by an ActualText, a code mapped to its three letters, a Type 3 ligature
// glyph spelt out, and a presentation character the page left as it is.
TEST_F(Editar, AnUntouchedLigatureReadsAsItReadBeforeARewrite) {
  const struct {
    const char* nombre;
    const char* mapa;      // the ToUnicode's pairs
    const char* ligadura;  // how the page draws code 1
    bool tipo3;
    const char* palabra;  // how pdftotext reads the word, before and after
  } casos[] = {
      {"a presentation character spelt out", "<01> <FB03>", "/Span <</ActualText (ffi)>> BDC (\\001) Tj EMC", false,
       "office"},
      {"its three letters", "<01> <006600660069>", "(\\001) Tj", false, "office"},
      {"a Type 3 glyph spelt out", "<01> <FB03>", "/Span <</ActualText <FEFF006600660069>>> BDC (\\001) Tj EMC", true,
       "office"},
      {"a presentation character", "<01> <FB03>", "(\\001) Tj", false, "o\uFB03ce"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const int cmap = o.agregar_flujo("", cmap_de(std::string(c.mapa) + " <6F> <006F> <63> <0063> <65> <0065>", 4));
    std::string fuente;
    if (c.tipo3) {
      const std::string caja = r(o.agregar_flujo("", "600 0 0 0 500 700 d1 0 0 500 700 re f"));
      std::string anchos = "900";
      for (int codigo = 2; codigo <= 111; ++codigo)
        anchos += codigo == 99 || codigo == 101 || codigo == 111 ? " 600" : " 0";
      fuente =
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 1"
          " /LastChar 111 /Widths [" +
          anchos +
          "] /Encoding << /Type /Encoding /Differences [1 /g1 99 /c 101 /e 111 /o] >>"
          " /CharProcs << /g1 " +
          caja + " /c " + caja + " /e " + caja + " /o " + caja + " >> /ToUnicode " + r(cmap) + " >>";
    } else {
      fuente =
          "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [1 /ffi] >> /ToUnicode " +
          r(cmap) + " >>";
    }
    const std::string fuentes =
        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
        " /F9 " +
        fuente;
    const auto pdf = una_pagina(fuentes,
                                "BT /F1 24 Tf 50 700 Td (Ein ) Tj /F9 24 Tf (o) Tj " + std::string(c.ligadura) +
                                    " (ce) Tj /F1 24 Tf ( Wort hier) Tj ET",
                                o);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "hier", "dort");
    ASSERT_TRUE(hecho);
    const std::vector<std::string> antes = {"Ein", c.palabra, "Wort", "hier"},
                                   despues = {"Ein", c.palabra, "Wort", "dort"};
    ASSERT_EQ(leidas(tmp / (std::string(c.nombre) + ".pdf")), antes);
    EXPECT_EQ(leidas(hecho->archivo), despues);
  }
}

// "OFFICE OF" in /F9 as a browser sets small capitals: a capital at 24 points, then capital glyphs
// at 17, each spelt out by an ActualText of its small letter when `deletreadas`.
std::string versalitas(bool deletreadas) {
  std::string s = "/F9 24 Tf (O) Tj /F9 17 Tf";
  for (const char* c : {"F", "F", "I", "C", "E", " ", "O", "F"})
    s += deletreadas && *c != ' '
             ? std::string(" /Span <</ActualText (") + char(std::tolower(*c)) + ")>> BDC (" + c + ") Tj EMC"
             : std::string(" (") + c + ") Tj";
  return s;
}

// Small capitals as a browser sets them, capital glyphs at a smaller size that the page spells
// out by ActualText as small letters, still read as small letters after a rewrite, also when the
// changed word held the only capital of full size; capitals the page left as they are stay
// capitals.
TEST_F(Editar, UntouchedSmallCapitalsReadInTheCaseThePageGaveThem) {
  using Palabras = std::vector<std::string>;
  const struct {
    const char* nombre;
    std::string dibujo;
    const char* vieja;
    const char* nueva;
    Palabras antes, despues;  // as pdftotext reads them
  } casos[] = {
      {"spelt out",
       versalitas(true),
       "hier",
       "dort",
       {"Ein", "Office", "of", "Wort", "hier"},
       {"Ein", "Office", "of", "Wort", "dort"}},
      {"the full capital changed",
       versalitas(true),
       "Office",
       "BUREAU",
       {"Ein", "Office", "of", "Wort", "hier"},
       {"Ein", "BUREAU", "of", "Wort", "hier"}},
      {"left as capitals",
       versalitas(false),
       "hier",
       "dort",
       {"Ein", "OFFICE", "OF", "Wort", "hier"},
       {"Ein", "OFFICE", "OF", "Wort", "dort"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const std::string fuentes =
        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
        " /F9 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";
    const auto pdf =
        una_pagina(fuentes, "BT /F1 24 Tf 50 700 Td (Ein ) Tj " + c.dibujo + " /F1 24 Tf ( Wort hier) Tj ET", o);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, c.vieja, c.nueva);
    ASSERT_TRUE(hecho);
    ASSERT_EQ(leidas(tmp / (std::string(c.nombre) + ".pdf")), c.antes);
    EXPECT_EQ(leidas(hecho->archivo), c.despues);
  }
}

// A block of small capitals spelt out by ActualText is offered as the page's text reads it, and a
// changed word keeps the case the user typed, its small letters drawn as the page draws small
// capitals (capital glyphs at the smaller size, spelt out); capitals the page left as they are
// are offered and kept as capitals.
TEST_F(Editar, SmallCapitalsAreOfferedAndWrittenAsThePageReadsThem) {
  using Palabras = std::vector<std::string>;
  const struct {
    const char* nombre;
    bool deletreadas;
    const char* ofrecido;
    const char* vieja;
    const char* nueva;
    Palabras leidas;  // as pdftotext reads them after the rewrite
    Palabras glifos;  // as MuPDF reads its glyphs
  } casos[] = {
      {"small letters typed",
       true,
       "Ein Office of Wort hier",
       "Office",
       "Bureau",
       {"Ein", "Bureau", "of", "Wort", "hier"},
       {"Ein", "BUREAU", "OF", "Wort", "hier"}},
      {"capitals typed",
       true,
       "Ein Office of Wort hier",
       "Office",
       "BUREAU",
       {"Ein", "BUREAU", "of", "Wort", "hier"},
       {"Ein", "BUREAU", "OF", "Wort", "hier"}},
      {"left as capitals",
       false,
       "Ein OFFICE OF Wort hier",
       "OFFICE",
       "Bureau",
       {"Ein", "Bureau", "OF", "Wort", "hier"},
       {"Ein", "Bureau", "OF", "Wort", "hier"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const std::string fuentes =
        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
        " /F9 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";
    const auto pdf = una_pagina(
        fuentes, "BT /F1 24 Tf 50 700 Td (Ein ) Tj " + versalitas(c.deletreadas) + " /F1 24 Tf ( Wort hier) Tj ET", o);
    const auto id = abrir(pdf, std::string(c.nombre) + "-oferta.pdf");
    const auto bloques = motor.bloques_texto(id, 0);
    ASSERT_TRUE(bloques && bloques->size() == 1);
    EXPECT_EQ(bloques->front().texto, c.ofrecido);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, c.vieja, c.nueva);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(leidas(hecho->archivo), c.leidas);
    Palabras glifos;
    for (const auto& p : palabras(hecho->archivo)) glifos.push_back(p.texto);
    EXPECT_EQ(glifos, c.glifos);
  }
}

// Every character of page 1 as MuPDF reads it, with its line, in the page's order; false when the
// page cannot be read.
template <class Ver>
bool por_caracter(const std::filesystem::path& pdf, Ver ver) {
  auto doc = mupdf::abrir_pdf(pruebas::leer(pdf));
  if (!doc) return false;
  auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, &(*doc)->super, 0);
  if (!pagina) return false;
  auto texto = mupdf::texto_estructurado(pagina->get(), fz_stext_options{}, nullptr);
  if (!texto) return false;
  for (const fz_stext_block* b = (*texto)->first_block; b != nullptr; b = b->next)
    for (const fz_stext_line* l = b->type == FZ_STEXT_BLOCK_TEXT ? b->u.t.first_line : nullptr; l != nullptr;
         l = l->next)
      for (const fz_stext_char* ch = l->first_char; ch != nullptr; ch = ch->next) ver(*l, *ch);
  return true;
}

// The room MuPDF reads between the glyphs of a word of page 1, beyond each glyph's advance, points.
std::vector<float> huecos_de(const std::filesystem::path& pdf, std::string_view buscada) {
  std::vector<float> salida;
  std::vector<fz_stext_char> palabra;  // copies: the page's text is gone once read
  const auto cerrar = [&] {
    std::string t;
    for (const auto& c : palabra) utf8::agregar(t, static_cast<char32_t>(c.c));
    if (t == buscada)
      for (std::size_t i = 0; i + 1 < palabra.size(); ++i)
        salida.push_back(palabra[i + 1].origin.x - palabra[i].quad.ur.x);
    palabra.clear();
  };
  const fz_stext_line* linea = nullptr;
  EXPECT_TRUE(por_caracter(pdf, [&](const fz_stext_line& l, const fz_stext_char& ch) {
    if (&l != linea || ch.c == ' ') cerrar();
    linea = &l;
    if (ch.c != ' ') palabra.push_back(ch);
  }));
  cerrar();
  return salida;
}

// A changed word of a letter-spaced line is set with the line's spacing, whether the page spaced
// it with `Tc` or placed each glyph itself (as browsers do); a line only kerned gains nothing.
TEST_F(Editar, AChangedWordKeepsTheLetterSpacingOfItsLine) {
  const auto colocadas = [](const std::string& texto, int separacion) {
    std::string s = "[";
    for (char c : texto)
      s += (c == ' ' ? std::string("( )") : "(" + std::string(1, c) + ")") + " " + std::to_string(separacion) + " ";
    return s + "] TJ";
  };
  const struct {
    const char* nombre;
    std::string dibujo;
    float hueco;  // points between the new word's glyphs
  } casos[] = {
      {"Tc", "1.5 Tc (Ein Wort steht hier) Tj", 1.5f},
      {"placed glyph by glyph", colocadas("Ein Wort steht hier", -60), 1.44f},
      {"kerned only", "[(Ein W) 80 (ort steht hier)] TJ", 0.0f},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const auto pdf = una_pagina(kHelvetica, "BT /F1 24 Tf 50 700 Td " + c.dibujo + " ET", o);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "hier", "dort");
    ASSERT_TRUE(hecho);
    EXPECT_EQ(leidas(hecho->archivo), (std::vector<std::string>{"Ein", "Wort", "steht", "dort"}));
    const auto huecos = huecos_de(hecho->archivo, "dort");
    ASSERT_EQ(huecos.size(), 3u);
    for (const float h : huecos) EXPECT_NEAR(h, c.hueco, 0.05f);
    for (const float h : huecos_de(hecho->archivo, "steht")) EXPECT_NEAR(h, c.hueco, 0.05f);
  }
}

// A title spaced so wide that it reads as single letters ("T I T L E"), typed back as one word,
// keeps the spacing of its letters.
TEST_F(Editar, AWordTypedOverSpacedLettersKeepsTheirSpacing) {
  pruebas::ObjetosPdf o;
  const auto pdf = una_pagina(kHelvetica, "BT /F1 24 Tf 50 700 Td 8 Tc (TITLE) Tj ET", o);
  const auto hecho = reescribir_palabra(*this, pdf, "titulo", "T I T L E", "ELTIT");
  ASSERT_TRUE(hecho);
  // Each glyph's start after the one before's end, spaces MuPDF reads between them left out.
  std::string leido;
  std::vector<float> huecos;
  const fz_stext_char* antes = nullptr;
  ASSERT_TRUE(por_caracter(hecho->archivo, [&](const fz_stext_line&, const fz_stext_char& ch) {
    if (ch.c == ' ') return;
    utf8::agregar(leido, static_cast<char32_t>(ch.c));
    if (antes != nullptr) huecos.push_back(ch.origin.x - antes->quad.ur.x);
    antes = &ch;
  }));
  EXPECT_EQ(leido, "ELTIT");
  ASSERT_EQ(huecos.size(), 4u);
  for (const float h : huecos) EXPECT_NEAR(h, 8.0f, 0.05f);
}

// A changed word of a font whose characters cannot be told from its dictionary (a Type 3 font)
// is drawn by the codes the block drew its letters with elsewhere; only a letter the block never
// drew in it falls back to a substitute, and the answer says so.
TEST_F(Editar, AChangedWordOfAType3FontIsDrawnByTheCodesOfItsLettersOnThePage) {
  const struct {
    const char* nombre;
    bool anchos;
    std::string dibujo;
    std::string nueva;
    std::vector<std::string> glifos;  // what mutool traces of the new word, Helvetica's left out
    unsigned sustituidas;
  } casos[] = {
      {"with widths", true, "(abc bca cab) Tj", "bac", {"Unnamed-T3:98", "Unnamed-T3:97", "Unnamed-T3:99"}, 0},
      {"kerned",
       true,
       "[(abc) -600 (b) 20 (ca) -600 (c) 30 (ab)] TJ",
       "bac",
       {"Unnamed-T3:98", "Unnamed-T3:97", "Unnamed-T3:99"},
       0},
      {"a letter the font never drew", true, "(abc bca cab) Tj", "cad", {"Unnamed-T3:99", "Unnamed-T3:97"}, 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const std::string fuentes = "/F9 " + tipo3(o, c.anchos);
    const auto pdf = una_pagina(fuentes, "BT /F9 24 Tf 50 700 Td " + c.dibujo + " ET", o);
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "cab", c.nueva);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->informe.sustituidas, c.sustituidas);
    auto glifos = glifos_trazados(hecho->archivo);
    ASSERT_GE(glifos.size(), 6u);
    glifos.erase(glifos.begin(), glifos.begin() + 6);  // "abc bca" as they were
    EXPECT_EQ(glifos, c.glifos);
    EXPECT_NE(correr("pdftotext " + comillas(hecho->archivo) + " -").salida.find(c.nueva), std::string::npos);
  }
}

// A line of a Type 3 font without widths that ends in a glyph at another size: the width the page
// gives that last glyph is one rule, read once, so the rewrite finds the characters the block was
// offered with and draws the words the user kept by their own glyphs.
TEST_F(Editar, AType3LineEndingAtAnotherSizeKeepsItsGlyphsWhenOneWordChanges) {
  pruebas::ObjetosPdf o;
  const std::string fuentes = "/F9 " + tipo3(o, false);
  const auto pdf = una_pagina(fuentes,
                              "BT /F9 24 Tf 50 700 Td [(a) -50 (b) -50 (c) -400 (b) -50 (c) -50 (a) -400 (c) -50] TJ "
                              "/F9 16 Tf (a) Tj ET",
                              o);
  const auto hecho = reescribir_palabra(*this, pdf, "tipo3-tamanos", "bca", "cab");
  ASSERT_TRUE(hecho);
  EXPECT_EQ(hecho->informe.sustituidas, 0u);
  const std::vector<std::string> glifos = {"Unnamed-T3:97", "Unnamed-T3:98", "Unnamed-T3:99", "Unnamed-T3:99",
                                           "Unnamed-T3:97", "Unnamed-T3:98", "Unnamed-T3:99", "Unnamed-T3:97"};
  EXPECT_EQ(glifos_trazados(hecho->archivo), glifos);
}

// The characters of page 1 that MuPDF reads as drawn in the font of that name, in the page's order.
std::string letras_en(const std::filesystem::path& pdf, std::string_view fuente) {
  std::string salida;
  const bool leida = por_caracter(pdf, [&](const fz_stext_line&, const fz_stext_char& ch) {
    if (ch.c != ' ' && ch.font != nullptr && fz_font_name(mupdf::contexto(), ch.font) == fuente)
      utf8::agregar(salida, static_cast<char32_t>(ch.c));
  });
  return leida ? salida : "(unreadable)";
}

// A Type 3 font with a ToUnicode map (a browser's embedded face) writes a changed word with the
// codes its map gives, letters the page never drew alone included (an "f" it drew only inside its
// "ffi" glyph), also in the place of a ligature's letters and beside a second Type 3 font of the
// same name; the block offers the letters it can write, and only a letter it lacks falls back.
TEST_F(Editar, AType3FontWithAToUnicodeMapWritesEveryLetterItMaps) {
  const struct {
    const char* nombre;
    const char* nueva;
    const char* en_helvetica;  // of the new word, what falls back
    unsigned sustituidas;
  } casos[] = {
      {"reversed", "eciffo", "", 0},
      {"letters drawn only in a ligature", "fief", "", 0},
      {"a letter the font lacks", "ecizfo", "z", 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::ObjetosPdf o;
    const std::string caja = r(o.agregar_flujo("", "600 0 0 0 500 700 d1 0 0 500 700 re f"));
    const std::string barra = r(o.agregar_flujo("", "600 0 0 0 500 700 d1 0 0 500 250 re f"));
    // Codes 1 "ffi", 2 space, 97-99 a-c, 101 e, 102 f, 105 i, 111 o.
    const int mapa = o.agregar_flujo("", cmap_de("<01> <006600660069> <02> <0020> <61> <0061> <62> <0062> <63> <0063>"
                                                 " <65> <0065> <66> <0066> <69> <0069> <6F> <006F>",
                                                 9));
    std::string anchos = "900 300";
    for (int codigo = 3; codigo <= 111; ++codigo)
      anchos += (codigo >= 97 && codigo <= 99) || codigo == 101 || codigo == 102 || codigo == 105 || codigo == 111
                    ? " 600"
                    : " 0";
    const std::string procs = " /g1 " + caja + " /g2 " + barra + " /a " + caja + " /b " + caja + " /c " + caja +
                              " /e " + caja + " /f " + caja + " /i " + caja + " /o " + caja;
    const std::string t3 =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 1"
        " /LastChar 111 /Widths [" +
        anchos +
        "] /Encoding << /Type /Encoding /Differences [1 /g1 /g2 97 /a /b"
        " /c 101 /e /f 105 /i 111 /o] >> /CharProcs <<" +
        procs + " >> /ToUnicode " + r(mapa) + " >>";
    const int otro_mapa = o.agregar_flujo("", cmap_de("<78> <0078>", 1));
    const std::string otra =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 120"
        " /LastChar 120 /Widths [600] /Encoding << /Type /Encoding /Differences [120 /x] >> /CharProcs << /x " +
        barra + " >> /ToUnicode " + r(otro_mapa) + " >>";
    const auto pdf = una_pagina("/F8 " + otra + " /F9 " + t3,
                                "BT /F8 24 Tf 50 700 Td (x ) Tj /F9 24 Tf (o\\001ce\\002cab\\002cab) Tj ET", o);
    const auto id = abrir(pdf, std::string(c.nombre) + "-oferta.pdf");
    const auto bloques = motor.bloques_texto(id, 0);
    ASSERT_TRUE(bloques && bloques->size() == 1);
    const std::string disponibles = bloques->front().disponibles.value_or("(none)");
    for (const char letra : std::string_view("abcefio "))
      EXPECT_NE(disponibles.find(letra), std::string::npos) << letra << " in " << disponibles;
    EXPECT_EQ(disponibles.find('z'), std::string::npos) << disponibles;
    const auto hecho = reescribir_palabra(*this, pdf, c.nombre, "office", c.nueva);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->informe.sustituidas, c.sustituidas);
    EXPECT_EQ(letras_en(hecho->archivo, "Helvetica"), c.en_helvetica);
    EXPECT_NE(correr("pdftotext " + comillas(hecho->archivo) + " -").salida.find(std::string(c.nueva) + " cab cab"),
              std::string::npos)
        << correr("pdftotext " + comillas(hecho->archivo) + " -").salida;
  }
}

}  // namespace
}  // namespace kiv_pdf_core::editar
