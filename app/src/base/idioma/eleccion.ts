// The user's language choice and the language it gives.
import type { Entrada } from "../preferencias/almacen";
import { unoDe } from "../preferencias/almacen";

export type Idioma = "es" | "en";
export type EleccionIdioma = Idioma | "sistema";

const elecciones: readonly EleccionIdioma[] = ["es", "en", "sistema"];

export const validarIdioma = (valor: unknown): EleccionIdioma => (unoDe(valor, elecciones) ? valor : "sistema");

export const entradaIdioma: Entrada<EleccionIdioma> = {
  clave: "kiv-pdf.idioma",
  leer: validarIdioma,
  escribir: (eleccion) => eleccion,
};

// "en" at the start of the tag followed by a word boundary: en, en-US, EN-GB; not eng nor en_US.
const etiquetaIngles = /^en\b/i;

/** "sistema" follows the web view's language tag: English for an English tag, Spanish for any other. */
export function idiomaEfectivo(eleccion: EleccionIdioma, etiqueta: string): Idioma {
  if (eleccion !== "sistema") return eleccion;
  return etiquetaIngles.test(etiqueta) ? "en" : "es";
}
