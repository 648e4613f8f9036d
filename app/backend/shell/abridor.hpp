#pragma once
// The opener: hands addresses and files to the system's handlers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_pdf::shell {

// Called on the main thread with none on success, or the system's error text.
using AlAbrir = std::function<void(std::optional<std::string> error)>;

// Opens `url` with the system's default handler; the caller has checked its scheme.
void abrir_direccion(std::string_view url, AlAbrir hecho);

// Shows the item in the file manager with the item selected, or else opens its folder.
void mostrar_en_carpeta(const std::string& ruta, AlAbrir hecho);

}  // namespace kiv_pdf::shell
