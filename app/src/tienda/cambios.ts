// Unsaved work of a tab. Reading makes none: the work that closing a tab would lose is held by the
// organiser, stamp and edit states of a tab, and each of them answers here.
import { hayEdiciones } from "../modelos/editar/modelo";
import { paginasDe, recetaDistinta } from "../modelos/organizador/receta";
import type { Pestana } from "./pestana";

/** Stamps placed and not yet saved in a signed copy. */
export const firmasSinGuardar = (p: Pestana): boolean => (p.firmar?.colocadas.length ?? 0) > 0;

/** An arrangement that differs from the document's own pages; a merge, which has none, as soon as it has pages. */
export function organizadaConCambios(p: Pestana): boolean {
  if (!p.organizar) return false;
  if (p.id === null || !p.info) return p.organizar.paginas.length > 0;
  return recetaDistinta(p.organizar.paginas, paginasDe(p.id, p.info.page_count));
}

/** Edits typed, rewritten, covered or marked and not yet saved in an edited copy. */
export const edicionesSinGuardar = (p: Pestana): boolean => p.editar !== null && hayEdiciones(p.editar);

export const tieneCambios = (pestana: Pestana): boolean =>
  organizadaConCambios(pestana) || firmasSinGuardar(pestana) || edicionesSinGuardar(pestana);
