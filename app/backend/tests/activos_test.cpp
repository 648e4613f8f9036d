/*
 * Checks the table of compressed assets: what leer unpacks has the recorded size, lookup takes
 * only the exact path, and content types follow the extension.
 */
#include "activos/activos.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

namespace kiv_pdf::activos {
namespace {

TEST(Activos, ThePageAndEveryFileDecompressToTheirSize) {
  ASSERT_FALSE(tabla().empty());
  for (const Activo& activo : tabla()) {
    const auto bytes = leer(activo.ruta);
    ASSERT_TRUE(bytes.has_value()) << activo.ruta;
    EXPECT_EQ(bytes->size(), activo.tamano) << activo.ruta;
    // compressBound is zlib's upper limit for compressed output, so a stored size must stay
    // strictly below the worst case.
    EXPECT_LT(activo.comprimido.size(), compressBound(static_cast<uLong>(activo.tamano))) << activo.ruta;
  }
  const auto pagina = leer("/index.html");
  ASSERT_TRUE(pagina.has_value());
  EXPECT_NE(pagina->find(R"(<div id="raiz"></div>)"), std::string::npos);
  EXPECT_NE(pagina->find(R"(type="module" crossorigin)"), std::string::npos);
}

TEST(Activos, LookupIsByExactPath) {
  // Near misses of "/index.html": no leading slash, a trailing one, other case, a shortened name,
  // and bare folders.
  for (const char* ruta : {"/", "index.html", "/index.html/", "/INDEX.HTML", "/index.htm", "", "/assets"}) {
    EXPECT_FALSE(leer(ruta).has_value()) << ruta;
  }
}

TEST(Activos, ContentTypesFitTheExtension) {
  EXPECT_EQ(tipo_contenido("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(tipo_contenido("/assets/index-B7VMD05z.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(tipo_contenido("/assets/index-DRAyqI-x.css"), "text/css; charset=utf-8");
  EXPECT_EQ(tipo_contenido("/x.bin"), "application/octet-stream");
}

}  // namespace
}  // namespace kiv_pdf::activos
