// Printing a document through the web view: one picture per page at a resolution that keeps the whole
// document within a pixel budget, a print style sheet that shows only those pictures, and the shell's
// print operation, one print at a time.
import type { DocumentId, InfoDocumento, TamanoPagina } from "../cliente/tipos";

export const pasosDpi = [200, 150, 120, 100, 72] as const;
export const presupuestoPixeles = 250_000_000;

export const pixelesPagina = (p: TamanoPagina, dpi: number) =>
  Math.ceil((p.width * dpi) / 72) * Math.ceil((p.height * dpi) / 72);

/** The largest step whose total stays within the budget; 72 when none does. */
export function dpiImpresion(paginas: readonly TamanoPagina[]): number {
  for (const dpi of pasosDpi) {
    let total = 0;
    for (const p of paginas) total += pixelesPagina(p, dpi);
    if (total <= presupuestoPixeles) return dpi;
  }
  return 72;
}

export type Orientacion = "auto" | "portrait" | "landscape";

/**
 * The picture height on paper. WebKitGTK measures "vh" against the window, not the sheet, so 99vh spills
 * over; the height is the printable height of the smaller of A4 and Letter in that orientation, margins
 * taken off.
 */
export const altoImpresion = (o: Orientacion) => (o === "portrait" ? "240mm" : "165mm");

/** The block's own style: the page rule for the orientation and the picture height. */
export const estiloImpresion = (o: Orientacion) =>
  (o === "auto" ? "" : `@page { size: ${o}; } `) + `@media print { #impresion img { height: ${altoImpresion(o)}; } }`;

export function orientacionImpresion(paginas: readonly TamanoPagina[]): Orientacion {
  if (paginas.length === 0) return "auto";
  const apaisadas = paginas.filter((p) => p.width > p.height).length;
  if (apaisadas === 0) return "portrait";
  return apaisadas === paginas.length ? "landscape" : "auto";
}

/** The one print of the window: a second one while the first runs is refused. */
export class CerrojoImpresion {
  private ocupado = false;
  tomar(): boolean {
    if (this.ocupado) return false;
    this.ocupado = true;
    return true;
  }
  soltar(): void {
    this.ocupado = false;
  }
}

/** Runs the tasks in list order, at most `limite` at once; the first failure stops taking more and is the result. */
export async function enParalelo(tareas: readonly (() => Promise<void>)[], limite = 4): Promise<void> {
  let siguiente = 0;
  let fallo: { error: unknown } | null = null;
  const trabajador = async () => {
    while (fallo === null && siguiente < tareas.length) {
      const tarea = tareas[siguiente++]!;
      try {
        await tarea();
      } catch (error) {
        fallo ??= { error };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limite, tareas.length) }, trabajador));
  if (fallo !== null) throw (fallo as { error: unknown }).error;
}

/**
 * Resolves once the print is over. An asynchronous action (the shell's print, which answers when the
 * pages are written) is waited for to its end and nothing else ends the wait: the dialog gives the
 * window its focus back before the view draws the pages, and a wait ended by that focus took the pages
 * away from under the print. For an action that returns at once, the dialog leaves the page no other sign:
 * "afterprint" at any time, or a focus change or a pointer press once `demora` has passed. An action that
 * fails ends the wait at once.
 */
export function esperarFinImpresion(objetivo: EventTarget, accion: () => unknown, demora = 1000): Promise<void> {
  return new Promise((resolver) => {
    let armado = false;
    let terminado = false;
    let temporizador: ReturnType<typeof setTimeout> | undefined;
    const terminar = () => {
      if (terminado) return;
      terminado = true;
      objetivo.removeEventListener("afterprint", terminar);
      objetivo.removeEventListener("focus", siArmado);
      objetivo.removeEventListener("pointerdown", siArmado);
      clearTimeout(temporizador);
      resolver();
    };
    const siArmado = () => {
      if (armado) terminar();
    };
    objetivo.addEventListener("afterprint", terminar);
    objetivo.addEventListener("focus", siArmado);
    objetivo.addEventListener("pointerdown", siArmado);
    let resultado: unknown;
    try {
      resultado = accion();
    } catch {
      terminar();
      return;
    }
    if (resultado instanceof Promise) {
      objetivo.removeEventListener("afterprint", terminar);
      objetivo.removeEventListener("focus", siArmado);
      objetivo.removeEventListener("pointerdown", siArmado);
      resultado.then(terminar, terminar);
      return;
    }
    temporizador = setTimeout(() => {
      armado = true;
    }, demora);
  });
}

export interface OpcionesImpresion {
  alPreparar: () => void;
  /** Each page picture ready: `n` of `total` so far. */
  alAvanzar?: (n: number, total: number) => void;
  alAbrir: () => void;
}

/** What the page needs of the document and of the window to print. */
export interface EntornoImpresion {
  cerrojo: CerrojoImpresion;
  documento: Document;
  ventana: EventTarget;
  /** The web view's print; the orientation goes with it, since the view ignores the page rule's size. */
  imprimirVista: (orientacion: Orientacion) => Promise<void>;
  cuadro: () => Promise<void>;
}

function cargarImagen(imagen: HTMLImageElement, url: string): Promise<void> {
  imagen.src = url;
  return imagen.decode().catch(() => {
    throw "Ilegible";
  });
}

/**
 * Fails with "Restringido", "Ocupado" or "Ilegible", or with the view's own failure to print; the block is
 * gone and the guard free on every path.
 */
export async function imprimirPorVista(
  id: DocumentId,
  info: InfoDocumento,
  url: (id: DocumentId, pagina: number, escala: number) => string,
  opciones: OpcionesImpresion,
  entorno: EntornoImpresion,
): Promise<void> {
  if (!info.permite_imprimir) throw "Restringido";
  if (!entorno.cerrojo.tomar()) throw "Ocupado";
  const doc = entorno.documento;
  const bloque = doc.createElement("div");
  bloque.id = "impresion";
  bloque.setAttribute("aria-hidden", "true");
  const imagenes: HTMLImageElement[] = [];
  try {
    opciones.alPreparar();
    const escala = dpiImpresion(info.pages) / 72;
    const orientacion = orientacionImpresion(info.pages);
    const estilo = doc.createElement("style");
    estilo.textContent = estiloImpresion(orientacion);
    bloque.append(estilo);
    for (let i = 0; i < info.pages.length; i++) {
      const imagen = doc.createElement("img");
      imagen.alt = "";
      imagenes.push(imagen);
      bloque.append(imagen);
    }
    doc.body.append(bloque);
    let listas = 0;
    await enParalelo(
      imagenes.map((imagen, i) => async () => {
        await cargarImagen(imagen, url(id, i, escala));
        opciones.alAvanzar?.(++listas, imagenes.length);
      }),
    );
    opciones.alAbrir();
    await entorno.cuadro();
    // The view's print ends the wait either way; its failure is the print's, not a print that went well.
    const fallos: unknown[] = [];
    await esperarFinImpresion(entorno.ventana, () =>
      entorno.imprimirVista(orientacion).catch((e: unknown) => {
        fallos.push(e);
      }),
    );
    if (fallos.length > 0) throw fallos[0];
  } finally {
    for (const imagen of imagenes) imagen.removeAttribute("src");
    bloque.remove();
    entorno.cerrojo.soltar();
  }
}
