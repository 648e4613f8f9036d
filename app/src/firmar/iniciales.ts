// Initials on every page: the same picture at the same distance from one corner of each chosen page.
import type { Tamano } from "./modelo";
import type { CajaEstampa } from "./modelo";

export const esquinas = ["abajoDerecha", "abajoIzquierda", "arribaDerecha", "arribaIzquierda"] as const;
export type Esquina = (typeof esquinas)[number];

export const anchoInicialMm = 25;
export const anchoValidoMm = (mm: number) => Number.isFinite(mm) && mm >= 5 && mm <= 200;
const margenMayor = 28;

/** One box per chosen page that has a size, in the order given. */
export function cajasIniciales(
  paginas: readonly Tamano[], indices: readonly number[], aspecto: number, ancho: number, esquina: Esquina,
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
