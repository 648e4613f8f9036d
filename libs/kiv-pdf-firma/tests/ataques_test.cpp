// Attacks on files signed for real in the test and then altered: whatever the change makes a reader
// see, no report may call the signature intact with nothing after it.

#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/cms/firmar_pdf.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"
#include "kiv_pdf_firma/firmantes/p12.hpp"
#include "kiv_pdf_firma/verificacion/cambios_despues.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/cms_openssl.hpp"
#include "fixtures/firma_real.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "fixtures/sin_servicios.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace kiv_pdf_firma::verificacion::verificar {
namespace {

using kiv_pdf_core::pruebas::comprimido_zlib;

using Bytes = std::vector<std::uint8_t>;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;

// The objects of the documents below. Besides what the reader sees, each one carries, from before
// it is signed, what an attacker means to show later: a second content, a second appearance of the
// field, a second catalog with its own page (sharing the form, so the signed field stays listed)
// and a second body of the page written past the reach of the cross-reference data.
// The signed page tree is 23 and the shadow one 2, so that "23 0 R" and "2 30 R" differ only in
// where the white space lies.
enum Num : int {
  kCatalogo = 1,
  kPaginasSombra = 2,
  kPagina = 3,
  kFirmado = 4,
  kOculto = 5,
  kFuente = 6,
  kVista = 7,
  kFormulario = 8,
  kImporte = 9,
  kCatalogoSombra = 10,
  kPaginas = 23,
  kArreglo = 12,  // the page's /Contents: an array, in an object stream when the file has them
  kPaginaSombra = 13,
  kVistaOculta = 14,
  kCampoCertificacion = 15,
  kCertificacion = 16,
  kCampoVacio = 17,  // an empty signature field, in the documents that have one
  kHijos = 11,       // the page tree's /Kids, an object of its own in the documents that have one
  kAspecto = 18,     // an appearance dictionary of its own, in the documents that have one
  kObjStm = 20,
  kXref = 21,
  kTamano = 24,
};

struct Objeto {
  int numero;
  std::string texto;  // between "N 0 obj" and "endobj"
};

// Where a file keeps its cross-reference data: a classic table, or a stream (and then the page's
// content array inside a compressed object stream).
enum class Forma { Tabla, Flujos };

// A document signed by the engine, or one that is certified (a DocMDP signature made with the file).
enum class Firma { Aprobacion, CertificaP1, CertificaP2 };

// What else the unsigned document holds: nothing, its page tree's /Kids as an object of its own, or
// an empty signature field ("Aqui", box [150 100 290 160]) listed in the form and on the page,
// maybe with an appearance of its own (the hidden one) or the text field's.
// Or the text field's appearance named as the catalog's metadata too, typed as an XMP stream.
enum class Variante {
  Simple,
  HijosAparte,
  CampoVacio,
  CampoVacioConVista,
  CampoVacioConVistaAjena,
  CampoVacioConAspectoAjeno,
  VistaComoMetadatos
};
constexpr std::string_view kCajaCampoVacio = "[150 100 290 160]";

std::string r(int n) { return std::to_string(n) + " 0 R"; }
std::string texto(const Bytes& b) { return {b.begin(), b.end()}; }
Bytes bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string flujo(std::string_view entradas, std::string_view datos) {
  return "<< " + std::string(entradas) + " /Length " + std::to_string(datos.size()) + " >>\nstream\n" +
         std::string(datos) + "\nendstream";
}

std::string pagina(int padre, int contenido, bool con_certificacion, bool con_campo_vacio = false) {
  return "<< /Type /Page /Parent " + r(padre) + " /MediaBox [0 0 300 300] /Resources << /Font << /F1 " + r(kFuente) +
         " >> >> /Contents " + r(contenido) + " /Annots [" + r(kImporte) +
         (con_certificacion ? " " + r(kCampoCertificacion) : "") + (con_campo_vacio ? " " + r(kCampoVacio) : "") +
         "] >>";
}

std::string campo_importe(std::string_view valor, int vista) {
  return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Importe) /V (" + std::string(valor) +
         ") /DA (/F1 12 Tf 0 g) /Rect [20 40 200 70] /P " + r(kPagina) + " /F 4 /AP << /N " + r(vista) + " >> >>";
}

std::string vista_importe(std::string_view valor) {
  return flujo("/Type /XObject /Subtype /Form /BBox [0 0 180 30] /Resources << /Font << /F1 " + r(kFuente) + " >> >>",
               "/Tx BMC BT /F1 12 Tf 2 10 Td (Importe " + std::string(valor) + ") Tj ET EMC");
}

// The same appearance typed as a document's XMP, naming no other object: its font comes from the
// page's resources, which a reader lends an appearance that has none.
std::string vista_xmp(std::string_view valor) {
  const std::string vista = std::regex_replace(vista_importe(valor), std::regex("/Type /XObject /Subtype /Form"),
                                               "/Type /Metadata /Subtype /XML");
  return std::regex_replace(vista, std::regex(" /Resources << /Font << /F1 [0-9]+ 0 R >> >>"), "");
}

constexpr std::size_t kDigitosCms = 2 * 8192;
constexpr std::string_view kRangoProvisional = "[0 0000000000 0000000000 0000000000]";

// `contenido_tipado`: the page's content stream carries /Type /DSS in its dictionary.
std::string documento_sin_firmar(Forma forma, Firma firma, bool contenido_tipado = false,
                                 Variante variante = Variante::Simple) {
  const bool cert = firma != Firma::Aprobacion;
  const bool vacio = variante == Variante::CampoVacio || variante == Variante::CampoVacioConVista ||
                     variante == Variante::CampoVacioConVistaAjena || variante == Variante::CampoVacioConAspectoAjeno;
  const std::string p = firma == Firma::CertificaP1 ? "1" : "2";
  std::vector<Objeto> objetos = {
      {kCatalogo, "<< /Type /Catalog /Pages " + r(kPaginas) + " /AcroForm " + r(kFormulario) +
                      (cert ? " /Perms << /DocMDP " + r(kCertificacion) + " >>" : "") + " >>"},
      {kPaginas, variante == Variante::HijosAparte ? "<< /Type /Pages /Kids " + r(kHijos) + " /Count 1 >>"
                                                   : "<< /Type /Pages /Kids [" + r(kPagina) + "] /Count 1 >>"},
      {kPagina, pagina(kPaginas, kArreglo, cert, vacio)},
      {kFirmado, flujo(contenido_tipado ? "/Type /DSS" : "", "BT /F1 16 Tf 20 200 Td (Texto firmado) Tj ET")},
      {kOculto, flujo("", "BT /F1 16 Tf 20 200 Td (Texto oculto) Tj ET")},
      {kFuente, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {kVista, vista_importe("100")},
      {kFormulario, "<< /Fields [" + r(kImporte) + (vacio ? " " + r(kCampoVacio) : "") +
                        (cert ? " " + r(kCampoCertificacion) + "] /SigFlags 3" : "]") +
                        " /DA (/F1 12 Tf 0 g) /DR << /Font << /F1 " + r(kFuente) + " >> >> >>"},
      {kImporte, campo_importe("100", kVista)},
      {kCatalogoSombra, "<< /Type /Catalog /Pages " + r(kPaginasSombra) + " /AcroForm " + r(kFormulario) + " >>"},
      {kPaginasSombra, "<< /Type /Pages /Kids [" + r(kPaginaSombra) + "] /Count 1 >>"},
      {kPaginaSombra, pagina(kPaginasSombra, kOculto, false)},
      {kVistaOculta, vista_importe("999999")},
  };
  if (cert) {
    objetos.push_back({kCampoCertificacion, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Certificacion) /V " +
                                                r(kCertificacion) + " /Rect [0 0 0 0] /P " + r(kPagina) +
                                                " /F 132 >>"});
    objetos.push_back(
        {kCertificacion, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange " +
                             std::string(kRangoProvisional) + " /Contents <" + std::string(kDigitosCms, '0') +
                             "> /M (D:20240101120000Z) /Reference [<< /Type /SigRef /TransformMethod /DocMDP "
                             "/TransformParams << /Type /TransformParams /P " +
                             p + " /V /1.2 >> >>] >>"});
  }
  if (variante == Variante::HijosAparte) objetos.push_back({kHijos, "[" + r(kPagina) + "]"});
  if (vacio)
    objetos.push_back(
        {kCampoVacio, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Aqui) /Rect " + std::string(kCajaCampoVacio) +
                          " /P " + r(kPagina) + " /F 4" +
                          (variante == Variante::CampoVacioConVista          ? " /AP << /N " + r(kVistaOculta) + " >>"
                           : variante == Variante::CampoVacioConVistaAjena   ? " /AP << /N " + r(kVista) + " >>"
                           : variante == Variante::CampoVacioConAspectoAjeno ? " /AP " + r(kAspecto)
                                                                             : "") +
                          " >>"});
  if (variante == Variante::VistaComoMetadatos) {
    auto catalogo = std::ranges::find(objetos, static_cast<int>(kCatalogo), &Objeto::numero);
    catalogo->texto.insert(catalogo->texto.rfind(">>"), " /Metadata " + r(kVista) + " ");
    auto vista = std::ranges::find(objetos, static_cast<int>(kVista), &Objeto::numero);
    vista->texto = vista_xmp("100");
  }
  if (variante == Variante::CampoVacioConAspectoAjeno) {
    // The text field's widget and the empty field share one appearance dictionary.
    objetos.push_back({kAspecto, "<< /N " + r(kVista) + " >>"});
    auto importe = std::ranges::find(objetos, static_cast<int>(kImporte), &Objeto::numero);
    importe->texto = std::regex_replace(importe->texto, std::regex("/AP << /N [0-9]+ 0 R >>"), "/AP " + r(kAspecto));
  }
  const Objeto arreglo{kArreglo, "[" + r(kFirmado) + "]"};
  if (forma == Forma::Tabla) objetos.push_back(arreglo);

  std::string s = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::pair<int, std::size_t>> entradas;  // number, offset (0: in the object stream)
  const auto escribir = [&](const Objeto& o) {
    entradas.emplace_back(o.numero, s.size());
    s += std::to_string(o.numero) + " 0 obj\n" + o.texto + "\nendobj\n";
  };
  for (const Objeto& o : objetos) escribir(o);
  if (forma == Forma::Flujos) {
    const std::string tabla = std::to_string(kArreglo) + " 0 ";
    escribir({kObjStm, flujo("/Type /ObjStm /N 1 /First " + std::to_string(tabla.size()) + " /Filter /FlateDecode",
                             comprimido_zlib(tabla + arreglo.texto))});
    entradas.emplace_back(kArreglo, 0);
  }
  s += std::to_string(kPagina) + " 0 obj\n" + pagina(kPaginas, kOculto, cert) + "\nendobj\n";  // the shadow body

  const std::size_t xref = s.size();
  std::ranges::sort(entradas);
  if (forma == Forma::Tabla) {
    s += "xref\n0 1\n0000000000 65535 f\r\n";
    for (const auto& [n, p] : entradas) {
      char linea[40];
      std::snprintf(linea, sizeof linea, "%d 1\n%010zu 00000 n\r\n", n, p);
      s += linea;
    }
    s += "trailer\n<< /Size " + std::to_string(kTamano) + " /Root " + r(kCatalogo) + " >>\n";
  } else {
    entradas.emplace_back(kXref, xref);
    std::string datos(7, '\0'), indice = "0 1";
    datos[5] = static_cast<char>(0xFF);
    datos[6] = static_cast<char>(0xFF);
    for (const auto& [n, p] : entradas) {
      indice += " " + std::to_string(n) + " 1";
      datos += static_cast<char>(p ? 1 : 2);
      const std::size_t campo = p ? p : std::size_t{kObjStm};
      for (int k = 3; k >= 0; --k) datos += static_cast<char>((campo >> (8 * k)) & 0xFF);
      datos += std::string(2, '\0');
    }
    s += std::to_string(kXref) + " 0 obj\n" +
         flujo("/Type /XRef /Size " + std::to_string(kTamano) + " /W [1 4 2] /Index [" + indice + "] /Root " +
                   r(kCatalogo),
               datos) +
         "\nendobj\n";
  }
  s += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return s;
}

