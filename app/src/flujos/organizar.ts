// The organiser's flows: changing a tab's arrangement, opening other PDFs for composing, inserting them,
// saving (organised, extract, or a copy of the file), splitting and merging. Dialogs and commands are
// awaited one after another, and the tab is read again after each of them: it may have gone meanwhile.
import { abrirDocumento, componer, desbloquear, guardarCopia, infoDocumento, separar } from "../base/cliente/comandos";
import { motivoError, normalizarError, textoError } from "../base/cliente/errores";
import { dialogoAbrir } from "../base/cliente/shell";
import type { DocumentId, InfoDocumento, PaginaRef } from "../base/cliente/tipos";
import { traducir } from "../base/idioma/traduccion";
import type { Grupo } from "../base/rangos/rangos";
import { baseDeNombre, nombreDeRuta, nombreSugerido, type TextosNombre } from "../modelos/comun/nombres";
import { deshacerPaso, rehacerPaso } from "../modelos/editar/modelo";
import { motivosAviso, type Fuente } from "../modelos/organizador/aviso";
import {
  deshacerReceta,
  insertarPaginas,
  paginasDe,
  recetaInicial,
  rehacerReceta,
  type RecetaPaginas,
} from "../modelos/organizador/receta";
import { edicionesSinGuardar, firmasSinGuardar } from "../tienda/cambios";
import { pestanaActiva } from "../tienda/estado";
import { buscarPestana, despachar, type Marco } from "../tienda/marco";
import { nuevaClave } from "../tienda/pestana";
import { avisar, confirmar } from "./confirmar";
import { carpetaInicial, elegirDestino } from "./destino";
import { abrirRuta, carpetaDePestana, conAviso, filtroPdf, liberarDocumentos, recargarRuta } from "./documentos";
import { cambiarModo } from "./modo";
import { enCampoDeTexto } from "./teclas";
import { enTrabajo } from "./trabajos";

/** Applies a change to the tab's arrangement; stored only when it gives a different state. */
export function cambiarReceta(m: Marco, clave: string, cambio: (r: RecetaPaginas) => RecetaPaginas): void {
  const actual = buscarPestana(m, clave)?.organizar;
  if (!actual) return;
  const nueva = cambio(actual);
  if (nueva !== actual) despachar(m, { tipo: "receta", clave, organizar: nueva });
}

/** The active tab into organiser mode, or back to reading (a merged document stays). */
export function alternarOrganizar(m: Marco): void {
  const pestana = pestanaActiva(m.tienda.obtener());
  if (!pestana) return;
  cambiarModo(m, pestana.clave, pestana.modo === "organizar" ? "inicio" : "organizar");
}

/** Undo or redo: a text field's own while it has the focus, else the history of the active tab's mode. */
export function deshacerRehacer(m: Marco, rehacer: boolean): void {
  if (enCampoDeTexto()) {
    // The web view's own undo of the field; a document without the command leaves the field alone.
    if (typeof document.execCommand === "function") document.execCommand(rehacer ? "redo" : "undo");
    return;
  }
  const pestana = pestanaActiva(m.tienda.obtener());
  if (pestana?.modo === "organizar") cambiarReceta(m, pestana.clave, rehacer ? rehacerReceta : deshacerReceta);
  if (pestana?.modo === "editar" && pestana.editar) {
    const nuevo = (rehacer ? rehacerPaso : deshacerPaso)(pestana.editar);
    if (nuevo !== pestana.editar) despachar(m, { tipo: "ediciones", clave: pestana.clave, editar: nuevo });
  }
}

/** The open dialog for several PDFs, in the folder of the tab's file; a cancelled or failed dialog chooses nothing. */
export async function elegirPdfs(m: Marco, clave: string | null): Promise<string[]> {
  try {
    return await dialogoAbrir({ multiple: true, filtros: [filtroPdf], ...(await carpetaDePestana(m, clave)) });
  } catch {
    return [];
  }
}

/** The password prompt of a composing document: true once unlocked, false when cancelled. */
function pedirContrasena(m: Marco, id: DocumentId, nombre: string): Promise<boolean> {
  return new Promise((resolver) => {
    const quitar = () =>
      m.tienda.cambiar((v) => (v.contrasenaComponer === peticion ? { ...v, contrasenaComponer: null } : v));
    const peticion = {
      nombre,
      async probar(contrasena: string) {
        // A failed try counts as a wrong password.
        const abierto = await desbloquear(id, contrasena).catch(() => false);
        if (!abierto) return false;
        quitar();
        resolver(true);
        return true;
      },
      cancelar() {
        quitar();
        resolver(false);
      },
    };
    m.tienda.cambiar((v) => ({ ...v, contrasenaComponer: peticion }));
  });
}

