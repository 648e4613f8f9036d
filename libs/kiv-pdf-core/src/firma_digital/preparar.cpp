#include "kiv_pdf_core/firma_digital/preparar.hpp"

#include "contenido/texto.hpp"
#include "doc/copia.hpp"
#include "doc/guardar_en_memoria.hpp"
#include "doc/reabrir.hpp"
#include "firma_digital/apariencia.hpp"
#include "firma_digital/campo_firma.hpp"
#include "kiv_pdf_core/hex.hpp"
#include "kiv_pdf_core/mupdf/lexico.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "lugares/estado.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>

namespace kiv_pdf_core::firma_digital {

namespace {

using Caso = EngineError::Caso;
using Bytes = std::vector<std::uint8_t>;

using contenido::texto_pdf;
using doc::reabrir;

fz_context* ctx() { return mupdf::contexto(); }

// A copy MuPDF had to repair cannot take an incremental update: unless it is signed, its whole
// rewrite becomes the base the update extends.
std::expected<void, EngineError> base_incremental(doc::PdfAbierto& copia, types::BytesCompartidos& base,
                                                  const std::optional<Secreto>& contrasena) {
  auto puede = de_mupdf(mupdf::llamar(pdf_can_be_saved_incrementally, copia.pdf()));
  if (!puede) return fallo(puede);
  if (*puede != 0) return {};
  if (lugares::tiene_firmas_digitales(copia.pdf()).hay_firma)
    return std::unexpected(EngineError(Caso::Corrupt, std::string(doc::kSinIncremental)));
  Bytes reescrito;
  if (auto r = de_mupdf(doc::guardar_en_memoria(copia.pdf(), reescrito, doc::opciones::por_defecto())); !r)
    return fallo(r);
  types::BytesCompartidos compartido(std::move(reescrito));
  auto nueva = reabrir(compartido, contrasena);
  if (!nueva) return fallo(nueva);
  copia = std::move(*nueva);
  base = std::move(compartido);
  return {};
}

// An existing empty field takes the signature; its widget keeps its own page, where the
// rectangle is placed (the asked page only for a widget on no page). In a document already
// signed, the widget also keeps its box, which other validators hold an earlier signature to:
// the appearance covers the box and draws the stamp at the user's rectangle inside it, and the
// box grows only as far as that rectangle reaches out of it.
std::expected<void, EngineError> usar_campo(pdf_document* doc, pdf_obj* firma, const std::string& nombre,
                                            const std::optional<types::AparienciaFirma>& apariencia, bool ya_firmado) {
  auto campo = usar_campo_firma(doc, nombre);
  if (!campo) return std::unexpected(EngineError(Caso::CampoFirma));
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, campo->campo.get(), PDF_NAME(V), firma)); !r) return r;
  pdf_obj* raiz = mupdf::tolerante::valor(pdf_trailer(ctx(), doc), PDF_NAME(Root));
  if (pdf_obj* form = mupdf::tolerante::valor(raiz, PDF_NAME(AcroForm)); mupdf::tolerante::es_diccionario(form))
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put_int, form, PDF_NAME(SigFlags), int64_t{3})); !r) return r;
  if (!apariencia) return {};
  types::AparienciaFirma en_su_pagina = *apariencia;
  if (auto pagina = pagina_de_widget(doc, campo->widget.get())) en_su_pagina.pagina = *pagina;
  std::optional<fz_rect> caja_campo;
  if (ya_firmado) {
    auto caja = mupdf::llamar(pdf_dict_get_rect, campo->widget.get(), PDF_NAME(Rect));
    if (caja && !fz_is_empty_rect(*caja)) caja_campo = *caja;
  }
  auto dibujada = apariencia_firma(doc, en_su_pagina, caja_campo);
  if (!dibujada) return fallo(dibujada);
  auto ap = de_mupdf(
      mupdf::objeto_de_texto(doc, "<< /N " + std::to_string(pdf_to_num(ctx(), dibujada->flujo.get())) + " 0 R >>"));
  if (!ap) return fallo(ap);
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, campo->widget.get(), PDF_NAME(AP), ap->get())); !r) return r;
  if (caja_campo && fz_contains_rect(*caja_campo, dibujada->caja)) return {};
  auto rect = de_mupdf(mupdf::objeto_de_texto(doc, dibujada->rect));
  if (!rect) return fallo(rect);
  return de_mupdf(mupdf::llamar(pdf_dict_put, campo->widget.get(), PDF_NAME(Rect), rect->get()));
}

std::string_view como_texto(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Where object `numero` is written in `update`: from its "N 0 obj" to its "endobj". Other
// objects of the update (the named field, strings of zeros) may hold the same texts as the
// placeholders, so these are looked for only here.
std::optional<std::pair<std::size_t, std::size_t>> objeto_escrito(std::span<const std::uint8_t> update, int numero) {
  const std::string cabeza = std::to_string(numero) + " 0 obj";
  const std::string_view t = como_texto(update);
  for (std::size_t desde = 0;;) {
    const std::size_t donde = t.find(cabeza, desde);
    if (donde == std::string_view::npos) return std::nullopt;
    const bool empieza = donde == 0 || mupdf::es_blanco(static_cast<unsigned char>(t[donde - 1]));
    if (empieza) {
      const std::size_t fin = t.find("endobj", donde);
      return std::pair{donde, fin == std::string_view::npos ? t.size() : fin};
    }
    desde = donde + 1;
  }
}

}  // namespace

