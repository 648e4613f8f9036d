// The part of a drawing worth keeping: the smallest rectangle that holds every painted pixel of an RGBA
// buffer, widened by a margin and clipped to the buffer.

export interface Recorte {
  x: number;
  y: number;
  ancho: number;
  alto: number;
}

/** Null when nothing is painted (every alpha is 0). */
export function recorteTrazo(datos: ArrayLike<number>, ancho: number, alto: number, margen: number): Recorte | null {
  let x0 = ancho;
  let y0 = alto;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < alto; y++) {
    for (let x = 0; x < ancho; x++) {
      if ((datos[(y * ancho + x) * 4 + 3] ?? 0) === 0) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  if (x1 < 0) return null;
  const x = Math.max(0, x0 - margen);
  const y = Math.max(0, y0 - margen);
  return { x, y, ancho: Math.min(ancho, x1 + 1 + margen) - x, alto: Math.min(alto, y1 + 1 + margen) - y };
}
