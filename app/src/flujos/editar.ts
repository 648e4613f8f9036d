// Edit mode's flows: edit changes through the tab model, the window's tool and preferences, the text
// blocks of each page, the colour sampled under a new cover, the keys, and saving the edited copy. Answers
// come in any order, so each flow applies its result to the tab's edit state as it is by then.
import { bloquesTexto, colorFondo, editar, seleccionTexto, vistaEdicion } from "../base/cliente/comandos";
import { motivoError, normalizarError } from "../base/cliente/errores";
import { carpetaDe } from "../base/cliente/shell";
import { urlEdicion } from "../base/cliente/imagenes";
import type { DocumentId, Ediciones, InformeEdicion, Punto, Quad, RectPt } from "../base/cliente/tipos";
import { traducir } from "../base/idioma/traduccion";
import { guardar } from "../base/preferencias/almacen";
import { entradaPreferenciasEditar, type PreferenciasEdicion } from "../base/preferencias/editar";
import { nombreConSufijo } from "../modelos/comun/nombres";
import { claveBloques, type EstadoEditar } from "../modelos/editar/estado";
import {
  armarEdiciones,
  avisoHerramienta,
  cambiarTapa,
  contarSoloCubren,
  deshacerPaso,
  empezarEdicion,
  hayEdiciones,
  moverElemento,
  paginaDeElemento,
  quitarElemento,
  rehacerPaso,
  restricciones,
  seleccionar,
  terminarEdicion,
  type EstadoEdicion,
  type HerramientaEdicion,
} from "../modelos/editar/modelo";
import { signosDudosos } from "../modelos/editar/pantalla";
import type { Vista } from "../modelos/editar/vista";
import { firmasSinGuardar, organizadaConCambios } from "../tienda/cambios";
import { pestanaActiva } from "../tienda/estado";
import { buscarPestana, despachar, type Marco } from "../tienda/marco";
import { observar } from "../tienda/tienda";
import { avisar, confirmar } from "./confirmar";
import { elegirDestino } from "./destino";
import { abrirRuta, lugarDe, recargarRuta } from "./documentos";
import { cambiarModo } from "./modo";
import { dialogoAbierto, flechas, focoEnControl } from "./teclas";
import { enTrabajo } from "./trabajos";

export function cambiarEditar(m: Marco, cambio: (e: EstadoEditar) => EstadoEditar): void {
  m.tienda.cambiar((v) => {
    const edicion = cambio(v.edicion);
    return edicion === v.edicion ? v : { ...v, edicion };
  });
}

/** Applies an edit operation to the tab's state as it is now; stored only when it gives a different state. */
export function cambiarEdicion(m: Marco, clave: string, cambio: (s: EstadoEdicion) => EstadoEdicion): void {
  const actual = buscarPestana(m, clave)?.editar;
  if (!actual) return;
  const nuevo = cambio(actual);
  if (nuevo !== actual) despachar(m, { tipo: "ediciones", clave, editar: nuevo });
}

export function cambiarPreferenciasEditar(m: Marco, cambio: (p: PreferenciasEdicion) => PreferenciasEdicion): void {
  cambiarEditar(m, (e) => {
    const preferencias = cambio(e.preferencias);
    return preferencias === e.preferencias ? e : { ...e, preferencias };
  });
}

export const guardarPreferenciasEditar = (m: Marco) =>
  observar(
    m.tienda,
    (v) => v.edicion.preferencias,
    (p) => guardar(entradaPreferenciasEditar, p),
  );

export function ponerHerramienta(m: Marco, herramienta: HerramientaEdicion | null): void {
  cambiarEditar(m, (e) => (e.herramienta === herramienta ? e : { ...e, herramienta }));
}

/**
 * Chooses an edit tool for a tab: a tool the document forbids only shows why; otherwise the tab goes into
 * edit mode with nothing selected. From the ribbon the active tool chosen again leaves none.
 */
export function elegirHerramienta(m: Marco, clave: string, herramienta: HerramientaEdicion, alternar: boolean): void {
  const pestana = buscarPestana(m, clave);
  if (!pestana?.info || pestana.id === null) return;
  const aviso = avisoHerramienta(pestana.info, herramienta);
  if (aviso) {
    avisar(m, traducir(aviso));
    return;
  }
  if (pestana.modo !== "editar") cambiarModo(m, clave, "editar");
  cambiarEdicion(m, clave, (s) => seleccionar(s, null));
  const actual = m.tienda.obtener().edicion.herramienta;
  ponerHerramienta(m, alternar && actual === herramienta ? null : herramienta);
}

