// The installed LibreOffice itself, run by the route: slow, so a few documents through one warmed
// profile. Each result is judged by outside tools (qpdf, pdftotext).

#include "convertir/libreoffice.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include <glib.h>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "kiv_pdf_core/convertir/convertir.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf::convertir {
namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;

// Office documents written by the test: a .docx by python-docx, the others as their smallest
// packages (zipfile of Python's standard library).
constexpr const char* kDocumentos = R"PY(
import sys, zipfile, docx
carpeta = sys.argv[1]
d = docx.Document()
d.add_paragraph('Primera hoja del informe')
d.add_page_break()
d.add_paragraph('Segunda hoja del informe')
d.save(carpeta + '/informe.docx')

def odf(nombre, tipo, cuerpo):
    with zipfile.ZipFile(carpeta + '/' + nombre, 'w') as z:
        z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.' + tipo)
        z.writestr('META-INF/manifest.xml', '<?xml version="1.0" encoding="UTF-8"?>'
            '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
            '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.' + tipo + '"/>'
            '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            '</manifest:manifest>', zipfile.ZIP_DEFLATED)
        z.writestr('content.xml', '<?xml version="1.0" encoding="UTF-8"?>'
            '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
            'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2">'
            '<office:body>' + cuerpo + '</office:body></office:document-content>', zipfile.ZIP_DEFLATED)

odf('carta.odt', 'text', '<office:text><text:p>Carta de prueba</text:p></office:text>')
diapositiva = ('<draw:page draw:name="{0}"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="3cm">'
               '<draw:text-box><text:p>Diapositiva {0}</text:p></draw:text-box></draw:frame></draw:page>')
odf('charla.odp', 'presentation', '<office:presentation>' + diapositiva.format(1) + diapositiva.format(2) + '</office:presentation>')

with zipfile.ZipFile(carpeta + '/cuentas.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '</Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
        '</Relationships>')
    z.writestr('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?>'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<sheets><sheet name="Cuentas" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        '</Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', '<?xml version="1.0" encoding="UTF-8"?>'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        '<row r="1"><c r="A1" t="inlineStr"><is><t>Total</t></is></c><c r="B1"><v>1234</v></c></row>'
        '</sheetData></worksheet>')
)PY";

// Runs the real program over one shared folder. SetUp finds the program, convertir sends a
// document through the route with the suite's single profile, and paginas reads the result with
// qpdf. Files stay in the folder from one test to the next, so each test must use names of its
// own.
class LibreOfficeReal : public ::testing::Test {
protected:
  // One product folder for the whole suite, so only the first run pays for a new profile.
  static void SetUpTestSuite() { tmp_ = new CarpetaTemporal; }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  // A missing LibreOffice is a failure, not a skip. A fatal failure in SetUp also keeps the test
  // body from running, which is what lets convertir dereference soffice_ without a check.
  void SetUp() override {
    soffice_ = buscar_soffice();
    ASSERT_TRUE(soffice_) << "LibreOffice is in the package list";
  }

  // The profile path must match the one the last test gives to procesos_del_perfil, or that search
  // would look for the wrong processes. The flag is a temporary that stays false; it lives until
  // the whole call has returned, so the route may read it throughout.
  std::expected<void, ErrorConversion> convertir(const fs::path& entrada, const fs::path& destino) {
    return convertir_con_libreoffice(soffice_->programa, *tmp_ / "app" / "libreoffice-perfil", entrada, destino,
                                     kLimiteLibreOffice, std::atomic<bool>(false));
  }
  // Returns what qpdf prints, with its line end: a document of two pages gives "2\n", which is why
  // the expected values carry one too.
  static std::string paginas(const fs::path& pdf) {
    return correr("qpdf --show-npages " + comillas(pdf), kiv_pdf_core::pruebas::Errores::Descartados).salida;
  }

  // Static because the suite's set-up and tear-down are static, and because GoogleTest builds a
  // new fixture object for each test while the folder must outlast them.
  static CarpetaTemporal* tmp_;
  std::optional<Soffice> soffice_;
};

CarpetaTemporal* LibreOfficeReal::tmp_ = nullptr;

