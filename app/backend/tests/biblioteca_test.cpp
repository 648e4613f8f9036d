#include "firmas/biblioteca.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf::firmas {
namespace {

using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::escribir;
using kiv_pdf_core::pruebas::leer;
using Caso = EngineError::Caso;

const std::vector<std::uint8_t> kPng{0x89, 'P', 'N', 'G', 1, 2, 3};

std::string texto(const std::filesystem::path& ruta) {
  const auto b = leer(ruta);
  return {b.begin(), b.end()};
}

std::vector<std::string> ids(const std::vector<FirmaGuardada>& firmas) {
  std::vector<std::string> salida;
  for (const auto& f : firmas) salida.push_back(f.id);
  return salida;
}

std::string entrada(const FirmaGuardada& f, std::string_view nombre_json) {
  return "  {\n    \"id\": \"" + f.id + "\",\n    \"nombre\": " + std::string(nombre_json) + ",\n    \"tipo\": \"" +
         f.tipo + "\",\n    \"ancho\": " + std::to_string(f.ancho) + ",\n    \"alto\": " + std::to_string(f.alto) +
         "\n  }";
}

struct Libreria {
  CarpetaTemporal tmp;
  Biblioteca b{tmp / "Kiv PDF" / "firmas"};

  std::filesystem::path lista() const { return b.carpeta / "biblioteca.json"; }
  std::string texto_lista() const { return texto(lista()); }
  FirmaGuardada guardar(std::string_view nombre, std::string_view tipo = "imagen", std::uint32_t ancho = 10,
                        std::uint32_t alto = 5) {
    auto f = b.guardar(nombre, tipo, kPng, ancho, alto);
    EXPECT_TRUE(f.has_value());
    return f.value_or(FirmaGuardada{});
  }
  // A list file written by hand, with a picture for each id given.
  void preparar(std::string_view contenido, std::initializer_list<std::string_view> con_imagen = {}) {
    std::filesystem::create_directories(b.carpeta);
    escribir(lista(), contenido);
    for (auto id : con_imagen) escribir(b.carpeta / (std::string(id) + ".png"), "png");
  }
};

TEST(Biblioteca, SavesRenamesAndDeletesLeaveTheListFileInItsExactLayout) {
  Libreria l;
  EXPECT_FALSE(std::filesystem::exists(l.b.carpeta)) << "nothing is created before the first save";
  const FirmaGuardada ana = l.guardar("  Ana\t", "dibujada", 300, 120);
  EXPECT_EQ(l.texto_lista(), "[\n" + entrada(ana, "\"Ana\"") + "\n]");

  const FirmaGuardada luis = l.guardar("Luis \"el\" \\ /\x7f", "Dibujada", 40, 20);
  EXPECT_EQ(luis.tipo, "imagen");
  EXPECT_EQ(luis.nombre, "Luis \"el\" \\ /");
  EXPECT_EQ(l.texto_lista(),
            "[\n" + entrada(ana, "\"Ana\"") + ",\n" + entrada(luis, R"("Luis \"el\" \\ /")") + "\n]");
  EXPECT_EQ(leer(l.b.carpeta / (ana.id + ".png")), kPng);

  auto renombrada = firmas_renombrar(l.b, ana.id, "   ");
  ASSERT_TRUE(renombrada && *renombrada);
  EXPECT_EQ((*renombrada)->nombre, "Firma");
  FirmaGuardada ana_firma = ana;
  ana_firma.nombre = "Firma";
  EXPECT_EQ(l.texto_lista(),
            "[\n" + entrada(ana_firma, "\"Firma\"") + ",\n" + entrada(luis, R"("Luis \"el\" \\ /")") + "\n]");

  ASSERT_TRUE(firmas_borrar(l.b, ana.id));
  EXPECT_EQ(l.texto_lista(), "[\n" + entrada(luis, R"("Luis \"el\" \\ /")") + "\n]");
  EXPECT_FALSE(std::filesystem::exists(l.b.carpeta / (ana.id + ".png")));
  ASSERT_TRUE(firmas_borrar(l.b, luis.id));
  EXPECT_EQ(l.texto_lista(), "[]");
  EXPECT_EQ(l.tmp.nombres("Kiv PDF/firmas"), std::set<std::string>{"biblioteca.json"});
}

TEST(Biblioteca, IdsAreTwentyLowerCaseHexDigitsWithTheCounterLast) {
  Libreria l;
  const std::string a = l.guardar("a").id;
  const std::string b = l.guardar("b").id;
  ASSERT_EQ(a.size(), 20u);
  ASSERT_EQ(b.size(), 20u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(16), "0000");
  EXPECT_EQ(b.substr(16), "0001");
  EXPECT_LE(a.substr(0, 16), b.substr(0, 16));
}

TEST(Biblioteca, NamesAreCleaned) {
  const std::string ochenta(80, 'a');
  const struct {
    std::string dado, guardado;
  } casos[] = {
      {"  Ana  ", "Ana"},
      {" \t \t", "Firma"},
      {"", "Firma"},
      {std::string(100, 'a'), ochenta},
      {"Ana\nMaría", "AnaMaría"},
      {std::string(79, 'a') + " b", std::string(79, 'a') + " "},
      {"\u00a0\u3000Ana\u2028", "Ana"},
      {"\u0085Ana\u009f", "Ana"},
      {std::string("A\0na", 4), "Ana"},
  };
  for (const auto& c : casos) EXPECT_EQ(limpiar_nombre(c.dado), c.guardado) << c.dado;
  std::string enies;
  for (int i = 0; i < 90; ++i) enies += "ñ";
  EXPECT_EQ(limpiar_nombre(enies), enies.substr(0, 160)) << "80 code points, not bytes";
}

TEST(Biblioteca, InvalidIdsAreNotFoundWithoutTouchingTheDisk) {
  Libreria l;
  std::filesystem::create_directories(l.tmp / "x");
  escribir(l.tmp / "x.png", "fuera");
  for (std::string_view id : {"", "abc/../x", "xyz", "0123456789abcdef0123456789abcdef0", "ab%20", "../x"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(id_valido(id));
    EXPECT_EQ(l.b.imagen(id).error(), EngineError(Caso::NotFound));
    EXPECT_EQ(firmas_borrar(l.b, id).error(), EngineError(Caso::NotFound));
  }
  EXPECT_FALSE(std::filesystem::exists(l.b.carpeta));
  EXPECT_TRUE(std::filesystem::exists(l.tmp / "x.png"));
  for (std::string_view id : {"a", "ABCDEF0123456789abcdef0123456789"}) EXPECT_TRUE(id_valido(id)) << id;
}

TEST(Biblioteca, PicturesAreFoundByTheirFileAlone) {
  Libreria l;
  l.preparar("no es una lista", {"ABC123"});
  EXPECT_EQ(l.b.imagen("ABC123"), std::vector<std::uint8_t>({'p', 'n', 'g'}));
  EXPECT_EQ(l.b.imagen("abc123").error(), EngineError(Caso::NotFound));
  std::filesystem::create_directories(l.b.carpeta / "d.png");
  EXPECT_EQ(l.b.imagen("d").error(), EngineError(Caso::NotFound)) << "a folder is no picture";
}

TEST(Biblioteca, UnreadableListsListAsEmpty) {
  const std::string bien = R"([{"id":"ab","nombre":"n","tipo":"imagen","ancho":1,"alto":2}])";
  const struct {
    std::string nombre, contenido;
  } casos[] = {
      {"an object", "{}"},
      {"text after the array", bien + " x"},
      {"an entry without alto", R"([{"id":"ab","nombre":"n","tipo":"imagen","ancho":1}])"},
      {"a negative width", R"([{"id":"ab","nombre":"n","tipo":"imagen","ancho":-1,"alto":2}])"},
      {"a repeated key", R"([{"id":"ab","id":"ab","nombre":"n","tipo":"imagen","ancho":1,"alto":2}])"},
      {"a byte order mark", "\xEF\xBB\xBF" + bien},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Libreria l;
    l.preparar(c.contenido, {"ab"});
    EXPECT_TRUE(firmas_listar(l.b).empty());
    EXPECT_EQ(l.texto_lista(), c.contenido) << "listing never writes";
  }
  Libreria l;
  l.preparar(" \n" + bien + "\n ", {"ab"});
  EXPECT_EQ(ids(firmas_listar(l.b)), std::vector<std::string>{"ab"}) << "white space around the array is fine";
  Libreria vacia;
  EXPECT_TRUE(firmas_listar(vacia.b).empty());
}

TEST(Biblioteca, ListingKeepsValidIdsWithAPictureAndWritesDropBadIdsAndExtraKeys) {
  Libreria l;
  l.preparar(R"([{"id":"xyz","nombre":"a","tipo":"imagen","ancho":1,"alto":1},
                 {"id":"AB","nombre":"b","tipo":"sello","ancho":1,"alto":1,"extra":true},
                 {"id":"cd","nombre":"c","tipo":"imagen","ancho":1,"alto":1}])",
             {"xyz", "AB"});
  EXPECT_EQ(ids(firmas_listar(l.b)), std::vector<std::string>{"AB"});
  EXPECT_EQ(firmas_listar(l.b).front().tipo, "sello");
  // Renaming an id that is not there writes nothing.
  const std::string antes = l.texto_lista();
  auto ninguna = firmas_renombrar(l.b, "ab", "x");
  ASSERT_TRUE(ninguna);
  EXPECT_FALSE(ninguna->has_value());
  EXPECT_EQ(l.texto_lista(), antes);
  // Deleting an id that is not there rewrites the list as read.
  ASSERT_TRUE(firmas_borrar(l.b, "ef"));
  EXPECT_EQ(l.texto_lista(),
            "[\n  {\n    \"id\": \"AB\",\n    \"nombre\": \"b\",\n    \"tipo\": \"sello\",\n    \"ancho\": 1,\n"
            "    \"alto\": 1\n  },\n  {\n    \"id\": \"cd\",\n    \"nombre\": \"c\",\n    \"tipo\": \"imagen\",\n"
            "    \"ancho\": 1,\n    \"alto\": 1\n  }\n]");
  // A picture already removed by hand is no failure.
  ASSERT_TRUE(firmas_borrar(l.b, "cd"));
  EXPECT_EQ(ids(firmas_listar(l.b)), std::vector<std::string>{"AB"});
}

