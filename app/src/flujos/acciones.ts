// The window's actions, the ribbon's and the menu's alike: what each one does and when it may run. Both
// run an action through `ejecutar`, on the active tab of that moment, so an action refused by its guard
// is refused the same way wherever it was asked from; the ribbon also shows a refused tool disabled.
import type { EleccionIdioma } from "../base/idioma/eleccion";
import { traducir } from "../base/idioma/traduccion";
import type { IdCinta } from "../base/preferencias/cinta";
import { avisoHerramienta, hayEdiciones, herramientasEdicion, type HerramientaEdicion } from "../modelos/editar/modelo";
import { deshacerColocadas, rehacerColocadas, vaciarColocadas } from "../modelos/estampar/modelo";
import {
  borrarSeleccion,
  deshacerReceta,
  rehacerReceta,
  rotarSeleccion,
  type RecetaPaginas,
} from "../modelos/organizador/receta";
import { pestanaActiva } from "../tienda/estado";
import type { Marco } from "../tienda/marco";
import type { Pestana } from "../tienda/pestana";
import { herramientaBuscar } from "./buscar";
import { avisar } from "./confirmar";
import type { ControladorConversiones } from "./conversiones";
import { convertirDesdeMenu, convertirPestana } from "./convertir";
import { abrirFirmaDigital, alternarPanelFirmas } from "./digital";
import { cerrarPestana, elegirYAbrir } from "./documentos";
import { cerrarEscritura, deshacerEdicion, elegirHerramienta, guardarEditado } from "./editar";
import {
  abrirDibujo,
  alternarLugares,
  cambiarFirmar,
  elegirImagen,
  guardarCopiaFirmada,
  herramientaColocar,
  herramientaIniciales,
} from "./estampar";
import { elegirIdioma } from "./idioma";
import { imprimirPestana } from "./imprimir";
import { cambiarModo } from "./modo";
import {
  abrirSeparar,
  cambiarReceta,
  deshacerRehacer,
  guardarComo,
  guardarPaginas,
  insertarPdf,
  juntarPdf,
} from "./organizar";
import { manejarSalida } from "./salida";
import { enCampoDeTexto } from "./teclas";
import { acercar, ajustar, alejar, alternarLateral } from "./vista";

/** Where an action was asked from: an edit tool chosen from the ribbon again is put down. */
export type Origen = "cinta" | "menu";

/** What the actions run on. */
export interface Entorno {
  m: Marco;
  /** The window's conversions: their actions exist only with them. */
  c?: ControladorConversiones | undefined;
  /** Sends the menu again in a new language: the language actions exist only with it. */
  reconstruir?: (() => void) | undefined;
}

/** What a guard looks at: the active tab and whether a conversion runs. */
export interface Situacion {
  pestana: Pestana;
  convirtiendo?: boolean | undefined;
}

type Hacer<P> = (x: Entorno, p: P, origen: Origen) => void;

/**
 * An action needs no tab, the active tab in any state, or a ready one; without it nothing runs. Its guard
 * gives why it may not run: a catalogue key that is said, "" to do nothing, or undefined when it may.
 */
type Accion = { hay?: (x: Entorno) => boolean } & (
  | { pide: "nada"; hacer: Hacer<undefined> }
  | {
      pide: "activa" | "lista";
      impide?: (s: Situacion) => string | undefined;
      /** Runs before the guard looks, whether or not it then refuses. */
      antes?: Hacer<Pestana>;
      hacer: Hacer<Pestana>;
    }
);

const libre = (hacer: Hacer<undefined>): Accion => ({ pide: "nada", hacer });
const sobre =
  (pide: "activa" | "lista") =>
  (hacer: Hacer<Pestana>, impide?: (s: Situacion) => string | undefined, antes?: Hacer<Pestana>): Accion => ({
    pide,
    hacer,
    ...(impide ? { impide } : {}),
    ...(antes ? { antes } : {}),
  });