// Whatever LibreOffice started for this suite's profile, still running.
std::vector<std::string> procesos_del_perfil(const fs::path& perfil) {
  std::vector<std::string> vivos;
  // The route passes the profile's address to the program as -env:UserInstallation=, so this text
  // in a command line tells the suite's processes from a LibreOffice the user has open with
  // another profile.
  const std::string marca = "UserInstallation=" + direccion_perfil(perfil);
  // /proc also holds entries that are not processes, and a process may end during the walk. In
  // both cases the file does not open, the line stays empty and nothing matches.
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream f(e.path() / "cmdline", std::ios::binary);
    // The arguments in cmdline are separated by null bytes. Reading by iterators keeps them all in
    // the string, where a C string would end at the first one.
    const std::string linea((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (linea.find(marca) != std::string::npos) vivos.push_back(e.path().filename().string());
  }
  return vivos;
}

TEST_F(LibreOfficeReal, OfficeDocumentsBecomePdfsWithTheirPages) {
  const auto guion = tmp_->archivo("documentos.py", kiv_pdf_core::pruebas::bytes(kDocumentos));
  // The script takes the folder to write into as its first argument.
  const auto hecho = correr("/usr/bin/python3 " + comillas(guion) + " " + comillas(tmp_->ruta()));
  // Fatal, because without the documents each case below would fail for a reason that is not
  // LibreOffice's.
  ASSERT_EQ(hecho.estado, 0) << hecho.salida;
  // Expected counts follow from the script: informe.docx has an explicit page break and charla.odp
  // two slides, so 2 each; the letter has one paragraph and the sheet one row, so 1 each.
  const std::pair<const char*, const char*> casos[] = {
      {"informe.docx", "2\n"}, {"carta.odt", "1\n"}, {"cuentas.xlsx", "1\n"}, {"charla.odp", "2\n"}};
  for (const auto& [nombre, esperadas] : casos) {
    SCOPED_TRACE(nombre);
    // The old extension is kept, as in informe.docx.pdf, and the text check after the loop relies
    // on that name.
    const auto destino = *tmp_ / (std::string(nombre) + ".pdf");
    const auto r = convertir(*tmp_ / nombre, destino);
    ASSERT_TRUE(r) << a_valor(r.error()).dump();
    EXPECT_EQ(paginas(destino), esperadas);
    // qpdf gives a non-zero status for warnings as well as errors, so 0 asks for a file with
    // neither.
    EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
  }
  // The final "-" sends the text to standard output. The sentence sought comes after the page
  // break, so finding it shows that the second page kept its content.
  const auto texto = correr("pdftotext -q " + comillas(*tmp_ / "informe.docx.pdf") + " -");
  EXPECT_NE(texto.salida.find("Segunda hoja del informe"), std::string::npos) << texto.salida;
}

// The whole way round: a PDF is built, the core turns it into a .docx, LibreOffice turns that back
// into a PDF, and pdftotext reads the lines.
TEST_F(LibreOfficeReal, AWordDocumentWeWriteComesBackWithItsLines) {
  kiv_pdf_core::pruebas::ConstructorPdf pdf;
  // Heights in a PDF grow upwards, so the line at 700 stands above the one at 600; this is the
  // order in which the loop at the end expects them.
  pdf.pagina({.textos = {{72, 700, "Balance del primer trimestre", 14, "Helvetica-Bold"},
                         {72, 600, "Ingresos y gastos del periodo", 11, "Times-Italic"}}});
  pdf.pagina({.textos = {{72, 700, "Anexo con las cuentas", 12}}});
  const auto docx = *tmp_ / "vuelta.docx";
  kiv_pdf_core::types::DatosDocumento datos;
  // Kept in a variable because begin and end must belong to the same container; two calls to
  // bytes() could give two.
  const auto b = pdf.bytes();
  datos.bytes = kiv_pdf_core::types::BytesCompartidos(std::vector<std::uint8_t>(b.begin(), b.end()));
  // Answering true to each progress report lets the conversion go on; false is the answer that
  // stops it.
  ASSERT_TRUE(kiv_pdf_core::convertir::pdf_a_word(datos, docx, [](std::uint32_t, std::uint32_t) { return true; }));
  const auto destino = *tmp_ / "vuelta.pdf";
  const auto r = convertir(docx, destino);
  ASSERT_TRUE(r) << a_valor(r.error()).dump();
  EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
  const std::string texto = correr("pdftotext -q " + comillas(destino) + " -").salida;
  std::size_t desde = 0;
  for (const char* linea : {"Balance del primer trimestre", "Ingresos y gastos del periodo", "Anexo con las cuentas"}) {
    // Each search starts where the previous line was found, so the lines must appear in their
    // order and not merely somewhere. A second line placed before the first would not be found.
    const auto en = texto.find(linea, desde);
    ASSERT_NE(en, std::string::npos) << linea << "\n" << texto;
    desde = en;
  }
}

TEST_F(LibreOfficeReal, ACorruptOrMissingInputLeavesTheDestinationAsItWas) {
  const auto destino = *tmp_ / "intacto.pdf";
  kiv_pdf_core::pruebas::escribir(destino, "anterior");
  // Starts with the signature of a ZIP file, which a .docx is, but no package follows. The space
  // after \x04 is needed: a hexadecimal digit there would be read as part of the escape.
  const auto corrupto = tmp_->archivo("roto.docx", kiv_pdf_core::pruebas::bytes("PK\x03\x04 esto no es un paquete"));
  // The second path is never written, so one loop covers both a file that cannot be read as a
  // document and one that is not there.
  for (const fs::path& entrada : {corrupto, *tmp_ / "no-existe.odt"}) {
    SCOPED_TRACE(entrada.filename().string());
    const auto r = convertir(entrada, destino);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().caso(), ErrorConversion::Caso::LibreOffice) << a_valor(r.error()).dump();
    // LibreOffice's own failure is not a text the page shows: it gives no PDF, and that is the cause.
    EXPECT_EQ(a_valor(r.error()).value("causa", ""), "SinPdf") << a_valor(r.error()).dump();
    EXPECT_EQ(kiv_pdf_core::pruebas::leer(destino), kiv_pdf_core::pruebas::bytes("anterior"));
  }
  // Nothing of the runs remains: no output folder, no LibreOffice process.
  const std::string prefijo = "kiv-pdf-lo-" + std::to_string(::getpid()) + "-";
  // The prefix carries this process's number, so folders of other runs on the same machine are not
  // counted.
  for (const auto& e : fs::directory_iterator(g_get_tmp_dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with(prefijo)) << e.path();
  // The profile is shared by the suite, so this also finds a process left by an earlier test of
  // the same run.
  EXPECT_EQ(procesos_del_perfil(*tmp_ / "app" / "libreoffice-perfil"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kiv_pdf::convertir