TEST(Biblioteca, AChangeKeepsADamagedListAsideInsteadOfOverwritingIt) {
  Libreria l;
  l.preparar("[{\"id\":\"ab\", roto", {"ab"});
  const FirmaGuardada nueva = l.guardar("Nueva");
  EXPECT_EQ(l.texto_lista(), "[\n" + entrada(nueva, "\"Nueva\"") + "\n]");
  EXPECT_EQ(texto(l.b.carpeta / "biblioteca.json.ilegible"), "[{\"id\":\"ab\", roto");

  // A second damage goes aside under a name of its own; a delete keeps it too.
  escribir(l.lista(), "otra");
  ASSERT_TRUE(firmas_borrar(l.b, "ab"));
  EXPECT_EQ(texto(l.b.carpeta / "biblioteca.json.ilegible-2"), "otra");
  EXPECT_EQ(texto(l.b.carpeta / "biblioteca.json.ilegible"), "[{\"id\":\"ab\", roto");
  EXPECT_EQ(l.texto_lista(), "[]");

  // A list that cannot be read at all (here a folder in its place) is kept aside the same way.
  std::filesystem::remove(l.lista());
  std::filesystem::create_directories(l.lista());
  l.guardar("Otra");
  EXPECT_TRUE(std::filesystem::is_directory(l.b.carpeta / "biblioteca.json.ilegible-3"));
  EXPECT_EQ(firmas_listar(l.b).size(), 1u);
}

