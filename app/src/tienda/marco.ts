// What every flow of the window works on: the one store, the test of unsaved work, and the loads under way.
import type { DocumentId } from "../base/cliente/tipos";
import { conPestanas, type EstadoVentana } from "./estado";
import type { Pestana } from "./pestana";
import type { AccionPestanas } from "./reductor";
import type { Tienda } from "./tienda";

export interface Marco {
  readonly tienda: Tienda<EstadoVentana>;
  /** Whether a tab holds work that closing it would lose. */
  readonly tieneCambios: (pestana: Pestana) => boolean;
  /** The turn of each tab's latest load: an answer of an older load (the tab reloaded) no longer counts. */
  readonly cargas: Map<string, number>;
  /** The writes each tab has started and not yet finished, by tab key. */
  readonly trabajos: Map<string, Set<Promise<unknown>>>;
  /** The documents already said to be damaged: that is said once for each. */
  readonly danados: Set<DocumentId>;
}

export function crearMarco(tienda: Tienda<EstadoVentana>, tieneCambios: (pestana: Pestana) => boolean): Marco {
  return { tienda, tieneCambios, cargas: new Map(), trabajos: new Map(), danados: new Set() };
}

export const despachar = (m: Marco, accion: AccionPestanas) => m.tienda.cambiar((v) => conPestanas(v, accion));

export const buscarPestana = (m: Marco, clave: string): Pestana | undefined =>
  m.tienda.obtener().pestanas.pestanas.find((p) => p.clave === clave);

export const algunaConCambios = (m: Marco, v: EstadoVentana = m.tienda.obtener()) =>
  v.pestanas.pestanas.some(m.tieneCambios);