const activa = sobre("activa");
const lista = sobre("lista");
/** Refused quietly when `cerrada`. */
const salvo = (cerrada: (p: Pestana) => boolean) => (s: Situacion) => (cerrada(s.pestana) ? "" : undefined);
const conConversiones = (a: Accion): Accion => ({ ...a, hay: (x) => x.c !== undefined });

const actual = (m: Marco) => pestanaActiva(m.tienda.obtener());

/** The ribbon tab's mode, or back to reading when the tab is already in it. */
function alternarModo(m: Marco, modo: Exclude<IdCinta, "inicio" | "convertir">): void {
  const p = actual(m);
  if (p) cambiarModo(m, p.clave, p.modo === modo ? "inicio" : modo);
}

function alternarConvertir(m: Marco): void {
  const p = actual(m);
  if (!p) return;
  const ya = p.modo === "leer" && m.tienda.obtener().cinta === "convertir";
  cambiarModo(m, p.clave, ya ? "inicio" : "convertir");
}

/** Signing mode for the active tab, if any, then the step, which also runs on the home screen. */
function enFirmar(m: Marco, paso: () => void): void {
  const p = actual(m);
  if (p) cambiarModo(m, p.clave, "firmar");
  paso();
}

function deshacer(m: Marco, rehacer: boolean): void {
  const p = actual(m);
  if (p?.modo === "firmar" && !enCampoDeTexto()) {
    cambiarFirmar(m, p.clave, rehacer ? rehacerColocadas : deshacerColocadas);
    return;
  }
  deshacerRehacer(m, rehacer);
}

/** The copy the tab's mode makes: the signed one, the edited one, or the document as it stands. */
function guardarSegunModo(m: Marco, p: Pestana): void {
  if (p.modo === "firmar") void guardarCopiaFirmada(m, p.clave);
  else if (p.modo === "editar") void guardarEditado(m, p.clave);
  else guardarComo(m);
}

const idioma = (eleccion: EleccionIdioma): Accion => ({
  ...libre(({ m, reconstruir }) => {
    if (reconstruir) void elegirIdioma(m, eleccion, reconstruir);
  }),
  hay: (x) => x.reconstruir !== undefined,
});

/** From the ribbon a tool chosen again is put down; from the menu it is always chosen. */
const herramienta = (h: HerramientaEdicion): Accion =>
  lista(
    ({ m }, p, origen) => elegirHerramienta(m, p.clave, h, origen === "cinta"),
    ({ pestana: p }) => (!p.info || p.id === null ? "" : avisoHerramienta(p.info, h)),
  );

const receta = (cambio: (r: RecetaPaginas) => RecetaPaginas, cerrada: (r: RecetaPaginas) => boolean): Accion =>
  lista(
    ({ m }, p) => cambiarReceta(m, p.clave, cambio),
    salvo((p) => !p.organizar || cerrada(p.organizar)),
  );
const sinSeleccion = (r: RecetaPaginas) => r.seleccion.length === 0;
const sinPaginas = (r: RecetaPaginas) => r.paginas.length === 0;

/** A conversion of the active tab's document, refused while one runs. */
const convertirDocumento = (tipo: "aWord" | "aImagenes" | "aTexto"): Accion =>
  conConversiones(
    lista(
      ({ m, c }, p) => {
        if (c) convertirPestana(m, c, p.clave, tipo);
      },
      ({ pestana, convirtiendo }) => (pestana.id === null || (convirtiendo ?? false) ? "" : undefined),
    ),
  );

/** The menu's conversion: of the active tab's document, or of a PDF chosen. */
const convertirMenu = (tipo: "aWord" | "aImagenes" | "aTexto"): Accion =>
  conConversiones(
    libre(({ m, c }) => {
      if (c) convertirDesdeMenu(m, c, tipo);
    }),
  );

