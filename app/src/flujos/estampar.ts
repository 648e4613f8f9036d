// The signing screen's flows: stamp changes through the tab model, placing, the library and its dialogs,
// the places to sign and their background search, the keys, and saving the signed copy. Answers come in
// any order, so each flow reads its tab again after every awaited call.
import {
  firmar,
  firmasBorrar,
  firmasGuardarDibujo,
  firmasImportar,
  firmasListar,
  firmasRenombrar,
  lugaresFirma,
} from "../base/cliente/comandos";
import { motivoError, normalizarError } from "../base/cliente/errores";
import { carpetaDe, dialogoAbrir } from "../base/cliente/shell";
import type { DocumentId, FirmaGuardada, InfoDocumento, LugarFirma } from "../base/cliente/tipos";
import { idiomaEnUso, traducir } from "../base/idioma/traduccion";
import { guardar } from "../base/preferencias/almacen";
import { entradaFirmaActiva, entradaPreferenciasFirma, type PreferenciasFirma } from "../base/preferencias/firma";
import { nombreConSufijo } from "../modelos/comun/nombres";
import { hayFirmasVigentes, type ResultadoVerificacion } from "../modelos/digital/informe";
import { aspectoDe, firmaActiva, type DialogoFirma, type EstadoFirmas } from "../modelos/estampar/estado";
import { guardarLugares, lugaresNuevos, siguienteTramo } from "../modelos/estampar/lugares";
import {
  agregarEstampa,
  agregarEstampas,
  ajustesFechaDe,
  argumentosFirmar,
  cajaEnLugar,
  cajaEnPunto,
  cambiarAjustesFecha,
  cambiarCaja,
  cambiarGiro,
  mantenerEnPagina,
  moverCaja,
  nuevaClaveEstampa,
  olvidarFirma,
  quitarEstampa,
  seleccionarEstampa,
  tamanoFecha,
  type AjustesFecha,
  type CajaEstampa,
  type EstadoFirmar,
  type EstampaColocada,
} from "../modelos/estampar/modelo";
import { edicionesSinGuardar, organizadaConCambios } from "../tienda/cambios";
import { pestanaActiva } from "../tienda/estado";
import { buscarPestana, despachar, type Marco } from "../tienda/marco";
import type { Pestana } from "../tienda/pestana";
import { observar } from "../tienda/tienda";
import { avisar, confirmar } from "./confirmar";
import { elegirDestino } from "./destino";
import { abrirRuta, conAviso, recargarRuta } from "./documentos";
import { dialogoAbierto, flechas, focoEnControl } from "./teclas";
import { enTrabajo } from "./trabajos";

export function cambiarFirmas(m: Marco, cambio: (f: EstadoFirmas) => EstadoFirmas): void {
  m.tienda.cambiar((v) => {
    const firmas = cambio(v.firmas);
    return firmas === v.firmas ? v : { ...v, firmas };
  });
}

/** Applies a stamp change to the tab's state as it is now; stored only when it gives a different state. */
export function cambiarFirmar(m: Marco, clave: string, cambio: (s: EstadoFirmar) => EstadoFirmar): void {
  const actual = buscarPestana(m, clave)?.firmar;
  if (!actual) return;
  const nuevo = cambio(actual);
  if (nuevo !== actual) despachar(m, { tipo: "firmas", clave, firmar: nuevo });
}

const tamanoPagina = (p: Pestana | undefined, pagina: number) => p?.info?.pages[pagina];

export function terminarColocar(m: Marco): void {
  cambiarFirmas(m, (f) => (f.colocando ? { ...f, colocando: false } : f));
}

function abrirDialogo(m: Marco, dialogo: DialogoFirma): void {
  cambiarFirmas(m, (f) => ({ ...f, dialogo }));
}

export const abrirDibujo = (m: Marco) => abrirDialogo(m, { tipo: "dibujo" });

/** Closing the draw or import dialog without saving forgets the place that waited for it. */
export function cerrarDialogoFirma(m: Marco, cancelado: boolean): void {
  cambiarFirmas(m, (f) =>
    f.dialogo === null && !(cancelado && f.pendiente)
      ? f
      : { ...f, dialogo: null, pendiente: cancelado ? null : f.pendiente },
  );
}

