// The places to sign found so far in one document, page by page, and the order in which pages are asked:
// first those around the page being read, then the rest in batches, forward from there and round.
import type { LugarFirma, RectPt } from "../../base/cliente/tipos";
import type { CajaEstampa } from "./modelo";

export interface LugaresPorPagina {
  /** One entry per page: null while the page is not searched yet. */
  porPagina: readonly (readonly LugarFirma[] | null)[];
}

export interface Tramo {
  desde: number;
  /** Exclusive. */
  hasta: number;
}

const lote = 8;

export const lugaresNuevos = (paginas: number): LugaresPorPagina => ({
  porPagina: Array.from({ length: paginas }, () => null),
});

export const todosLosLugares = (l: LugaresPorPagina): LugarFirma[] => l.porPagina.flatMap((p) => p ?? []);
export const lugaresDePagina = (l: LugaresPorPagina, pagina: number): readonly LugarFirma[] =>
  l.porPagina[pagina] ?? [];
export const paginasBuscadas = (l: LugaresPorPagina) => l.porPagina.filter((p) => p !== null).length;
export const todoBuscado = (l: LugaresPorPagina) => l.porPagina.every((p) => p !== null);

/** From `inicio`, the run of unsearched pages up to `limite`. */
function tramoDesde(l: LugaresPorPagina, inicio: number, limite: number): Tramo {
  let hasta = inicio + 1;
  while (hasta < limite && l.porPagina[hasta] === null) hasta++;
  return { desde: inicio, hasta };
}

export function siguienteTramo(l: LugaresPorPagina, actual: number): Tramo | null {
  const n = l.porPagina.length;
  const limite = Math.min(n, Math.max(0, actual) + 3);
  for (let p = Math.max(0, Math.min(actual - 1, n)); p < limite; p++) {
    if (l.porPagina[p] === null) return tramoDesde(l, p, limite);
  }
  const base = Math.min(Math.max(actual, 0), n - 1);
  for (let k = 0; k < n; k++) {
    const p = (base + k) % n;
    if (l.porPagina[p] === null) return tramoDesde(l, p, Math.min(n, p + lote));
  }
  return null;
}

/** Every page of the window becomes searched, with the places of the answer that lie on it. */
export function guardarLugares(
  l: LugaresPorPagina,
  desde: number,
  hasta: number,
  lista: readonly LugarFirma[],
): LugaresPorPagina {
  const porPagina = l.porPagina.map((p, i) => (i >= Math.max(0, desde) && i < hasta ? ([] as LugarFirma[]) : p));
  for (const lugar of lista) {
    const pagina = porPagina[lugar.pagina];
    if (lugar.pagina >= desde && lugar.pagina < hasta && pagina) (pagina as LugarFirma[]).push(lugar);
  }
  return { porPagina };
}

/** Strict overlap on both axes: boxes that only touch do not overlap. */
export function seSolapan(r: RectPt, c: CajaEstampa): boolean {
  return r.x0 < c.x + c.ancho && c.x < r.x1 && r.y0 < c.y + c.alto && c.y < r.y1;
}