const tabla = {
  idiomaSistema: idioma("sistema"),
  idiomaEs: idioma("es"),
  idiomaEn: idioma("en"),
  salir: libre(({ m }) => void manejarSalida(m)),
  abrir: libre(({ m }) => void elegirYAbrir(m)),
  juntar: libre(({ m }) => void juntarPdf(m)),
  guardarComo: lista(({ m }, p) => guardarSegunModo(m, p)),
  imprimir: activa(({ m }, p) => void imprimirPestana(m, p.clave)),
  cerrar: activa(({ m }, p) => void cerrarPestana(m, p.clave)),
  deshacer: libre(({ m }) => deshacer(m, false)),
  rehacer: libre(({ m }) => deshacer(m, true)),
  buscar: lista(
    ({ m }) => herramientaBuscar(m),
    salvo((p) => p.id === null || p.modo !== "leer"),
  ),
  acercar: libre(({ m }) => acercar(m)),
  alejar: libre(({ m }) => alejar(m)),
  ajustar: libre(({ m }) => ajustar(m)),
  lateral: libre(({ m }) => alternarLateral(m)),
  cintaInicio: activa(({ m }, p) => cambiarModo(m, p.clave, "inicio")),
  organizar: libre(({ m }) => alternarModo(m, "organizar")),
  cintaFirmar: libre(({ m }) => alternarModo(m, "firmar")),
  cintaEditar: libre(({ m }) => alternarModo(m, "editar")),
  // The ribbon tab shows once the conversions have their screen.
  cintaConvertir: conConversiones(libre(({ m }) => alternarConvertir(m))),
  convertirWord: convertirMenu("aWord"),
  convertirImagenes: convertirMenu("aImagenes"),
  convertirTexto: convertirMenu("aTexto"),
  convertirAPdf: conConversiones(libre(({ c }) => void c?.aPdf())),
  // Signing
  dibujarFirma: libre(({ m }) => enFirmar(m, () => abrirDibujo(m))),
  importarFirma: libre(({ m }) => enFirmar(m, () => void elegirImagen(m))),
  lugaresFirma: libre(({ m }) => enFirmar(m, () => alternarLugares(m))),
  colocar: lista(({ m }) => herramientaColocar(m)),
  dibujar: lista(({ m }) => abrirDibujo(m)),
  importar: lista(({ m }) => void elegirImagen(m)),
  iniciales: lista(({ m }, p) => herramientaIniciales(m, p.clave)),
  lugares: lista(({ m }) => alternarLugares(m)),
  deshacerFirmas: lista(
    ({ m }, p) => cambiarFirmar(m, p.clave, deshacerColocadas),
    salvo((p) => (p.firmar?.pasado.length ?? 0) === 0),
  ),
  rehacerFirmas: lista(
    ({ m }, p) => cambiarFirmar(m, p.clave, rehacerColocadas),
    salvo((p) => (p.firmar?.futuro.length ?? 0) === 0),
  ),
  quitarTodas: lista(
    ({ m }, p) => cambiarFirmar(m, p.clave, vaciarColocadas),
    salvo((p) => (p.firmar?.colocadas.length ?? 0) === 0),
  ),
  guardarFirmado: lista(
    ({ m }, p) => void guardarCopiaFirmada(m, p.clave),
    ({ pestana: p }) =>
      !p.firmar || p.id === null || !p.info ? "" : p.firmar.colocadas.length === 0 ? "firmar.ninguna" : undefined,
  ),
  firmaDigital: activa(
    ({ m }, p) => abrirFirmaDigital(m, p.clave),
    salvo((p) => p.estado !== "lista" || p.id === null),
  ),
  verificarFirmas: libre(({ m }) => alternarPanelFirmas(m)),
  // Editing
  ...(Object.fromEntries(herramientasEdicion.map((h) => [h, herramienta(h)])) as Record<HerramientaEdicion, Accion>),
  deshacerEdicion: lista(
    ({ m }, p) => deshacerEdicion(m, p.clave, false),
    salvo((p) => (p.editar?.pasado.length ?? 0) === 0),
  ),
  rehacerEdicion: lista(
    ({ m }, p) => deshacerEdicion(m, p.clave, true),
    salvo((p) => (p.editar?.futuro.length ?? 0) === 0),
  ),
  guardarEditado: lista(
    ({ m }, p) => void guardarEditado(m, p.clave),
    ({ pestana: p }) =>
      !p.editar || p.id === null || !p.info ? "" : hayEdiciones(p.editar) ? undefined : "editar.ninguna",
    // The text being written is closed first, whether or not there is anything to save.
    ({ m }, p) => {
      if (p.editar && p.id !== null && p.info) cerrarEscritura(m, p.clave, p.editar);
    },
  ),
  // Organising
  rotarIzq: receta((r) => rotarSeleccion(r, -90), sinSeleccion),
  rotarDer: receta((r) => rotarSeleccion(r, 90), sinSeleccion),
  borrar: receta(borrarSeleccion, sinSeleccion),
  insertar: lista(({ m }, p) => void insertarPdf(m, p.clave)),
  extraer: lista(
    ({ m }, p) => void guardarPaginas(m, p.clave, true),
    salvo((p) => !p.organizar || sinSeleccion(p.organizar)),
  ),
  separar: lista(
    ({ m }, p) => abrirSeparar(m, p.clave),
    salvo((p) => !p.organizar || sinPaginas(p.organizar)),
  ),
  guardar: lista(
    ({ m }, p) => void guardarPaginas(m, p.clave, false),
    salvo((p) => !p.organizar || sinPaginas(p.organizar)),
  ),
  deshacerPaginas: receta(deshacerReceta, (r) => r.pasado.length === 0),
  rehacerPaginas: receta(rehacerReceta, (r) => r.futuro.length === 0),
  // Converting
  aWord: convertirDocumento("aWord"),
  aImagenes: convertirDocumento("aImagenes"),
  aTexto: convertirDocumento("aTexto"),
  aPdf: conConversiones(
    lista(
      ({ c }) => void c?.aPdf(),
      ({ convirtiendo }) => (convirtiendo ? "" : undefined),
    ),
  ),
} satisfies Record<string, Accion>;