// Placing

/** A new stamp of a picture on a page of the tab, with the box `hacerCaja` gives for its aspect and page size. */
function colocarFirma(
  m: Marco,
  clave: string,
  firma: FirmaGuardada,
  pagina: number,
  hacerCaja: (aspecto: number, tam: { width: number; height: number }) => CajaEstampa,
): void {
  const pestana = buscarPestana(m, clave);
  const tam = tamanoPagina(pestana, pagina);
  if (!pestana?.firmar || !tam) return;
  const estampa: EstampaColocada = {
    clave: nuevaClaveEstampa(),
    firma: firma.id,
    pagina,
    caja: hacerCaja(aspectoDe(firma), tam),
    fecha: m.tienda.obtener().firmas.preferencias.fecha,
    rotacion: 0,
  };
  cambiarFirmar(m, clave, (s) => agregarEstampa(s, estampa));
}

/** A press on the bare layer of a page: places the active picture in placing mode, else clears the selection. */
export function pulsarPagina(m: Marco, clave: string, pagina: number, x: number, y: number): void {
  const { firmas } = m.tienda.obtener();
  if (!firmas.colocando) {
    cambiarFirmar(m, clave, (s) => seleccionarEstampa(s, null));
    return;
  }
  terminarColocar(m);
  const firma = firmaActiva(firmas);
  if (firma) colocarFirma(m, clave, firma, pagina, (a, tam) => cajaEnPunto(a, firmas.preferencias.ancho, x, y, tam));
}

function colocarEnLugar(m: Marco, clave: string, firma: FirmaGuardada, lugar: LugarFirma): void {
  colocarFirma(m, clave, firma, lugar.pagina, (a) => cajaEnLugar(a, lugar.rect));
}

/** A click on a place: the active picture goes into it; with an empty library it waits for the first drawing. */
export function firmarEnLugar(m: Marco, clave: string, lugar: LugarFirma): void {
  const firma = firmaActiva(m.tienda.obtener().firmas);
  if (firma) {
    colocarEnLugar(m, clave, firma, lugar);
    return;
  }
  cambiarFirmas(m, (f) => ({ ...f, pendiente: { clave, lugar }, dialogo: { tipo: "dibujo" } }));
}

/** The ribbon's tool: placing mode on or off, or the draw dialog while the library is empty. */
export function herramientaColocar(m: Marco): void {
  const { firmas } = m.tienda.obtener();
  if (!firmaActiva(firmas)) abrirDibujo(m);
  else cambiarFirmas(m, (f) => ({ ...f, colocando: !f.colocando }));
}

export function herramientaIniciales(m: Marco, clave: string): void {
  if (!firmaActiva(m.tienda.obtener().firmas)) abrirDibujo(m);
  else abrirDialogo(m, { tipo: "iniciales", clave });
}

export function alternarLugares(m: Marco): void {
  cambiarFirmas(m, (f) => ({ ...f, lugaresVisibles: !f.lugaresVisibles }));
}

/** Initials: the boxes given, one undo step, the first selected; never with a date line. */
export function colocarIniciales(
  m: Marco,
  clave: string,
  firma: string,
  cajas: readonly { pagina: number; caja: CajaEstampa }[],
): void {
  const estampas = cajas.map(({ pagina, caja }) => ({
    clave: nuevaClaveEstampa(),
    firma,
    pagina,
    caja,
    fecha: false,
    rotacion: 0,
  }));
  cambiarFirmar(m, clave, (s) => agregarEstampas(s, estampas));
  cerrarDialogoFirma(m, false);
}

// The properties of the selected stamp, or of the next one

export function cambiarPreferencias(m: Marco, cambio: Partial<PreferenciasFirma>): void {
  cambiarFirmas(m, (f) => ({ ...f, preferencias: { ...f.preferencias, ...cambio } }));
}

/** A date setting changes the tab (the preferences being the settings in force) and the preferences. */
export function cambiarAjusteFecha(m: Marco, clave: string, cambio: Partial<AjustesFecha>): void {
  const { preferencias } = m.tienda.obtener().firmas;
  const vigentes = { formato: preferencias.formato, lado: preferencias.lado };
  cambiarFirmar(m, clave, (s) => cambiarAjustesFecha(s, { ...ajustesFechaDe(s, preferencias), ...cambio }, vigentes));
  cambiarPreferencias(m, cambio);
}

