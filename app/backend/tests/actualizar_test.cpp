// Update packages: signatures made by Debian's minisign, and unpacking crafted archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "actualizar/minisign.hpp"
#include "actualizar/paquete.hpp"
#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf::actualizar {
namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::pruebas::bytes;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::escribir;
using kiv_pdf_core::pruebas::leer;

// Base64 the plain way, so the test does not lean on the decoder it checks.
std::string codificar_base64(const std::vector<std::uint8_t>& d) {
  static constexpr char kAbc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string fuera;
  for (std::size_t i = 0; i < d.size(); i += 3) {
    // Packs up to three bytes into 24 bits, with zeros for the missing ones, and then cuts them
    // into four groups of six. The single byte "f" (0x66) gives groups 25 and 32, then padding:
    // "Zg==".
    const unsigned v = d[i] << 16 | (i + 1 < d.size() ? d[i + 1] << 8 : 0) | (i + 2 < d.size() ? d[i + 2] : 0);
    fuera += kAbc[(v >> 18) & 63];
    fuera += kAbc[(v >> 12) & 63];
    fuera += i + 1 < d.size() ? kAbc[(v >> 6) & 63] : '=';
    fuera += i + 2 < d.size() ? kAbc[v & 63] : '=';
  }
  return fuera;
}

// Runs a shell command in `carpeta`; the exit status.
int correr_en(const fs::path& carpeta, const std::string& orden) {
  // The folder is quoted so that spaces in its path survive, while the command stands outside the
  // quotes and can carry its own. std::system returns a wait status and not the plain exit code,
  // so callers only compare it with 0.
  return std::system(("cd '" + carpeta.string() + "' && " + orden + " >/dev/null 2>&1").c_str());
}

// One key pair made by minisign for the suite, a second one for "another key".
class FirmaMinisign : public ::testing::Test {
protected:
  // The keys are made by the first test, as part of it: a failure in SetUpTestSuite makes gtest
  // skip every test of the suite, which ctest then reads as skipped instead of failed.
  void SetUp() override {
    // The folder pointer doubles as the "already tried" mark. If making the keys fails, later
    // tests do not try again; they fail on the count below.
    if (carpeta_ == nullptr) {
      carpeta_ = new CarpetaTemporal;
      for (const char* k : {"a", "b"}) {
        const std::string orden = std::string("minisign -G -W -p ") + k + ".pub -s " + k + ".sec";
        hechas_ += correr_en(carpeta_->ruta(), orden) == 0 ? 1 : 0;
      }
    }
    ASSERT_EQ(hechas_, 2) << "minisign must be installed";
  }
  // Clearing the pointer and the count along with the folder lets a repeated run in the same
  // process make its keys afresh.
  static void TearDownTestSuite() {
    delete carpeta_;
    carpeta_ = nullptr;
    hechas_ = 0;
  }
  static inline int hechas_ = 0;

  // The file's signature by key `k` with the given minisign options.
  static std::string firmar(const std::string& archivo, const char* k, const std::string& opciones) {
    // The signature goes to the same .sig name for a given file, so signing it again replaces the
    // earlier one. That is why the content is read at once and returned as a string.
    const std::string orden =
        std::string("minisign -S -s ") + k + ".sec -m " + archivo + " -x " + archivo + ".sig " + opciones;
    EXPECT_EQ(correr_en(carpeta_->ruta(), orden), 0);
    const auto b = leer(*carpeta_ / (archivo + ".sig"));
    return {b.begin(), b.end()};
  }

  // The setting's form of key `k`: Base64 of the whole public-key file.
  static std::string ajuste(const char* k) { return codificar_base64(leer(*carpeta_ / (std::string(k) + ".pub"))); }

  static CarpetaTemporal* carpeta_;
};
CarpetaTemporal* FirmaMinisign::carpeta_ = nullptr;

TEST_F(FirmaMinisign, TheSettingIsTheKeyFileInBase64) {
  // Padded Base64 takes four characters for every three bytes begun: 100 bytes give (100 + 2) / 3
  // * 4 = 136.
  const std::string a = ajuste("a");
  // minisign writes the key id in its comment without leading zeros, so the file's length varies.
  EXPECT_EQ(a.size(), (leer(*carpeta_ / "a.pub").size() + 2) / 3 * 4);
  ASSERT_TRUE(leer_clave(a).has_value()) << leer_clave(a).error();
}