std::size_t sombra_de_pagina(const std::string& doc) {
  return doc.find(std::to_string(kPagina) + " 0 obj\n" + pagina(kPaginas, kOculto, false));
}

std::string ultimo(const std::string& s, const std::regex& patron) {
  std::string visto;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), patron); it != std::sregex_iterator(); ++it) visto = (*it)[1];
  return visto;
}

int tamano(const std::string& doc) { return std::stoi(ultimo(doc, std::regex("/Size ([0-9]+)"))); }

// The latest body of object `numero` as a raw scan finds it.
std::string cuerpo(const std::string& doc, int numero) {
  std::string visto;
  for (const ObjetoPdf& o : objetos(doc))
    if (o.numero == static_cast<std::uint32_t>(numero)) visto = o.texto;
  EXPECT_FALSE(visto.empty()) << numero;
  return visto;
}

// An incremental update of `doc`: the objects, plus a dummy store when `cebo` asks for one, and a
// cross-reference section of the given form reaching each of them (and the `extra` entries, number
// and offset), with a trailer naming `raiz` (else the current root) chained to the last section.
std::string anexar(std::string doc, std::vector<Objeto> objetos, Forma forma, bool cebo, std::optional<int> raiz = {},
                   std::vector<std::pair<int, std::size_t>> extra = {}) {
  int siguiente = tamano(doc);
  for (const Objeto& o : objetos) siguiente = std::max(siguiente, o.numero + 1);
  if (cebo) objetos.push_back({siguiente++, "<< /Type /DSS >>"});
  const std::string previa = ultimo(doc, std::regex("startxref\\s+([0-9]+)"));
  const std::string raiz_texto = raiz ? r(*raiz) : ultimo(doc, std::regex("/Root ([0-9]+ 0 R)"));

  std::vector<std::pair<int, std::size_t>> entradas = extra;
  for (const Objeto& o : objetos) {
    entradas.emplace_back(o.numero, doc.size());
    doc += std::to_string(o.numero) + " 0 obj\n" + o.texto + "\nendobj\n";
  }
  const std::size_t xref = doc.size();
  const std::string trailer = "/Size " + std::to_string(siguiente + 1) + " /Root " + raiz_texto + " /Prev " + previa;
  if (forma == Forma::Tabla) {
    doc += "xref\n";
    for (const auto& [n, p] : entradas) {
      char linea[40];
      std::snprintf(linea, sizeof linea, "%d 1\n%010zu 00000 n\r\n", n, p);
      doc += linea;
    }
    doc += "trailer\n<< " + trailer + " >>\n";
  } else {
    entradas.emplace_back(siguiente, xref);
    std::string datos, indice;
    for (const auto& [n, p] : entradas) {
      indice += std::to_string(n) + " 1 ";
      datos += '\1';
      for (int k = 3; k >= 0; --k) datos += static_cast<char>((p >> (8 * k)) & 0xFF);
      datos += std::string(2, '\0');
    }
    doc += std::to_string(siguiente) + " 0 obj\n" +
           flujo("/Type /XRef /W [1 4 2] /Index [" + indice + "] " + trailer, datos) + "\nendobj\n";
  }
  return doc + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

struct Ataques : ::testing::Test {
  CarpetaTemporal tmp;
  kiv_pdf_core::engine::Engine motor;
  int archivos = 0;

  std::filesystem::path guardar(const std::string& s) {
    return tmp.archivo("a" + std::to_string(++archivos) + ".pdf", bytes(s));
  }

  std::unique_ptr<Firmante> firmante() {
    auto f = firmantes::p12::abrir_p12(kiv_pdf_core::pruebas::leer(pruebas::pki().p12(pruebas::Clase::P256)),
                                       pruebas::contrasena());
    EXPECT_TRUE(f) << f.error().mensaje();
    return f ? std::move(*f) : nullptr;
  }

  // The file signed as `firma` says: by the engine's signing (a new field in an update), or, for a
  // certification, the CMS of the same signing path written into the document's own placeholder.
  std::string firmado(Forma forma, Firma firma, bool contenido_tipado = false,
                      const std::function<std::string(std::size_t, std::size_t, std::size_t)>& rango = {},
                      Variante variante = Variante::Simple) {
    const std::string base = documento_sin_firmar(forma, firma, contenido_tipado, variante);
    auto quien = firmante();
    if (!quien) return {};
    if (firma != Firma::Aprobacion) {
      Bytes b = bytes(base);
      kiv_pdf_core::pruebas::sellar_firma(
          b, kRangoProvisional, kDigitosCms, [&](const Bytes& c) { return cms(*quien, c); }, rango);
      return texto(b);
    }
    auto hecho = firmar_con_motor(base, *quien);
    EXPECT_TRUE(hecho) << hecho.error().mensaje();
    return hecho ? texto(hecho->bytes.juntos()) : std::string();
  }

  // A CMS of the signing path over `cubierto`.
  static Bytes cms(Firmante& quien, const Bytes& cubierto) {
    const der::Vista uno[] = {cubierto};
    const auto huella = der::verificar::resumen(der::oids::kSha256, uno).value();
    std::array<std::uint8_t, 32> h{};
    std::ranges::copy(huella, h.begin());
    auto datos = cms::cades::atributos_firmados(quien, h);
    EXPECT_TRUE(datos) << datos.error().mensaje();
    return cms::cades::codificar_cms(*datos).value();
  }

  std::expected<cms::cades::PdfFirmado, ErrorFirma> firmar_con_motor(const std::string& doc, Firmante& quien,
                                                                     const cms::cades::OpcionesFirma& opciones = {}) {
    auto abierto = motor.abrir_documento(guardar(doc));
    if (!abierto) return std::unexpected(ErrorFirma(std::move(abierto.error())));
    cms::cades::MotorEngine puente(motor);
    SinRed red;
    pruebas::SinServicios servicios;
    auto hecho = cms::cades::firmar_pdf(puente, abierto->id, quien, red, opciones, servicios);
    motor.cerrar_documento(abierto->id);
    return hecho;
  }

  std::vector<VerificacionFirma> verificar(const std::string& doc) {
    auto abierto = motor.abrir_documento(guardar(doc));
    EXPECT_TRUE(abierto) << abierto.error().mensaje();
    if (!abierto) return {};
    const auto firmas = motor.listar_firmas(abierto->id).value();
    const auto compartidos = motor.bytes_documento(abierto->id).value();
    const auto dss = motor.resumen_dss(abierto->id).value();
    motor.cerrar_documento(abierto->id);
    return verificar_documento(compartidos, firmas, dss);
  }

  // The text a reader sees on the first page, widgets included, as mutool draws it.
  std::string se_lee(const std::string& doc) {
    const auto ruta = guardar(doc);
    return correr("mutool draw -F txt -o - " + comillas(ruta) + " 1", kiv_pdf_core::pruebas::Errores::Descartados)
        .salida;
  }

  std::vector<kiv_pdf_core::pruebas::FirmaVista> pdfsig(const std::string& doc) {
    return kiv_pdf_core::pruebas::pdfsig(guardar(doc));
  }
};

// Each update shows, after the signature, something the signed file held but did not show.
struct Sombra {
  const char* nombre;
  std::function<std::string(const std::string& firmado, Forma forma, bool cebo)> mostrar;
  const char* se_ve;  // what the reader sees afterwards
};

std::vector<Sombra> sombras() {
  return {
      {"the page's contents repointed by a new body",
       [](const std::string& s, Forma f, bool cebo) {
         const std::string nuevo =
             std::regex_replace(cuerpo(s, kPagina), std::regex("/Contents [0-9]+ 0 R"), "/Contents " + r(kOculto));
         return anexar(s, {{kPagina, nuevo}}, f, cebo);
       },
       "Texto oculto"},
      {"the page pointed at its second body by the cross-reference data",
       [](const std::string& s, Forma f, bool cebo) {
         return anexar(s, {}, f, cebo, {}, {{kPagina, sombra_de_pagina(s)}});
       },
       "Texto oculto"},
      {"the field's value and appearance changed",
       [](const std::string& s, Forma f, bool cebo) {
         return anexar(s, {{kImporte, campo_importe("999999", kVistaOculta)}}, f, cebo);
       },
       "Importe 999999"},
      {"the root switched to a catalog that lists the signed field",
       [](const std::string& s, Forma f, bool cebo) { return anexar(s, {}, f, cebo, kCatalogoSombra); },
       "Texto oculto"},
      {"the page's content array redefined",
       [](const std::string& s, Forma f, bool cebo) {
         return anexar(s, {{kArreglo, "[" + r(kOculto) + "]"}}, f, cebo);
       },
       "Texto oculto"},
      // Forms a reader accepts that a scan for "N G obj" or for the first /Root does not see.
      {"the page's content array redefined under a header split by a line feed",
       [](const std::string& s, Forma f, bool cebo) {
         std::string con = anexar(s, {{kArreglo, "[" + r(kOculto) + "]"}}, f, cebo);
         const std::string cabecera = std::to_string(kArreglo) + " 0 obj";
         con.replace(con.find(cabecera, s.size()), cabecera.size(), std::to_string(kArreglo) + " 0\nobj");
         return con;
       },
       "Texto oculto"},
      {"the root written twice in the trailer",
       [](const std::string& s, Forma f, bool cebo) {
         std::string con = anexar(s, {}, f, cebo);
         const std::size_t p = con.find(" /Prev ", s.size());
         return con.insert(p, " /Root " + r(kCatalogoSombra));
       },
       "Texto oculto"},
  };
}

TEST_F(Ataques, ContentShownAfterSigningIsCountedAsAnotherChangeWithOrWithoutAStoreBeside) {
  for (const Forma forma : {Forma::Tabla, Forma::Flujos}) {
    const std::string s = firmado(forma, Firma::Aprobacion);
    ASSERT_FALSE(s.empty());
    ASSERT_NE(se_lee(s).find("Texto firmado"), std::string::npos);
    const auto antes = verificar(s);
    ASSERT_EQ(antes.size(), 1u);
    ASSERT_EQ(antes[0].integridad, Integridad::Intacta);
    ASSERT_TRUE(antes[0].cubre_todo);

    // The engine's own store on the same file is still only validation data.
    auto con_dss = motor.agregar_dss(bytes(s), std::nullopt, {pruebas::pki().certificado(pruebas::Clase::P256)},
                                     {{0x30, 0x00}}, {});
    ASSERT_TRUE(con_dss) << con_dss.error().mensaje();
    const auto guardado = verificar(texto(*con_dss));
    ASSERT_EQ(guardado.size(), 1u);
    EXPECT_EQ(std::tuple(guardado[0].firmas_despues, guardado[0].validacion_despues, guardado[0].otros_cambios_despues),
              std::tuple(0u, 1u, 0u));

    for (const Sombra& sombra : sombras()) {
      for (const bool cebo : {false, true}) {
        const std::string caso = std::string(sombra.nombre) +
                                 (forma == Forma::Flujos ? ", object streams" : ", table") +
                                 (cebo ? ", beside a store" : "");
        const std::string atacado = sombra.mostrar(s, forma, cebo);
        EXPECT_NE(se_lee(atacado).find(sombra.se_ve), std::string::npos) << caso << ": the attack shows nothing";
        const auto vistas = pdfsig(atacado);
        ASSERT_EQ(vistas.size(), 1u) << caso;
        EXPECT_TRUE(vistas[0].valida) << caso;
        EXPECT_FALSE(vistas[0].total) << caso;

        const auto v = verificar(atacado);
        ASSERT_EQ(v.size(), 1u) << caso;
        EXPECT_EQ(v[0].integridad, Integridad::Intacta) << caso << ": the signed bytes are untouched";
        EXPECT_FALSE(v[0].cubre_todo) << caso;
        EXPECT_EQ(std::tuple(v[0].firmas_despues, v[0].validacion_despues, v[0].otros_cambios_despues),
                  std::tuple(0u, 0u, 1u))
            << caso;
      }
    }
  }
}

TEST_F(Ataques, ACertifiedDocumentChangedLaterCountsTheChange) {
  for (const Firma firma : {Firma::CertificaP1, Firma::CertificaP2}) {
    const std::string s = firmado(Forma::Tabla, firma);
    ASSERT_FALSE(s.empty());
    const std::string nivel = firma == Firma::CertificaP1 ? "P=1" : "P=2";
    const auto vistas = pdfsig(s);
    ASSERT_EQ(vistas.size(), 1u) << nivel;
    EXPECT_TRUE(vistas[0].valida && vistas[0].total) << nivel;
    const auto antes = verificar(s);
    ASSERT_EQ(antes.size(), 1u) << nivel;
    EXPECT_EQ(antes[0].integridad, Integridad::Intacta) << nivel;
    EXPECT_TRUE(antes[0].cubre_todo) << nivel;
    EXPECT_EQ(antes[0].campo, "Certificacion");
    // The engine takes the file for certified: it adds no signature of its own to it.
    auto otra = firmar_con_motor(s, *firmante());
    ASSERT_FALSE(otra) << nivel;
    ASSERT_TRUE(otra.error().motor()) << otra.error().mensaje();
    EXPECT_EQ(otra.error().motor()->caso(), firma == Firma::CertificaP1
                                                ? kiv_pdf_core::EngineError::Caso::Certificado
                                                : kiv_pdf_core::EngineError::Caso::CertificadoSoloCampos);

    const int nota = tamano(s);
    struct Cambio {
      const char* nombre;
      std::function<std::string(bool cebo)> atacado;
      const char* se_ve;
    };
    const Cambio cambios[] = {
        {"an annotation added",
         [&](bool cebo) {
           return anexar(
               s,
               {{nota,
                 "<< /Type /Annot /Subtype /FreeText /Rect [20 100 280 130] /Contents (Texto agregado) /DA (/F1 14 Tf "
                 "0 g) "
                 "/AP << /N " +
                     r(nota + 1) + " >> >>"},
                {nota + 1, flujo("/Type /XObject /Subtype /Form /BBox [0 0 260 30] /Resources << /Font << /F1 " +
                                     r(kFuente) + " >> >>",
                                 "BT /F1 14 Tf 2 10 Td (Texto agregado) Tj ET")},
                {kPagina,
                 std::regex_replace(cuerpo(s, kPagina), std::regex("/Annots \\["), "/Annots [" + r(nota) + " ")}},
               Forma::Tabla, cebo);
         },
         "Texto agregado"},
        {"a field's value changed",
         [&](bool cebo) {
           return anexar(s, {{kImporte, campo_importe("999999", kVistaOculta)}}, Forma::Tabla, cebo);
         },
         "Importe 999999"},
    };
    for (const Cambio& cambio : cambios) {
      for (const bool cebo : {false, true}) {
        const std::string caso = nivel + ", " + cambio.nombre + (cebo ? ", beside a store" : "");
        const std::string atacado = cambio.atacado(cebo);
        EXPECT_NE(se_lee(atacado).find(cambio.se_ve), std::string::npos) << caso << ": the change shows nothing";
        const auto v = verificar(atacado);
        ASSERT_EQ(v.size(), 1u) << caso;
        EXPECT_EQ(v[0].integridad, Integridad::Intacta) << caso;
        EXPECT_FALSE(v[0].cubre_todo) << caso;
        EXPECT_EQ(std::tuple(v[0].firmas_despues, v[0].validacion_despues, v[0].otros_cambios_despues),
                  std::tuple(0u, 0u, 1u))
            << caso;
      }
    }
  }
}

// The signature dictionary written again with a byte range whose second slice is a copy of the
// signed tail placed further on: the slices hash as signed while the bytes between them, no longer
// only the signature value, hold what the attacker wants read.
TEST_F(Ataques, ASignatureDictionaryRedefinedOverRelocatedBytesIsNotIntact) {
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion);
  ASSERT_FALSE(s.empty());
  std::optional<ObjetoPdf> firma;
  for (const ObjetoPdf& o : objetos(s))
    if (o.texto.find("/ByteRange") != std::string_view::npos) firma = o;
  ASSERT_TRUE(firma);
  std::smatch m;
  const std::string dic(firma->texto);
  ASSERT_TRUE(std::regex_search(dic, m, std::regex("/ByteRange *\\[0 ([0-9]+) ([0-9]+) ([0-9]+) *\\]")));
  const std::size_t b = std::stoul(m[1]), c = std::stoul(m[2]), d = std::stoul(m[3]);
  ASSERT_EQ(c + d, s.size());
  const std::string cola = s.substr(c);

  // The same dictionary with the new numbers, padded to its width so that no offset moves.
  const auto redefinido = [&](std::size_t nuevo_c) {
    std::smatch rango;
    EXPECT_TRUE(std::regex_search(dic, rango, std::regex("\\[0 [0-9]+ [0-9]+ [0-9]+ *\\]")));
    std::string numeros = "[0 " + std::to_string(b) + " " + std::to_string(nuevo_c) + " " + std::to_string(d);
    EXPECT_LT(numeros.size(), static_cast<std::size_t>(rango.length()));
    numeros.resize(static_cast<std::size_t>(rango.length()) - 1, ' ');
    return std::string(rango.prefix()) + numeros + "]" + std::string(rango.suffix());
  };
  // The copy inside a stream of the update, so that the reader skips it.
  const auto en_un_flujo = [&] {
    const int n = tamano(s);
    std::string con =
        anexar(s, {{n, flujo("", ">" + cola)}, {static_cast<int>(firma->numero), dic}}, Forma::Tabla, false);
    const std::size_t copia = con.find(">" + cola, s.size()) + 1;
    const std::string nuevo = redefinido(copia);
    con.replace(con.find(dic, s.size()), dic.size(), nuevo);
    return con;
  };
  // The copy after the last marker, so that the slices reach the end of the file.
  const auto al_final = [&] {
    std::string con = anexar(s, {{static_cast<int>(firma->numero), dic}}, Forma::Tabla, false) + ">";
    const std::string nuevo = redefinido(con.size());
    con.replace(con.find(dic, s.size()), dic.size(), nuevo);
    return con + cola;
  };
  struct Caso {
    const char* nombre;
    std::string atacado;
    Integridad esperada;
    std::uint32_t otros;
  };
  // Past the end, the copy brings the signed revision's own last cross-reference pointer, so the
  // reader falls back on what was signed; the report still counts what follows it.
  const Caso casos[] = {{"the copy in a stream", en_un_flujo(), Integridad::Ilegible, 1},
                        {"the copy at the end", al_final(), Integridad::Intacta, 2}};
  for (const Caso& c : casos) {
    ASSERT_EQ(c.atacado.compare(0, s.size(), s), 0) << c.nombre;
    // An independent reader still finds the relocated slices hash as signed.
    const auto vistas = pdfsig(c.atacado);
    ASSERT_EQ(vistas.size(), 1u) << c.nombre;
    EXPECT_TRUE(vistas[0].valida) << c.nombre;
    const auto v = verificar(c.atacado);
    ASSERT_EQ(v.size(), 1u) << c.nombre;
    EXPECT_EQ(v[0].integridad, c.esperada) << c.nombre;
    EXPECT_EQ(v[0].otros_cambios_despues, c.otros) << c.nombre;
  }
}

}  // namespace
}  // namespace kiv_pdf_firma::verificacion::verificar

