// The record of one document tab and the names it is shown by.
import type { DocumentId, ErrorEtiquetado, InfoDocumento, RectPt } from "../base/cliente/tipos";
import { nombreDeRuta } from "../modelos/comun/nombres";
import type { EstadoEdicion } from "../modelos/editar/modelo";
import type { EstadoFirmar } from "../modelos/estampar/modelo";
import type { RecetaPaginas } from "../modelos/organizador/receta";

export type EstadoCarga = "cargando" | "bloqueada" | "lista" | "error";
export type Modo = "leer" | "organizar" | "firmar" | "editar";

export interface Pestana {
  clave: string;
  /** Empty for a composed document that has no file yet. */
  ruta: string;
  titulo: string;
  estado: EstadoCarga;
  id: DocumentId | null;
  /** Set once the tab is "lista". */
  info: InfoDocumento | null;
  /** Set while the tab is "error". */
  error: ErrorEtiquetado | null;
  /** Current page index. */
  pagina: number;
  /** CSS pixels per point. */
  zoom: number;
  /** Raised by every jump to a page, so the viewer scrolls there. */
  salto: number;
  /** The area of the page the last jump brings into view (a search hit); null for the page's top. */
  foco: RectPt | null;
  modo: Modo;
  /** The placed stamps; null until the tab first enters signing mode. */
  firmar: EstadoFirmar | null;
  /** The organiser's state; null until the tab first enters organiser mode. */
  organizar: RecetaPaginas | null;
  /** The edits not yet saved; null until the tab first enters edit mode. */
  editar: EstadoEdicion | null;
  /** Other documents opened for this tab's organiser (inserted files, or every source of a merge). */
  extras: readonly DocumentId[];
}

let siguienteClave = 1;

/** "p1", "p2", ... counted from the page's load. */
export function nuevaClave(): string {
  return `p${siguienteClave++}`;
}

export function pestanaNueva(clave: string, ruta: string): Pestana {
  return {
    clave,
    ruta,
    titulo: nombreDeRuta(ruta),
    estado: "cargando",
    id: null,
    info: null,
    error: null,
    pagina: 0,
    zoom: 1,
    salto: 0,
    foco: null,
    modo: "leer",
    firmar: null,
    organizar: null,
    editar: null,
    extras: [],
  };
}
