// The ribbon's content: five ribbon tabs, each with its tools in groups, and which tab a mode shows.
import type { IdCinta } from "../../base/preferencias/cinta";
import {
  esContenido,
  hayEdiciones,
  herramientasEdicion,
  restricciones,
  type HerramientaEdicion,
} from "../../modelos/editar/modelo";
import type { Modo, Pestana } from "../../tienda/pestana";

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

export interface EntradaHerramientas {
  pestana: Pestana;
  lateralVisible: boolean;
  /** The signing screen's placing mode and whether places to sign are shown. */
  colocando?: boolean | undefined;
  lugaresVisibles?: boolean | undefined;
  /** The digital signatures panel is open. */
  panelFirmas?: boolean | undefined;
  /** The window's active edit tool. */
  herramientaEdicion?: HerramientaEdicion | null | undefined;
  /** A conversion flow runs: no other starts. */
  convirtiendo?: boolean | undefined;
}

const deEdicion = new Set<string>(herramientasEdicion);

/** An edit tool is off while the document forbids its family (always without info), pressed while active. */
function estadoEdicion(id: HerramientaEdicion, e: EntradaHerramientas): EstadoHerramienta {
  const info = e.pestana.info;
  const r = info ? restricciones(info) : null;
  const deshabilitada = !r || (esContenido(id) ? r.contenido : r.marcas) !== null;
  return { deshabilitada, pulsada: !deshabilitada && e.herramientaEdicion === id };
}

/** Whether a tool is disabled and whether it shows pressed. */
export function estadoHerramienta(id: IdHerramienta, e: EntradaHerramientas): EstadoHerramienta {
  if (deEdicion.has(id)) return estadoEdicion(id as HerramientaEdicion, e);
  switch (id) {
    case "deshacerEdicion":
      return { deshabilitada: (e.pestana.editar?.pasado.length ?? 0) === 0, pulsada: null };
    case "rehacerEdicion":
      return { deshabilitada: (e.pestana.editar?.futuro.length ?? 0) === 0, pulsada: null };
    case "guardarEditado":
      return { deshabilitada: !e.pestana.editar || !hayEdiciones(e.pestana.editar), pulsada: null };
    case "miniaturas":
      return { deshabilitada: false, pulsada: e.lateralVisible };
    case "buscar":
      return { deshabilitada: e.pestana.id === null, pulsada: null };
    case "colocar":
      return { deshabilitada: false, pulsada: e.colocando ?? false };
    case "lugares":
      return { deshabilitada: false, pulsada: e.lugaresVisibles ?? true };
    case "verificarFirmas":
      return { deshabilitada: false, pulsada: e.panelFirmas ?? false };
    case "firmaDigital":
      return { deshabilitada: e.pestana.id === null, pulsada: null };
    case "aWord":
    case "aImagenes":
    case "aTexto":
      return { deshabilitada: e.pestana.id === null || (e.convirtiendo ?? false), pulsada: null };
    case "aPdf":
      return { deshabilitada: e.convirtiendo ?? false, pulsada: null };
    case "quitarTodas":
    case "guardarFirmado":
      return { deshabilitada: (e.pestana.firmar?.colocadas.length ?? 0) === 0, pulsada: null };
    case "deshacerFirmas":
      return { deshabilitada: (e.pestana.firmar?.pasado.length ?? 0) === 0, pulsada: null };
    case "rehacerFirmas":
      return { deshabilitada: (e.pestana.firmar?.futuro.length ?? 0) === 0, pulsada: null };
    case "rotarIzq":
    case "rotarDer":
    case "borrar":
    case "extraer":
      return { deshabilitada: !e.pestana.organizar || e.pestana.organizar.seleccion.length === 0, pulsada: null };
    case "separar":
    case "guardar":
      return { deshabilitada: !e.pestana.organizar || e.pestana.organizar.paginas.length === 0, pulsada: null };
    case "deshacer":
      return { deshabilitada: !e.pestana.organizar || e.pestana.organizar.pasado.length === 0, pulsada: null };
    case "rehacer":
      return { deshabilitada: !e.pestana.organizar || e.pestana.organizar.futuro.length === 0, pulsada: null };
    default:
      return { deshabilitada: false, pulsada: null };
  }
}