namespace kiv_pdf_firma::verificacion::verificar {
namespace {

// The signature dictionary of a file the engine signed: its number and text.
ObjetoPdf firma_de(const std::string& s) {
  std::optional<ObjetoPdf> firma;
  for (const ObjetoPdf& o : objetos(s))
    if (o.texto.find("/ByteRange") != std::string_view::npos) firma = o;
  EXPECT_TRUE(firma);
  return firma.value_or(ObjetoPdf{});
}

std::string con_anotacion(const std::string& cuerpo_pagina, int widget) {
  return std::regex_replace(cuerpo_pagina, std::regex("/Annots *\\["), "/Annots [" + r(widget) + " ",
                            std::regex_constants::format_first_only);
}
std::string con_campo(const std::string& formulario, int widget) {
  return std::regex_replace(formulario, std::regex("/Fields *\\["), "/Fields [" + r(widget) + " ",
                            std::regex_constants::format_first_only);
}
std::string sin_cierre(const std::string& dic) { return dic.substr(0, dic.rfind(">>")); }

// A signature, a document time stamp or a made-up signature added by an update after the first
// signature, with the page's text replaced in the same update or not.
TEST_F(Ataques, AnUpdateAddingASignatureIsStillExaminedForWhatElseItChanges) {
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion);
  ASSERT_FALSE(s.empty());
  auto quien = firmante();
  ASSERT_TRUE(quien);
  struct Caso {
    const char* nombre;
    const char* tipo_y_filtro;
    std::function<Bytes(const Bytes&)> contenido;
  };
  const Caso casos[] = {
      {"a second signature", "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached",
       [&](const Bytes& c) { return cms(*quien, c); }},
      {"a document time stamp", "/Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161",
       [](const Bytes&) {
         return Bytes{0x30, 0x03, 0x02, 0x01, 0x05};
       }},
      {"a made-up signature with garbage contents", "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached",
       [](const Bytes&) {
         return Bytes{0xDE, 0xAD, 0xBE, 0xEF};
       }},
  };
  const int n = tamano(s);
  for (const Caso& c : casos) {
    for (const bool cambia_pagina : {false, true}) {
      const std::string caso =
          std::string(c.nombre) + (cambia_pagina ? ", the page's text replaced" : ", nothing else");
      std::string pagina = con_anotacion(cuerpo(s, kPagina), n + 1);
      if (cambia_pagina)
        pagina = std::regex_replace(pagina, std::regex("/Contents [0-9]+ 0 R"), "/Contents " + r(kOculto));
      const std::string con =
          anexar(s,
                 {{n, "<< " + std::string(c.tipo_y_filtro) + " /ByteRange " + std::string(kRangoProvisional) +
                          " /Contents <" + std::string(kDigitosCms, '0') + "> /M (D:20300101120000Z) >>"},
                  {n + 1, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Segunda) /V " + r(n) +
                              " /Rect [0 0 0 0] /F 132 /P " + r(kPagina) + " >>"},
                  {kFormulario, con_campo(cuerpo(s, kFormulario), n + 1)},
                  {kPagina, pagina}},
                 Forma::Tabla, false);
      Bytes b = bytes(con);
      kiv_pdf_core::pruebas::sellar_firma(b, kRangoProvisional, kDigitosCms, c.contenido);
      const std::string atacado = texto(b);
      EXPECT_EQ(se_lee(atacado).find("Texto oculto") != std::string::npos, cambia_pagina) << caso;
      const auto v = verificar(atacado);
      ASSERT_EQ(v.size(), 2u) << caso;
      const auto& primera = v[0].campo == "Segunda" ? v[1] : v[0];
      EXPECT_EQ(primera.integridad, Integridad::Intacta) << caso;
      EXPECT_EQ(std::tuple(primera.firmas_despues, primera.validacion_despues, primera.otros_cambios_despues),
                std::tuple(1u, 0u, cambia_pagina ? 1u : 0u))
          << caso;
    }
  }
}