TEST(Biblioteca, ConcurrentSavesKeepEveryEntry) {
  Libreria l;
  std::vector<std::thread> hilos;
  for (int h = 0; h < 8; ++h) {
    hilos.emplace_back([&l, h] {
      for (int i = 0; i < 5; ++i) l.guardar("f" + std::to_string(h) + "-" + std::to_string(i));
    });
  }
  for (auto& h : hilos) h.join();
  const auto firmas = firmas_listar(l.b);
  EXPECT_EQ(firmas.size(), 40u);
  const auto todos = ids(firmas);
  EXPECT_EQ(std::set<std::string>(todos.begin(), todos.end()).size(), 40u);
}

TEST(Biblioteca, AFolderThatCannotBeCreatedIsAWriteError) {
  CarpetaTemporal tmp;
  escribir(tmp / "archivo", "x");
  Biblioteca b(tmp / "archivo" / "firmas");
  auto f = b.guardar("a", "imagen", kPng, 1, 1);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().caso(), Caso::Escritura);
  EXPECT_EQ(f.error().texto(), "Not a directory");
  auto ninguna = firmas_renombrar(b, "ab", "x");
  ASSERT_TRUE(ninguna) << "nothing to rename, nothing written";
  EXPECT_FALSE(ninguna->has_value());
}

}  // namespace
}  // namespace kiv_pdf::firmas
