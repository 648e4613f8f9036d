// Unsaved work of a tab. Reading makes none: the work that closing a tab would lose is held by the
// organiser, stamp and edit states of a tab, and each of them answers here.
import type { Pestana } from "./pestana";

/** Stamps placed and not yet saved in a signed copy. */
export const firmasSinGuardar = (p: Pestana): boolean => (p.firmar?.colocadas.length ?? 0) > 0;

export const tieneCambios = (pestana: Pestana): boolean => firmasSinGuardar(pestana);