// Updates that a check of names and of compacted text took for validation data, each changing
// what the page shows; and a store written by another program, which only adds validation data.
TEST_F(Ataques, ValidationDataIsJudgedByWhatItsObjectsAreAndHowTheyAreUsed) {
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion);
  const std::string tipado = firmado(Forma::Tabla, Firma::Aprobacion, true);
  ASSERT_FALSE(s.empty());
  ASSERT_FALSE(tipado.empty());
  const int n = tamano(s);
  const std::string catalogo = cuerpo(s, kCatalogo);
  ASSERT_TRUE(std::regex_search(catalogo, std::regex("/Pages *23 0 R"))) << catalogo;
  const std::string pdf_dss = "/DSS " + r(n);
  struct Caso {
    const char* nombre;
    std::string atacado;
    const char* se_ve;
    std::tuple<unsigned, unsigned, unsigned> esperado;
  };
  const std::string otro_programa = [&] {
    // Keys in another order, /Extensions, a VRI entry keyed by a signature's hash, and a new
    // information dictionary holding only dates and a producer.
    std::string con = anexar(
        s,
        {{n, "<< /VRI << /0123456789ABCDEF0123456789ABCDEF01234567 << /Cert [" + r(n + 1) + "] /OCSP [" + r(n + 2) +
                 "] /TU (D:20300101120000Z) >> >> /OCSPs [" + r(n + 2) + "] /Certs [" + r(n + 1) + "] /Type /DSS >>"},
         {n + 1, flujo("", "certificado")},
         {n + 2, flujo("", "respuesta")},
         {n + 3, "<< /Producer (Otro programa 1.0) /ModDate (D:20300101120000Z) >>"},
         {kCatalogo, "<< /DSS " + r(n) + " /Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 5 >> >> " +
                         catalogo.substr(catalogo.find("<<") + 2)}},
        Forma::Tabla, false);
    const std::size_t raiz = con.find("/Root", s.size());
    return con.insert(raiz, "/Info " + r(n + 3) + " ");
  }();
  const Caso casos[] = {
      {"a content stream typed as a store, shown by its update",
       anexar(tipado, {{kFirmado, flujo("/Type /DSS", "BT /F1 16 Tf 20 200 Td (Texto oculto) Tj ET")}}, Forma::Tabla,
              false),
       "Texto oculto",
       {0, 0, 1}},
      {"a catalog whose page tree differs only in where the white space lies",
       anexar(s,
              {{n, "<< /Type /DSS >>"},
               {kCatalogo, sin_cierre(std::regex_replace(catalogo, std::regex("/Pages *23 0 R"), "/Pages 2 30 R")) +
                               " " + pdf_dss + " >>"}},
              Forma::Tabla, false),
       "Texto oculto",
       {0, 0, 1}},
      {"a string holding << in the store hiding a second page tree",
       anexar(s,
              {{kCatalogo,
                sin_cierre(catalogo) + " /DSS << /Certs [] /TU (<<) >> /Pages " + r(kPaginasSombra) + " >> >>"}},
              Forma::Tabla, false),
       "Texto oculto",
       {0, 0, 1}},
      {"a store in another program's shape", otro_programa, "Texto firmado", {0, 1, 0}},
  };
  for (const Caso& c : casos) {
    EXPECT_NE(se_lee(c.atacado).find(c.se_ve), std::string::npos) << c.nombre << ": " << se_lee(c.atacado);
    const auto v = verificar(c.atacado);
    ASSERT_EQ(v.size(), 1u) << c.nombre;
    EXPECT_EQ(v[0].integridad, Integridad::Intacta) << c.nombre;
    EXPECT_EQ(std::tuple(v[0].firmas_despues, v[0].validacion_despues, v[0].otros_cambios_despues), c.esperado)
        << c.nombre;
  }
}

// An update written as one cross-reference subsection per object, numbers rising one by one (what
// MuPDF opens in quadratic time, and what the open shows it merged): the report is the one the
// same kind of update gets with a handful of objects.
TEST_F(Ataques, AnUpdateOfManyOneEntrySubsectionsIsJudgedAsAFewObjectsAre) {
  for (const Forma forma : {Forma::Tabla, Forma::Flujos}) {
    const std::string s = firmado(forma, Firma::Aprobacion);
    ASSERT_FALSE(s.empty());
    const int n = tamano(s);
    const std::string catalogo = cuerpo(s, kCatalogo);
    const auto con_almacen = [&](int certificados, bool y_pagina) {
      std::vector<Objeto> objs;
      std::string lista;
      for (int i = 0; i < certificados; ++i) {
        objs.push_back({n + 1 + i, flujo("", "certificado " + std::to_string(i))});
        lista += r(n + 1 + i) + " ";
      }
      objs.insert(objs.begin(), {n, "<< /Type /DSS /Certs [" + lista + "] >>"});
      if (y_pagina) objs.push_back({kPagina, pagina(kPaginas, kOculto, false)});
      objs.push_back({kCatalogo, sin_cierre(catalogo) + " /DSS " + r(n) + " >>"});
      return anexar(s, objs, forma, false);
    };
    for (const bool y_pagina : {false, true}) {
      const auto pocos = verificar(con_almacen(2, y_pagina));
      const auto muchos = verificar(con_almacen(3000, y_pagina));
      ASSERT_EQ(pocos.size(), 1u);
      ASSERT_EQ(muchos.size(), 1u);
      EXPECT_EQ(muchos[0].integridad, Integridad::Intacta);
      EXPECT_EQ(std::tuple(muchos[0].firmas_despues, muchos[0].validacion_despues, muchos[0].otros_cambios_despues),
                y_pagina ? std::tuple(0u, 0u, 1u) : std::tuple(0u, 1u, 0u));
      EXPECT_EQ(std::tuple(muchos[0].integridad, muchos[0].firmas_despues, muchos[0].validacion_despues,
                           muchos[0].otros_cambios_despues, muchos[0].nivel, muchos[0].campo),
                std::tuple(pocos[0].integridad, pocos[0].firmas_despues, pocos[0].validacion_despues,
                           pocos[0].otros_cambios_despues, pocos[0].nivel, pocos[0].campo));
    }
    const auto vistas = pdfsig(con_almacen(3000, false));
    ASSERT_EQ(vistas.size(), 1u);
    EXPECT_TRUE(vistas[0].valida);
  }
}

// The bytes the range leaves out are a signature only when they are its own /Contents string,
// and the range is read as written.
TEST_F(Ataques, ASignatureWithoutItsOwnContentsOrWithAnUnusableRangeIsUnreadable) {
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion);
  ASSERT_FALSE(s.empty());
  const ObjetoPdf firma = firma_de(s);
  const std::string dic(firma.texto);
  const int numero = static_cast<int>(firma.numero);
  const std::string campo = verificar(s).at(0).campo;
  const std::string sin_contents = std::regex_replace(dic, std::regex("/Contents *<[0-9A-Fa-f]*>"), "");
  ASSERT_NE(sin_contents, dic);
  const int n = tamano(s);
  const std::string clon =
      std::regex_replace(dic, std::regex("/M *\\([^)]*\\)"), "/M (D:20300101120000Z) /Name (Otra Persona)");
  const std::string con_clon = anexar(s,
                                      {{n, clon},
                                       {n + 1, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Clon) /V " + r(n) +
                                                   " /Rect [0 0 0 0] /F 132 /P " + r(kPagina) + " >>"},
                                       {kFormulario, con_campo(cuerpo(s, kFormulario), n + 1)},
                                       {kPagina, con_anotacion(cuerpo(s, kPagina), n + 1)}},
                                      Forma::Tabla, false);
  struct Caso {
    const char* nombre;
    std::string atacado;
    const char* campo;  // the signature examined, by its field
  };
  const auto escrito = [](const char* formato) {
    return [formato](std::size_t b, std::size_t c, std::size_t d) {
      char t[96];
      std::snprintf(t, sizeof t, formato, b, c, d);
      return std::string(t);
    };
  };
  const Caso casos[] = {
      {"/Contents null",
       anexar(s, {{numero, sin_contents.substr(0, sin_contents.rfind(">>")) + " /Contents null >>"}}, Forma::Tabla,
              false),
       campo.c_str()},
      {"/Contents missing", anexar(s, {{numero, sin_contents}}, Forma::Tabla, false), campo.c_str()},
      {"/Contents a name",
       anexar(s, {{numero, sin_contents.substr(0, sin_contents.rfind(">>")) + " /Contents /X >>"}}, Forma::Tabla,
              false),
       campo.c_str()},
      {"a clone under another name and date", con_clon, "Clon"},
      {"a range opening with -1", firmado(Forma::Tabla, Firma::CertificaP2, false, escrito("[-1 %zu %zu %zu]")),
       "Certificacion"},
      {"a range opening with 2^63-1",
       firmado(Forma::Tabla, Firma::CertificaP2, false, escrito("[9223372036854775807 %zu %zu %zu]")), "Certificacion"},
      {"a length past 32 bits",
       firmado(Forma::Tabla, Firma::CertificaP2, false,
               [](std::size_t b, std::size_t c, std::size_t d) {
                 return "[0 " + std::to_string(b) + " " + std::to_string(c) + " " +
                        std::to_string(d + (std::size_t{1} << 32)) + "]";
               }),
       "Certificacion"},
      {"a real length", firmado(Forma::Tabla, Firma::CertificaP2, false, escrito("[0 %zu %zu %zu.0]")),
       "Certificacion"},
  };
  const auto sano = verificar(firmado(Forma::Tabla, Firma::CertificaP2));
  ASSERT_EQ(sano.size(), 1u);
  EXPECT_EQ(sano[0].integridad, Integridad::Intacta);
  for (const Caso& c : casos) {
    const auto v = verificar(c.atacado);
    const auto it = std::ranges::find(v, std::string(c.campo), &VerificacionFirma::campo);
    ASSERT_NE(it, v.end()) << c.nombre;
    EXPECT_EQ(it->integridad, Integridad::Ilegible) << c.nombre;
    EXPECT_EQ(it->nivel, std::nullopt) << c.nombre;
  }
  // The signature the clone copies is still itself.
  const auto v = verificar(con_clon);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(std::ranges::find(v, campo, &VerificacionFirma::campo)->integridad, Integridad::Intacta);
}

// A signature that an update adds after the first one: a real one, a made-up one and a made-up
// document time stamp.
struct FirmaNueva {
  const char* nombre;
  const char* tipo_y_filtro;
  std::function<Bytes(const Bytes&)> contenido;
};

std::vector<FirmaNueva> firmas_nuevas(Firmante& quien) {
  return {
      {"a second signature", "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached",
       [&quien](const Bytes& c) { return Ataques::cms(quien, c); }},
      {"a made-up signature", "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached",
       [](const Bytes&) {
         return Bytes{0xDE, 0xAD, 0xBE, 0xEF};
       }},
      {"a made-up document time stamp", "/Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161",
       [](const Bytes&) {
         return Bytes{0x30, 0x03, 0x02, 0x01, 0x05};
       }},
  };
}

// `s` with an update that adds `nueva` (object n, the number `tamano` gives) in a new field
// "Segunda" (n + 1, with `en_widget` inside its dictionary) listed on the page and in the form,
// with `otros` beside them (replacing any of those of the same number), sealed.
std::string con_firma_nueva(const std::string& s, const FirmaNueva& nueva, const std::vector<Objeto>& otros,
                            Forma forma, const std::string& en_widget = "") {
  const int n = tamano(s);
  std::vector<Objeto> objs = {
      {n, "<< " + std::string(nueva.tipo_y_filtro) + " /ByteRange " + std::string(kRangoProvisional) + " /Contents <" +
              std::string(kDigitosCms, '0') + "> /M (D:20300101120000Z) >>"},
      {n + 1, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Segunda) /V " + r(n) + " /Rect [0 0 0 0] /F 132 /P " +
                  r(kPagina) + en_widget + " >>"},
      {kFormulario, con_campo(cuerpo(s, kFormulario), n + 1)},
      {kPagina, con_anotacion(cuerpo(s, kPagina), n + 1)}};
  for (const Objeto& o : otros) {
    auto it = std::ranges::find(objs, o.numero, &Objeto::numero);
    if (it != objs.end()) *it = o;
    else objs.push_back(o);
  }
  Bytes b = bytes(anexar(s, objs, forma, false));
  kiv_pdf_core::pruebas::sellar_firma(b, kRangoProvisional, kDigitosCms, nueva.contenido);
  return texto(b);
}

