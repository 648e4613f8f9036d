// The arithmetic of the organiser's grid: cells, the mounted rows, scrolling the focus cell into view,
// where a drag drops and how big a thumbnail is drawn. All sizes are CSS pixels.

export const ANCHO_CELDA = 172;
export const ALTO_CELDA = 198;
export const MARGEN = 8;
export const CAJA = 140;
export const UMBRAL_ARRASTRE = 5;
export const ZONA_DESPLAZAMIENTO = 40;
export const PASO_DESPLAZAMIENTO = 16;
export const INTERVALO_DESPLAZAMIENTO_MS = 30;

export const columnasCuadricula = (ancho: number): number =>
  Math.max(1, Math.floor((ancho - 2 * MARGEN) / ANCHO_CELDA));

export const filasCuadricula = (paginas: number, columnas: number): number => Math.ceil(paginas / columnas);

export const altoContenido = (paginas: number, columnas: number): number =>
  2 * MARGEN + filasCuadricula(paginas, columnas) * ALTO_CELDA;

export const posicionCelda = (k: number, columnas: number): { left: number; top: number } => ({
  left: MARGEN + (k % columnas) * ANCHO_CELDA,
  top: MARGEN + Math.floor(k / columnas) * ALTO_CELDA,
});

/** The rows in view plus one above and one below; `hasta` < `desde` when there are none. */
export function filasMontadas(top: number, alto: number, filas: number): { desde: number; hasta: number } {
  return {
    desde: Math.max(0, Math.floor(top / ALTO_CELDA) - 1),
    hasta: Math.min(filas - 1, Math.ceil((top + alto) / ALTO_CELDA) + 1),
  };
}

/** The scroll offset that shows the focus cell's row, or the same offset when it is in view already. */
export function desplazamientoConFoco(foco: number, columnas: number, desplazamiento: number, alto: number): number {
  const y = MARGEN + Math.floor(foco / columnas) * ALTO_CELDA;
  if (y < desplazamiento) return y - MARGEN;
  if (y + ALTO_CELDA > desplazamiento + alto) return y + ALTO_CELDA - alto + MARGEN;
  return desplazamiento;
}

export interface Destino {
  /** Insertion index in the page list. */
  indice: number;
  fila: number;
  /** Cell edge, from 0 (left of the first column) to the number of columns. */
  borde: number;
}

/** Where a drop at (x, y), in content coordinates, inserts. */
export function destinoSoltar(x: number, y: number, columnas: number, cantidad: number): Destino {
  if (cantidad <= 0) return { indice: 0, fila: 0, borde: 0 };
  const fila = Math.max(0, Math.floor((y - MARGEN) / ALTO_CELDA));
  const a = x - MARGEN;
  const columna = Math.min(columnas - 1, Math.max(0, Math.floor(a / ANCHO_CELDA)));
  const borde = a - columna * ANCHO_CELDA > ANCHO_CELDA / 2 ? columna + 1 : columna;
  const indice = fila * columnas + borde;
  if (indice >= cantidad) {
    return { indice: cantidad, fila: Math.floor((cantidad - 1) / columnas), borde: ((cantidad - 1) % columnas) + 1 };
  }
  return { indice, fila, borde };
}

export const posicionMarcador = (d: Destino): { left: number; top: number } => ({
  left: MARGEN + d.borde * ANCHO_CELDA - 2,
  top: MARGEN + d.fila * ALTO_CELDA,
});

/** The drawn size of a page of width × height points and the scale that fits its turned form in the box. */
export function medidaMiniatura(
  ancho: number,
  alto: number,
  rotacion: number,
): { ancho: number; alto: number; escala: number } {
  const [r, s] = rotacion % 180 === 0 ? [ancho, alto] : [alto, ancho];
  const escala = Math.min(CAJA / Math.max(r, 1), CAJA / Math.max(s, 1));
  return { ancho: ancho * escala, alto: alto * escala, escala };
}
