// What the reading tools do to the active tab: zoom, fit to width, jumps, the sidebar.
import type { RectPt } from "../base/cliente/tipos";
import { zoomAjustado, zoomAnterior, zoomSiguiente } from "../modelos/visor/zoom";
import { pestanaActiva, type EleccionLateral } from "../tienda/estado";
import { despachar, type Marco } from "../tienda/marco";

function zoomDeActiva(m: Marco, calcular: (zoom: number, anchoVisor: number) => number | null): void {
  const v = m.tienda.obtener();
  const pestana = pestanaActiva(v);
  if (!pestana || pestana.estado !== "lista") return;
  const zoom = calcular(pestana.zoom, v.anchoVisor);
  if (zoom !== null) despachar(m, { tipo: "zoom", clave: pestana.clave, zoom });
}

export const acercar = (m: Marco) => zoomDeActiva(m, zoomSiguiente);
export const alejar = (m: Marco) => zoomDeActiva(m, zoomAnterior);

/** The current page's width fills the viewer; nothing without page information. */
export function ajustar(m: Marco): void {
  const pestana = pestanaActiva(m.tienda.obtener());
  const pagina = pestana?.info?.pages[pestana.pagina];
  if (!pagina) return;
  zoomDeActiva(m, (_zoom, ancho) => zoomAjustado(ancho, pagina.width));
}

/** An explicit jump: the viewer scrolls to the page, or brings the given area of it into view. */
export const saltarA = (m: Marco, clave: string, pagina: number, foco?: RectPt) =>
  despachar(m, { tipo: "irAPagina", clave, pagina, saltar: true, ...(foco ? { foco } : {}) });

/** The page the reader scrolled to; the viewer stays where it is. */
export const paginaVista = (m: Marco, clave: string, pagina: number) =>
  despachar(m, { tipo: "irAPagina", clave, pagina, saltar: false });

export function medirVisor(m: Marco, ancho: number): void {
  m.tienda.cambiar((v) => (v.anchoVisor === ancho ? v : { ...v, anchoVisor: ancho }));
}

export function alternarLateral(m: Marco): void {
  m.tienda.cambiar((v) => ({ ...v, lateral: { ...v.lateral, visible: !v.lateral.visible } }));
}

export function elegirLateral(m: Marco, eleccion: EleccionLateral): void {
  m.tienda.cambiar((v) => (v.lateral.eleccion === eleccion ? v : { ...v, lateral: { ...v.lateral, eleccion } }));
}