// What the first signature of `atacado` reads: (later signatures, validation, other changes).
std::tuple<unsigned, unsigned, unsigned> despues_de_la_primera(const std::vector<VerificacionFirma>& v,
                                                               const std::string& campo) {
  const auto it = std::ranges::find(v, campo, &VerificacionFirma::campo);
  if (it == v.end()) return {99, 99, 99};
  EXPECT_EQ(it->integridad, Integridad::Intacta) << campo;
  return {it->firmas_despues, it->validacion_despues, it->otros_cambios_despues};
}

// An update that adds a signature changes what an existing stream draws while its dictionary,
// /Length included, stays the same: the page's text, a field's appearance, the object stream that
// holds the page's content array.
TEST_F(Ataques, AStreamRewrittenWithItsOwnDictionaryBesideANewSignatureIsAnotherChange) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  struct Caso {
    const char* nombre;
    Forma forma;
    Objeto reescrito;
    const char* se_ve;
  };
  const std::string objstm_original = "/Type /ObjStm /N 1 /First 5 /Filter /FlateDecode";
  const Caso casos[] = {
      {"the page's content stream",
       Forma::Tabla,
       {kFirmado, flujo("", "BT /F1 16 Tf 20 200 Td (Texto MALLORY) Tj ET")},
       "Texto MALLORY"},
      {"the field's appearance", Forma::Tabla, {kVista, vista_importe("999")}, "Importe 999"},
      {"the object stream holding the content array",
       Forma::Flujos,
       {kObjStm, flujo(objstm_original, comprimido_zlib(std::to_string(kArreglo) + " 0 [" + r(kOculto) + "]"))},
       "Texto oculto"},
  };
  for (const Caso& c : casos) {
    const std::string s = firmado(c.forma, Firma::Aprobacion);
    ASSERT_FALSE(s.empty());
    const std::string campo = verificar(s).at(0).campo;
    // The same dictionary as the signed revision's, byte for byte.
    const std::string antes(cuerpo(s, c.reescrito.numero));
    const std::string despues = c.reescrito.texto.substr(0, c.reescrito.texto.find("stream"));
    ASSERT_EQ(antes.substr(antes.find("<<")), despues.substr(despues.find("<<"))) << c.nombre;
    for (const FirmaNueva& nueva : firmas_nuevas(*quien)) {
      const std::string caso = std::string(c.nombre) + ", " + nueva.nombre;
      const std::string atacado = con_firma_nueva(s, nueva, {c.reescrito}, c.forma);
      EXPECT_NE(se_lee(atacado).find(c.se_ve), std::string::npos) << caso << ": " << se_lee(atacado);
      EXPECT_EQ(despues_de_la_primera(verificar(atacado), campo), std::tuple(1u, 0u, 1u)) << caso;
    }
  }
}

// An object stream of the signed revision written again under its own number changes the objects
// it holds (here the page's content array) without listing them.
TEST_F(Ataques, AnObjectStreamRedefinedUnderItsOwnNumberChangesWhatItHolds) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string s = firmado(Forma::Flujos, Firma::Aprobacion);
  ASSERT_FALSE(s.empty());
  const std::string campo = verificar(s).at(0).campo;
  const int n = tamano(s);
  const std::string tabla = std::to_string(kArreglo) + " 0 ";
  const std::string datos = tabla + "[" + r(kOculto) + "]";
  const Objeto redefinido{kObjStm, flujo("/Type /ObjStm /N 1 /First " + std::to_string(tabla.size()), datos)};
  const std::string catalogo = cuerpo(s, kCatalogo);
  struct Caso {
    std::string nombre;
    std::string atacado;
    std::tuple<unsigned, unsigned, unsigned> esperado;
  };
  std::vector<Caso> casos = {
      {"listed as a certificate of a new store",
       anexar(s,
              {redefinido,
               {n, "<< /Type /DSS /Certs [" + r(kObjStm) + "] >>"},
               {kCatalogo, sin_cierre(catalogo) + " /DSS " + r(n) + " >>"}},
              Forma::Flujos, false),
       {0, 0, 1}},
      {"beside a store that does not list it",
       anexar(s,
              {redefinido,
               {n + 1, flujo("", "certificado")},
               {n, "<< /Type /DSS /Certs [" + r(n + 1) + "] >>"},
               {kCatalogo, sin_cierre(catalogo) + " /DSS " + r(n) + " >>"}},
              Forma::Flujos, false),
       {0, 0, 1}},
  };
  for (const FirmaNueva& nueva : firmas_nuevas(*quien))
    casos.push_back(
        {std::string("beside ") + nueva.nombre, con_firma_nueva(s, nueva, {redefinido}, Forma::Flujos), {1, 0, 1}});
  for (const Caso& c : casos) {
    EXPECT_NE(se_lee(c.atacado).find("Texto oculto"), std::string::npos) << c.nombre << ": " << se_lee(c.atacado);
    EXPECT_EQ(despues_de_la_primera(verificar(c.atacado), campo), c.esperado) << c.nombre;
  }
}

// Things that name the new signature as a widget does but are not widgets, or widgets put where
// widgets do not go: a content stream appended to the page's content array, a page put first in
// the page tree's /Kids; and a real widget that carries an action.
TEST_F(Ataques, OnlyWidgetsInTheListsOfWidgetsComeWithANewSignature) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion);
  const std::string hijos = firmado(Forma::Tabla, Firma::Aprobacion, false, {}, Variante::HijosAparte);
  ASSERT_FALSE(s.empty());
  ASSERT_FALSE(hijos.empty());
  ASSERT_NE(se_lee(hijos).find("Texto firmado"), std::string::npos);
  const int n = tamano(s), m = tamano(hijos);
  const std::string campo = verificar(s).at(0).campo;
  struct Caso {
    const char* nombre;
    const std::string* firmado;
    std::function<std::string(const FirmaNueva&)> atacado;
    const char* se_ve;  // empty: nothing mutool draws shows it
  };
  const Caso casos[] = {
      {"a content stream naming the signature, appended to the content array", &s,
       [&](const FirmaNueva& f) {
         return con_firma_nueva(s, f,
                                {{n + 2, flujo("/Subtype /Widget /FT /Sig /V " + r(n),
                                               "BT /F1 16 Tf 20 250 Td (Beneficiario: MALLORY) Tj ET")},
                                 {kArreglo, "[" + r(kFirmado) + " " + r(n + 2) + "]"}},
                                Forma::Tabla);
       },
       "Beneficiario: MALLORY"},
      {"a page naming the signature, put first in the page tree's kids", &hijos,
       [&](const FirmaNueva& f) {
         return con_firma_nueva(hijos, f,
                                {{m + 2, "<< /Type /Page /Subtype /Widget /FT /Sig /V " + r(m) + " /Parent " +
                                             r(kPaginas) + " /MediaBox [0 0 300 300] /Resources << /Font << /F1 " +
                                             r(kFuente) + " >> >> /Contents " + r(kOculto) + " >>"},
                                 {kHijos, "[" + r(m + 2) + " " + r(kPagina) + "]"}},
                                Forma::Tabla);
       },
       "Texto oculto"},
      {"a widget of the signature that draws as a page, put first in the page tree's kids", &hijos,
       [&](const FirmaNueva& f) {
         return con_firma_nueva(hijos, f,
                                {{m + 2, "<< /Subtype /Widget /FT /Sig /V " + r(m) + " /Parent " + r(kPaginas) +
                                             " /MediaBox [0 0 300 300] /Resources << /Font << /F1 " + r(kFuente) +
                                             " >> >> /Contents " + r(kOculto) + " >>"},
                                 {kHijos, "[" + r(m + 2) + " " + r(kPagina) + "]"}},
                                Forma::Tabla);
       },
       "Texto oculto"},
      {"the new widget with a JavaScript action", &s,
       [&](const FirmaNueva& f) {
         return con_firma_nueva(
             s, f, {}, Forma::Tabla,
             " /AA << /PO << /S /JavaScript /JS (this.getField\\(\"Importe\"\\).value = \"999999\";) >> >>");
       },
       ""},
      {"the new widget with an action to open a link", &s,
       [&](const FirmaNueva& f) {
         return con_firma_nueva(s, f, {}, Forma::Tabla, " /A << /S /URI /URI (http://127.0.0.1/) >>");
       },
       ""},
  };
  for (const Caso& c : casos) {
    for (const FirmaNueva& nueva : firmas_nuevas(*quien)) {
      const std::string caso = std::string(c.nombre) + ", " + nueva.nombre;
      const std::string atacado = c.atacado(nueva);
      const std::string visto = se_lee(atacado);
      if (*c.se_ve) {
        EXPECT_NE(visto.find(c.se_ve), std::string::npos) << caso << ": " << visto;
      }
      EXPECT_EQ(despues_de_la_primera(verificar(atacado), campo), std::tuple(1u, 0u, 1u)) << caso;
    }
  }
  // The same update with the new field alone only adds a signature.
  for (const FirmaNueva& nueva : firmas_nuevas(*quien))
    EXPECT_EQ(despues_de_la_primera(verificar(con_firma_nueva(s, nueva, {}, Forma::Tabla)), campo),
              std::tuple(1u, 0u, 0u))
        << nueva.nombre;
}

std::vector<float> numeros_de(const std::string& arreglo) {
  std::vector<float> r;
  const std::regex numero("-?[0-9.]+");
  for (auto it = std::sregex_iterator(arreglo.begin(), arreglo.end(), numero); it != std::sregex_iterator(); ++it)
    r.push_back(std::stof(it->str()));
  return r;
}

// A document signed once, then signed by the engine in an existing empty field with a stamp inside
// the field's box, on it, or reaching out of it: the first signature only has a later signature.
TEST_F(Ataques, TheEnginesSignatureInAnEmptyFieldOfASignedDocumentIsOnlyALaterSignature) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion, false, {}, Variante::CampoVacio);
  ASSERT_FALSE(s.empty());
  const std::string primera = verificar(s).at(0).campo;
  ASSERT_NE(primera, "Aqui");
  const std::vector<float> caja = numeros_de(std::string(kCajaCampoVacio));
  struct Caso {
    const char* nombre;
    kiv_pdf_core::types::RectPt rect;  // from the page's top left
    bool caja_igual;                   // the widget keeps its box
  };
  const Caso casos[] = {
      {"inside the box, off its centre", {160, 150, 280, 190}, true},
      {"exactly on the box", {150, 140, 290, 200}, true},
      {"reaching out of the box", {100, 120, 250, 190}, false},
  };
  for (const Caso& c : casos) {
    cms::cades::OpcionesFirma opciones;
    opciones.campo = "Aqui";
    opciones.apariencia = kiv_pdf_core::types::AparienciaFirma{0, c.rect, {"Firmado por Ana"}, std::nullopt};
    auto hecho = firmar_con_motor(s, *quien, opciones);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
    const std::string doble = texto(hecho->bytes.juntos());
    EXPECT_NE(se_lee(doble).find("Firmado por Ana"), std::string::npos) << c.nombre << ": " << se_lee(doble);
    const std::string widget = cuerpo(doble, kCampoVacio);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(widget, m, std::regex("/Rect *(\\[[^\\]]*\\])"))) << widget;
    const std::vector<float> rect = numeros_de(m[1]);
    ASSERT_EQ(rect.size(), 4u) << widget;
    if (c.caja_igual) {
      EXPECT_EQ(rect, caja) << c.nombre << ": " << widget;
    } else {
      EXPECT_TRUE(rect[0] <= caja[0] && rect[1] <= caja[1] && rect[2] >= caja[2] && rect[3] >= caja[3]) << widget;
      EXPECT_NE(rect, caja) << c.nombre;
    }
    const auto vistas = pdfsig(doble);
    ASSERT_EQ(vistas.size(), 2u) << c.nombre;
    EXPECT_TRUE(vistas[0].valida && vistas[1].valida) << c.nombre;
    const auto v = verificar(doble);
    ASSERT_EQ(v.size(), 2u) << c.nombre;
    EXPECT_EQ(despues_de_la_primera(v, primera), std::tuple(1u, 0u, 0u)) << c.nombre;
    EXPECT_EQ(despues_de_la_primera(v, "Aqui"), std::tuple(0u, 0u, 0u)) << c.nombre;
  }
}

