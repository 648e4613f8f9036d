/*
 * Drives a signature library kept as one folder: a PNG named after each signature's id, plus
 * biblioteca.json, the list of entries in save order. The tests go through the library's own
 * methods and the firmas_* functions, then read the folder back, so the stored bytes are checked
 * as well as the returned values. Expected list files are built here by hand, which pins the exact
 * spacing and line breaks. Other tests write a damaged or odd list first and check what listing,
 * saving and deleting make of it. Each fixture test has its own temporary folder and library
 * object, so no entries pass from one test to the next.
 */
#include "firmas/biblioteca.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/carpeta_temporal.hpp"
#include "kiv_pdf_core/json/valor.hpp"

namespace kiv_pdf::firmas {
namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using Caso = EngineError::Caso;

// Starts like a PNG but holds no picture that could be decoded. Saving it succeeds and the same
// bytes are read back, so the library stores what it is given without looking inside.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', 1, 2, 3};

std::string texto(const fs::path& ruta) {
  const auto bytes = kiv_pdf_core::pruebas::leer(ruta);
  return {bytes.begin(), bytes.end()};
}

// Pastes the texts in without escaping them, so a name holding quotes or backslashes must be
// handed over already in its escaped form.
std::string entrada(const FirmaGuardada& f) {
  return "  {\n    \"id\": \"" + f.id + "\",\n    \"nombre\": \"" + f.nombre + "\",\n    \"tipo\": \"" + f.tipo +
         "\",\n    \"ancho\": " + std::to_string(f.ancho) + ",\n    \"alto\": " + std::to_string(f.alto) + "\n  }";
}

// An empty list is the two characters "[]" on one line. Otherwise each entry but the last ends in
// a comma, and no newline follows the closing bracket.
std::string lista(const std::vector<FirmaGuardada>& firmas) {
  if (firmas.empty()) return "[]";
  std::string salida = "[\n";
  for (std::size_t i = 0; i < firmas.size(); ++i) salida += entrada(firmas[i]) + (i + 1 < firmas.size() ? ",\n" : "\n");
  return salida + "]";
}

struct Biblio : ::testing::Test {
  CarpetaTemporal tmp;
  // Member order matters: carpeta is built from tmp and biblioteca from carpeta. None of this
  // creates the folder, which a later test relies on.
  fs::path carpeta = tmp / "Kiv PDF" / "firmas";
  Biblioteca biblioteca{carpeta};

