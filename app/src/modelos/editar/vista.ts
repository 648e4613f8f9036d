// The back end's picture of a page with its pending edits, which the edit layer shows in place of the page
// image: the page's texts, rewritten blocks and covers in the very form the save sends them, asked again
// after a short pause in the changes, and shown only while the page's edits are the ones it was drawn for.
// The element being typed into is drawn there too, as the save will write it: while its text runs ahead of
// the picture, the last picture stays until the next one comes. An answer to anything but the last request is dropped; a failed one leaves the layer's
// own drawing. The report that comes with a picture is of the very run that drew it: what the screen says
// of the save (a paragraph written in another font) is said only while that picture is shown.
import type { Ediciones, InformeEdicion } from "../../base/cliente/tipos";
import { armarEdiciones, paginaDeElemento, type ElementoEdicion, type EstadoEdicion } from "./modelo";

/** Each content element of the page that the save would send, by key, as the text of what it sends. */
export type Piezas = ReadonlyMap<string, string>;

const deContenido = (e: ElementoEdicion) => e.tipo === "texto" || e.tipo === "bloque" || e.tipo === "tapa";

/** The edits of page `pagina` that the picture draws, with their pieces: its texts, blocks and covers (marks stay the layer's own). */
export function edicionesDePagina(s: EstadoEdicion, pagina: number): { ediciones: Ediciones; piezas: Piezas } {
  const propios = s.elementos.filter((e) => deContenido(e) && paginaDeElemento(e) === pagina);
  const piezas = new Map<string, string>();
  for (const e of propios) {
    const una = armarEdiciones({ ...s, elementos: [e] });
    if (una.textos.length + una.bloques.length + una.tapas.length > 0) piezas.set(e.clave, JSON.stringify(una));
  }
  return { ediciones: armarEdiciones({ ...s, elementos: propios.filter((e) => piezas.has(e.clave)) }), piezas };
}

/** One text for a set of pieces, to compare sets by. */
export const firmaDe = (p: Piezas) => JSON.stringify([...p.entries()]);

export interface Dibujo {
  piezas: Piezas;
  escala: number;
}

/** One picture of the page and the report of the run that drew it. */
export interface Vista {
  url: string;
  informe: InformeEdicion;
}

export interface EstadoVista {
  /** Requests made so far: each is known by its number. */
  pedidos: number;
  /** The last request, until it answers. */
  enCurso: (Dibujo & { n: number }) | null;
  /** The last picture received and what it draws. */
  imagen: (Dibujo & Vista) | null;
  /** The pieces whose picture could not be made: not asked again until they change. */
  fallida: string | null;
}

export const vistaInicial: EstadoVista = { pedidos: 0, enCurso: null, imagen: null, fallida: null };

/** Whether the page's pieces at this scale need a new picture: not when none, nor when asked, had or failed. */
export function hayQuePedir(v: EstadoVista, piezas: Piezas, escala: number): boolean {
  if (piezas.size === 0) return false;
  const firma = firmaDe(piezas);
  const mismo = (d: Dibujo | null) => d !== null && d.escala === escala && firmaDe(d.piezas) === firma;
  return !mismo(v.enCurso) && !mismo(v.imagen) && v.fallida !== firma;
}

export function pedirVista(v: EstadoVista, piezas: Piezas, escala: number): EstadoVista {
  const n = v.pedidos + 1;
  return { ...v, pedidos: n, enCurso: { n, piezas, escala } };
}

/** The picture of request `n`; the answer of an earlier request is dropped. */
export function llegoVista(v: EstadoVista, n: number, vista: Vista): EstadoVista {
  if (v.enCurso?.n !== n) return v;
  return {
    ...v,
    enCurso: null,
    imagen: { piezas: v.enCurso.piezas, escala: v.enCurso.escala, ...vista },
    fallida: null,
  };
}

/** Request `n` failed: its pieces keep the layer's own drawing. */
export function falloVista(v: EstadoVista, n: number): EstadoVista {
  if (v.enCurso?.n !== n) return v;
  return { ...v, enCurso: null, fallida: firmaDe(v.enCurso.piezas) };
}

const sin = (p: Piezas, clave: string | null) => (clave === null ? p : new Map([...p].filter(([k]) => k !== clave)));

const mostrada = (v: EstadoVista, piezas: Piezas, escribiendo: string | null = null): Vista | null =>
  v.imagen && piezas.size > 0 && firmaDe(sin(v.imagen.piezas, escribiendo)) === firmaDe(sin(piezas, escribiendo))
    ? v.imagen
    : null;

/**
 * The picture to show over the page: the last one received while it draws the current pieces, but for the
 * text of the element `escribiendo` being typed into, which the next picture catches up with.
 */
export const imagenMostrada = (v: EstadoVista, piezas: Piezas, escribiendo: string | null = null): string | null =>
  mostrada(v, piezas, escribiendo)?.url ?? null;

/** The report of the run that drew exactly the current pieces; none while no picture does. */
export const informeMostrado = (v: EstadoVista, piezas: Piezas): InformeEdicion | null =>
  mostrada(v, piezas)?.informe ?? null;

/** How long the changes rest before a new picture is asked, so that a drag asks once it stops. */
export const pausaVista = 150;

export interface ControlVista {
  /** The page's edits now; a new picture is asked after the pause when they need one. */
  actualizar(ediciones: Ediciones, piezas: Piezas, escala: number): void;
  /** The page left the view: no more requests, and answers still due change nothing. */
  terminar(): void;
}

/** The requests of one page's pictures: `pedir` asks the back end, `alCambiar` receives each new state. */
export function controlVista(
  pedir: (ediciones: Ediciones, escala: number) => Promise<Vista>,
  alCambiar: (v: EstadoVista) => void,
): ControlVista {
  let v = vistaInicial;
  let espera: ReturnType<typeof setTimeout> | undefined;
  let vivo = true;
  const cambiar = (nuevo: EstadoVista) => {
    if (nuevo === v) return;
    v = nuevo;
    if (vivo) alCambiar(v);
  };
  const lanzar = async (ediciones: Ediciones, piezas: Piezas, escala: number) => {
    const pedido = pedirVista(v, piezas, escala);
    const n = pedido.pedidos;
    cambiar(pedido);
    let vista: Vista;
    try {
      vista = await pedir(ediciones, escala);
    } catch {
      cambiar(falloVista(v, n));
      return;
    }
    cambiar(llegoVista(v, n, vista));
  };
  return {
    actualizar(ediciones, piezas, escala) {
      clearTimeout(espera);
      if (!vivo || !hayQuePedir(v, piezas, escala)) return;
      espera = setTimeout(() => void lanzar(ediciones, piezas, escala), pausaVista);
    },
    terminar() {
      vivo = false;
      clearTimeout(espera);
    },
  };
}