// The widget an update fills with a new signature may take a new rectangle on its page; moved to
// another page, or given an action, it is another change.
TEST_F(Ataques, AFilledFieldMayTakeANewRectangleOnItsOwnPageOnly) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion, false, {}, Variante::CampoVacio);
  ASSERT_FALSE(s.empty());
  const std::string primera = verificar(s).at(0).campo;
  const int n = tamano(s);
  const auto lleno = [&](const std::string& resto) {
    Bytes b = bytes(anexar(
        s,
        {{n, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange " +
                 std::string(kRangoProvisional) + " /Contents <" + std::string(kDigitosCms, '0') +
                 "> /M (D:20300101120000Z) >>"},
         {n + 1, flujo("/Type /XObject /Subtype /Form /BBox [0 0 300 300]", "BT /F1 9 Tf 160 120 Td (Firma) Tj ET")},
         {kCampoVacio, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Aqui) /F 4 /V " + r(n) + " /AP << /N " +
                           r(n + 1) + " >> " + resto + " >>"}},
        Forma::Tabla, false));
    kiv_pdf_core::pruebas::sellar_firma(b, kRangoProvisional, kDigitosCms,
                                        [&](const Bytes& c) { return cms(*quien, c); });
    return texto(b);
  };
  const std::string p = " /P " + r(kPagina);
  struct Caso {
    const char* nombre;
    std::string atacado;
    std::tuple<unsigned, unsigned, unsigned> esperado;
  };
  const Caso casos[] = {
      {"its own box", lleno("/Rect " + std::string(kCajaCampoVacio) + p), {1, 0, 0}},
      {"a new box on its page", lleno("/Rect [100 100 290 180]" + p), {1, 0, 0}},
      {"a new box on another page", lleno("/Rect [100 100 290 180] /P " + r(kPaginaSombra)), {1, 0, 1}},
      {"a box of references", lleno("/Rect [100 100 290 " + r(kTamano) + "]" + p), {1, 0, 1}},
      {"an action",
       lleno("/Rect " + std::string(kCajaCampoVacio) + p + " /AA << /PO << /S /JavaScript /JS (1) >> >>"),
       {1, 0, 1}},
  };
  for (const Caso& c : casos) {
    const auto v = verificar(c.atacado);
    ASSERT_EQ(v.size(), 2u) << c.nombre;
    EXPECT_EQ(despues_de_la_primera(v, primera), c.esperado) << c.nombre;
  }
}

// The field of the signature the engine made in `s`: its number (a field merged with its widget).
int widget_de_firma(const std::string& s) {
  int visto = 0;
  for (const ObjetoPdf& o : objetos(s))
    if (std::regex_search(o.texto.begin(), o.texto.end(), std::regex("/FT */Sig")) &&
        std::regex_search(o.texto.begin(), o.texto.end(), std::regex("/V *[0-9]+ 0 R")))
      visto = static_cast<int>(o.numero);
  EXPECT_NE(visto, 0);
  return visto;
}

// An update adds a later signature in its own field and a second field holding the same value whose
// /Kids name a widget the signed revision already had, written again to draw something else: the
// text field's widget, or the earlier signer's own visible or invisible one.
TEST_F(Ataques, ALaterSignatureTakesNoExistingWidgetThroughASecondFieldsKids) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string invisible = firmado(Forma::Tabla, Firma::Aprobacion);
  cms::cades::OpcionesFirma con_sello;
  con_sello.apariencia =
      kiv_pdf_core::types::AparienciaFirma{0, {20, 200, 200, 260}, {"Firmado por Ana"}, std::nullopt};
  auto hecho = firmar_con_motor(documento_sin_firmar(Forma::Tabla, Firma::Aprobacion), *quien, con_sello);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  const std::string visible = texto(hecho->bytes.juntos());
  ASSERT_FALSE(invisible.empty());
  ASSERT_NE(se_lee(visible).find("Firmado por Ana"), std::string::npos);
  struct Blanco {
    const char* nombre;
    const std::string* firmado;
    int widget;
    bool se_dibuja;  // its own box shows what it draws
  };
  const Blanco blancos[] = {
      {"the text field's widget", &invisible, kImporte, true},
      {"the earlier signer's visible widget", &visible, widget_de_firma(visible), true},
      {"the earlier signer's invisible widget", &invisible, widget_de_firma(invisible), false},
  };
  // The widget given a new appearance, and a new box; the second field listed in the form too; or
  // the second field alone holding the value, in the form, its kids a new widget and the claimed one.
  enum class Forma2 { SoloVista, VistaYCaja, EnElFormulario, Sola };
  for (const Blanco& b : blancos) {
    const std::string& s = *b.firmado;
    const std::string primera = verificar(s).at(0).campo;
    const int n = tamano(s);
    for (const Forma2 forma : {Forma2::SoloVista, Forma2::VistaYCaja, Forma2::EnElFormulario, Forma2::Sola}) {
      std::string widget = cuerpo(s, b.widget);
      const std::string vista = "/AP << /N " + r(n + 3) + " >>";
      widget = std::regex_search(widget, std::regex("/AP *<<"))
                   ? std::regex_replace(widget, std::regex("/AP *<< */N *[0-9]+ 0 R *>>"), vista)
                   : sin_cierre(widget) + " " + vista + " >>";
      if (forma != Forma2::SoloVista)
        widget = std::regex_replace(widget, std::regex("/Rect *\\[[^\\]]*\\]"), "/Rect [20 100 280 160]");
      const std::string hijos = forma == Forma2::Sola ? r(n + 1) + " " + r(b.widget) : r(b.widget);
      std::vector<Objeto> otros = {
          {n + 2, "<< /FT /Sig /T (Otra) /V " + r(n) + " /Kids [" + hijos + "] >>"},
          {n + 3,
           flujo("/Type /XObject /Subtype /Form /BBox [0 0 260 60] /Resources << /Font << /F1 " + r(kFuente) + " >> >>",
                 "BT /F1 14 Tf 2 20 Td (FIRMA ANULADA 999999 EUR) Tj ET")},
          {b.widget, widget}};
      if (forma == Forma2::EnElFormulario)
        otros.push_back({kFormulario, con_campo(con_campo(cuerpo(s, kFormulario), n + 1), n + 2)});
      if (forma == Forma2::Sola) {
        otros.push_back({n + 1, "<< /Type /Annot /Subtype /Widget /Parent " + r(n + 2) + " /Rect [0 0 0 0] /F 132 /P " +
                                    r(kPagina) + " >>"});
        otros.push_back({kFormulario, con_campo(cuerpo(s, kFormulario), n + 2)});
      }
      for (const FirmaNueva& nueva : firmas_nuevas(*quien)) {
        static constexpr const char* kFormas[] = {", /AP", ", /AP and /Rect", ", listed in /Fields",
                                                  ", the second field alone"};
        const std::string caso = std::string(b.nombre) + kFormas[static_cast<int>(forma)] + ", " + nueva.nombre;
        const std::string atacado = con_firma_nueva(s, nueva, otros, Forma::Tabla);
        if (b.se_dibuja || forma != Forma2::SoloVista)
          EXPECT_NE(se_lee(atacado).find("FIRMA ANULADA"), std::string::npos) << caso << ": " << se_lee(atacado);
        // Listed under the second field, the earlier signer's widget takes its name as a prefix.
        auto v = verificar(atacado);
        for (VerificacionFirma& f : v)
          if (f.campo.ends_with("." + primera)) f.campo = primera;
        EXPECT_EQ(despues_de_la_primera(v, primera), std::tuple(1u, 0u, 1u)) << caso;
      }
    }
  }
}

// An empty signature field whose widget is its kid, filled after the first signature: the kid was
// already its widget, so it may take the appearance; the same value filled into a second field as
// well is another change.
TEST_F(Ataques, AnEmptyFieldsOwnKidTakesTheAppearanceOfTheSignatureThatFillsIt) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string base = documento_sin_firmar(Forma::Tabla, Firma::Aprobacion, false, Variante::CampoVacio);
  const int t = tamano(base);
  const std::string con_hijo =
      anexar(base,
             {{kCampoVacio, "<< /FT /Sig /T (Aqui) /Kids [" + r(t) + "] >>"},
              {t, "<< /Type /Annot /Subtype /Widget /Parent " + r(kCampoVacio) + " /Rect " +
                      std::string(kCajaCampoVacio) + " /P " + r(kPagina) + " /F 4 >>"},
              {kPagina, std::regex_replace(pagina(kPaginas, kArreglo, false, true), std::regex(r(kCampoVacio)), r(t))}},
             Forma::Tabla, false);
  auto hecho = firmar_con_motor(con_hijo, *quien);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  const std::string s = texto(hecho->bytes.juntos());
  const std::string primera = verificar(s).at(0).campo;
  ASSERT_NE(primera, "Aqui");
  const int n = tamano(s);
  const auto lleno = [&](bool y_otro_campo) {
    std::vector<Objeto> objs = {
        {n, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange " +
                std::string(kRangoProvisional) + " /Contents <" + std::string(kDigitosCms, '0') +
                "> /M (D:20300101120000Z) >>"},
        {n + 1,
         flujo("/Type /XObject /Subtype /Form /BBox [0 0 140 60] /Resources << /Font << /F1 " + r(kFuente) + " >> >>",
               "BT /F1 9 Tf 10 20 Td (Firmado por Ana) Tj ET")},
        {kCampoVacio, "<< /FT /Sig /T (Aqui) /V " + r(n) + " /Kids [" + r(t) + "] >>"},
        {t, sin_cierre(cuerpo(s, t)) + " /AP << /N " + r(n + 1) + " >> >>"}};
    if (y_otro_campo) {
      objs.push_back({n + 2, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Segunda) /V " + r(n) +
                                 " /Rect [0 0 0 0] /F 132 /P " + r(kPagina) + " >>"});
      objs.push_back({kFormulario, con_campo(cuerpo(s, kFormulario), n + 2)});
      objs.push_back({kPagina, con_anotacion(cuerpo(s, kPagina), n + 2)});
    }
    Bytes b = bytes(anexar(s, objs, Forma::Tabla, false));
    kiv_pdf_core::pruebas::sellar_firma(b, kRangoProvisional, kDigitosCms,
                                        [&](const Bytes& c) { return cms(*quien, c); });
    return texto(b);
  };
  const std::string solo = lleno(false);
  EXPECT_NE(se_lee(solo).find("Firmado por Ana"), std::string::npos) << se_lee(solo);
  // Poppler reads no value from a field whose widget is a kid; the first signature still holds.
  const auto vistas = pdfsig(solo);
  const auto vista = std::ranges::find(vistas, primera, &kiv_pdf_core::pruebas::FirmaVista::campo);
  ASSERT_NE(vista, vistas.end());
  EXPECT_TRUE(vista->valida);
  EXPECT_EQ(despues_de_la_primera(verificar(solo), primera), std::tuple(1u, 0u, 0u));
  EXPECT_EQ(despues_de_la_primera(verificar(lleno(true)), primera), std::tuple(1u, 0u, 1u));
}