/** The text blocks of a page, asked once per document and page; a failure leaves the page without any. */
export async function pedirBloques(m: Marco, id: DocumentId, pagina: number): Promise<void> {
  const k = claveBloques(id, pagina);
  if (m.tienda.obtener().edicion.pedidos.has(k)) return;
  cambiarEditar(m, (e) => ({ ...e, pedidos: new Set(e.pedidos).add(k) }));
  const lista = await bloquesTexto(id, pagina).catch(() => []);
  cambiarEditar(m, (e) => ({ ...e, bloques: new Map(e.bloques).set(k, lista) }));
}

/** The quads of the page's text between two points of a gesture; none when they cannot be had. */
export const textoEntre = (id: DocumentId, pagina: number, a: Punto, b: Punto): Promise<readonly Quad[]> =>
  seleccionTexto(id, pagina, a, b).catch(() => []);

/** The picture of a page as the save would leave it with these edits, at the page image's scale, with the run's report. */
export async function vistaDeEdicion(
  id: DocumentId,
  pagina: number,
  ediciones: Ediciones,
  escala: number,
): Promise<Vista> {
  const { imagen, informe } = await vistaEdicion(id, pagina, ediciones, escala);
  return { url: urlEdicion(id, imagen), informe };
}

/** The report of the run that drew the page's picture now shown; null when none is. */
export function anotarInforme(m: Marco, id: DocumentId, pagina: number, informe: InformeEdicion | null): void {
  const k = claveBloques(id, pagina);
  cambiarEditar(m, (e) => {
    if ((e.informes.get(k) ?? null) === informe) return e;
    const informes = new Map(e.informes);
    if (informe) informes.set(k, informe);
    else informes.delete(k);
    return { ...e, informes };
  });
}

/**
 * The page's own colour for a cover just made: it joins the cover's creation step while that is still the
 * last step; after another change it is a step of its own. A failure leaves the cover white.
 */
export async function colorDeTapa(
  m: Marco,
  clave: string,
  id: DocumentId,
  pagina: number,
  rect: RectPt,
  tapa: string,
): Promise<void> {
  let color;
  try {
    color = await colorFondo(id, pagina, rect);
  } catch {
    return;
  }
  const grupo = `crear-${tapa}`;
  cambiarEdicion(m, clave, (s) => cambiarTapa(s, tapa, { color }, s.grupo === grupo ? grupo : null));
}

export function deshacerEdicion(m: Marco, clave: string, rehacer: boolean): void {
  cambiarEdicion(m, clave, rehacer ? rehacerPaso : deshacerPaso);
}

// Keys

/** The page body, the edit layer or the viewer has the focus: the keys are the page's. */
function focoEnPagina(): boolean {
  if (typeof document === "undefined") return true;
  const foco = document.activeElement;
  return (
    foco === null ||
    foco === document.body ||
    (foco instanceof Element && foco.closest(".capa-editar, .visor") !== null)
  );
}

/** Edit mode's keys; silent while a field, a list or a dialog has them. */
export function teclasEditar(m: Marco, e: KeyboardEvent): void {
  const v = m.tienda.obtener();
  const pestana = pestanaActiva(v);
  if (!pestana || pestana.modo !== "editar" || !pestana.editar || !pestana.info) return;
  if (v.confirmacion || dialogoAbierto() || focoEnControl()) return;
  const { clave, editar: s } = pestana;
  if (e.key === "Escape") {
    if (s.seleccion !== null || s.editando !== null) cambiarEdicion(m, clave, (x) => seleccionar(x, null));
    else ponerHerramienta(m, null);
    return;
  }
  const elegido = s.elementos.find((x) => x.clave === s.seleccion);
  if (!elegido || e.metaKey || e.ctrlKey || e.altKey || !focoEnPagina()) return;
  if (e.key === "Backspace" || e.key === "Delete") {
    e.preventDefault();
    if (s.editando === null) cambiarEdicion(m, clave, (x) => quitarElemento(x, elegido.clave));
  } else if (e.key === "Enter") {
    e.preventDefault();
    cambiarEdicion(m, clave, (x) => empezarEdicion(x, elegido.clave));
  } else if (flechas[e.key]) {
    e.preventDefault();
    const tam = pestana.info.pages[paginaDeElemento(elegido)];
    if (!tam) return;
    const [dx, dy] = flechas[e.key]!;
    const paso = e.shiftKey ? 10 : 1;
    cambiarEdicion(m, clave, (x) =>
      moverElemento(x, elegido.clave, dx * paso, dy * paso, tam, `teclas-${elegido.clave}`),
    );
  }
}

