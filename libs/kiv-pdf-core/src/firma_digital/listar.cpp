#include "kiv_pdf_core/firma_digital/listar.hpp"

#include "kiv_pdf_core/estampar/formulario.hpp"
#include "kiv_pdf_core/firma_digital/campo_firma.hpp"
#include "kiv_pdf_core/firma_digital/campos.hpp"
#include "kiv_pdf_core/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <cmath>
#include <optional>

namespace kiv_pdf_core::firma_digital {

namespace {

fz_context* ctx() { return mupdf::contexto(); }

std::optional<int> digito(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::vector<std::uint64_t> rango_de(pdf_obj* firma) {
  std::vector<std::uint64_t> salida;
  pdf_obj* arreglo = tolerante::valor(firma, PDF_NAME(ByteRange));
  if (arreglo == nullptr || !pdf_is_array(ctx(), arreglo)) return salida;
  const int n = pdf_array_len(ctx(), arreglo);
  for (int i = 0; i < n; ++i)
    if (auto v = tolerante::entero_en(arreglo, i)) salida.push_back(*v < 1 ? 0 : static_cast<std::uint64_t>(*v));
  return salida;
}

// The length of the DER object the bytes start with, when it is a SEQUENCE of definite length.
std::optional<std::size_t> largo_der(const std::vector<std::uint8_t>& b) {
  if (b.size() < 2 || b[0] != 0x30) return std::nullopt;
  if (b[1] < 0x80) return std::size_t{b[1]} + 2;
  const std::size_t k = b[1] - 0x80;
  if (k < 1 || k > 4 || b.size() < k + 2) return std::nullopt;
  std::size_t largo = 0;
  for (std::size_t i = 0; i < k; ++i) largo = largo << 8 | b[2 + i];
  return largo + k + 2;
}

bool visible(pdf_obj* widget) {
  pdf_obj* rect = tolerante::valor(widget, PDF_NAME(Rect));
  if (rect == nullptr || !pdf_is_array(ctx(), rect) || pdf_array_len(ctx(), rect) != 4) return false;
  const auto v = tolerante::reales(rect, 0, 4);
  if (!v) return false;
  if (!(std::fabs((*v)[2] - (*v)[0]) > 0.5f && std::fabs((*v)[3] - (*v)[1]) > 0.5f)) return false;
  const auto f = tolerante::entero(tolerante::valor(widget, PDF_NAME(F)));
  return !f || (*f & 2) == 0;
}

std::string sub_filter(pdf_obj* firma) {
  pdf_obj* nombre = tolerante::valor(firma, PDF_NAME(SubFilter));
  if (nombre == nullptr || !pdf_is_name(ctx(), nombre)) return {};
  std::string salida;
  for (char32_t c : utf8::escalares(pdf_to_name(ctx(), nombre))) utf8::agregar(salida, c);
  return salida;
}

}  // namespace

std::vector<std::uint8_t> contenido_firma(std::span<const std::uint8_t> bytes, const std::vector<std::uint64_t>& rango,
                                          const std::optional<std::vector<std::uint8_t>>& leido) {
  if (rango.size() != 4) return {};
  const std::uint64_t b = rango[1], e = rango[2];
  if (e < b || e > bytes.size() || e - b < 2 || (e - b) % 2 != 0) return {};
  if (bytes[b] != '<' || bytes[e - 1] != '>') return {};
  std::vector<std::uint8_t> salida;
  salida.reserve((e - b - 2) / 2);
  for (std::uint64_t i = b + 1; i + 1 < e; i += 2) {
    const auto alto = digito(bytes[i]), bajo = digito(bytes[i + 1]);
    if (!alto || !bajo) return {};
    salida.push_back(static_cast<std::uint8_t>(*alto << 4 | *bajo));
  }
  if (leido && *leido != salida) return {};
  if (const auto largo = largo_der(salida); largo && *largo <= salida.size()) {
    salida.resize(*largo);
    return salida;
  }
  while (!salida.empty() && salida.back() == 0) salida.pop_back();
  return salida;
}

std::vector<types::FirmaPdf> listar_firmas(pdf_document* doc, std::span<const std::uint8_t> bytes) {
  std::vector<types::FirmaPdf> lista;
  for (auto& campo : campos_formulario(doc)) {
    if (!campo.es_firma || !campo.valor) continue;
    pdf_obj* firma = campo.valor->get();
    const mupdf::Objeto widget = estampar::buscar_widget(campo.objeto.get());
    types::FirmaPdf f;
    f.campo = std::move(campo.nombre);
    f.byte_range = rango_de(firma);
    std::optional<std::vector<std::uint8_t>> leido;
    if (pdf_obj* c = tolerante::valor(firma, PDF_NAME(Contents)); c != nullptr && pdf_is_string(ctx(), c)) {
      const auto* datos = reinterpret_cast<const std::uint8_t*>(pdf_to_str_buf(ctx(), c));
      leido.emplace(datos, datos + pdf_to_str_len(ctx(), c));
    }
    f.contents = contenido_firma(bytes, f.byte_range, leido);
    f.sub_filter = sub_filter(firma);
    f.m = texto_de_dict(firma, PDF_NAME(M));
    f.name = texto_de_dict(firma, PDF_NAME(Name));
    f.reason = texto_de_dict(firma, PDF_NAME(Reason));
    f.pagina = pagina_de_widget(doc, widget.get());
    f.visible = visible(widget.get());
    f.sello_documento = es_nombre(firma, PDF_NAME(Type), "DocTimeStamp");
    lista.push_back(std::move(f));
  }
  return lista;
}

}  // namespace kiv_pdf_core::firma_digital
