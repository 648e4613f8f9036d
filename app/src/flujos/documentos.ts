// Opening, unlocking, reloading and closing the documents of the tabs. Answers come in any order, so each
// step reads the current state again after every awaited call: a tab may have been closed or reloaded.
import { abrirDocumento, cerrarDocumento, desbloquear, indice, infoDocumento } from "../base/cliente/comandos";
import { normalizarError } from "../base/cliente/errores";
import { carpetaDe, dialogoAbrir } from "../base/cliente/shell";
import type { DocumentId } from "../base/cliente/tipos";
import { traducir } from "../base/idioma/traduccion";
import { agregarReciente } from "../modelos/inicio/recientes";
import { conPestanas, pestanaActiva } from "../tienda/estado";
import { buscarPestana, despachar, type Marco } from "../tienda/marco";
import { nuevaClave } from "../tienda/pestana";
import { avisar, confirmar } from "./confirmar";
import { esperarTrabajos, hayTrabajos } from "./trabajos";

export const filtroPdf = { nombre: "PDF", extensiones: ["pdf"] };

let siguienteTurno = 1;

/** Whether the load that took this turn is still the tab's latest, with the tab still open. */
const vigente = (m: Marco, clave: string, turno: number) =>
  m.cargas.get(clave) === turno && buscarPestana(m, clave) !== undefined;

/**
 * Closes each document once during the page's life; null ids and ids already closed are skipped. A closed
 * document is no longer a source of pages.
 */
export function liberarDocumentos(m: Marco, ids: readonly (DocumentId | null)[]): void {
  const cerrados = m.tienda.obtener().cerrados;
  const nuevos = [...new Set(ids)].filter((id): id is DocumentId => id !== null && !cerrados.has(id));
  if (nuevos.length === 0) return;
  m.tienda.cambiar((v) => {
    const fuentes = new Map(v.fuentes);
    for (const id of nuevos) fuentes.delete(id);
    return { ...v, cerrados: new Set([...v.cerrados, ...nuevos]), fuentes };
  });
  for (const id of nuevos) cerrarDocumento(id).catch(() => undefined);
}

/**
 * Opened at all only through MuPDF's repair, or drawn without parts that could not be read, what the tab
 * shows may not be the whole file: that is said once for the document, after a message already shown (a
 * window brought back, a save carried over), which it does not take away.
 */
function avisarDanado(m: Marco, id: DocumentId, texto: string): void {
  if (m.danados.has(id)) return;
  m.danados.add(id);
  m.tienda.cambiar((v) =>
    v.aviso === null
      ? { ...v, aviso: { texto, ruta: null }, avisoDe: v.pestanas.activa }
      : { ...v, aviso: { ...v.aviso, texto: `${v.aviso.texto} ${texto}` } },
  );
}

/** Describes an opened or unlocked document and makes its tab ready. */
async function prepararDocumento(
  m: Marco,
  clave: string,
  id: DocumentId,
  turno: number,
  conContrasena: boolean,
): Promise<void> {
  let info;
  try {
    info = await infoDocumento(id);
  } catch (error) {
    // A tab that shows the error has no use for the document.
    liberarDocumentos(m, [id]);
    if (vigente(m, clave, turno)) despachar(m, { tipo: "error", clave, error: normalizarError(error) });
    return;
  }
  const pestana = buscarPestana(m, clave);
  if (!pestana || !vigente(m, clave, turno)) {
    liberarDocumentos(m, [id]);
    return;
  }
  if (pestana.ruta !== "") m.tienda.cambiar((v) => ({ ...v, recientes: agregarReciente(v.recientes, pestana.ruta) }));
  const fuente = { info, titulo: pestana.titulo, cifrado: info.cifrado || conContrasena };
  m.tienda.cambiar((v) => ({ ...v, fuentes: new Map(v.fuentes).set(id, fuente) }));
  despachar(m, { tipo: "lista", clave, id, info });
  if (m.tienda.obtener().cinta === "firmar") despachar(m, { tipo: "firmar", clave });
  if (m.tienda.obtener().cinta === "organizar") despachar(m, { tipo: "organizar", clave });
  if (m.tienda.obtener().cinta === "editar") despachar(m, { tipo: "editar", clave });
  if (info.reparado && m.tienda.obtener().pestanas.activa === clave)
    avisarDanado(m, id, traducir("errores.reparado", { nombre: pestana.titulo }));
  indice(id).then(
    (entradas) => {
      if (!vigente(m, clave, turno)) return;
      m.tienda.cambiar((v) => ({ ...v, indices: new Map(v.indices).set(clave, entradas) }));
    },
    () => undefined,
  );
}

