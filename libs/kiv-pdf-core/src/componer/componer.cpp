// The entry of a composition: checks, grouping by source, the one-source or several-source path,
// rotation, save and the atomic write.

#include "componer/comun.hpp"
#include "componer/indice.hpp"

#include "doc/guardar_en_memoria.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/doc/info.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace kiv_pdf_core::componer {

using namespace detalle;

namespace {

using Caso = EngineError::Caso;

Resultado<void> comprobar(Documentos& documentos, const std::vector<types::PaginaRef>& paginas,
                          Compartido* compartido) {
  if (paginas.empty()) return std::unexpected(EngineError(Caso::SinPaginas));
  // The description is the same for every reference of a document: it is taken once per
  // document (once for all that share it), and a record that held none is left without one, as
  // it was.
  std::map<types::DocumentId, std::uint32_t> propias;
  auto& cuentas = compartido != nullptr ? compartido->paginas : propias;
  for (const auto& ref : paginas) {
    const auto donde = documentos.find(ref.doc);
    if (donde == documentos.end()) return std::unexpected(EngineError(Caso::NoSuchDoc));
    doc::Documento& d = donde->second;
    if (d.locked) return std::unexpected(EngineError(Caso::Locked));
    auto cuenta = cuentas.find(ref.doc);
    if (cuenta == cuentas.end()) {
      const bool descrito = d.info.has_value();
      auto info = doc::info_documento(d);
      if (!descrito) d.info.reset();
      if (!info) return std::unexpected(info.error().clonar());
      cuenta = cuentas.emplace(ref.doc, info->page_count).first;
    }
    if (ref.page >= cuenta->second) return std::unexpected(EngineError::page_out_of_range(ref.page, cuenta->second));
  }
  return {};
}

// The reservation is still what its maker left: an empty regular file, not a link.
Resultado<void> reserva_intacta(const std::filesystem::path& destino) {
  struct stat st {};
  if (::lstat(destino.c_str(), &st) != 0) return std::unexpected(EngineError::escritura(errno));
  if (!S_ISREG(st.st_mode) || st.st_size != 0)
    return std::unexpected(EngineError::escritura("ReservaCambiada", "el archivo reservado ya no está vacío"));
  return {};
}

// The objects the trailer reaches, or nothing when that cannot be told for sure: a load that
// repairs the file renumbers what the walk has seen, and direct objects nested past any real
// file's depth are taken for a loop.
std::optional<std::vector<bool>> alcanzables(pdf_document* doc) {
  constexpr int kProfundidadDirecta = 256;
  const int n = pdf_xref_len(ctx(), doc);
  std::vector<bool> vistos(static_cast<std::size_t>(n), false);
  struct Pendiente {
    pdf_obj* objeto;
    int profundidad;
  };
  std::vector<Pendiente> pila{{pdf_trailer(ctx(), doc), 0}};
  while (!pila.empty()) {
    const Pendiente actual = pila.back();
    pila.pop_back();
    pdf_obj* obj = actual.objeto;
    if (pdf_is_indirect(ctx(), obj)) {
      const int num = pdf_to_num(ctx(), obj);
      if (num <= 0 || num >= n || vistos[static_cast<std::size_t>(num)]) continue;
      vistos[static_cast<std::size_t>(num)] = true;
      // MuPDF answers null for an object it cannot load; the save then finds the same.
      auto cargado = mupdf::llamar(pdf_resolve_indirect, obj);
      if (!cargado) return std::nullopt;
      if (*cargado != nullptr && pdf_is_indirect(ctx(), *cargado)) {
        pila.push_back({*cargado, 0});
        continue;
      }
      obj = *cargado;
    } else if (actual.profundidad > kProfundidadDirecta) {
      return std::nullopt;
    }
    if (obj == nullptr) continue;
    const int hondo = pdf_is_indirect(ctx(), actual.objeto) ? 1 : actual.profundidad + 1;
    if (pdf_is_dict(ctx(), obj)) {
      const int largo_dic = pdf_dict_len(ctx(), obj);
      for (int i = 0; i < largo_dic; ++i)
        if (pdf_obj* v = pdf_dict_get_val(ctx(), obj, i)) pila.push_back({v, hondo});
    } else if (pdf_is_array(ctx(), obj)) {
      const int largo_array = pdf_array_len(ctx(), obj);
      for (int i = 0; i < largo_array; ++i)
        if (pdf_obj* v = pdf_array_get(ctx(), obj, i)) pila.push_back({v, hondo});
    }
  }
  if (doc->repair_attempted || pdf_xref_len(ctx(), doc) != n) return std::nullopt;
  return vistos;
}

// MuPDF's whole save loads every object held in an object stream before it sweeps away what the
// trailer does not reach. A copy of a few pages of a long document would parse all its objects
// again for nothing: they are freed first, and the save writes the same objects.
Resultado<void> soltar_inalcanzables(pdf_document* doc) {
  const auto vistos = alcanzables(doc);
  if (!vistos) return {};
  for (int num = 1; num < static_cast<int>(vistos->size()); ++num)
    if (!(*vistos)[static_cast<std::size_t>(num)])
      if (auto r = de_mupdf(mupdf::llamar(pdf_delete_object, doc, num)); !r) return fallo(r);
  return {};
}

}  // namespace

