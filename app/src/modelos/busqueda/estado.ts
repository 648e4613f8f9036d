// The search state of the window, its hits and the steps through them.
import type { Coincidencia, RectPt } from "../../base/cliente/tipos";

/** One rectangle of one page. */
export interface Acierto {
  page: number;
  rect: RectPt;
}

export interface EstadoBusqueda {
  abierta: boolean;
  /** The field's text. */
  texto: string;
  /** The query of the last completed search. */
  buscado: string | null;
  resultados: readonly Acierto[];
  /** Index of the current hit, −1 for none. */
  actual: number;
  buscando: boolean;
}

export const busquedaInicial: EstadoBusqueda = {
  abierta: false,
  texto: "",
  buscado: null,
  resultados: [],
  actual: -1,
  buscando: false,
};

/** The engine stops there; more from the back end would not be shown. */
export const maximoAciertos = 1000;

/** One hit per rectangle, in the answer's order. */
export function aplanarCoincidencias(coincidencias: readonly Coincidencia[]): Acierto[] {
  return coincidencias.flatMap(({ page, rects }) => rects.map((rect) => ({ page, rect }))).slice(0, maximoAciertos);
}

export const resultadoSiguiente = (actual: number, total: number) => (actual + 1) % total;
export const resultadoAnterior = (actual: number, total: number) => (actual - 1 + total) % total;

/** The tab a search was started for and the window's search number it took. */
export interface TurnoBusqueda {
  clave: string;
  secuencia: number;
}

/** An answer counts only for the tab still active and with no search started or closed since. */
export const busquedaVigente = (turno: TurnoBusqueda, activa: string | null, secuencia: number) =>
  turno.clave === activa && turno.secuencia === secuencia;

/** The field's text counts as searched when, trimmed, it is the last completed query. */
export const esBuscado = (b: EstadoBusqueda) => b.buscado !== null && b.buscado === b.texto.trim();

/** The status line's catalogue key and values; null for an empty line. */
export function lineaEstado(
  b: Pick<EstadoBusqueda, "buscando" | "actual"> & { total: number; buscado: boolean },
): { clave: string; valores?: Record<string, number> } | null {
  if (b.buscando) return { clave: "busqueda.buscando" };
  if (b.buscado && b.total === 0) return { clave: "busqueda.ninguno" };
  if (b.total > 0) return { clave: "busqueda.contador", valores: { actual: b.actual + 1, total: b.total } };
  return null;
}