/** A new angle for a stamp, its box held on the page for that angle. */
export function girarEstampa(
  m: Marco,
  clave: string,
  estampa: string,
  angulo: number,
  grupo: string | null = null,
): void {
  const pestana = buscarPestana(m, clave);
  const e = pestana?.firmar?.colocadas.find((c) => c.clave === estampa);
  const tam = e && tamanoPagina(pestana, e.pagina);
  if (!e || !tam) return;
  cambiarFirmar(m, clave, (s) => cambiarGiro(s, estampa, angulo, mantenerEnPagina(e.caja, tam, angulo), grupo));
}

// Keys

/** Signing mode's keys; silent while a field, a list or a dialog has them. */
export function teclasFirmar(m: Marco, e: KeyboardEvent): void {
  const v = m.tienda.obtener();
  const pestana = pestanaActiva(v);
  if (!pestana || pestana.modo !== "firmar" || !pestana.firmar || !pestana.info) return;
  if (v.confirmacion || v.firmas.dialogo || dialogoAbierto() || focoEnControl()) return;
  const { clave, firmar: estado } = pestana;
  if (e.key === "Escape") {
    terminarColocar(m);
    cambiarFirmar(m, clave, (s) => seleccionarEstampa(s, null));
    return;
  }
  const elegida = estado.colocadas.find((c) => c.clave === estado.seleccion);
  const tam = elegida && pestana.info.pages[elegida.pagina];
  if (!elegida || !tam) return;
  if (e.key === "Backspace" || e.key === "Delete") {
    e.preventDefault();
    cambiarFirmar(m, clave, (s) => quitarEstampa(s, elegida.clave));
  } else if ((e.key === "r" || e.key === "R") && !e.ctrlKey && !e.metaKey && !e.altKey) {
    e.preventDefault();
    girarEstampa(m, clave, elegida.clave, elegida.rotacion + (e.shiftKey ? -90 : 90));
  } else if (flechas[e.key]) {
    e.preventDefault();
    const [dx, dy] = flechas[e.key]!;
    const paso = e.shiftKey ? 10 : 1;
    const caja = moverCaja(elegida.caja, dx * paso, dy * paso, tam, elegida.rotacion);
    cambiarFirmar(m, clave, (s) => cambiarCaja(s, elegida.clave, caja, `teclas-${elegida.clave}`));
  }
}

// The library

/** Once at start; a failure leaves the library empty and says nothing. */
export async function cargarBiblioteca(m: Marco): Promise<void> {
  let lista: FirmaGuardada[];
  try {
    lista = await firmasListar();
  } catch {
    return;
  }
  cambiarFirmas(m, (f) => ({ ...f, biblioteca: lista }));
}

export function elegirFirma(m: Marco, id: string): void {
  cambiarFirmas(m, (f) => (f.activa === id ? f : { ...f, activa: id }));
}

/** A picture just saved: listed, made active, and put into the place that waited for it. */
export function firmaAgregada(m: Marco, firma: FirmaGuardada): void {
  const pendiente = m.tienda.obtener().firmas.pendiente;
  cambiarFirmas(m, (f) => ({ ...f, biblioteca: [...f.biblioteca, firma], activa: firma.id, pendiente: null }));
  if (pendiente) colocarEnLugar(m, pendiente.clave, firma, pendiente.lugar);
}

const errorBiblioteca = (error: unknown) =>
  traducir("firmar.errorBiblioteca", { motivo: motivoError(normalizarError(error), traducir) });

/** The dialog's error text on failure, null once saved. */
export async function guardarDibujo(m: Marco, nombre: string, png: Uint8Array): Promise<string | null> {
  let firma;
  try {
    firma = await firmasGuardarDibujo(nombre, png);
  } catch (error) {
    return errorBiblioteca(error);
  }
  firmaAgregada(m, firma);
  cerrarDialogoFirma(m, false);
  return null;
}

