// The signing screen's arithmetic, apart from the DOM: how far a drag went and the width a resize handle
// asks for. A page layer's origin is the page's top-left corner and one point
// is `zoom` CSS pixels.
import type { CajaEstampa } from "./modelo";

/** A pointer's travel in CSS pixels, in points. */
export const recorrido = (dxPx: number, dyPx: number, zoom: number) => ({ dx: dxPx / zoom, dy: dyPx / zoom });

/** The travel along the stamp's own horizontal axis, turned by `rotacion` degrees clockwise, added to its width. */
export function anchoArrastrado(anchoInicial: number, dx: number, dy: number, rotacion: number): number {
  const t = (rotacion * Math.PI) / 180;
  return anchoInicial + dx * Math.cos(t) + dy * Math.sin(t);
}

/** The centre of a stamp's box in client coordinates, for the rotation handle. */
export function centroEnPantalla(
  caja: CajaEstampa,
  izquierda: number,
  arriba: number,
  zoom: number,
): { x: number; y: number } {
  return { x: izquierda + (caja.x + caja.ancho / 2) * zoom, y: arriba + (caja.y + caja.alto / 2) * zoom };
}

export const puntosPorMm = 72 / 25.4;
export const mmDePuntos = (puntos: number) => Math.round(puntos / puntosPorMm);