/** Opens a file whose pages will be composed and keeps its source record; nothing when skipped or failed. */
export async function abrirParaComponer(
  m: Marco,
  ruta: string,
): Promise<{ id: DocumentId; info: InfoDocumento } | null> {
  const nombre = nombreDeRuta(ruta);
  let id: DocumentId | null = null;
  try {
    const abierto = await abrirDocumento(ruta);
    id = abierto.id;
    let conContrasena = false;
    if (abierto.locked) {
      if (!(await pedirContrasena(m, id, nombre))) {
        liberarDocumentos(m, [id]);
        avisar(m, traducir("organizar.omitido", { nombre }));
        return null;
      }
      conContrasena = true;
    }
    const info = await infoDocumento(id);
    const fuente: Fuente = { info, titulo: nombre, cifrado: conContrasena || info.cifrado };
    const abiertoId = id;
    m.tienda.cambiar((v) => ({ ...v, fuentes: new Map(v.fuentes).set(abiertoId, fuente) }));
    return { id, info };
  } catch (error) {
    liberarDocumentos(m, [id]);
    avisar(m, `${nombre}: ${textoError(normalizarError(error), traducir)}`);
    return null;
  }
}

/** Opens the chosen files in order, each one after the one before it. */
async function abrirElegidos(m: Marco, rutas: readonly string[]): Promise<{ id: DocumentId; info: InfoDocumento }[]> {
  const abiertos = [];
  for (const ruta of rutas) {
    const abierto = await abrirParaComponer(m, ruta);
    if (abierto) abiertos.push(abierto);
  }
  return abiertos;
}

const paginasDeAbiertos = (abiertos: readonly { id: DocumentId; info: InfoDocumento }[]): PaginaRef[] =>
  abiertos.flatMap((a) => paginasDe(a.id, a.info.page_count));

/** Inserts the pages of chosen PDFs after the selection, or at the end when nothing is selected. */
export async function insertarPdf(m: Marco, clave: string): Promise<void> {
  const rutas = await elegirPdfs(m, clave);
  if (rutas.length === 0) return;
  const abiertos = await abrirElegidos(m, rutas);
  if (!buscarPestana(m, clave)?.organizar) {
    liberarDocumentos(
      m,
      abiertos.map((a) => a.id),
    );
    return;
  }
  for (const a of abiertos) despachar(m, { tipo: "extras", clave, id: a.id });
  cambiarReceta(m, clave, (r) => {
    const ultima = r.seleccion[r.seleccion.length - 1];
    return insertarPaginas(r, ultima === undefined ? r.paginas.length : ultima + 1, paginasDeAbiertos(abiertos));
  });
}

/** Asks before composing pages whose signatures stop being valid, or whose protection is not kept. */
export async function avisoAntesDeGuardar(m: Marco, ids: readonly DocumentId[]): Promise<boolean> {
  const fuentes = m.tienda.obtener().fuentes;
  const registros = ids.map((id) => fuentes.get(id)).filter((f): f is Fuente => f !== undefined);
  const motivos = motivosAviso(registros);
  if (motivos.length === 0) return true;
  const textos = { firmas: "organizar.avisoFirmas", contrasena: "organizar.avisoContrasena" };
  return confirmar(m, {
    titulo: traducir("organizar.avisoTitulo"),
    texto: motivos.map((motivo) => traducir(textos[motivo])).join(" "),
    confirmar: traducir("organizar.continuar"),
    cancelar: traducir("organizar.cancelar"),
    peligro: false,
  });
}

const textosNombre = (): TextosNombre => ({
  sufijo: traducir("organizar.sufijo"),
  sufijoPaginas: traducir("organizar.sufijoPaginas"),
  sufijoExtracto: traducir("organizar.sufijoExtracto"),
  nombreCombinado: traducir("organizar.nombreCombinado"),
});

const documentosDe = (paginas: readonly PaginaRef[]) => [...new Set(paginas.map((p) => p.doc))];

/** The folder a save or split starts in: the file's own, or the Desktop for a merged document. */

/**
 * Saves a tab: in reading mode a copy of the file as opened; otherwise the arrangement, or only its
 * selected pages (extract), composed into a new file.
 */