// `dic` with the array under `clave` moved into object `num`, `mas` appended to it: the object's text.
std::pair<std::string, std::string> lista_aparte(const std::string& dic, const std::string& clave, int num,
                                                 const std::string& mas) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(dic, m, std::regex("/" + clave + " *\\[([^\\]]*)\\]"))) << dic;
  return {std::string(m.prefix()) + "/" + clave + " " + r(num) + std::string(m.suffix()),
          "[" + std::string(m[1]) + mas + "]"};
}

// What other writers do that changes nothing: a later signature whose page list of annotations and
// form list of fields are written as new arrays of their own; an update that only writes the
// catalog's extension levels as an object of its own; NUL bytes after the last marker.
TEST_F(Ataques, OtherWritersLegitimateShapesReadAsWhatTheyAre) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion);
  ASSERT_FALSE(s.empty());
  const std::string primera = verificar(s).at(0).campo;
  const int n = tamano(s);
  const FirmaNueva real = firmas_nuevas(*quien).front();
  const auto [pagina, anotaciones] = lista_aparte(con_anotacion(cuerpo(s, kPagina), n + 1), "Annots", n + 2, "");
  const auto [formulario, campos] = lista_aparte(con_campo(cuerpo(s, kFormulario), n + 1), "Fields", n + 3, "");
  const auto [sin_importe, solo_firma] = lista_aparte(cuerpo(s, kPagina), "Annots", n + 2, "");
  const std::string catalogo = cuerpo(s, kCatalogo);
  const std::string extensiones =
      "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> /ESIC << /BaseVersion /1.7 /ExtensionLevel 2 >> >>";
  const std::string con_extensiones = sin_cierre(catalogo) + " /Extensions " + r(n) + " >>";
  struct Caso {
    const char* nombre;
    std::string hecho;
    std::tuple<unsigned, unsigned, unsigned> esperado;
    std::size_t firmas;  // that pdfsig finds valid
  };
  const Caso casos[] = {
      {"a later signature with the page's and the form's lists as arrays of their own",
       con_firma_nueva(s, real, {{kPagina, pagina}, {n + 2, anotaciones}, {kFormulario, formulario}, {n + 3, campos}},
                       Forma::Tabla),
       {1, 0, 0},
       2},
      {"the page's list as an array of its own in a cross-reference stream",
       con_firma_nueva(s, real, {{kPagina, pagina}, {n + 2, anotaciones}}, Forma::Flujos),
       {1, 0, 0},
       2},
      {"the catalog's extensions as an object of their own",
       anexar(s, {{n, extensiones}, {kCatalogo, con_extensiones}}, Forma::Tabla, false),
       {0, 0, 0},
       1},
      {"NUL bytes after the last marker", s + std::string(64, '\0'), {0, 0, 0}, 1},
      {"NUL bytes after a later signature",
       con_firma_nueva(s, real, {}, Forma::Tabla) + std::string("\0\0\r\n\0", 5),
       {1, 0, 0},
       2},
      // The same shapes changing what a reader sees.
      {"the page's new list leaving out the text field's widget",
       con_firma_nueva(s, real, {{kPagina, sin_importe}, {n + 2, "[" + r(n + 1) + "]"}}, Forma::Tabla),
       {1, 0, 1},
       2},
      {"the new list naming a new annotation that is no widget",
       con_firma_nueva(
           s, real,
           {{kPagina, pagina},
            {n + 2, anotaciones.substr(0, anotaciones.size() - 1) + " " + r(kCampoVacio) + "]"},
            {kCampoVacio,
             "<< /Type /Annot /Subtype /FreeText /Rect [20 100 280 130] /Contents (Pagado) /DA (/F1 14 Tf 0 g) >>"}},
           Forma::Tabla),
       {1, 0, 1},
       2},
      {"an extension naming another object",
       anexar(s,
              {{n, "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 /Otra " + r(kOculto) + " >> >>"},
               {kCatalogo, con_extensiones}},
              Forma::Tabla, false),
       {0, 0, 1},
       1},
      {"the catalog's extensions written directly, with a version",
       anexar(s, {{kCatalogo, sin_cierre(catalogo) + " /Extensions " + extensiones + " /Version /2.0 >>"}},
              Forma::Tabla, false),
       {0, 0, 0},
       1},
      {"extensions written directly naming another object",
       anexar(s,
              {{kCatalogo,
                sin_cierre(catalogo) + " /Extensions << /ADBE << /BaseVersion /1.7 /Otra " + r(kOculto) + " >> >> >>"}},
              Forma::Tabla, false),
       {0, 0, 1},
       1},
      {"a version that is no name",
       anexar(s, {{kCatalogo, sin_cierre(catalogo) + " /Version " + r(kOculto) + " >>"}}, Forma::Tabla, false),
       {0, 0, 1},
       1},
      {"the text field's widget rewritten as extension levels",
       anexar(s, {{kImporte, extensiones}, {kCatalogo, sin_cierre(catalogo) + " /Extensions " + r(kImporte) + " >>"}},
              Forma::Tabla, false),
       {0, 0, 1},
       1},
  };
  for (const Caso& c : casos) {
    const auto vistas = pdfsig(c.hecho);
    EXPECT_EQ(std::ranges::count(vistas, true, &kiv_pdf_core::pruebas::FirmaVista::valida), static_cast<long>(c.firmas))
        << c.nombre;
    const auto v = verificar(c.hecho);
    EXPECT_EQ(despues_de_la_primera(v, primera), c.esperado) << c.nombre;
  }
}

// New objects that neither the trailer nor a cross-reference entry leads to, as pyHanko leaves an
// appearance and a font descriptor it did not use: nothing a reader shows, whatever they hold,
// until a repair reads every object of the file and puts the orphan page in place.
TEST_F(Ataques, ANewObjectNothingLeadsToChangesNothingUntilTheFileIsRepaired) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion);
  ASSERT_FALSE(s.empty());
  const std::string primera = verificar(s).at(0).campo;
  const int n = tamano(s);
  const FirmaNueva real = firmas_nuevas(*quien).front();
  const std::vector<Objeto> sin_uso = {
      {n + 2, vista_importe("999999")},
      {n + 3, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 >>"}};
  // The page shown over its hidden text, inside an object stream no entry names.
  const std::string tabla = std::to_string(kPagina) + " 0 ";
  const std::vector<Objeto> flujo_sin_uso = {{n + 2, flujo("/Type /ObjStm /N 1 /First " + std::to_string(tabla.size()),
                                                           tabla + pagina(kPaginas, kOculto, false))}};
  const std::string con_flujo = con_firma_nueva(s, real, flujo_sin_uso, Forma::Tabla);
  // The newest startxref pointed past its section: every reader rebuilds the table from the objects.
  std::string reparado = con_flujo;
  const std::size_t marca = reparado.rfind("startxref\n") + 10;
  reparado.replace(marca, reparado.find('\n', marca) - marca, "7");
  struct Caso {
    const char* nombre;
    std::string hecho;
    std::tuple<unsigned, unsigned, unsigned> esperado;
    const char* se_ve;
  };
  const Caso casos[] = {
      {"an appearance and a font descriptor beside a later signature",
       con_firma_nueva(s, real, sin_uso, Forma::Tabla),
       {1, 0, 0},
       "Texto firmado"},
      {"an appearance and a font descriptor alone",
       anexar(s, sin_uso, Forma::Tabla, false),
       {0, 0, 0},
       "Texto firmado"},
      {"an object stream holding a page, beside a later signature", con_flujo, {1, 0, 0}, "Texto firmado"},
      {"the same file repaired", reparado, {0, 0, 1}, "Texto oculto"},
      // Reached, the same appearance is a change.
      {"the appearance given to the text field",
       con_firma_nueva(s, real, {sin_uso[0], {kImporte, campo_importe("100", n + 2)}}, Forma::Tabla),
       {1, 0, 1},
       "Importe 999999"},
  };
  for (const Caso& c : casos) {
    EXPECT_NE(se_lee(c.hecho).find(c.se_ve), std::string::npos) << c.nombre << ": " << se_lee(c.hecho);
    const auto visto = despues_de_la_primera(verificar(c.hecho), primera);
    // A repaired file's updates are not told apart: only its change counts.
    if (&c == &casos[3]) EXPECT_EQ(std::get<2>(visto), 1u) << c.nombre;
    else EXPECT_EQ(visto, c.esperado) << c.nombre;
  }
}

// A later signature whose field is only on the page, in /Annots, while the form lists only the
// first: made here, and as poppler's `pdfsig -add-signature` writes it into a file whose form the
// engine wrote into the catalog (poppler adds to a form of its own object, and gives it a font).
// Both are signatures, and the second is all the first sees after it. Signed from an NSS
// database made here.
TEST_F(Ataques, ASignatureFieldOnlyThePageListsIsListedAndJudgedAsOne) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion);
  ASSERT_FALSE(s.empty());
  const std::string primera = verificar(s).at(0).campo;
  // Made here: the form as it was, the new field on the page only.
  const std::string solo_pagina =
      con_firma_nueva(s, firmas_nuevas(*quien).front(), {{kFormulario, cuerpo(s, kFormulario)}}, Forma::Tabla);
  ASSERT_EQ(std::ranges::count(pdfsig(solo_pagina), true, &kiv_pdf_core::pruebas::FirmaVista::valida), 2);
  const auto hecha = verificar(solo_pagina);
  ASSERT_EQ(hecha.size(), 2u);
  const auto nueva = std::ranges::find(hecha, std::string("Segunda"), &VerificacionFirma::campo);
  ASSERT_NE(nueva, hecha.end());
  EXPECT_EQ(nueva->integridad, Integridad::Intacta);
  EXPECT_TRUE(nueva->cubre_todo);
  EXPECT_EQ(despues_de_la_primera(hecha, primera), std::tuple(1u, 0u, 0u));

  if (correr("command -v pdfsig certutil pk12util", kiv_pdf_core::pruebas::Errores::Descartados).estado != 0)
    GTEST_SKIP() << "pdfsig, certutil or pk12util missing";
  const auto nss = tmp.ruta() / "nss";
  std::filesystem::create_directories(nss);
  const std::string base = "sql:" + nss.string();
  const std::string clave = std::string(pruebas::kContrasena);
  for (const std::string& orden : {"certutil -N -d " + comillas(base) + " --empty-password",
                                   "pk12util -i " + comillas(pruebas::pki().p12(pruebas::Clase::Rsa2048)) + " -d " +
                                       comillas(base) + " -W " + comillas(clave)}) {
    const auto o = correr(orden);
    ASSERT_EQ(o.estado, 0) << orden << ": " << o.salida;
  }
  const auto apodo = correr("pdfsig -nssdir " + comillas(base) + " -list-nicks " + comillas(guardar(s)),
                            kiv_pdf_core::pruebas::Errores::Descartados);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(apodo.salida, m, std::regex("\\n?([^\\n]+)\\s*$"))) << apodo.salida;
  // The engine's file above (a form of its own), and a file without a form until the engine signs it.
  auto sin_formulario = firmar_con_motor(texto(kiv_pdf_core::pruebas::pdf_simple(1)), *quien);
  ASSERT_TRUE(sin_formulario) << sin_formulario.error().mensaje();
  for (const std::string& firmado_antes : {s, texto(sin_formulario->bytes.juntos())}) {
    const std::string campo = verificar(firmado_antes).at(0).campo;
    const auto entrada = guardar(firmado_antes);
    const auto salida = tmp.ruta() / ("poppler" + std::to_string(archivos) + ".pdf");
    const auto o = correr("pdfsig -nssdir " + comillas(base) + " -add-signature -nick " + comillas(std::string(m[1])) +
                          " -new-signature-field-name Poppler " + comillas(entrada) + " " + comillas(salida));
    ASSERT_TRUE(std::filesystem::exists(salida)) << o.salida;
    const std::string hecho = texto(kiv_pdf_core::pruebas::leer(salida));
    const auto vistas = pdfsig(hecho);
    ASSERT_EQ(vistas.size(), 2u);
    EXPECT_EQ(std::ranges::count(vistas, true, &kiv_pdf_core::pruebas::FirmaVista::valida), 2);
    const auto v = verificar(hecho);
    ASSERT_EQ(v.size(), 2u);
    const auto segunda = std::ranges::find(v, std::string("Poppler"), &VerificacionFirma::campo);
    ASSERT_NE(segunda, v.end());
    EXPECT_TRUE(segunda->cubre_todo);
    EXPECT_EQ(despues_de_la_primera(v, campo), std::tuple(1u, 0u, 0u));
  }
}