export async function importarFirma(
  m: Marco,
  ruta: string,
  nombre: string,
  quitarFondo: boolean,
): Promise<string | null> {
  let firma;
  try {
    firma = await firmasImportar(ruta, nombre, quitarFondo);
  } catch (error) {
    const tipo = normalizarError(error).tipo;
    return tipo === "Corrupt" || tipo === "NotFound" ? traducir("firmar.errorImagen") : errorBiblioteca(error);
  }
  firmaAgregada(m, firma);
  cerrarDialogoFirma(m, false);
  return null;
}

/** One picture file, then the import dialog. */
export async function elegirImagen(m: Marco): Promise<void> {
  let ruta;
  try {
    ruta = (
      await dialogoAbrir({ filtros: [{ nombre: traducir("firmar.imagenes"), extensiones: ["png", "jpg", "jpeg"] }] })
    )[0];
  } catch {
    return;
  }
  if (ruta !== undefined) abrirDialogo(m, { tipo: "importar", ruta });
}

export async function renombrarFirma(m: Marco, id: string, nombre: string): Promise<void> {
  let nueva;
  try {
    nueva = await firmasRenombrar(id, nombre);
  } catch (error) {
    avisar(m, errorBiblioteca(error));
    return;
  }
  if (nueva) {
    cambiarFirmas(m, (f) => ({ ...f, biblioteca: f.biblioteca.map((g) => (g.id === id ? nueva : g)) }));
    return;
  }
  // The library changed outside this run: what it holds now is what the panel shows.
  await cargarBiblioteca(m);
}

/** After the danger confirmation; the picture then vanishes from every tab's stamps and their history. */
export async function borrarFirma(m: Marco, firma: FirmaGuardada): Promise<void> {
  const seguir = await confirmar(m, {
    titulo: traducir("firmar.borrarTitulo", { nombre: firma.nombre }),
    texto: traducir("firmar.borrarTexto"),
    confirmar: traducir("firmar.borrar"),
    cancelar: traducir("organizar.cancelar"),
    peligro: true,
  });
  if (!seguir) return;
  try {
    await firmasBorrar(firma.id);
  } catch (error) {
    avisar(m, errorBiblioteca(error));
    return;
  }
  cambiarFirmas(m, (f) => ({ ...f, biblioteca: f.biblioteca.filter((g) => g.id !== firma.id) }));
  for (const p of m.tienda.obtener().pestanas.pestanas) {
    if (p.firmar) cambiarFirmar(m, p.clave, (s) => olvidarFirma(s, firma.id));
  }
}

// Places to sign

const buscando = new Set<DocumentId>();

/** A tab that shows the document in signing mode, the active one first. */
function pestanaQueFirma(m: Marco, id: DocumentId): (Pestana & { info: InfoDocumento }) | undefined {
  const v = m.tienda.obtener();
  const firma = (p: Pestana | undefined): p is Pestana & { info: InfoDocumento } =>
    p !== undefined && p.id === id && p.modo === "firmar" && p.info !== null;
  const activa = pestanaActiva(v);
  return firma(activa) ? activa : v.pestanas.pestanas.find(firma);
}

/** One loop per document: a few pages at a time, around the page being read first, while a tab signs it. */
export async function buscarLugares(m: Marco, id: DocumentId): Promise<void> {
  if (buscando.has(id)) return;
  buscando.add(id);
  try {
    for (;;) {
      const pestana = pestanaQueFirma(m, id);
      if (!pestana) return;
      const antes = m.tienda.obtener().firmas.lugares.get(id) ?? lugaresNuevos(pestana.info.page_count);
      const tramo = siguienteTramo(antes, pestana.pagina);
      if (!tramo) return;
      let lista: LugarFirma[] = [];
      try {
        lista = await lugaresFirma(id, tramo.desde, tramo.hasta);
      } catch {
        if (!m.tienda.obtener().pestanas.pestanas.some((p) => p.id === id)) return;
      }
      cambiarFirmas(m, (f) => {
        const base = f.lugares.get(id) ?? antes;
        return { ...f, lugares: new Map(f.lugares).set(id, guardarLugares(base, tramo.desde, tramo.hasta, lista)) };
      });
    }
  } finally {
    buscando.delete(id);
  }
}

