// The organiser's state of a tab: the page list of the result, its selection and its history. Every
// operation gives a new state, or the very same object when nothing changes, so callers store a result
// only when it is a different object.
import type { DocumentId, PaginaRef } from "../../base/cliente/tipos";

export interface RecetaPaginas {
  readonly paginas: readonly PaginaRef[];
  /** Selected positions, ascending, without repeats. */
  readonly seleccion: readonly number[];
  /** Where a range selection extends from. */
  readonly ancla: number | null;
  /** Undo history, oldest first. */
  readonly pasado: readonly (readonly PaginaRef[])[];
  /** Redo history, the next redo last. */
  readonly futuro: readonly (readonly PaginaRef[])[];
}

export type ModoSeleccion = "solo" | "alternar" | "rango";

export const HISTORIA_MAXIMA = 100;

export const normalizarRotacionPagina = (r: number): number => ((r % 360) + 360) % 360;

export function paginasDe(doc: DocumentId, total: number): PaginaRef[] {
  return Array.from({ length: Math.max(0, total) }, (_, page) => ({ doc, page, rotacion: 0 }));
}

export function recetaInicial(doc: DocumentId, total: number): RecetaPaginas {
  return { paginas: paginasDe(doc, total), seleccion: [], ancla: null, pasado: [], futuro: [] };
}

export function confirmarReceta(
  estado: RecetaPaginas,
  paginas: readonly PaginaRef[],
  seleccion: readonly number[],
): RecetaPaginas {
  return {
    paginas,
    seleccion,
    ancla: seleccion[0] ?? null,
    pasado: [...estado.pasado, estado.paginas].slice(-HISTORIA_MAXIMA),
    futuro: [],
  };
}

const ordenada = (posiciones: Iterable<number>) => [...new Set(posiciones)].sort((a, b) => a - b);

export function seleccionarPagina(estado: RecetaPaginas, i: number, modo: ModoSeleccion): RecetaPaginas {
  if (!Number.isInteger(i) || i < 0 || i >= estado.paginas.length) return estado;
  if (modo === "rango" && estado.ancla !== null) {
    const desde = Math.min(estado.ancla, i);
    const hasta = Math.max(estado.ancla, i);
    return { ...estado, seleccion: Array.from({ length: hasta - desde + 1 }, (_, k) => desde + k) };
  }
  if (modo === "alternar") {
    const seleccion = estado.seleccion.includes(i)
      ? estado.seleccion.filter((s) => s !== i)
      : ordenada([...estado.seleccion, i]);
    return { ...estado, seleccion, ancla: i };
  }
  return { ...estado, seleccion: [i], ancla: i };
}

export function seleccionarTodas(estado: RecetaPaginas): RecetaPaginas {
  const n = estado.paginas.length;
  if (estado.seleccion.length === n) return estado;
  return { ...estado, seleccion: Array.from({ length: n }, (_, k) => k) };
}

export function rotarSeleccion(estado: RecetaPaginas, grados: number): RecetaPaginas {
  if (estado.seleccion.length === 0) return estado;
  const elegidas = new Set(estado.seleccion);
  const paginas = estado.paginas.map((p, k) =>
    elegidas.has(k) ? { ...p, rotacion: normalizarRotacionPagina(p.rotacion + grados) } : p,
  );
  return { ...confirmarReceta(estado, paginas, estado.seleccion), ancla: estado.ancla };
}

export function borrarSeleccion(estado: RecetaPaginas): RecetaPaginas {
  if (estado.seleccion.length === 0) return estado;
  const elegidas = new Set(estado.seleccion);
  return confirmarReceta(
    estado,
    estado.paginas.filter((_, k) => !elegidas.has(k)),
    [],
  );
}

export function moverSeleccion(estado: RecetaPaginas, destino: number): RecetaPaginas {
  if (estado.seleccion.length === 0) return estado;
  const elegidas = new Set(estado.seleccion);
  const movidas = estado.paginas.filter((_, k) => elegidas.has(k));
  const resto = estado.paginas.filter((_, k) => !elegidas.has(k));
  const tope = Math.min(Math.max(destino, 0), estado.paginas.length);
  let antes = 0;
  for (let k = 0; k < tope; k++) if (!elegidas.has(k)) antes++;
  const paginas = [...resto.slice(0, antes), ...movidas, ...resto.slice(antes)];
  if (paginas.every((p, k) => p === estado.paginas[k])) return estado;
  return confirmarReceta(
    estado,
    paginas,
    movidas.map((_, k) => antes + k),
  );
}

export function soltarArrastre(estado: RecetaPaginas, arrastrada: number, destino: number): RecetaPaginas {
  const conArrastrada = estado.seleccion.includes(arrastrada)
    ? estado
    : seleccionarPagina(estado, arrastrada, "alternar");
  const movido = moverSeleccion(conArrastrada, destino);
  return movido === conArrastrada ? estado : movido;
}

export function insertarPaginas(estado: RecetaPaginas, destino: number, nuevas: readonly PaginaRef[]): RecetaPaginas {
  if (nuevas.length === 0) return estado;
  const r = Math.min(Math.max(destino, 0), estado.paginas.length);
  const paginas = [...estado.paginas.slice(0, r), ...nuevas, ...estado.paginas.slice(r)];
  return confirmarReceta(
    estado,
    paginas,
    nuevas.map((_, k) => r + k),
  );
}

export function deshacerReceta(estado: RecetaPaginas): RecetaPaginas {
  const anterior = estado.pasado[estado.pasado.length - 1];
  if (!anterior) return estado;
  return {
    paginas: anterior,
    seleccion: [],
    ancla: null,
    pasado: estado.pasado.slice(0, -1),
    futuro: [...estado.futuro, estado.paginas],
  };
}

export function rehacerReceta(estado: RecetaPaginas): RecetaPaginas {
  const siguiente = estado.futuro[estado.futuro.length - 1];
  if (!siguiente) return estado;
  return {
    paginas: siguiente,
    seleccion: [],
    ancla: null,
    pasado: [...estado.pasado, estado.paginas].slice(-HISTORIA_MAXIMA),
    futuro: estado.futuro.slice(0, -1),
  };
}

export function recetaDistinta(a: readonly PaginaRef[], b: readonly PaginaRef[]): boolean {
  if (a.length !== b.length) return true;
  return a.some((p, k) => {
    const q = b[k]!;
    return (
      p.doc !== q.doc ||
      p.page !== q.page ||
      normalizarRotacionPagina(p.rotacion) !== normalizarRotacionPagina(q.rotacion)
    );
  });
}
