// `kiv-pdf-firmante cms` over a 50 MB file (one streamed SHA-256 pass, the signed attributes, one
// signature and the CMS) against `openssl dgst -sha256` of the same file, both as processes, start
// included; rounds interleaved so both see the same load; prints the best of five wall-clock
// times of each and their ratio. The .p12 (P-256) is made with the openssl tool in a temporary
// folder. Another size in MB as the first argument.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// Runs `argv` with standard input from `entrada` and the output thrown away; the wall-clock time.
double correr(std::vector<std::string> argv, const fs::path& entrada) {
  std::vector<char*> punteros;
  for (auto& a : argv) punteros.push_back(a.data());
  punteros.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, entrada.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  const auto inicio = Reloj::now();
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, punteros[0], &acciones, nullptr, punteros.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  int estado = 0;
  if (r != 0 || waitpid(pid, &estado, 0) < 0 || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    std::fprintf(stderr, "falló: %s\n", argv[0].c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Reloj::now() - inicio).count();
}

void shell(const std::string& orden) {
  if (std::system(orden.c_str()) != 0) {
    std::fprintf(stderr, "falló: %s\n", orden.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long megas = argc > 1 ? std::atol(argv[1]) : 50;
  char plantilla[] = "/tmp/kiv-bench-firmante-XXXXXX";
  if (::mkdtemp(plantilla) == nullptr) return 1;
  const fs::path dir = plantilla;
  const std::string d = "'" + dir.string() + "'";
  shell("cd " + d +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem "
        "-subj /CN=Bench -days 30 >/dev/null 2>&1 && openssl pkcs12 -export -inkey k.pem -in c.pem -passout pass:bench "
        "-out f.p12 && printf 'bench\\n' > clave.txt");
  {
    std::ofstream f(dir / "datos.bin", std::ios::binary);
    std::mt19937_64 azar(1);
    std::vector<std::uint64_t> bloque(1 << 17);
    for (long escrito = 0; escrito < megas; ++escrito) {
      for (auto& x : bloque) x = azar();
      f.write(reinterpret_cast<const char*>(bloque.data()), static_cast<std::streamsize>(bloque.size() * 8));
    }
  }
  const fs::path datos = dir / "datos.bin", clave = dir / "clave.txt";
  double mejor_kiv = 1e9, mejor_openssl = 1e9;
  for (int ronda = 0; ronda < 5; ++ronda) {
    mejor_kiv = std::min(mejor_kiv, correr({KIV_PDF_FIRMANTE, "cms", (dir / "f.p12").string(), datos.string(),
                                            (dir / "firma.der").string()},
                                           clave));
    mejor_openssl = std::min(mejor_openssl, correr({"openssl", "dgst", "-sha256", datos.string()}, clave));
  }
  std::printf("%ld MB, best of 5 (wall clock)\n", megas);
  std::printf("kiv-pdf-firmante cms: %.3f s\n", mejor_kiv);
  std::printf("openssl dgst -sha256: %.3f s\n", mejor_openssl);
  std::printf("ratio: %.2fx\n", mejor_kiv / mejor_openssl);
  fs::remove_all(dir);
  return 0;
}