TEST_F(FirmaMinisign, ChecksOfAPackageAgainstItsSignature) {
  escribir(*carpeta_ / "p.tar.gz", "contenido del paquete");
  const auto paquete = leer(*carpeta_ / "p.tar.gz");
  auto cambiado = paquete;
  // One flipped bit keeps the length the same, so only the signature check can notice the change.
  cambiado.back() ^= 1;
  const auto a = leer_clave(ajuste("a")).value();
  const auto b = leer_clave(ajuste("b")).value();
  const std::string hashed = firmar("p.tar.gz", "a", "-t 'version:1.4.0'");
  // The -l option asks minisign for the legacy signature, made over the file itself and not over
  // its hash. The tab separates the fields of the trusted comment, so the version has to be found
  // behind another field.
  const std::string legado = firmar("p.tar.gz", "a", "-l -t 'fecha:2026-12-01\tversion:1.4.0'");
  const std::string sin_version = firmar("p.tar.gz", "a", "");
  const std::string otra = firmar("p.tar.gz", "b", "-t 'version:1.4.0'");
  // The trusted comment changed after signing: the global signature no longer holds.
  std::string comentario_cambiado = hashed;
  // 13 is the length of "version:1.4.0". The matching case below offers 1.4.1, so the version
  // agrees with the edited comment and the refusal has to come from the signature over that
  // comment.
  comentario_cambiado.replace(comentario_cambiado.find("version:1.4.0"), 13, "version:1.4.1");

  struct Caso {
    const char* nombre;
    const ClavePublica& clave;
    const std::string& firma;
    const std::vector<std::uint8_t>& datos;
    const char* version;
    bool bien;
  };
  // Past the two good cases, each row spoils one thing: the data, the key, the offered version or
  // the trusted comment. The rows hold references to the locals above, which must outlive the
  // array.
  const Caso casos[] = {
      {"hashed signature", a, hashed, paquete, "1.4.0", true},
      {"legacy signature, version among other fields", a, legado, paquete, "1.4.0", true},
      {"file changed", a, hashed, cambiado, "1.4.0", false},
      {"legacy, file changed", a, legado, cambiado, "1.4.0", false},
      {"another key's signature", a, otra, paquete, "1.4.0", false},
      {"checked against another key", b, hashed, paquete, "1.4.0", false},
      {"another version offered", a, hashed, paquete, "1.4.1", false},
      {"no version in the trusted comment", a, sin_version, paquete, "1.4.0", false},
      {"trusted comment edited", a, comentario_cambiado, paquete, "1.4.1", false},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(verificar(c.clave, c.firma, c.datos, c.version).has_value(), c.bien) << c.nombre;
}

TEST(ClaveMinisign, MalformedKeysAreRefused) {
  // The good line has 56 characters. The variants are an empty line, one four characters short,
  // one four too long, one of the right length ending in a character outside the Base64 alphabet,
  // and one with another first letter.
  const std::string buena_linea = "RWR0FYME3BBTfXPdq9hit2QB19G9dYnBTGoPXt4Eru2QMsAmdw/iUUVq";
  ASSERT_TRUE(leer_linea_clave(buena_linea).has_value());
  for (const std::string linea :
       {std::string(""), buena_linea.substr(4), buena_linea + "AAAA", "RW" + buena_linea.substr(2, 53) + "*",
        std::string("SWR0FYME3BBTfXPdq9hit2QB19G9dYnBTGoPXt4Eru2QMsAmdw/iUUVq")}) {
    EXPECT_FALSE(leer_linea_clave(linea).has_value()) << linea;
  }
  for (const char* ajuste : {"", "no es base64", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"})
    EXPECT_FALSE(leer_clave(ajuste).has_value()) << ajuste;
}

// A tar archive written entry by entry, then gzipped.
class Tar {
public:
  // Appends one 512-byte header and the data, and returns the object so that calls can be chained.
  // Names and link targets are cut at 100 bytes, the width of their header fields. Nothing checks
  // the name or type, which lets the tests write entries that an unpacker must refuse.
  Tar& entrada(const std::string& nombre, char tipo, std::string_view datos = {}, unsigned modo = 0644,
               const std::string& enlace = {}) {
    std::array<char, 512> h{};
    std::memcpy(h.data(), nombre.data(), std::min<std::size_t>(nombre.size(), 100));
    std::snprintf(h.data() + 100, 8, "%07o", modo);
    std::snprintf(h.data() + 108, 8, "%07o", 0);
    std::snprintf(h.data() + 116, 8, "%07o", 0);
    // Numbers in a tar header are octal text. A size of 3000 is written as 00000005670, eleven
    // digits and a closing null.
    std::snprintf(h.data() + 124, 12, "%011zo", datos.size());
    std::snprintf(h.data() + 136, 12, "%011o", 0);
    h[156] = tipo;
    std::memcpy(h.data() + 157, enlace.data(), std::min<std::size_t>(enlace.size(), 100));
    // The literal is split in two because "\000" in one piece would be read as a single octal
    // escape. The eight bytes are the magic with its null, then the version "00".
    std::memcpy(h.data() + 257,
                "ustar\0"
                "00",
                8);
    // The checksum is taken with its own field filled with spaces, so this must come before the
    // sum and after the other fields are set. Writing six digits and a null then leaves the last
    // space in place, as the format expects.
    std::memset(h.data() + 148, ' ', 8);
    unsigned suma = 0;
    for (char c : h) suma += static_cast<unsigned char>(c);
    std::snprintf(h.data() + 148, 8, "%06o", suma);
    b_.insert(b_.end(), h.begin(), h.end());
    b_.insert(b_.end(), datos.begin(), datos.end());
    // Pads with zeros to a whole block: a header with one byte of data is 513 bytes and grows to
    // 1024. An entry without data is already aligned and gains nothing.
    b_.resize((b_.size() + 511) / 512 * 512, '\0');
    return *this;
  }
  std::vector<std::uint8_t> gz() const {
    // Works on a copy, so the closing 1024 zero bytes, the two empty blocks that end a tar, do not
    // enter the archive being built.
    std::vector<char> tar = b_;
    tar.resize(tar.size() + 1024, '\0');
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the whole result, so one deflate call with Z_FINISH completes
    // the stream; the buffer is then cut to the bytes written.
    std::vector<std::uint8_t> fuera(deflateBound(&z, tar.size()));
    z.next_in = reinterpret_cast<Bytef*>(tar.data());
    z.avail_in = static_cast<uInt>(tar.size());
    z.next_out = fuera.data();
    z.avail_out = static_cast<uInt>(fuera.size());
    deflate(&z, Z_FINISH);
    fuera.resize(z.total_out);
    deflateEnd(&z);
    return fuera;
  }

private:
  std::vector<char> b_;
};

TEST(Desempaquetar, RegularFilesAndFoldersLandWithTheirExecutableBit) {
  CarpetaTemporal t;
  const auto gz = Tar()
                      .entrada("./", '5', {}, 0755)
                      .entrada("./bin/", '5', {}, 0755)
                      .entrada("./bin/kiv-pdf", '0', "#!programa", 0755)
                      .entrada("./share/doc/LEEME", '0', "hola")
                      .gz();
  ASSERT_TRUE(desempaquetar(gz, t / "v").has_value());
  EXPECT_EQ(leer(t / "v/share/doc/LEEME"), bytes("hola"));
  struct stat st {};
  ASSERT_EQ(::stat((t / "v/bin/kiv-pdf").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(::stat((t / "v/share/doc/LEEME").c_str(), &st), 0);
  // This entry was written with the default mode 0644, so it must come out without the executable
  // bit.
  EXPECT_FALSE(st.st_mode & S_IXUSR);
}

TEST(Desempaquetar, ForbiddenEntriesRefuseTheArchiveAndLeaveNothing) {
  struct Caso {
    const char* nombre;
    std::vector<std::uint8_t> gz;
  };
  // Two valid entries come before the forbidden one, so refusing the archive also means leaving
  // behind nothing of what preceded it.
  const auto con = [](const std::string& nombre, char tipo, const std::string& enlace = {}) {
    return Tar()
        .entrada("bin/", '5')
        .entrada("bin/kiv-pdf", '0', "x", 0755)
        .entrada(nombre, tipo, {}, 0644, enlace)
        .gz();
  };
  const Caso casos[] = {
      {"absolute name", con("/etc/kiv", '0')},
      {"parent folder", con("bin/../../fuera", '0')},
      {"parent folder alone", con("..", '5')},
      {"symbolic link", con("bin/enlace", '2', "/etc/passwd")},
      {"hard link", con("bin/duro", '1', "bin/kiv-pdf")},
      {"character device", con("bin/tty", '3')},
      {"block device", con("bin/disco", '4')},
      {"pipe", con("bin/tubo", '6')},
      {"a name written twice", Tar().entrada("a", '0', "1").entrada("a", '0', "2").gz()},
      {"cut short",
       [] {
         // Half of the gzip stream is dropped, so the data ends before the compressed stream does.
         auto gz = Tar().entrada("a", '0', std::string(3000, 'x')).gz();
         gz.resize(gz.size() / 2);
         return gz;
       }()},
  };
  for (const Caso& c : casos) {
    CarpetaTemporal t;
    EXPECT_FALSE(desempaquetar(c.gz, t / "v").has_value()) << c.nombre;
    EXPECT_FALSE(fs::exists(t / "v")) << c.nombre;
    // The parent folder must be empty too, so a working folder left beside the target would fail
    // the case.
    EXPECT_TRUE(t.nombres().empty()) << c.nombre;
  }
}

TEST(Desempaquetar, VersionsThatCouldNameAnotherFolderAreRefused) {
  for (const char* v : {"1.2.0", "2.0.0-beta.1", "1.0+debian"}) EXPECT_TRUE(version_admitida(v)) << v;
  // The refused names are empty, start with a dot, or hold a slash, a space or a line break. Dots
  // inside a version are fine, as the accepted ones show.
  for (const char* v : {"", "..", ".oculta", "1/2", "../1", "1 2", "1\n"}) EXPECT_FALSE(version_admitida(v)) << v;
}

TEST_F(FirmaMinisign, AVerifiedPackageLandsInItsVersionFolderAndTheLinkPointsAtIt) {
  CarpetaTemporal casa;
  const auto gz = Tar().entrada("bin/", '5', {}, 0755).entrada("bin/kiv-pdf", '0', "#!nuevo", 0755).gz();
  // The package is put in the suite's folder because minisign runs there; the installation itself
  // goes to the separate folder casa.
  carpeta_->archivo("bueno.tar.gz", gz);
  const std::string firma = firmar("bueno.tar.gz", "a", "-t 'version:9.0.0'");
  const auto clave = leer_clave(ajuste("a")).value();
  const Instalacion donde{casa / "datos/Kiv PDF/versiones", casa / "local/bin/kiv-pdf"};

  // A bad signature installs nothing at all.
  auto cambiado = gz;
  cambiado[cambiado.size() / 2] ^= 0x40;
  EXPECT_FALSE(instalar(cambiado, firma, clave, "9.0.0", donde).has_value());
  // Package and signature are both genuine here, but the signed comment says 9.0.0, so an offer of
  // 9.0.1 is refused.
  EXPECT_FALSE(instalar(gz, firma, clave, "9.0.1", donde).has_value());
  EXPECT_TRUE(casa.nombres().empty());

  const auto programa = instalar(gz, firma, clave, "9.0.0", donde);
  ASSERT_TRUE(programa.has_value()) << programa.error();
  EXPECT_EQ(*programa, donde.versiones / "9.0.0/bin/kiv-pdf");
  EXPECT_EQ(fs::read_symlink(donde.enlace), *programa);
  // Reading through the link proves that it resolves to the new program, not just that its text is
  // right.
  EXPECT_EQ(leer(donde.enlace), bytes("#!nuevo"));
  // Comparing whole sets of names here and below also catches temporary files or folders left by
  // the installation.
  EXPECT_EQ(casa.nombres(), (std::set<std::string>{"datos", "local"}));
  EXPECT_EQ(casa.nombres("datos/Kiv PDF/versiones"), std::set<std::string>{"9.0.0"});
  EXPECT_EQ(casa.nombres("local/bin"), std::set<std::string>{"kiv-pdf"});
}

}  // namespace
}  // namespace kiv_pdf::actualizar
