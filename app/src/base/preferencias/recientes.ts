// The recently opened files, most recent first.
import type { Entrada } from "./almacen";
import { json } from "./almacen";

export const maximoRecientes = 8;

/** Non-empty texts of a stored JSON array, in order, at most eight; anything else is an empty list. */
export function leerRecientes(texto: string | null): string[] {
  const valor = json(texto);
  if (!Array.isArray(valor)) return [];
  return valor.filter((r): r is string => typeof r === "string" && r !== "").slice(0, maximoRecientes);
}

export const entradaRecientes: Entrada<string[]> = {
  clave: "kiv-pdf.recientes",
  leer: leerRecientes,
  escribir: (rutas) => JSON.stringify(rutas),
};
