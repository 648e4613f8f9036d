// The zoom steps of a tab and fit to width.
export const pasosZoom = [0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4] as const;
const zoomMinimo = pasosZoom[0];
const zoomMaximo = pasosZoom[pasosZoom.length - 1]!;
const tolerancia = 0.000001;

export function zoomSiguiente(zoom: number): number {
  return pasosZoom.find((paso) => paso > zoom + tolerancia) ?? zoomMaximo;
}

export function zoomAnterior(zoom: number): number {
  return [...pasosZoom].reverse().find((paso) => paso < zoom - tolerancia) ?? zoomMinimo;
}

/** The zoom at which a page `anchoPagina` points wide fills a viewer `ancho` pixels wide, within 0.25 .. 4. */
export function zoomAjustado(ancho: number, anchoPagina: number): number {
  return Math.min(zoomMaximo, Math.max(0.25, (ancho - 24) / anchoPagina));
}

/** The percentage shown beside the page box. */
export const textoZoom = (zoom: number) => `${Math.round(zoom * 100)} %`;