// Saving

export const nombreEditado = (titulo: string) => nombreConSufijo(titulo, traducir("editar.sufijo"));

const preguntar = (m: Marco, titulo: string, texto: string) =>
  confirmar(m, {
    titulo,
    texto,
    confirmar: traducir("organizar.continuar"),
    cancelar: traducir("organizar.cancelar"),
    peligro: false,
  });

/** The questions before writing, in order; false as soon as one is refused. */
async function preguntasAntes(m: Marco, s: EstadoEdicion, incremental: boolean): Promise<boolean> {
  const n = contarSoloCubren(s);
  if (
    n > 0 &&
    !(await preguntar(m, traducir("editar.soloCubrenTitulo", { n }), traducir("editar.soloCubrenTexto", { n })))
  )
    return false;
  if (incremental && !(await preguntar(m, traducir("editar.incrementalTitulo"), traducir("editar.incrementalTexto"))))
    return false;
  const letras = signosDudosos(s.elementos);
  if (letras.length > 0) {
    return preguntar(
      m,
      traducir("editar.sinLetraTitulo"),
      traducir("editar.sinLetraTexto", { letras: letras.join(" ") }),
    );
  }
  return true;
}

/** Writes a new PDF with the tab's edits, then shows it: reloaded in place, or opened in a new tab. */
/** Closes the text being written in the tab's edits: an empty one goes. Gives the edits as they are then. */
export function cerrarEscritura(m: Marco, clave: string, editar: EstadoEdicion): EstadoEdicion {
  const estado = terminarEdicion(editar);
  if (estado !== editar) despachar(m, { tipo: "ediciones", clave, editar: estado });
  return estado;
}

export async function guardarEditado(m: Marco, clave: string): Promise<void> {
  const pestana = buscarPestana(m, clave);
  if (!pestana?.editar || pestana.id === null || !pestana.info) return;
  const id = pestana.id;
  const estado = cerrarEscritura(m, clave, pestana.editar);
  if (!hayEdiciones(estado)) {
    avisar(m, traducir("editar.ninguna"));
    return;
  }
  if (!(await preguntasAntes(m, estado, restricciones(pestana.info).incremental))) return;
  const elegido = await elegirDestino(m, clave, {
    carpeta: () => carpetaDe(pestana.ruta),
    nombre: nombreEditado(pestana.titulo),
    perdidas: (ahora) => [
      firmasSinGuardar(ahora) ? "firmar.perderFirmas" : organizadaConCambios(ahora) ? "firmar.perderOrganizar" : null,
    ],
  });
  if (elegido === null) return;
  const { destino, propia } = elegido;
  await enTrabajo(m, clave, async () => {
    let informe;
    try {
      informe = await editar(id, armarEdiciones(estado), destino);
    } catch (error) {
      const e = normalizarError(error);
      const motivo = e.tipo === "Certificado" ? traducir("editar.avisoCertificado") : motivoError(e, traducir);
      avisar(m, traducir("editar.error", { motivo }));
      return;
    }
    despachar(m, { tipo: "editado", clave });
    const frases = [
      traducir(informe.modo === "incremental" ? "editar.guardadoIncremental" : "editar.guardado", { ruta: destino }),
    ];
    if (informe.sustituidas > 0) frases.push(traducir("editar.avisoSustituidas", { n: informe.sustituidas }));
    if (informe.sin_letra) frases.push(traducir("editar.avisoSinLetra"));
    const reducidos = informe.reducidos ?? [];
    if (reducidos.length > 0) {
      const menor = Math.round(Math.min(...reducidos.map((r) => r.escala)) * 100);
      frases.push(traducir("editar.avisoReducidos", { n: reducidos.length, menor }));
    }
    avisar(m, frases.join(" "), destino);
    // The written file is shown where the reader was: over its own tab, or in the copy's new tab.
    const { pagina, zoom } = buscarPestana(m, clave) ?? pestana;
    await recargarRuta(m, destino);
    if (propia) despachar(m, { tipo: "irAPagina", clave, pagina, saltar: true });
    else await abrirRuta(m, destino, lugarDe({ pagina, zoom }));
  });
}