Resultado<void> aplicar_rotacion(pdf_obj* pagina, std::int32_t rotacion) {
  const std::int32_t propia = entero_mupdf(mupdf::tolerante::valor(pagina, PDF_NAME(Rotate)));
  // Wrapping 32-bit addition: both values may be anything a file or a caller holds.
  const auto suma =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(propia) + static_cast<std::uint32_t>(rotacion));
  std::int32_t r = suma % 360;
  if (r < 0) r += 360;
  r = r / 90 * 90;
  return poner_entero(pagina, PDF_NAME(Rotate), r);
}

Resultado<std::vector<std::uint8_t>> guardar_documento(pdf_document* documento, bool conservar_cifrado, bool compacto,
                                                       bool sin_flujos_de_objetos, pdf_crypt* cifrado) {
  fz_context* c = ctx();
  // A repair reads the encryption dictionary as any other object, its strings decrypted with the
  // rest: kept, it would open with no password. What MuPDF read is written decrypted instead.
  const bool cifrar = conservar_cifrado && !documento->repair_attempted;
  auto opciones = doc::opciones::composicion(cifrar ? doc::opciones::Fuentes::Una : doc::opciones::Fuentes::Varias);
  // MuPDF's level 2 renumbers what the sweep of level 1 keeps.
  if (compacto) doc::opciones::fijar_recoleccion(opciones, 2);
  if (!sin_flujos_de_objetos)
    if (auto r = soltar_inalcanzables(documento); !r) return fallo(r);
  // MuPDF 1.21's renumbering loses an encryption dictionary that is an object of its own, and
  // writes the objects encrypted into a file that says it is not: the trailer holds it directly.
  if (cifrar && compacto)
    if (pdf_obj* propio = pdf_dict_get(c, pdf_trailer(c, documento), PDF_NAME(Encrypt)); pdf_is_indirect(c, propio)) {
      auto directo = copiar_diccionario(documento, pdf_resolve_indirect(c, propio));
      if (!directo) return fallo(directo);
      if (auto r = poner(pdf_trailer(c, documento), PDF_NAME(Encrypt), directo->get()); !r) return fallo(r);
    }
  std::vector<std::uint8_t> bytes;
  if (auto r = doc::guardar_en_memoria(documento, bytes, opciones, cifrar ? cifrado : nullptr); !r) {
    // The whole save reads every object the file keeps: one it cannot read is the file's fault.
    if (r.error().codigo == FZ_ERROR_GENERIC || r.error().codigo == FZ_ERROR_SYNTAX)
      return std::unexpected(EngineError(Caso::Corrupt, "un objeto del PDF está dañado y no se puede copiar"));
    return std::unexpected(EngineError::desde_mupdf(std::move(r.error())));
  }
  return bytes;
}

Resultado<void> componer_paginas(Documentos& documentos, const std::vector<types::PaginaRef>& paginas,
                                 const std::filesystem::path& destino, Reemplazo reemplazo, Compartido* compartido) {
  if (auto r = comprobar(documentos, paginas, compartido); !r) return r;

  std::vector<types::DocumentId> origenes;
  std::map<types::DocumentId, std::vector<std::uint32_t>> paginas_por_origen;
  for (const auto& ref : paginas) {
    auto [donde, nuevo] = paginas_por_origen.try_emplace(ref.doc);
    if (nuevo) origenes.push_back(ref.doc);
    donde->second.push_back(ref.page);
  }

  std::vector<std::uint8_t> bytes;
  if (origenes.size() == 1) {
    const auto id = origenes.front();
    const doc::Documento& origen = documentos.at(id);
    const doc::PdfAbierto* fuente = fuente_de(compartido, id, origen);
    auto copia = copiar_paginas(origen, paginas_por_origen.begin()->second, true, indice_de(compartido, id, origen),
                                arbol_de(compartido, id, origen), destinos_de(compartido, id, origen),
                                fuente != nullptr ? nullptr : bytes_de(compartido, id, origen), fuente);
    if (!copia) return fallo(copia);
    for (std::size_t i = 0; i < paginas.size(); ++i)
      if (auto r = aplicar_rotacion(copia->paginas.at(i).get(), paginas[i].rotacion); !r) return r;
    auto guardado = guardar_documento(copia->documento.pdf(), true, compartido != nullptr, copia->sin_flujos_de_objetos,
                                      copia->cifrado);
    if (!guardado) return fallo(guardado);
    bytes = std::move(*guardado);
  } else {
    auto guardado = componer_varios(documentos, paginas, origenes, paginas_por_origen, compartido);
    if (!guardado) return fallo(guardado);
    bytes = std::move(*guardado);
  }

  if (reemplazo == Reemplazo::SoloReservaVacia)
    if (auto r = reserva_intacta(destino); !r) return r;
  if (compartido != nullptr && compartido->lote != nullptr)
    return compartido->lote->agregar(
        destino, [&bytes](doc::Flujo& flujo) { return flujo.escribir(bytes); },
        reemplazo == Reemplazo::SoloReservaVacia ? doc::Ocupado::SoloVacio
        : reemplazo == Reemplazo::SoloLibre      ? doc::Ocupado::Nada
                                                 : doc::Ocupado::Cualquiera);
  // Written alone, a free name is looked at once more just before the write.
  if (struct stat st{}; reemplazo == Reemplazo::SoloLibre && ::lstat(destino.c_str(), &st) == 0)
    return std::unexpected(EngineError::escritura(EEXIST));
  return doc::escribir_atomico(destino, bytes);
}

}  // namespace kiv_pdf_core::componer