/** A page of the active tab's document was drawn without parts of the file that could not be read. */
export function documentoDanado(m: Marco, id: DocumentId): void {
  const v = m.tienda.obtener();
  const pestana = v.pestanas.pestanas.find((p) => p.id === id);
  if (pestana && v.pestanas.activa === pestana.clave)
    avisarDanado(m, id, traducir("errores.danado", { nombre: pestana.titulo }));
}

/** Opens the tab's file; a locked document waits for its password. */
export async function cargarDocumento(m: Marco, clave: string, ruta: string): Promise<void> {
  const turno = siguienteTurno++;
  m.cargas.set(clave, turno);
  let abierto;
  try {
    abierto = await abrirDocumento(ruta);
  } catch (error) {
    if (vigente(m, clave, turno)) despachar(m, { tipo: "error", clave, error: normalizarError(error) });
    return;
  }
  if (!vigente(m, clave, turno)) {
    liberarDocumentos(m, [abierto.id]);
    return;
  }
  if (abierto.locked) despachar(m, { tipo: "bloqueada", clave, id: abierto.id });
  else await prepararDocumento(m, clave, abierto.id, turno, false);
}

/**
 * One try of the password prompt: true when the prompt is done with (the document opened, or the try
 * failed and the tab shows the error), false for a wrong password.
 */
export async function probarContrasena(m: Marco, clave: string, contrasena: string): Promise<boolean> {
  const pestana = buscarPestana(m, clave);
  const turno = m.cargas.get(clave);
  if (!pestana || pestana.estado !== "bloqueada" || pestana.id === null || turno === undefined) return true;
  const id = pestana.id;
  let abierto;
  try {
    abierto = await desbloquear(id, contrasena);
  } catch (error) {
    if (vigente(m, clave, turno)) despachar(m, { tipo: "error", clave, error: normalizarError(error) });
    return true;
  }
  if (!abierto) return false;
  if (vigente(m, clave, turno)) await prepararDocumento(m, clave, id, turno, true);
  return true;
}

/** How an opened file's tab takes the message bar. */
export interface AlAbrir {
  /** The message is about this file (a flow's result, just saved) and goes over to its tab. */
  llevarAviso: boolean;
  /** Where a new tab shows the file: the page and zoom of the tab it was saved from. */
  lugar?: { pagina: number; zoom: number };
}

/** A copy saved from a tab opens where the reader was in that tab. */
export const lugarDe = (p: { pagina: number; zoom: number }): AlAbrir => ({
  ...conAviso,
  lugar: { pagina: p.pagina, zoom: p.zoom },
});

/** For a flow that has said where its result went and opens it. */
export const conAviso: AlAbrir = { llevarAviso: true };

/** Makes the tab active; a message about another tab goes, unless it is carried over to this one. */
function activarPara(
  m: Marco,
  accion: { tipo: "abrir"; clave: string; ruta: string } | { tipo: "activar"; clave: string },
  { llevarAviso }: AlAbrir,
): void {
  m.tienda.cambiar((v) => {
    const w = conPestanas(v, accion);
    return llevarAviso && v.aviso !== null && w !== v ? { ...w, aviso: v.aviso, avisoDe: accion.clave } : w;
  });
}

/**
 * The tab of this path, activated, when one exists that does not show an error; otherwise a new tab,
 * once its document has loaded (or failed to).
 */
