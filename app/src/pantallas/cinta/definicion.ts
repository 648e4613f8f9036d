// The ribbon's content: five ribbon tabs, each with its tools in groups, and which tab a mode shows.
import type { IdCinta } from "../../base/preferencias/cinta";
import { herramientasEdicion, type HerramientaEdicion } from "../../modelos/editar/modelo";
import type { Modo } from "../../tienda/pestana";
import { impedimento, type AccionesVentana, type IdAccion, type Situacion } from "../../flujos/acciones";

export interface Herramienta<Id extends string = string> {
  id: Id;
  grupo: number;
  /** Drawn in the accent style. */
  principal?: boolean;
}

const h = <Id extends string>(id: Id, grupo: number, principal = false): Herramienta<Id> =>
  principal ? { id, grupo, principal } : { id, grupo };

export const definicionCinta = [
  {
    id: "inicio",
    herramientas: [
      h("abrir", 0),
      h("guardarComo", 0),
      h("imprimir", 0),
      h("buscar", 1),
      h("alejar", 2),
      h("acercar", 2),
      h("ajustar", 2),
      h("miniaturas", 3),
    ],
  },
  {
    id: "organizar",
    herramientas: [
      h("rotarIzq", 0),
      h("rotarDer", 0),
      h("borrar", 0),
      h("insertar", 1),
      h("extraer", 1),
      h("separar", 1),
      h("juntar", 1),
      h("deshacer", 2),
      h("rehacer", 2),
      h("guardar", 3, true),
    ],
  },
  {
    id: "firmar",
    herramientas: [
      h("colocar", 0),
      h("dibujar", 0),
      h("importar", 0),
      h("iniciales", 0),
      h("lugares", 1),
      h("deshacerFirmas", 2),
      h("rehacerFirmas", 2),
      h("quitarTodas", 2),
      h("verificarFirmas", 3),
      h("guardarFirmado", 4, true),
      h("firmaDigital", 4, true),
    ],
  },
  {
    id: "editar",
    herramientas: [
      h("agregarTexto", 0),
      h("editarTexto", 0),
      h("tapar", 0),
      h("resaltar", 1),
      h("subrayar", 1),
      h("tachar", 1),
      h("rectangulo", 2),
      h("linea", 2),
      h("flecha", 2),
      h("lapiz", 2),
      h("nota", 2),
      h("deshacerEdicion", 3),
      h("rehacerEdicion", 3),
      h("guardarEditado", 4, true),
    ],
  },
  {
    id: "convertir",
    herramientas: [h("aWord", 0), h("aImagenes", 0), h("aTexto", 0), h("aPdf", 1, true)],
  },
] as const satisfies readonly { id: IdCinta; herramientas: readonly Herramienta[] }[];

export type IdHerramienta = (typeof definicionCinta)[number]["herramientas"][number]["id"];

/** What each tool runs for the active tab; a tool without an action is not shown. */
export type AccionesCinta = Partial<Record<IdHerramienta, () => void>>;

/** The tools that run a window action of another name; the menu's undo is not the organiser's. */
const otraAccion = {
  miniaturas: "lateral",
  deshacer: "deshacerPaginas",
  rehacer: "rehacerPaginas",
} as const satisfies Partial<Record<IdHerramienta, IdAccion>>;
type Renombrada = keyof typeof otraAccion;
// Every other tool runs the action of its own name.
const propia = (id: Exclude<IdHerramienta, Renombrada>): IdAccion => id;

export const accionDe = (id: IdHerramienta): IdAccion =>
  id in otraAccion ? otraAccion[id as Renombrada] : propia(id as Exclude<IdHerramienta, Renombrada>);

/** The ribbon's tools on the window's actions. */
export function accionesCinta(acciones: AccionesVentana): AccionesCinta {
  const ids = definicionCinta.flatMap((c) => c.herramientas.map((h) => h.id));
  return Object.fromEntries(ids.flatMap((id) => (acciones[accionDe(id)] ? [[id, acciones[accionDe(id)]]] : [])));
}

export function cintaDeModo(modo: Modo): IdCinta {
  return modo === "leer" ? "inicio" : modo;
}

/** The ribbon tab of the tab's mode; in reading mode the remembered "convertir" stays shown. */
export function cintaMostrada(modo: Modo, recordada: IdCinta): IdCinta {
  return modo === "leer" && recordada === "convertir" ? "convertir" : cintaDeModo(modo);
}

export interface EstadoHerramienta {
  deshabilitada: boolean;
  /** Null for a tool that has no pressed state. */
  pulsada: boolean | null;
}

export interface EntradaHerramientas extends Situacion {
  lateralVisible: boolean;
  /** The signing screen's placing mode and whether places to sign are shown. */
  colocando?: boolean | undefined;
  lugaresVisibles?: boolean | undefined;
  /** The digital signatures panel is open. */
  panelFirmas?: boolean | undefined;
  /** The window's active edit tool. */
  herramientaEdicion?: HerramientaEdicion | null | undefined;
}

const deEdicion = new Set<string>(herramientasEdicion);

/** Whether a tool shows pressed: an edit tool while it is the active one and allowed. */
function pulsada(id: IdHerramienta, e: EntradaHerramientas, deshabilitada: boolean): boolean | null {
  if (deEdicion.has(id)) return !deshabilitada && e.herramientaEdicion === id;
  switch (id) {
    case "miniaturas":
      return e.lateralVisible;
    case "colocar":
      return e.colocando ?? false;
    case "lugares":
      return e.lugaresVisibles ?? true;
    case "verificarFirmas":
      return e.panelFirmas ?? false;
    default:
      return null;
  }
}

/** Whether a tool is disabled, as its action's guard says, and whether it shows pressed. */
export function estadoHerramienta(id: IdHerramienta, e: EntradaHerramientas): EstadoHerramienta {
  const deshabilitada = impedimento(accionDe(id), e) !== undefined;
  return { deshabilitada, pulsada: pulsada(id, e, deshabilitada) };
}
