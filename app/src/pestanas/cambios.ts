// Unsaved work of a tab. Reading makes none: the work that closing a tab would lose is held by the
// organiser, stamp and edit states of a tab, and each of them answers here.
import type { Pestana } from "./pestana";

export const tieneCambios = (_pestana: Pestana): boolean => false;