export async function abrirRuta(m: Marco, ruta: string, al: AlAbrir = { llevarAviso: false }): Promise<string> {
  const abierta = m.tienda.obtener().pestanas.pestanas.find((p) => p.ruta === ruta && p.estado !== "error");
  if (abierta) {
    activarPara(m, { tipo: "activar", clave: abierta.clave }, al);
    return abierta.clave;
  }
  const clave = nuevaClave();
  activarPara(m, { tipo: "abrir", clave, ruta }, al);
  if (al.lugar) despachar(m, { tipo: "zoom", clave, zoom: al.lugar.zoom });
  await cargarDocumento(m, clave, ruta);
  if (al.lugar) despachar(m, { tipo: "irAPagina", clave, pagina: al.lugar.pagina, saltar: true });
  return clave;
}

/**
 * The folder of a tab's file, where the dialogs that open files start; none for the home tab, a merged
 * document, or a folder the shell cannot tell (the dialog then starts where the shell says).
 */
export async function carpetaDePestana(m: Marco, clave: string | null): Promise<{ carpeta?: string }> {
  const ruta = clave === null ? "" : (buscarPestana(m, clave)?.ruta ?? "");
  if (ruta === "") return {};
  try {
    return { carpeta: await carpetaDe(ruta) };
  } catch {
    return {};
  }
}

/** The open dialog for several PDFs, in the active file's folder; each chosen file opens after the one before it. */
export async function elegirYAbrir(m: Marco): Promise<void> {
  let rutas: string[];
  try {
    const carpeta = await carpetaDePestana(m, pestanaActiva(m.tienda.obtener())?.clave ?? null);
    rutas = await dialogoAbrir({ multiple: true, filtros: [filtroPdf], ...carpeta });
  } catch {
    return;
  }
  for (const ruta of rutas) await abrirRuta(m, ruta);
}

/**
 * Closes a tab and its document. A write the tab started is waited for first, and what it says stays shown;
 * then the user is asked only about work that no write took along.
 */
export async function cerrarPestana(m: Marco, clave: string): Promise<void> {
  const primero = buscarPestana(m, clave);
  if (!primero) return;
  if (hayTrabajos(m, clave)) {
    avisar(m, traducir("barra.esperandoGuardar", { nombre: primero.titulo }));
    await esperarTrabajos(m, clave);
    m.tienda.cambiar((v) => (v.avisoDe === clave ? { ...v, avisoDe: null } : v));
  }
  const antes = buscarPestana(m, clave);
  if (!antes) return;
  if (m.tieneCambios(antes)) {
    const seguir = await confirmar(m, {
      titulo: traducir("organizar.descartarTitulo"),
      texto: traducir("organizar.descartarTexto", { nombre: antes.titulo }),
      confirmar: traducir("organizar.descartar"),
      cancelar: traducir("organizar.cancelar"),
      peligro: true,
    });
    if (!seguir) return;
  }
  const pestana = buscarPestana(m, clave);
  if (!pestana) return;
  liberarDocumentos(m, [pestana.id, ...pestana.extras]);
  m.cargas.delete(clave);
  m.tienda.cambiar((v) => {
    if (!v.indices.has(clave)) return v;
    const indices = new Map(v.indices);
    indices.delete(clave);
    return { ...v, indices };
  });
  despachar(m, { tipo: "cerrar", clave });
}

/** Loads every tab of a path again, one after another, so that they show the file as it is now. */
export async function recargarRuta(m: Marco, ruta: string): Promise<void> {
  const claves = m.tienda
    .obtener()
    .pestanas.pestanas.filter((p) => p.ruta === ruta)
    .map((p) => p.clave);
  for (const clave of claves) {
    const pestana = buscarPestana(m, clave);
    if (!pestana) continue;
    liberarDocumentos(m, [pestana.id, ...pestana.extras]);
    despachar(m, { tipo: "recargar", clave });
    await cargarDocumento(m, clave, ruta);
  }
}

/** A file just written: its open tabs are reloaded, then it is opened (or its tab activated). */
export async function abrirPdf(m: Marco, ruta: string, al?: AlAbrir): Promise<string> {
  await recargarRuta(m, ruta);
  return abrirRuta(m, ruta, al);
}
