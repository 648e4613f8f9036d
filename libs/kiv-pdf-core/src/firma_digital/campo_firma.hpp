#pragma once
// The signature field a new signature goes into: a new field "Firma N", merged with its widget
// and put on a page, or an existing empty signature field found by its full name.

#include "formulario/campos.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/firma_pdf.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_pdf_core::firma_digital {

// Every terminal field of the form, in walk order; empty without a readable form.
std::vector<formulario::CampoFormulario> campos_formulario(pdf_document* doc);

// The signature fields whose widgets a page's "Annots" holds but that `del_formulario` (the
// form's own fields) leaves out, as a signer that puts its field only on the page writes them;
// in page order, each once.
std::vector<formulario::CampoFormulario> campos_firma_solo_en_paginas(
    pdf_document* doc, const std::vector<formulario::CampoFormulario>& del_formulario);

std::vector<std::string> nombres_de_campos(std::vector<formulario::CampoFormulario> campos);

// The first signature field without a value whose full name is exactly `nombre`.
std::optional<formulario::CampoFormulario> buscar_campo_vacio(std::vector<formulario::CampoFormulario>& campos,
                                                              std::string_view nombre);

struct CampoYWidget {
  mupdf::Objeto campo;
  mupdf::Objeto widget;
};
// None when no empty signature field has that name.
std::optional<CampoYWidget> usar_campo_firma(pdf_document* doc, std::string_view nombre);

// The index of the page that shows `widget`: its "P", else the first page whose "Annots" name it;
// none for a widget on no page.
std::optional<std::uint32_t> pagina_de_widget(pdf_document* doc, pdf_obj* widget);

// The same for many widgets of one document that nothing changes meanwhile. Going through every
// page's "Annots" for each widget would cost widgets x annotations, so the arrays are read once,
// when a first widget needs them, and each page object's number is asked of MuPDF once.
class PaginasDeWidgets {
public:
  explicit PaginasDeWidgets(pdf_document* doc) : doc_(doc) {}
  std::optional<std::uint32_t> pagina(pdf_obj* widget);

private:
  pdf_document* doc_;
  std::unordered_map<int, std::optional<std::uint32_t>> por_objeto_;      // a "P" of its own, by number
  std::optional<std::unordered_map<int, std::uint32_t>> en_anotaciones_;  // a widget's number, by first page
};

// The first of "Firma 1", "Firma 2"... that no field's full name takes.
std::string nombre_libre(const std::vector<std::string>& nombres);

// A new field with `firma` as its value, on the appearance's page (page 0 when invisible), in the
// page's "Annots" and the form's "Fields"; the form's "SigFlags" becomes 3.
std::expected<void, EngineError> agregar_campo_firma(pdf_document* doc, pdf_obj* firma,
                                                     const std::optional<types::AparienciaFirma>& apariencia);

}  // namespace kiv_pdf_core::firma_digital