// The widget of the field a later signature fills may be locked by it (Adobe sets the flag), and
// nothing else of its flags may change: hidden, it would take its look away.
TEST_F(Ataques, AFilledFieldsWidgetMayOnlyBeLocked) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion, false, {}, Variante::CampoVacio);
  ASSERT_FALSE(s.empty());
  const std::string primera = verificar(s).at(0).campo;
  const int n = tamano(s);
  const std::string firma = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange " +
                            std::string(kRangoProvisional) + " /Contents <" + std::string(kDigitosCms, '0') +
                            "> /M (D:20300101120000Z) >>";
  const std::pair<const char*, std::tuple<unsigned, unsigned, unsigned>> casos[] = {
      {"/F 132", {1, 0, 0}}, {"/F 4", {1, 0, 0}}, {"/F 6", {1, 0, 1}}, {"/F 134", {1, 0, 1}}, {"/F 5", {1, 0, 1}}};
  for (const auto& [banderas, esperado] : casos) {
    const std::string widget =
        std::regex_replace(sin_cierre(cuerpo(s, kCampoVacio)), std::regex("/F 4"), banderas) + " /V " + r(n) + " >>";
    Bytes b = bytes(anexar(s, {{n, firma}, {kCampoVacio, widget}}, Forma::Tabla, false));
    kiv_pdf_core::pruebas::sellar_firma(b, kRangoProvisional, kDigitosCms,
                                        [&](const Bytes& d) { return cms(*quien, d); });
    EXPECT_EQ(despues_de_la_primera(verificar(texto(b)), primera), esperado) << banderas;
  }
}

// The catalog's metadata written again beside a later signature changes nothing a reader sees
// only while nothing else uses it: here the stream is also the text field's appearance.
TEST_F(Ataques, MetadataWrittenAgainThatAWidgetDrawsIsAChange) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion, false, {}, Variante::VistaComoMetadatos);
  ASSERT_FALSE(s.empty());
  ASSERT_NE(se_lee(s).find("Importe 100"), std::string::npos) << se_lee(s);
  const std::string primera = verificar(s).at(0).campo;
  const std::string hecho =
      con_firma_nueva(s, firmas_nuevas(*quien).front(), {{kVista, vista_xmp("999")}}, Forma::Tabla);
  EXPECT_NE(se_lee(hecho).find("Importe 999"), std::string::npos) << se_lee(hecho);
  EXPECT_EQ(despues_de_la_primera(verificar(hecho), primera), std::tuple(1u, 0u, 1u));
}

// Files other writers signed twice, from pyHanko's tests, each shape cleared by a rule of its own:
// Adobe's XMP written again with each signature and its widget locked, a font the form gains for
// the signature's look, kids in an array of their own, the catalog's extensions, version and
// metadata, the empty field's appearance written again, a store of indirect arrays.
TEST_F(Ataques, OtherWritersLaterSignaturesAndStoresReadAsWhatTheyAre) {
  const std::filesystem::path datos = std::filesystem::path(KIV_DATOS_FIRMA) / "otros-firmantes";
  struct Caso {
    const char* archivo;
    std::tuple<unsigned, unsigned, unsigned> esperado;  // after the earliest signature
  };
  const Caso casos[] = {
      {"minimal-two-fields-signed-twice.pdf", {1, 0, 0}},
      {"minimal-signed-twice-second-created.pdf", {1, 0, 0}},
      {"minimal-signed-twice-both-created.pdf", {1, 0, 0}},
      {"minimal-signed-twice-no-sig-type.pdf", {1, 0, 0}},
      {"separate-annots-kids-indir.pdf", {1, 0, 0}},
      {"extensions-direct.pdf", {1, 0, 0}},
      {"form-update-override-appearance-stream.pdf", {1, 0, 0}},
      {"pades-lta-dss-indirect-arrs-test.pdf", {1, 1, 0}},
  };
  for (const Caso& c : casos) {
    const std::string hecho = texto(kiv_pdf_core::pruebas::leer(datos / c.archivo));
    ASSERT_FALSE(hecho.empty()) << c.archivo;
    const auto v = verificar(hecho);
    ASSERT_GE(v.size(), 2u) << c.archivo;
    const auto primera = std::ranges::max_element(
        v, {}, [](const VerificacionFirma& f) { return f.firmas_despues + f.validacion_despues; });
    EXPECT_EQ(primera->integridad, Integridad::Intacta) << c.archivo;
    EXPECT_EQ(std::tuple(primera->firmas_despues, primera->validacion_despues, primera->otros_cambios_despues),
              c.esperado)
        << c.archivo;
  }
}

// The signature that fills the empty field writes its look into the appearance stream the field
// already had. Shared with the text field's widget, the same stream changes that field's look too.
TEST_F(Ataques, AnAppearanceTheLaterSignatureWritesAgainIsAChangeOfEveryOtherWidgetDrawingIt) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  struct Caso {
    const char* nombre;
    Variante variante;
    int vista;
    std::tuple<unsigned, unsigned, unsigned> esperado;
  };
  const Caso casos[] = {
      {"the field's own appearance", Variante::CampoVacioConVista, kVistaOculta, {1, 0, 0}},
      {"the text field's appearance", Variante::CampoVacioConVistaAjena, kVista, {1, 0, 1}},
      // The appearance dictionary both widgets name written again, to a new look.
      {"the appearance dictionary the text field names", Variante::CampoVacioConAspectoAjeno, kAspecto, {1, 0, 1}},
  };
  for (const Caso& c : casos) {
    const std::string s = firmado(Forma::Tabla, Firma::Aprobacion, false, {}, c.variante);
    ASSERT_FALSE(s.empty()) << c.nombre;
    const std::string primera = verificar(s).at(0).campo;
    const int n = tamano(s);
    const std::string firma = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange " +
                              std::string(kRangoProvisional) + " /Contents <" + std::string(kDigitosCms, '0') +
                              "> /M (D:20300101120000Z) >>";
    const bool diccionario = c.vista == kAspecto;
    std::vector<Objeto> objs = {{n, firma}, {kCampoVacio, sin_cierre(cuerpo(s, kCampoVacio)) + " /V " + r(n) + " >>"}};
    if (diccionario)
      objs.insert(objs.end(), {{kAspecto, "<< /N " + r(n + 1) + " >>"}, {n + 1, vista_importe("FIRMADO")}});
    else objs.push_back({c.vista, vista_importe("FIRMADO")});
    Bytes b = bytes(anexar(s, objs, Forma::Tabla, false));
    kiv_pdf_core::pruebas::sellar_firma(b, kRangoProvisional, kDigitosCms,
                                        [&](const Bytes& d) { return cms(*quien, d); });
    const std::string hecho = texto(b);
    EXPECT_EQ(std::ranges::count(pdfsig(hecho), true, &kiv_pdf_core::pruebas::FirmaVista::valida), 2) << c.nombre;
    // The text field shows its amount, or the signature's look where the two share the stream.
    const std::string visto = se_lee(hecho);
    EXPECT_EQ(visto.find("Importe 100") != std::string::npos, c.variante == Variante::CampoVacioConVista)
        << c.nombre << ": " << visto;
    EXPECT_EQ(despues_de_la_primera(verificar(hecho), primera), c.esperado) << c.nombre;
  }
}

// A signed file rewritten whole by another program keeps the signature's numbers, which no longer
// fit its bytes: the report says so, and still names the signature's sub-filter.
TEST_F(Ataques, ASignedFileRewrittenWholeReadsAsNoLongerTheFileSigned) {
  const std::string s = firmado(Forma::Tabla, Firma::Aprobacion);
  ASSERT_FALSE(s.empty());
  const auto sano = verificar(s);
  ASSERT_EQ(sano.size(), 1u);
  EXPECT_FALSE(sano[0].rango_desplazado);
  const auto original = guardar(s);
  for (const std::string opciones : {"", "--object-streams=generate", "--qdf"}) {
    const auto reescrito = tmp / ("reescrito" + std::to_string(++archivos) + ".pdf");
    correr("qpdf " + opciones + " " + comillas(original) + " " + comillas(reescrito),
           kiv_pdf_core::pruebas::Errores::Descartados);
    const std::string otro = texto(kiv_pdf_core::pruebas::leer(reescrito));
    ASSERT_FALSE(otro.empty()) << opciones;
    ASSERT_NE(otro, s) << opciones;
    const auto v = verificar(otro);
    ASSERT_EQ(v.size(), 1u) << opciones;
    EXPECT_NE(v[0].integridad, Integridad::Intacta) << opciones;
    EXPECT_TRUE(v[0].rango_desplazado) << opciones;
    EXPECT_EQ(v[0].sub_filter, "ETSI.CAdES.detached") << opciones;
  }
  // An update appended keeps the signed bytes where they were.
  const int n = tamano(s);
  const auto anexado = verificar(anexar(s, {{n, "<< /Producer (Otro) >>"}}, Forma::Tabla, false));
  ASSERT_EQ(anexado.size(), 1u);
  EXPECT_FALSE(anexado[0].rango_desplazado);
}

// A manual TeX made, signed by the engine twice and given the engine's store: the stricter
// judgement of signatures and validation data still reads each step as what it is.
TEST_F(Ataques, AManualSignedTwiceAndGivenAStoreReadsAsOnlyThat) {
  const std::filesystem::path manual = "/usr/share/doc/texlive-doc/bibtex/base/btxdoc.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << manual;
  auto quien = firmante();
  ASSERT_TRUE(quien);
  auto una = firmar_con_motor(texto(kiv_pdf_core::pruebas::leer(manual)), *quien);
  ASSERT_TRUE(una) << una.error().mensaje();
  const std::string firmado_una = texto(una->bytes.juntos());
  const std::string primera = verificar(firmado_una).at(0).campo;
  cms::cades::OpcionesFirma visible;
  visible.apariencia = kiv_pdf_core::types::AparienciaFirma{0, {300, 600, 500, 660}, {"Firmado por Ana"}, std::nullopt};
  auto dos = firmar_con_motor(firmado_una, *quien, visible);
  ASSERT_TRUE(dos) << dos.error().mensaje();
  const std::string firmado_dos = texto(dos->bytes.juntos());
  EXPECT_EQ(despues_de_la_primera(verificar(firmado_dos), primera), std::tuple(1u, 0u, 0u));
  auto con_dss = motor.agregar_dss(bytes(firmado_dos), std::nullopt, {pruebas::pki().certificado(pruebas::Clase::P256)},
                                   {{0x30, 0x00}}, {});
  ASSERT_TRUE(con_dss) << con_dss.error().mensaje();
  const auto v = verificar(texto(*con_dss));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(despues_de_la_primera(v, primera), std::tuple(1u, 1u, 0u));
  const auto segunda = std::ranges::find_if(v, [&](const VerificacionFirma& f) { return f.campo != primera; });
  ASSERT_NE(segunda, v.end());
  EXPECT_EQ(despues_de_la_primera(v, segunda->campo), std::tuple(0u, 1u, 0u));
}

}  // namespace
}  // namespace kiv_pdf_firma::verificacion::verificar
