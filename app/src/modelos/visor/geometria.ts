// The arithmetic of the page column: box sizes and tops, the mounted range, the page at a scroll offset, the
// point of a page under a press and the scale page images are asked for.
import type { RectPt, TamanoPagina } from "../../base/cliente/tipos";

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
export function rangoVisible(
  alturas: readonly number[],
  hueco: number,
  arriba: number,
  alto: number,
  margen: number,
): Rango {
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

/** Room left around an area a jump brings into view, in CSS pixels. */
export const margenFoco = 40;

/**
 * Where a window of `largo` pixels along one axis starts so that [inicio, fin] lies in it with `margen` on both
 * sides: where it already starts when the span is in it; at `preferido` when that shows it; else centred on the
 * span, or at the span's start when the span is larger than the window.
 */
export function inicioQueMuestra(
  desde: number,
  largo: number,
  inicio: number,
  fin: number,
  margen: number,
  preferido = Number.NaN,
): number {
  const muestra = (d: number) => inicio - margen >= d && fin + margen <= d + largo;
  if (muestra(desde)) return desde;
  if (muestra(preferido)) return preferido;
  if (fin - inicio + 2 * margen > largo) return inicio - margen;
  return (inicio + fin) / 2 - largo / 2;
}

/** The viewer's scroll offsets and size, and the width of its canvas. */
export interface Ventanilla {
  top: number;
  left: number;
  alto: number;
  ancho: number;
  anchoLienzo: number;
}

/**
 * The scroll offsets that bring an area of a page (a search hit, in points) into view, at the zoom of the layout:
 * the view does not move when the area is in it already, and it goes to the page's top as a plain jump does
 * when that shows the area.
 */
export function desplazamientoA(
  d: Disposicion,
  pagina: number,
  area: RectPt,
  zoom: number,
  v: Ventanilla,
): { top: number; left: number } | null {
  const top = d.tops[pagina];
  const ancho = d.anchos[pagina];
  if (top === undefined || ancho === undefined) return null;
  const izquierda = (v.anchoLienzo - ancho) / 2;
  return {
    top: inicioQueMuestra(v.top, v.alto, top + area.y0 * zoom, top + area.y1 * zoom, margenFoco, top - margenLienzo),
    left: inicioQueMuestra(v.left, v.ancho, izquierda + area.x0 * zoom, izquierda + area.x1 * zoom, margenFoco),
  };
}

/**
 * A canvas height of the layout `antes` at the same point of the same page in the layout `despues`: points of a
 * page scale with it, the margins and gaps around the pages do not.
 */
function trasladarY(antes: Disposicion, despues: Disposicion, y: number): number {
  const i = paginaEn(antes.tops, y);
  const top = antes.tops[i];
  const alto = antes.altos[i];
  const nuevoTop = despues.tops[i];
  const nuevoAlto = despues.altos[i];
  if (top === undefined || alto === undefined || nuevoTop === undefined || nuevoAlto === undefined) return y;
  const dentro = y - top;
  if (dentro < 0) return nuevoTop + dentro;
  if (dentro > alto) return nuevoTop + nuevoAlto + (dentro - alto);
  return alto > 0 ? nuevoTop + (dentro * nuevoAlto) / alto : nuevoTop;
}

/**
 * The scroll offsets that keep a point of the view (its centre unless given, in pixels from its top left
 * corner) over the same point of the same page when the zoom changes from the layout `antes` to `despues`,
 * `escala` being the ratio of the zooms. Pages are centred across the canvas, whose width is given for both.
 * Worked from the canvas positions themselves, not from the page whose top lies above an edge: a page top
 * that falls between whole pixels then never shifts the view onto the page before it.
 */
export function desplazamientoTrasZoom(
  antes: Disposicion,
  despues: Disposicion,
  escala: number,
  v: Ventanilla,
  anchoLienzoDespues: number,
  punto: { x: number; y: number } = { x: v.ancho / 2, y: v.alto / 2 },
): { top: number; left: number } {
  const x = v.left + punto.x - v.anchoLienzo / 2;
  return {
    top: trasladarY(antes, despues, v.top + punto.y) - punto.y,
    left: anchoLienzoDespues / 2 + x * escala - punto.x,
  };
}

/** The scale of a page image: rounded to hundredths, as the engine's render cache keys it. */
export const escalaImagen = (a: number, proporcion: number) => Math.round(a * proporcion * 100) / 100;

export const proporcionPantalla = () => (typeof window !== "undefined" && window.devicePixelRatio) || 1;

/** A press at client coordinates, in points of the page whose box starts at (izquierda, arriba). */
export function puntoEnPagina(
  clienteX: number,
  clienteY: number,
  izquierda: number,
  arriba: number,
  zoom: number,
): { x: number; y: number } {
  return { x: (clienteX - izquierda) / zoom, y: (clienteY - arriba) / zoom };
}