  FirmaGuardada guardar(std::string_view nombre, std::string_view tipo = "dibujada") {
    auto f = biblioteca.guardar(nombre, tipo, kPng, 30, 20);
    EXPECT_TRUE(f.has_value());
    // ASSERT macros cannot be used in a function that returns a value, so a failed save is
    // recorded and an empty record goes back to the caller.
    return f.value_or(FirmaGuardada{});
  }
  fs::path ruta_lista() const { return carpeta / "biblioteca.json"; }
};

TEST_F(Biblio, TheListFileHasItsExactLayoutAfterSavesRenamesAndDeletes) {
  FirmaGuardada ana = guardar("  Ana  ");
  EXPECT_EQ(ana.nombre, "Ana");
  EXPECT_EQ(texto(ruta_lista()), lista({ana}));
  EXPECT_EQ(kiv_pdf_core::pruebas::leer(carpeta / (ana.id + ".png")), kPng);

  // The kind is compared with its capitals: "Dibujada" is not "dibujada", and falls back to
  // "imagen" instead of being refused.
  FirmaGuardada sello = guardar("Sello \"/\\", "Dibujada");
  EXPECT_EQ(sello.tipo, "imagen");
  sello.nombre = "Sello \\\"/\\\\";  // as escaped in the file
  EXPECT_EQ(texto(ruta_lista()), lista({ana, sello}));

  // Renaming cleans the name as saving does, so blanks alone become "Firma". The result has two
  // layers: the outer one tells whether the call worked, the inner one whether the id was found.
  auto renombrada = firmas_renombrar(biblioteca, ana.id, " \t ");
  ASSERT_TRUE(renombrada && *renombrada);
  EXPECT_EQ((*renombrada)->nombre, "Firma");
  ana.nombre = "Firma";
  EXPECT_EQ(texto(ruta_lista()), lista({ana, sello}));

  ASSERT_TRUE(firmas_borrar(biblioteca, sello.id));
  EXPECT_EQ(texto(ruta_lista()), lista({ana}));
  EXPECT_FALSE(fs::exists(carpeta / (sello.id + ".png")));
  // Deleting the last entry leaves a list file holding "[]" and does not remove the file. The
  // folder check below also shows that no picture or temporary file stays behind.
  ASSERT_TRUE(firmas_borrar(biblioteca, ana.id));
  EXPECT_EQ(texto(ruta_lista()), "[]");
  EXPECT_EQ(tmp.nombres("Kiv PDF/firmas"), std::set<std::string>{"biblioteca.json"});
}

// Control characters are dropped without a space in their place, and blanks are trimmed at both
// ends, including U+2003 and U+00A0. Trimming comes before the cut to 80 characters: 79 letters
// plus " b" is 81 characters, and the cut leaves the space as the 80th, still in the name.
TEST(LimpiarNombre, CleansControlsBlanksAndLength) {
  const std::string letras79(79, 'a');
  const struct {
    std::string entrada, esperado;
  } casos[] = {
      {"  Ana  ", "Ana"},
      {" \t \t", "Firma"},
      {"", "Firma"},
      {std::string(100, 'b'), std::string(80, 'b')},
      {"Ana\nMaria", "AnaMaria"},
      {"Ana\x7f\xc2\x85"
       "Maria",
       "AnaMaria"},
      {letras79 + " b", letras79 + " "},
      {letras79 + "\xC0\x80", letras79 + "\xC0"},  // an overlong form is two bytes that decode to nothing
      {"\xe2\x80\x83"
       "Ana\xc2\xa0",
       "Ana"},
  };
  for (const auto& c : casos) EXPECT_EQ(limpiar_nombre(c.entrada), c.esperado) << c.entrada;
  std::string enes;
  // The limit counts characters, not bytes. Each ñ takes two bytes, so 100 of them are cut to 80
  // characters, which is 160 bytes.
  for (int i = 0; i < 100; ++i) enes += "\xc3\xb1";
  EXPECT_EQ(limpiar_nombre(enes), enes.substr(0, 160));
}

// Both cases of the letters are accepted. Of the refused ones, one is empty, one is a digit too
// long at 33, and "+1" and "12 3" are texts a lenient number parser might take in whole or in
// part. Refusing slashes and dots matters because the id becomes part of a file name.
TEST(IdValido, OneToThirtyTwoHexDigits) {
  for (const char* id : {"a", "0123456789abcdefABCDEF", "0123456789abcdef0123456789abcdef"})
    EXPECT_TRUE(id_valido(id)) << id;
  for (const char* id : {"", "xyz", "abc/../x", "0123456789abcdef0123456789abcdef0", "12 3", "+1"})
    EXPECT_FALSE(id_valido(id)) << id;
}

TEST_F(Biblio, IdsAreTwentyHexDigitsWithACountedTail) {
  // The two saves run in the order written, since each declarator is finished before the next
  // starts. The tail comparison below needs that.
  const FirmaGuardada a = guardar("a"), b = guardar("b");
  for (const auto& f : {a, b}) {
    ASSERT_EQ(f.id.size(), 20u);
    EXPECT_EQ(f.id.find_first_not_of("0123456789abcdef"), std::string::npos) << f.id;
  }
  EXPECT_NE(a.id, b.id);
  // The last four digits are a counter that wraps at 65536: a tail of 00ff is followed by 0100,
  // and ffff by 0000. The first 16 digits are not compared.
  EXPECT_EQ(std::stoul(b.id.substr(16), nullptr, 16), (std::stoul(a.id.substr(16), nullptr, 16) + 1) % 65536);
}

TEST_F(Biblio, InvalidIdsAreNotFoundWithoutTouchingTheDisk) {
  for (const char* id : {"", "abc/../x", "xyz", "0123456789abcdef0123456789abcdef0"}) {
    const auto borrado = firmas_borrar(biblioteca, id);
    ASSERT_FALSE(borrado) << id;
    EXPECT_EQ(borrado.error().caso(), Caso::NotFound);
    const auto imagen = biblioteca.imagen(id);
    ASSERT_FALSE(imagen) << id;
    EXPECT_EQ(imagen.error().caso(), Caso::NotFound);
  }
  // A refused id must not even bring the library folder into being, so the parent folder is still
  // missing after both calls.
  EXPECT_FALSE(fs::exists(tmp / "Kiv PDF"));
}

// A list that is no JSON array, or has text after it, lists as empty, and so does one starting
// with a byte order mark. Blanks around the array, unknown keys and an unknown kind do no harm. An
// entry is left out when its id is malformed or its picture is missing.
TEST_F(Biblio, ListingIsTolerantAndNeverRewritesTheFile) {
  const std::string bien = R"({"id":"00aa","nombre":"N","tipo":"imagen","ancho":1,"alto":2})";
  const struct {
    std::string archivo;
    std::vector<std::string> ids;
  } casos[] = {
      {"{}", {}},
      {"[" + bien + "] x", {}},
      {R"([{"id":"00aa","nombre":"N","tipo":"imagen","ancho":1}])", {}},
      {R"([{"id":"00aa","nombre":"N","tipo":"imagen","ancho":-1,"alto":2}])", {}},
      {"\xef\xbb\xbf[" + bien + "]", {}},
      {R"([{"id":"00aa","nombre":"N","nombre":"M","tipo":"imagen","ancho":1,"alto":2}])", {}},
      {" [" + bien + "] \n", {"00aa"}},
      {R"([{"id":"00AA","nombre":"N","tipo":"rara","ancho":1,"alto":2,"otra":true},)"
       R"({"id":"xyz","nombre":"N","tipo":"imagen","ancho":1,"alto":2},)"
       R"({"id":"00bb","nombre":"N","tipo":"imagen","ancho":1,"alto":2}])",
       {"00AA"}},
  };
  fs::create_directories(carpeta);
  // xyz.png exists, so the entry "xyz" can be dropped only for its id. 00bb.png is left out on
  // purpose, so the well-formed entry "00bb" drops out for want of a picture.
  for (const char* png : {"00aa.png", "00AA.png", "xyz.png"}) tmp.archivo(fs::path("Kiv PDF/firmas") / png, kPng);
  for (const auto& c : casos) {
    kiv_pdf_core::pruebas::escribir(ruta_lista(), c.archivo);
    std::vector<std::string> ids;
    for (const auto& f : firmas_listar(biblioteca)) ids.push_back(f.id);
    EXPECT_EQ(ids, c.ids) << c.archivo;
    // The file is compared again after listing, so even a damaged one must stay byte for byte as
    // it was.
    EXPECT_EQ(texto(ruta_lista()), c.archivo);
  }
  fs::remove(ruta_lista());
  EXPECT_TRUE(firmas_listar(biblioteca).empty());
}

TEST_F(Biblio, RenamingAnUnknownIdLeavesTheFileAsItWas) {
  guardar("Ana");
  const std::string antes = texto(ruta_lista());
  // "ffff" has a valid form but names nothing. That is a successful call with an empty inner
  // value, not an error.
  const auto r = firmas_renombrar(biblioteca, "ffff", "x");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(texto(ruta_lista()), antes);
}

TEST_F(Biblio, DeletingSucceedsWhenThePictureOrTheEntryIsAlreadyGone) {
  const FirmaGuardada ana = guardar("Ana");
  const FirmaGuardada eva = guardar("Eva");
  fs::remove(carpeta / (ana.id + ".png"));
  EXPECT_TRUE(firmas_borrar(biblioteca, ana.id));
  // An unknown but well-formed id counts as already deleted, unlike a malformed one, which answers
  // NotFound.
  EXPECT_TRUE(firmas_borrar(biblioteca, "ffff"));
  EXPECT_EQ(texto(ruta_lista()), lista({eva}));
}

// The damaged file is renamed before a fresh list is written, so its content can still be
// recovered by hand.
TEST_F(Biblio, ADamagedListIsMovedAsideNotOverwritten) {
  fs::create_directories(carpeta);
  kiv_pdf_core::pruebas::escribir(ruta_lista(), "[{\"id\": roto");
  const FirmaGuardada ana = guardar("Ana");
  EXPECT_EQ(texto(carpeta / "biblioteca.json.danada"), "[{\"id\": roto");
  EXPECT_EQ(texto(ruta_lista()), lista({ana}));

  // "{}" is valid JSON but no array, so it counts as damaged too. The name ending in .danada is
  // taken, so this one gets "-2" and the first copy survives. The delete succeeds although the
  // list no longer names the id.
  kiv_pdf_core::pruebas::escribir(ruta_lista(), "{}");
  ASSERT_TRUE(firmas_borrar(biblioteca, ana.id));
  EXPECT_EQ(texto(carpeta / "biblioteca.json.danada"), "[{\"id\": roto");
  EXPECT_EQ(texto(carpeta / "biblioteca.json.danada-2"), "{}");
  EXPECT_EQ(texto(ruta_lista()), "[]");
}

// One entry that does not read (a width written as a float, a negative one, a missing field)
// hides none of the others, and every save keeps it in the file as it stood.
TEST_F(Biblio, AnUnreadableEntryIsSkippedAndKeptBySaves) {
  namespace json = kiv_pdf_core::json;
  const auto firma = [](const char* id) {
    return std::string(R"({"id":")") + id + R"(","nombre":"N","tipo":"imagen","ancho":1,"alto":2})";
  };
  const std::vector<std::string> malas = {R"({"id":"00cc","nombre":"N","tipo":"imagen","ancho":600.0,"alto":2})",
                                          R"({"id":"00dd","nombre":"N","tipo":"imagen","ancho":-1,"alto":2})",
                                          R"({"id":"00ee","nombre":"N","tipo":"imagen"})", R"("texto suelto")"};
  fs::create_directories(carpeta);
  // The unreadable entries that carry an id get a picture as well, so a missing file cannot be the
  // reason they are not listed.
  for (const char* png : {"00aa.png", "00bb.png", "00cc.png", "00dd.png", "00ee.png"})
    tmp.archivo(fs::path("Kiv PDF/firmas") / png, kPng);
  // The unreadable entries stand between and after the good ones, so a reader that stopped at the
  // first bad one would lose 00bb.
  kiv_pdf_core::pruebas::escribir(ruta_lista(), "[" + firma("00aa") + "," + malas[0] + "," + malas[1] + "," +
                                                    firma("00bb") + "," + malas[2] + "," + malas[3] + "]");
  const auto ids = [&] {
    std::vector<std::string> v;
    for (const auto& f : firmas_listar(biblioteca)) v.push_back(f.id);
    return v;
  };
  // Picks the unreadable entries out of the file in their order. The object test comes first, so
  // an id is asked of objects only. Comparing parsed values lets a save change the spacing but not
  // the content, such as 600.0 turning into 600.
  const auto guardadas_malas = [&] {
    const auto valor = json::Valor::parse(texto(ruta_lista()));
    std::vector<json::Valor> v;
    for (const auto& e : valor)
      if (!e.is_object() || std::set<std::string>{"00cc", "00dd", "00ee"}.contains(e.value("id", ""))) v.push_back(e);
    return v;
  };
  std::vector<json::Valor> esperadas;
  for (const auto& m : malas) esperadas.push_back(json::Valor::parse(m));

  EXPECT_EQ(ids(), (std::vector<std::string>{"00aa", "00bb"}));
  const FirmaGuardada ana = guardar("Ana");
  EXPECT_EQ(ids(), (std::vector<std::string>{"00aa", "00bb", ana.id}));
  EXPECT_EQ(guardadas_malas(), esperadas);
  ASSERT_TRUE(firmas_renombrar(biblioteca, "00aa", "Otra"));
  ASSERT_TRUE(firmas_borrar(biblioteca, "00bb"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"00aa", ana.id}));
  EXPECT_EQ(guardadas_malas(), esperadas);
  // Unreadable entries inside a readable array do not make the list a damaged one, so nothing was
  // moved aside.
  EXPECT_FALSE(fs::exists(carpeta / "biblioteca.json.danada"));
}

TEST_F(Biblio, ConcurrentSavesKeepEveryEntry) {
  constexpr int kHilos = 8, kCada = 5;
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h) {
    // All threads share one library. Each save reads the list, adds an entry and writes it back,
    // so two that overlapped would lose one of the entries.
    hilos.emplace_back([this] {
      for (int i = 0; i < kCada; ++i) ASSERT_TRUE(biblioteca.guardar("x", "imagen", kPng, 1, 1));
    });
  }
  for (auto& h : hilos) h.join();
  std::set<std::string> ids;
  for (const auto& f : firmas_listar(biblioteca)) ids.insert(f.id);
  // 8 threads with 5 saves each must give 40 distinct ids. A repeated id would collapse in the set
  // and lower the count.
  EXPECT_EQ(ids.size(), std::size_t{kHilos * kCada});
}

TEST_F(Biblio, APictureIsFoundByItsFileAlone) {
  const FirmaGuardada ana = guardar("Ana");
  // With the list gone the picture is still returned, so the lookup goes by file name and does not
  // consult the entries.
  fs::remove(ruta_lista());
  EXPECT_EQ(biblioteca.imagen(ana.id).value_or(std::vector<std::uint8_t>{}), kPng);
  const auto falta = biblioteca.imagen("ffff");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().caso(), Caso::NotFound);
}

TEST_F(Biblio, AFolderThatCannotBeMadeIsAWriteError) {
  // A plain file stands where the library's parent folder should be, so creating the folder fails
  // on any system and under any user.
  kiv_pdf_core::pruebas::escribir(tmp / "Kiv PDF", "un archivo");
  const auto f = biblioteca.guardar("Ana", "dibujada", kPng, 1, 1);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().caso(), Caso::Escritura);
  EXPECT_FALSE(f.error().texto().empty());
}

}  // namespace
}  // namespace kiv_pdf::firmas
