#pragma once
// Office documents and pictures to PDF: the inputs sorted by extension, one office document sent
// through an installed LibreOffice (a child process of its own, headless, with a private profile,
// a time limit and cancellation), a set of pictures handed to the core.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convertir/avance.hpp"

namespace kiv_pdf::convertir {

// The program found and where: "aplicaciones" for the standard places.
struct Soffice {
  std::filesystem::path programa;
  std::string origen;
};

using BuscarSoffice = std::function<std::optional<Soffice>()>;

// The lower-cased text after the name's last dot (not a leading one); empty when none.
std::string extension(const std::filesystem::path& ruta);

// The places looked at, in order: each absolute folder of `path` joined with "soffice" (relative
// entries skipped), /usr/lib/libreoffice/program/soffice, then /opt/libreoffice*/program/soffice in
// name order; a candidate equal to an earlier one is left out.
std::vector<std::filesystem::path> candidatos_soffice(std::string_view path, const std::filesystem::path& opt = "/opt");

// The first candidate (PATH of the environment) that is a regular file, links followed.
std::optional<Soffice> buscar_soffice();

// A new folder under the user's temporary folder, "{prefijo}-{pid}-{ns}-" and a random part,
// created with mkdtemp (mode 0700; an existing name is never taken).
std::expected<std::filesystem::path, std::error_code> carpeta_temporal(std::string_view prefijo);

// The settings file that keeps the private profile from checking for updates.
std::string_view ajustes_perfil();

// "file://" and the absolute profile path with every byte but ASCII letters, digits and "-._~/"
// percent-encoded.
std::string direccion_perfil(const std::filesystem::path& perfil);

// The ten arguments after the program's name.
std::vector<std::string> argumentos_libreoffice(const std::string& direccion_perfil,
                                                const std::filesystem::path& salida,
                                                const std::filesystem::path& entrada);

// "exit code: N", or the signal that ended it, from a waitpid status.
std::string estado_de_salida(int estado);

// LibreOffice with the cause and the system's text.
ErrorConversion error_libreoffice(ErrorConversion::Causa causa, const std::error_code& error);

// Ends the child's process group, then the child, and reaps it; never fails.
void matar_proceso(pid_t hijo);

// The file opens as a PDF, in an engine of its own.
std::expected<void, ErrorConversion> comprobar_pdf(const std::filesystem::path& ruta);

std::expected<void, ErrorConversion> convertir_con_libreoffice(
    const std::filesystem::path& soffice, const std::filesystem::path& perfil, const std::filesystem::path& entrada,
    const std::filesystem::path& destino, std::chrono::milliseconds limite, const std::atomic<bool>& cancelada);

inline constexpr std::chrono::seconds kLimiteLibreOffice{180};

std::expected<void, ErrorConversion> a_pdf(const std::vector<std::filesystem::path>& rutas,
                                           const std::filesystem::path& destino, const std::filesystem::path& carpeta,
                                           const Sumidero& sumidero, const estado::Bandera& bandera,
                                           const BuscarSoffice& buscar = buscar_soffice,
                                           kiv_pdf_core::mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf::convertir
