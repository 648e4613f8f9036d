// The window's state: the tabs and everything that is one value for the whole window.
import type { DocumentId, EntradaIndice } from "../base/cliente/tipos";
import type { IdCinta } from "../base/preferencias/cinta";
import { busquedaInicial, type EstadoBusqueda } from "../modelos/busqueda/estado";
import type { Verificaciones } from "../modelos/digital/informe";
import { editarInicial, type EstadoEditar } from "../modelos/editar/estado";
import { firmasIniciales, type EstadoFirmas } from "../modelos/estampar/estado";
import type { Fuente } from "../modelos/organizador/aviso";
import type { Pestana } from "./pestana";
import { pestanasIniciales, reducirPestanas, type AccionPestanas, type EstadoPestanas } from "./reductor";

export type EleccionLateral = "paginas" | "indice";

export interface Aviso {
  texto: string;
  /** A path the message bar offers to show in its folder. */
  ruta: string | null;
}

export interface PeticionConfirmar {
  titulo: string;
  texto: string;
  confirmar: string;
  cancelar: string;
  peligro: boolean;
}

export interface Confirmacion {
  peticion: PeticionConfirmar;
  responder(valor: boolean): void;
}

/** The password prompt of a document opened for inserting or merging. */
export interface PeticionContrasena {
  nombre: string;
  /** True when the prompt is done with; false for a wrong password. */
  probar(contrasena: string): Promise<boolean>;
  cancelar(): void;
}

/** What the home screen asked for, done once the document it opened is ready. */
export type AccionPendiente =
  | "imprimir"
  | "organizar"
  | "separar"
  | "extraer"
  | "rotar"
  | "firmaDibujada"
  | "timbre"
  | "firmaDigital"
  | "editarTexto"
  | "agregarTexto"
  | "anotar"
  | "aWord"
  | "aImagenes"
  | "aTexto";

/** Digital signatures: the tab whose signing dialog is open, the report panel, and the reports held. */
export interface EstadoDigital {
  dialogo: string | null;
  /** One flag for the whole window, not per tab. */
  panel: boolean;
  /** By document id, for the rest of the run: a document opened again has a new id. */
  verificaciones: Verificaciones;
}

export interface EstadoVentana {
  pestanas: EstadoPestanas;
  lateral: { visible: boolean; eleccion: EleccionLateral };
  busqueda: EstadoBusqueda;
  /** Grows whenever the active tab changes, the search bar closes or a search starts. */
  secuenciaBusqueda: number;
  aviso: Aviso | null;
  /** The tab that was active when the message came, which the message is about; null for the window's own. */
  avisoDe: string | null;
  /** The outline of each tab, by key. */
  indices: ReadonlyMap<string, readonly EntradaIndice[]>;
  /** Documents already closed: none is closed twice. */
  cerrados: ReadonlySet<DocumentId>;
  recientes: readonly string[];
  /** The remembered ribbon tab. */
  cinta: IdCinta;
  /** The viewer's last reported width, for fit to width. */
  anchoVisor: number;
  confirmacion: Confirmacion | null;
  /** The signing screens' library, preferences, places and dialogs. */
  firmas: EstadoFirmas;
  /** Edit mode's tool, preferences and the text blocks read. */
  edicion: EstadoEditar;
  /** Every document the organiser may draw pages from, by id. */
  fuentes: ReadonlyMap<DocumentId, Fuente>;
  /** The tab whose split dialog is open. */
  separando: string | null;
  contrasenaComponer: PeticionContrasena | null;
  /** The home screen's tool waiting for the file it opened, by tab key. */
  accionPendiente: { clave: string; accion: AccionPendiente } | null;
  digital: EstadoDigital;
}

export function ventanaInicial(
  recientes: readonly string[],
  cinta: IdCinta,
  firmas: EstadoFirmas = firmasIniciales(),
  edicion: EstadoEditar = editarInicial(),
): EstadoVentana {
  return {
    pestanas: pestanasIniciales,
    lateral: { visible: true, eleccion: "paginas" },
    busqueda: busquedaInicial,
    secuenciaBusqueda: 0,
    aviso: null,
    avisoDe: null,
    indices: new Map(),
    cerrados: new Set(),
    recientes,
    cinta,
    anchoVisor: 800,
    confirmacion: null,
    firmas,
    edicion,
    fuentes: new Map(),
    separando: null,
    contrasenaComponer: null,
    accionPendiente: null,
    digital: { dialogo: null, panel: false, verificaciones: new Map() },
  };
}

/**
 * A tab action; a change of the active tab also resets the search, and takes away a message about another
 * tab, however the change came (the user, or a file opened into a new tab). A flow that opens its result in
 * a new tab says so once that tab is active.
 */
export function conPestanas(v: EstadoVentana, accion: AccionPestanas): EstadoVentana {
  const pestanas = reducirPestanas(v.pestanas, accion);
  if (pestanas === v.pestanas) return v;
  if (pestanas.activa === v.pestanas.activa) return { ...v, pestanas };
  const ajeno = v.aviso !== null && v.avisoDe !== null && v.avisoDe !== pestanas.activa;
  return {
    ...v,
    pestanas,
    busqueda: busquedaInicial,
    secuenciaBusqueda: v.secuenciaBusqueda + 1,
    ...(ajeno ? { aviso: null, avisoDe: null } : {}),
  };
}

/** Opened with a password, or protected by one: the document's entry among the sources knows both. */
export function documentoCifrado(v: EstadoVentana, pestana: Pestana): boolean {
  return pestana.info?.cifrado === true || (pestana.id !== null && v.fuentes.get(pestana.id)?.cifrado === true);
}

export function pestanaActiva(v: EstadoVentana): Pestana | undefined {
  const { pestanas, activa } = v.pestanas;
  return activa === null ? undefined : pestanas.find((p) => p.clave === activa);
}