export type IdAccion = keyof typeof tabla;

/** The actions the window has, each run through `ejecutar` from where it was asked. */
export type AccionesVentana = Readonly<Partial<Record<IdAccion, () => void>>>;

/** Why the action may not run on this tab now: a catalogue key, "" for no reason said, undefined when it may. */
export function impedimento(id: IdAccion, s: Situacion): string | undefined {
  const a: Accion = tabla[id];
  if (a.pide === "nada") return undefined;
  if (a.pide === "lista" && s.pestana.estado !== "lista") return "";
  return a.impide?.(s);
}

/** Runs the action on the active tab of the moment, unless its guard refuses it, saying why when it has a reason. */
export function ejecutar(x: Entorno, id: IdAccion, origen: Origen): void {
  const a: Accion = tabla[id];
  if (a.pide === "nada") {
    a.hacer(x, undefined, origen);
    return;
  }
  let p = actual(x.m);
  if (!p || (a.pide === "lista" && p.estado !== "lista")) return;
  if (a.antes) {
    a.antes(x, p, origen);
    p = actual(x.m);
    if (!p) return;
  }
  const porque = impedimento(id, { pestana: p, convirtiendo: x.c?.ocupado });
  if (porque !== undefined) {
    if (porque !== "") avisar(x.m, traducir(porque));
    return;
  }
  a.hacer(x, p, origen);
}

/** The actions this window has (the conversions' only with its conversions), to run from `origen`. */
export function accionesVentana(x: Entorno, origen: Origen): AccionesVentana {
  const ids = Object.keys(tabla) as IdAccion[];
  const hay = ids.filter((id) => (tabla[id] as Accion).hay?.(x) ?? true);
  return Object.fromEntries(hay.map((id) => [id, () => ejecutar(x, id, origen)]));
}