export async function guardarPaginas(m: Marco, clave: string, extraer: boolean): Promise<void> {
  const pestana = buscarPestana(m, clave);
  if (!pestana) return;
  const copia = !extraer && pestana.modo === "leer" && pestana.id !== null;
  const receta = pestana.organizar;
  if (!copia && !receta) return;
  const paginas =
    copia || !receta ? [] : extraer ? receta.seleccion.map((k) => receta.paginas[k]!) : [...receta.paginas];
  if (!copia) {
    if (paginas.length === 0) return;
    if (!(await avisoAntesDeGuardar(m, documentosDe(paginas)))) return;
  }
  const organizada = !extraer && !copia;
  const elegido = await elegirDestino(m, clave, {
    carpeta: () => carpetaInicial(pestana.ruta),
    nombre: nombreSugerido(pestana.titulo, pestana.ruta, extraer && receta ? receta.seleccion : null, textosNombre()),
    // Replacing the file with its organised pages drops the stamps placed on it and the edits typed into it.
    perdidas: (arreglada) =>
      organizada
        ? [
            firmasSinGuardar(arreglada)
              ? "firmar.perderFirmas"
              : edicionesSinGuardar(arreglada)
                ? "editar.perderEdiciones"
                : null,
          ]
        : [],
    // A copy or an extract written over the tab's own file takes none of its unsaved work along: that work is
    // asked about as another tab's would be.
    suyaAparte: organizada,
  });
  if (elegido === null) return;
  const { destino, propia } = elegido;
  await enTrabajo(m, clave, async () => {
    try {
      if (copia) await guardarCopia(pestana.id!, destino);
      else await componer(paginas, destino);
    } catch (error) {
      avisar(m, traducir("organizar.errorGuardar", { motivo: motivoError(normalizarError(error), traducir) }));
      return;
    }
    await mostrarGuardado(m, clave, destino, organizada, propia);
  });
}

/**
 * After a save, says where it went, and the tabs of the written file show it as it is now. An arrangement
 * saved to another file opens that file, as the other saves do, and its own tab goes back to reading the file
 * it came from; a merged document, which has no file, gives way to the new file's tab.
 */
async function mostrarGuardado(
  m: Marco,
  clave: string,
  destino: string,
  organizada: boolean,
  propia: boolean,
): Promise<void> {
  const ahora = buscarPestana(m, clave);
  if (organizada && ahora?.organizar) {
    liberarDocumentos(m, ahora.extras);
    despachar(m, ahora.id === null ? { tipo: "cerrar", clave } : { tipo: "guardado", clave });
  }
  avisar(m, traducir("organizar.guardado", { ruta: destino }));
  await recargarRuta(m, destino);
  if (organizada && !propia) await abrirRuta(m, destino, conAviso);
}

/** Save As of the active tab, in reading and organiser modes. */
export function guardarComo(m: Marco): void {
  const pestana = pestanaActiva(m.tienda.obtener());
  if (pestana && (pestana.modo === "leer" || pestana.modo === "organizar"))
    void guardarPaginas(m, pestana.clave, false);
}

export function abrirSeparar(m: Marco, clave: string): void {
  if (!buscarPestana(m, clave)?.organizar) return;
  m.tienda.cambiar((v) => (v.separando === clave ? v : { ...v, separando: clave }));
}

export function cerrarSeparar(m: Marco): void {
  m.tienda.cambiar((v) => (v.separando === null ? v : { ...v, separando: null }));
}

/** Writes each group of the tab's arrangement to its own file in a folder the user chooses. */
export async function separarPestana(m: Marco, clave: string, grupos: readonly Grupo[]): Promise<void> {
  cerrarSeparar(m);
  const pestana = buscarPestana(m, clave);
  const receta = pestana?.organizar;
  if (!pestana || !receta) return;
  const paginas = grupos.map((g) => g.map((k) => receta.paginas[k]).filter((p): p is PaginaRef => p !== undefined));
  if (!(await avisoAntesDeGuardar(m, documentosDe(paginas.flat())))) return;
  let carpeta;
  try {
    const inicial = await carpetaInicial(pestana.ruta);
    carpeta = (await dialogoAbrir({ directorio: true, carpeta: inicial, aceptar: traducir("dialogo.elegir") }))[0];
  } catch {
    return;
  }
  if (carpeta === undefined) return;
  const base = baseDeNombre(pestana.titulo, pestana.ruta, textosNombre());
  await enTrabajo(m, clave, async () => {
    let resultado;
    try {
      resultado = await separar(paginas, carpeta, base);
    } catch (error) {
      avisar(m, traducir("organizar.errorGuardar", { motivo: motivoError(normalizarError(error), traducir) }));
      return;
    }
    const { rutas, error } = resultado;
    const texto = error
      ? traducir("separar.parcial", { n: rutas.length, motivo: motivoError(normalizarError(error), traducir) })
      : traducir("separar.listo", { n: rutas.length, carpeta });
    avisar(m, texto, rutas[0] ?? null);
  });
}

/** Opens several PDFs into one new merged tab, in organiser mode. */
export async function juntarPdf(m: Marco): Promise<void> {
  const rutas = await elegirPdfs(m, pestanaActiva(m.tienda.obtener())?.clave ?? null);
  const abiertos = await abrirElegidos(m, rutas);
  if (abiertos.length === 0) return;
  const receta = { ...recetaInicial(0, 0), paginas: paginasDeAbiertos(abiertos) };
  despachar(m, {
    tipo: "composicion",
    clave: nuevaClave(),
    titulo: traducir("organizar.sinTitulo"),
    organizar: receta,
    extras: abiertos.map((a) => a.id),
  });
}
