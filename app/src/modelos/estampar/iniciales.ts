// Initials on every page: the same picture at the same distance from one corner of each chosen page.
import { leerRangos, type ErrorRangos } from "../../base/rangos/rangos";
import type { CajaEstampa, Tamano } from "./modelo";

export const esquinas = ["abajoDerecha", "abajoIzquierda", "arribaDerecha", "arribaIzquierda"] as const;
export type Esquina = (typeof esquinas)[number];

export const anchoInicialMm = 25;
export const anchoValidoMm = (mm: number) => Number.isFinite(mm) && mm >= 5 && mm <= 200;
const margenMayor = 28;

export type EleccionPaginas = "todas" | "rango";

/** Every page, or the pages every group of the range names, once each and ascending; or the range's error. */
export function paginasIniciales(
  eleccion: EleccionPaginas,
  texto: string,
  total: number,
): { paginas: number[] } | { error: ErrorRangos; detalle: string } {
  if (eleccion === "todas") return { paginas: Array.from({ length: total }, (_, i) => i) };
  const leido = leerRangos(texto, total);
  if ("error" in leido) return leido;
  return { paginas: [...new Set(leido.grupos.flat())].sort((a, b) => a - b) };
}

/** One box per chosen page that has a size, in the order given. */
export function cajasIniciales(
  paginas: readonly Tamano[],
  indices: readonly number[],
  aspecto: number,
  ancho: number,
  esquina: Esquina,
): { pagina: number; caja: CajaEstampa }[] {
  const cajas: { pagina: number; caja: CajaEstampa }[] = [];
  for (const pagina of indices) {
    const tam = paginas[pagina];
    if (!tam) continue;
    const { width: w, height: h } = tam;
    const m = Math.min(margenMayor, w / 10, h / 10);
    const s = Math.max(1, Math.min(ancho, w - 2 * m, (h - 2 * m) * aspecto));
    const alto = s / aspecto;
    const derecha = esquina === "abajoDerecha" || esquina === "arribaDerecha";
    const abajo = esquina === "abajoDerecha" || esquina === "abajoIzquierda";
    cajas.push({ pagina, caja: { x: derecha ? w - m - s : m, y: abajo ? h - m - alto : m, ancho: s, alto } });
  }
  return cajas;
}
