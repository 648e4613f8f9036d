// What the signing screens hold for the whole window, shared by every tab: the library of saved pictures,
// the active one, the stamp preferences, the places found in each document, the placing mode and the open
// signing dialog.
import type { DocumentId, FirmaGuardada, LugarFirma } from "../../base/cliente/tipos";
import { leerPreferenciasFirma, type PreferenciasFirma } from "../../base/preferencias/firma";
import type { LugaresPorPagina } from "./lugares";

/** A place clicked while the library was empty, waiting for the first picture saved. */
export interface LugarPendiente {
  clave: string;
  lugar: LugarFirma;
}

export type DialogoFirma =
  { tipo: "dibujo" } | { tipo: "importar"; ruta: string } | { tipo: "iniciales"; clave: string };

export interface EstadoFirmas {
  biblioteca: readonly FirmaGuardada[];
  /** The picture the user chose; kept when it is deleted, the first entry then stands in. */
  activa: string | null;
  preferencias: PreferenciasFirma;
  lugares: ReadonlyMap<DocumentId, LugaresPorPagina>;
  lugaresVisibles: boolean;
  pendiente: LugarPendiente | null;
  /** The next press on a page places the active picture. */
  colocando: boolean;
  dialogo: DialogoFirma | null;
}

export function firmasIniciales(
  preferencias: PreferenciasFirma = leerPreferenciasFirma(null),
  activa: string | null = null,
): EstadoFirmas {
  return {
    biblioteca: [],
    activa,
    preferencias,
    lugares: new Map(),
    lugaresVisibles: true,
    pendiente: null,
    colocando: false,
    dialogo: null,
  };
}

/** The entry of the active id, else the first of the library; none with an empty library. */
export function firmaActiva(f: Pick<EstadoFirmas, "biblioteca" | "activa">): FirmaGuardada | undefined {
  return f.biblioteca.find((g) => g.id === f.activa) ?? f.biblioteca[0];
}

export const aspectoDe = (firma: FirmaGuardada) => firma.ancho / Math.max(1, firma.alto);
