// The tab state and its reducer: every action gives a new state, or the same object when nothing changes
// (an action that names a tab that is gone changes nothing).
import type { DocumentId, ErrorEtiquetado, InfoDocumento, RectPt } from "../base/cliente/tipos";
import { edicionVacia, type EstadoEdicion } from "../modelos/editar/modelo";
import { estadoFirmarInicial, type EstadoFirmar } from "../modelos/estampar/modelo";
import { recetaInicial, type RecetaPaginas } from "../modelos/organizador/receta";
import { pestanaNueva, type Pestana } from "./pestana";

export interface EstadoPestanas {
  /** In the order they were opened. */
  pestanas: readonly Pestana[];
  /** The active tab's key; null for the home tab. */
  activa: string | null;
}

export const pestanasIniciales: EstadoPestanas = { pestanas: [], activa: null };

export type AccionPestanas =
  | { tipo: "abrir"; clave: string; ruta: string }
  | { tipo: "bloqueada"; clave: string; id: DocumentId }
  | { tipo: "lista"; clave: string; id: DocumentId; info: InfoDocumento }
  | { tipo: "error"; clave: string; error: ErrorEtiquetado }
  | { tipo: "inicio" }
  | { tipo: "activar"; clave: string }
  | { tipo: "cerrar"; clave: string }
  | { tipo: "irAPagina"; clave: string; pagina: number; saltar: boolean; foco?: RectPt }
  | { tipo: "zoom"; clave: string; zoom: number }
  | { tipo: "leer"; clave: string }
  | { tipo: "recargar"; clave: string }
  | { tipo: "firmar"; clave: string }
  | { tipo: "firmas"; clave: string; firmar: EstadoFirmar }
  | { tipo: "firmado"; clave: string }
  | { tipo: "editar"; clave: string }
  | { tipo: "ediciones"; clave: string; editar: EstadoEdicion }
  | { tipo: "editado"; clave: string }
  | { tipo: "organizar"; clave: string }
  | { tipo: "receta"; clave: string; organizar: RecetaPaginas }
  | { tipo: "extras"; clave: string; id: DocumentId }
  | { tipo: "guardado"; clave: string }
  | { tipo: "composicion"; clave: string; titulo: string; organizar: RecetaPaginas; extras: readonly DocumentId[] };

/** The element `paso` places from index `i` of a list, going round past either end. */
export const vecinaEnRonda = <T>(lista: readonly T[], i: number, paso: number): T | undefined =>
  lista.length === 0 ? undefined : lista[(((i + paso) % lista.length) + lista.length) % lista.length];

/**
 * The document tab `paso` places from the active one, going round; from the home tab the first document
 * forwards and the last backwards; null with no document open.
 */
export function documentoVecino(estado: EstadoPestanas, paso: 1 | -1): string | null {
  const claves = estado.pestanas.map((p) => p.clave);
  const i = estado.activa === null ? (paso > 0 ? -1 : claves.length) : claves.indexOf(estado.activa);
  return vecinaEnRonda(claves, i, paso) ?? null;
}

/** The tab's page index for a wanted page: rounded, within the document (one page while there is no info). */
export function paginaValida(pestana: Pestana, pagina: number): number {
  const total = pestana.info ? pestana.info.page_count : 1;
  const redonda = Math.round(pagina);
  return Number.isNaN(redonda) ? 0 : Math.max(0, Math.min(total - 1, redonda));
}

function cambiarPestana(estado: EstadoPestanas, clave: string, cambio: (p: Pestana) => Pestana): EstadoPestanas {
  const i = estado.pestanas.findIndex((p) => p.clave === clave);
  const vieja = estado.pestanas[i];
  if (!vieja) return estado;
  const nueva = cambio(vieja);
  if (nueva === vieja) return estado;
  return { ...estado, pestanas: estado.pestanas.map((p) => (p === vieja ? nueva : p)) };
}

function cerrar(estado: EstadoPestanas, clave: string): EstadoPestanas {
  const i = estado.pestanas.findIndex((p) => p.clave === clave);
  if (i < 0) return estado;
  const pestanas = estado.pestanas.filter((p) => p.clave !== clave);
  if (estado.activa !== clave) return { ...estado, pestanas };
  // The tab that stood before it, else the one that followed it (now at i), else the home tab.
  const vecina = estado.pestanas[i - 1] ?? pestanas[i];
  return { pestanas, activa: vecina ? vecina.clave : null };
}

/** A ready tab with a document goes into signing mode, keeping the stamps it had placed. */
function firmar(p: Pestana): Pestana {
  if (p.estado !== "lista" || p.id === null || !p.info) return p;
  if (p.modo === "firmar" && p.firmar) return p;
  return { ...p, modo: "firmar", firmar: p.firmar ?? estadoFirmarInicial };
}

