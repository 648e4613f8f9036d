// The arithmetic of the page column: box sizes and tops, the mounted range, the page at a scroll offset and
// the scale page images are asked for.
import type { TamanoPagina } from "../cliente/tipos";

export const margenLienzo = 16;
export const huecoPaginas = 12;

export interface Disposicion {
  anchos: number[];
  altos: number[];
  /** Top of each box on the canvas. */
  tops: number[];
  altoLienzo: number;
  anchoMinimo: number;
}

export function disponerPaginas(paginas: readonly TamanoPagina[], zoom: number): Disposicion {
  const anchos = paginas.map((p) => p.width * zoom);
  const altos = paginas.map((p) => p.height * zoom);
  const tops: number[] = [];
  let top = margenLienzo;
  for (const alto of altos) {
    tops.push(top);
    top += alto + huecoPaginas;
  }
  const ultima = altos.length - 1;
  return {
    anchos,
    altos,
    tops,
    altoLienzo: ultima < 0 ? 0 : tops[ultima]! + altos[ultima]! + margenLienzo,
    anchoMinimo: Math.max(0, ...anchos) + 2 * margenLienzo,
  };
}

export interface Rango {
  desde: number;
  /** −1 for an empty list. */
  hasta: number;
}

/**
 * The boxes that meet the window [arriba, arriba + alto) of a column of boxes laid out from offset 0 with
 * `hueco` between them, widened by `margen` boxes on each side.
 */
export function rangoVisible(alturas: readonly number[], hueco: number, arriba: number, alto: number, margen: number): Rango {
  const n = alturas.length;
  if (n === 0) return { desde: 0, hasta: -1 };
  let primero = -1;
  let ultimo = -1;
  let desplazamiento = 0;
  alturas.forEach((altura, r) => {
    if (primero < 0 && desplazamiento + altura > arriba) primero = r;
    if (desplazamiento < arriba + alto) ultimo = r;
    desplazamiento += altura + hueco;
  });
  if (primero < 0) primero = n - 1;
  ultimo = Math.max(ultimo, primero);
  return { desde: Math.max(0, primero - margen), hasta: Math.min(n - 1, ultimo + margen) };
}

/** The last page whose top is at or above `y`; page 0 when there is none. */
export function paginaEn(tops: readonly number[], y: number): number {
  let pagina = 0;
  tops.forEach((top, i) => {
    if (top <= y) pagina = i;
  });
  return pagina;
}

/** The scale of a page image: rounded to hundredths, as the engine's render cache keys it. */
export const escalaImagen = (a: number, proporcion: number) => Math.round(a * proporcion * 100) / 100;

export const proporcionPantalla = () => (typeof window !== "undefined" && window.devicePixelRatio) || 1;
