// The remembered ribbon tab.
import type { Entrada } from "./almacen";
import { unoDe } from "./almacen";

export const idsCinta = ["inicio", "organizar", "firmar", "editar", "convertir"] as const;
export type IdCinta = (typeof idsCinta)[number];

export const validarCinta = (valor: unknown): IdCinta => (unoDe(valor, idsCinta) ? valor : "inicio");

export const entradaCinta: Entrada<IdCinta> = {
  clave: "kiv-pdf.cinta",
  leer: validarCinta,
  escribir: (id) => id,
};