/** A ready tab with a document goes into edit mode, keeping the edits it holds. */
function editar(p: Pestana): Pestana {
  if (p.estado !== "lista" || p.id === null || !p.info) return p;
  if (p.modo === "editar" && p.editar) return p;
  return { ...p, modo: "editar", editar: p.editar ?? edicionVacia() };
}

/** A ready tab with a document goes into organiser mode, keeping the state it had there. */
function organizar(p: Pestana): Pestana {
  if (p.estado !== "lista" || p.id === null || !p.info) return p;
  if (p.modo === "organizar" && p.organizar) return p;
  return { ...p, modo: "organizar", organizar: p.organizar ?? recetaInicial(p.id, p.info.page_count) };
}

/** A merged document: no file and no document of its own, born ready in organiser mode. */
function composicion(clave: string, titulo: string, receta: RecetaPaginas, extras: readonly DocumentId[]): Pestana {
  return { ...pestanaNueva(clave, ""), titulo, estado: "lista", modo: "organizar", organizar: receta, extras };
}

export function reducirPestanas(estado: EstadoPestanas, accion: AccionPestanas): EstadoPestanas {
  switch (accion.tipo) {
    case "abrir":
      return { pestanas: [...estado.pestanas, pestanaNueva(accion.clave, accion.ruta)], activa: accion.clave };
    case "bloqueada":
      return cambiarPestana(estado, accion.clave, (p) => ({ ...p, id: accion.id, estado: "bloqueada" }));
    case "lista":
      return cambiarPestana(estado, accion.clave, (p) => ({
        ...p,
        id: accion.id,
        info: accion.info,
        estado: "lista",
        error: null,
      }));
    case "error":
      return cambiarPestana(estado, accion.clave, (p) => ({ ...p, estado: "error", error: accion.error }));
    case "inicio":
      return estado.activa === null ? estado : { ...estado, activa: null };
    case "activar":
      return estado.activa !== accion.clave && estado.pestanas.some((p) => p.clave === accion.clave)
        ? { ...estado, activa: accion.clave }
        : estado;
    case "cerrar":
      return cerrar(estado, accion.clave);
    case "irAPagina":
      return cambiarPestana(estado, accion.clave, (p) => {
        const pagina = paginaValida(p, accion.pagina);
        if (pagina === p.pagina && !accion.saltar) return p;
        return accion.saltar ? { ...p, pagina, salto: p.salto + 1, foco: accion.foco ?? null } : { ...p, pagina };
      });
    case "zoom":
      return cambiarPestana(estado, accion.clave, (p) => (p.zoom === accion.zoom ? p : { ...p, zoom: accion.zoom }));
    case "leer":
      return cambiarPestana(estado, accion.clave, (p) =>
        p.id === null || p.modo === "leer" ? p : { ...p, modo: "leer" },
      );
    case "recargar":
      return cambiarPestana(estado, accion.clave, (p) => ({
        ...pestanaNueva(p.clave, p.ruta),
        titulo: p.titulo,
        zoom: p.zoom,
      }));
    case "firmar":
      return cambiarPestana(estado, accion.clave, firmar);
    case "firmas":
      return cambiarPestana(estado, accion.clave, (p) =>
        p.firmar === null || p.firmar === accion.firmar ? p : { ...p, firmar: accion.firmar },
      );
    case "firmado":
      return cambiarPestana(estado, accion.clave, (p) =>
        p.firmar === null || p.firmar === estadoFirmarInicial ? p : { ...p, firmar: estadoFirmarInicial },
      );
    case "editar":
      return cambiarPestana(estado, accion.clave, editar);
    case "ediciones":
      return cambiarPestana(estado, accion.clave, (p) =>
        p.editar === null || p.editar === accion.editar ? p : { ...p, editar: accion.editar },
      );
    case "editado":
      return cambiarPestana(estado, accion.clave, (p) => (p.editar === null ? p : { ...p, editar: edicionVacia() }));
    case "organizar":
      return cambiarPestana(estado, accion.clave, organizar);
    case "receta":
      return cambiarPestana(estado, accion.clave, (p) =>
        p.organizar === null || p.organizar === accion.organizar ? p : { ...p, organizar: accion.organizar },
      );
    case "extras":
      return cambiarPestana(estado, accion.clave, (p) => ({ ...p, extras: [...p.extras, accion.id] }));
    case "guardado":
      return cambiarPestana(estado, accion.clave, (p) =>
        p.organizar === null && p.modo === "leer" && p.extras.length === 0
          ? p
          : { ...p, organizar: null, modo: "leer", extras: [] },
      );
    case "composicion":
      if (estado.pestanas.some((p) => p.clave === accion.clave)) return estado;
      return {
        pestanas: [...estado.pestanas, composicion(accion.clave, accion.titulo, accion.organizar, accion.extras)],
        activa: accion.clave,
      };
  }
}