/** Starts the search whenever the active tab signs, or its document, information or page changes. */
export const seguirLugares = (m: Marco) =>
  observar(
    m.tienda,
    (v) => {
      const p = pestanaActiva(v);
      return p && p.modo === "firmar" && p.id !== null && p.info ? `${p.clave}|${p.id}|${p.pagina}` : "";
    },
    () => {
      const p = pestanaActiva(m.tienda.obtener());
      if (p && p.modo === "firmar" && p.id !== null && p.info) void buscarLugares(m, p.id);
    },
  );

/** The preferences and the active id are stored whenever they change. */
export const guardarPreferenciasFirma = (m: Marco) => [
  observar(
    m.tienda,
    (v) => v.firmas.preferencias,
    (p) => guardar(entradaPreferenciasFirma, p),
  ),
  observar(
    m.tienda,
    (v) => v.firmas.activa,
    (id) => guardar(entradaFirmaActiva, id),
  ),
];

// Saving

/**
 * The confirmations a signed copy needs first, in order. The digital signatures' one is left out only when
 * their report says none of them is sound any more: its text speaks of keeping them valid.
 */
export function avisosFirmar(
  info: InfoDocumento,
  verificacion: ResultadoVerificacion | undefined,
): ("digital" | "restringido")[] {
  const avisos: ("digital" | "restringido")[] = [];
  if (info.firmas_digitales && hayFirmasVigentes(verificacion) !== false) avisos.push("digital");
  if (!info.permite_editar) avisos.push("restringido");
  return avisos;
}

const textosAviso = {
  digital: ["firmar.avisoDigitalTitulo", "firmar.avisoDigitalTexto"],
  restringido: ["firmar.avisoRestringidoTitulo", "firmar.avisoRestringidoTexto"],
} as const;

export const nombreFirmado = (titulo: string) => nombreConSufijo(titulo, traducir("firmar.sufijo"));

export async function guardarCopiaFirmada(m: Marco, clave: string): Promise<void> {
  const pestana = buscarPestana(m, clave);
  if (!pestana?.firmar || pestana.id === null || !pestana.info) return;
  const id = pestana.id;
  if (pestana.firmar.colocadas.length === 0) {
    avisar(m, traducir("firmar.ninguna"));
    return;
  }
  for (const aviso of avisosFirmar(pestana.info, m.tienda.obtener().digital.verificaciones.get(id))) {
    const [titulo, texto] = textosAviso[aviso];
    const seguir = await confirmar(m, {
      titulo: traducir(titulo),
      texto: traducir(texto),
      confirmar: traducir("organizar.continuar"),
      cancelar: traducir("organizar.cancelar"),
      peligro: false,
    });
    if (!seguir) return;
  }
  const elegido = await elegirDestino(m, clave, {
    carpeta: () => carpetaDe(pestana.ruta),
    nombre: nombreFirmado(pestana.titulo),
    perdidas: (arreglada) => [
      organizadaConCambios(arreglada) ? "firmar.perderOrganizar" : null,
      edicionesSinGuardar(arreglada) ? "editar.perderEdiciones" : null,
    ],
  });
  if (elegido === null) return;
  const { destino, propia } = elegido;
  await enTrabajo(m, clave, async () => {
    const ahora = buscarPestana(m, clave);
    if (!ahora?.firmar || ahora.id !== id || !ahora.info || ahora.firmar.colocadas.length === 0) return;
    const { preferencias } = m.tienda.obtener().firmas;
    const { estampas, textos } = argumentosFirmar(
      ahora.firmar,
      {
        ...ajustesFechaDe(ahora.firmar, preferencias),
        idioma: idiomaEnUso,
        hoy: new Date(),
        tamano: tamanoFecha,
      },
      ahora.info.pages,
    );
    let modo;
    try {
      modo = await firmar(id, estampas, textos, destino);
    } catch (error) {
      avisar(m, traducir("firmar.error", { motivo: motivoError(normalizarError(error), traducir) }));
      return;
    }
    despachar(m, { tipo: "firmado", clave });
    const mensaje = modo === "incremental" ? "firmar.guardadoIncremental" : "firmar.guardado";
    avisar(m, traducir(mensaje, { ruta: destino }), destino);
    await recargarRuta(m, destino);
    if (!propia) await abrirRuta(m, destino, conAviso);
  });
}