std::optional<std::size_t> buscar_bytes(std::span<const std::uint8_t> bytes, std::string_view patron) {
  const std::size_t donde = como_texto(bytes).find(patron);
  if (patron.empty() || donde == std::string_view::npos) return std::nullopt;
  return donde;
}

std::optional<std::string> texto_byte_range(std::uint64_t a, std::uint64_t b, std::uint64_t resto) {
  std::string t = "[0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(resto) + "]";
  if (t.size() > kRangoProvisional.size()) return std::nullopt;
  t.insert(t.size() - 1, kRangoProvisional.size() - t.size(), ' ');
  return t;
}

std::expected<types::FirmaPreparada, EngineError> preparar_firma(Documentos& documentos, types::DocumentId id,
                                                                 const types::OpcionesCampoFirma& opciones,
                                                                 std::string_view nombre, std::string_view fecha,
                                                                 std::uint64_t reserva) {
  std::vector<std::uint32_t> paginas;
  if (opciones.apariencia) paginas.push_back(opciones.apariencia->pagina);
  auto documento = doc::comprobar(documentos, id, paginas);
  if (!documento) return fallo(documento);
  doc::Documento& d = **documento;

  // The copy reads the document's own bytes in place, and the update is written apart from
  // them: a preparation never copies the document. Level 1 allows nothing; a level the standard
  // does not define counts as 2, form filling and signing into existing fields.
  types::BytesCompartidos base = d.bytes;
  auto copia =
      doc::tomar_copia(d, {.firma = true, .campo_nuevo = !opciones.campo, .incremental = doc::Incremental::Siempre});
  if (!copia) return fallo(copia);
  if (auto r = base_incremental(copia->pdf, base, d.contrasena); !r) return fallo(r);
  pdf_document* doc = copia->pdf.pdf();
  const bool ya_firmado = lugares::tiene_firmas_digitales(doc).hay_firma;

  const std::string ceros(2 * reserva, '0');
  auto dic = de_mupdf(
      mupdf::objeto_de_texto(doc, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange " +
                                      std::string(kRangoProvisional) + " /Contents <" + ceros + "> /M " +
                                      texto_pdf(fecha) + " /Name " + texto_pdf(nombre) + " >>"));
  if (!dic) return fallo(dic);
  auto firma = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, dic->get()));
  if (!firma) return fallo(firma);
  auto unida = opciones.campo ? usar_campo(doc, firma->get(), *opciones.campo, opciones.apariencia, ya_firmado)
                              : agregar_campo_firma(doc, firma->get(), opciones.apariencia);
  if (!unida) return fallo(unida);

  // The output refuses to change the base, so the update always extends the original as it is.
  auto update = de_mupdf(doc::guardar_actualizacion(doc, base, doc::opciones::firma_incremental()));
  if (!update) return fallo(update);

  const auto objeto = objeto_escrito(*update, pdf_to_num(ctx(), firma->get()));
  const std::span<const std::uint8_t> escrito(*update);
  const auto propio = objeto ? escrito.subspan(objeto->first, objeto->second - objeto->first) : escrito.first(0);
  const std::size_t en_update = objeto ? objeto->first : 0;
  const auto rango = buscar_bytes(propio, kRangoProvisional);
  if (!rango) return std::unexpected(EngineError(Caso::Internal, "sin /ByteRange"));
  const auto hueco = buscar_bytes(propio, "<" + ceros + ">");
  if (!hueco) return std::unexpected(EngineError(Caso::Internal, "sin /Contents"));

  const std::uint64_t largo = base.size() + update->size();
  const std::uint64_t a = base.size() + en_update + *hueco;
  const std::uint64_t b = a + 2 * reserva + 2;
  const auto texto = texto_byte_range(a, b, largo - b);
  if (!texto) return std::unexpected(EngineError(Caso::Internal, "archivo demasiado grande"));
  std::ranges::copy(*texto, update->begin() + static_cast<std::ptrdiff_t>(en_update + *rango));

  types::FirmaPreparada preparada;
  preparada.byte_range = {0, a, b, largo - b};
  preparada.inicio = a + 1;
  preparada.fin = b - 1;
  preparada.bytes = {std::move(base), std::move(*update)};
  return preparada;
}

std::expected<void, EngineError> escribir_contenido(types::FirmaPreparada& firma, std::span<const std::uint8_t> cms) {
  const std::uint64_t capacidad = firma.fin >= firma.inicio ? (firma.fin - firma.inicio) / 2 : 0;
  std::vector<std::uint8_t>& update = firma.bytes.actualizacion;
  const std::uint64_t base = firma.bytes.size() - update.size();
  // The reserved digits always lie in the update; anything else is refused untouched.
  if (cms.size() > capacidad || firma.inicio < base || firma.inicio - base + 2 * cms.size() > update.size())
    return std::unexpected(EngineError(Caso::ReservaChica));
  std::size_t i = firma.inicio - base;
  for (const std::uint8_t byte : cms) {
    update[i++] = static_cast<std::uint8_t>(cifra_hex(byte >> 4, Letras::Mayusculas));
    update[i++] = static_cast<std::uint8_t>(cifra_hex(byte, Letras::Mayusculas));
  }
  return {};
}

}  // namespace kiv_pdf_core::firma_digital
