// The viewer: one scrolling column of page images, of which only the pages in view and one on each side
// are mounted. It reports the current page and its width, scrolls to jumps, and keeps the point at the
// centre of the view on the same spot of its page when the zoom changes.
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { DocumentId, RectPt, TamanoPagina } from "../../base/cliente/tipos";
import {
  desplazamientoA,
  desplazamientoTrasZoom,
  disponerPaginas,
  huecoPaginas,
  margenLienzo,
  paginaEn,
  rangoVisible,
  type Disposicion,
  type Ventanilla,
} from "../../modelos/visor/geometria";
import { pulsacionVigente } from "../../modelos/visor/paginado";
import { PaginaVisor } from "./PaginaVisor";

interface Props {
  id: DocumentId;
  paginas: readonly TamanoPagina[];
  zoom: number;
  /** The last jump; with an area of its page (a search hit), the jump brings that area into view. */
  salto: { pagina: number; seq: number; foco?: RectPt | null };
  onPaginaVisible: (pagina: number) => void;
  onAncho: (ancho: number) => void;
  /** The layer drawn inside a page box. */
  capa?: ((indice: number) => ComponentChildren) | undefined;
}

/** A field, a list or an editable text keeps its own keys. */
const enCampo = (objetivo: EventTarget | null) =>
  objetivo instanceof HTMLElement &&
  (objetivo.isContentEditable || objetivo.closest("input, textarea, select, [contenteditable]") !== null);

function ventanillaDe(el: HTMLElement): Ventanilla {
  const lienzo = el.firstElementChild as HTMLElement | null;
  return {
    top: el.scrollTop,
    left: el.scrollLeft,
    alto: el.clientHeight,
    ancho: el.clientWidth,
    anchoLienzo: lienzo?.offsetWidth ?? el.clientWidth,
  };
}

export function Visor({ id, paginas, zoom, salto, onPaginaVisible, onAncho, capa }: Props) {
  const ref = useRef<HTMLDivElement>(null);
  const [vista, setVista] = useState({ top: 0, alto: 800 });
  const disposicion = useMemo(() => disponerPaginas(paginas, zoom), [paginas, zoom]);
  const alMedir = useRef(onAncho);
  alMedir.current = onAncho;
  // The layout on screen, and the view as last seen over it: the scroll offsets are taken before a new zoom
  // can clamp them, and again after every scroll this viewer makes itself, so that a second zoom step that
  // comes before the scroll event still starts from where the first one left the view.
  const enPantalla = useRef({ disposicion, zoom });
  const visto = useRef<{ v: Ventanilla; disposicion: Disposicion; zoom: number } | null>(null);
  const recordar = (el: HTMLElement) => {
    visto.current = { v: ventanillaDe(el), ...enPantalla.current };
  };

  // Declared before the jump, so that at mount the zoom's scroll comes first.
  useLayoutEffect(() => {
    const el = ref.current;
    enPantalla.current = { disposicion, zoom };
    if (!el) return;
    const antes = visto.current;
    if (antes && antes.zoom !== zoom) {
      const d = desplazamientoTrasZoom(
        antes.disposicion,
        disposicion,
        zoom / antes.zoom,
        antes.v,
        ventanillaDe(el).anchoLienzo,
      );
      el.scrollTo(d.left, d.top);
    }
    recordar(el);
  }, [disposicion]);

  useLayoutEffect(() => {
    const el = ref.current;
    const top = disposicion.tops[salto.pagina];
    if (!el || top === undefined) return;
    if (!salto.foco) {
      el.scrollTop = top - margenLienzo;
      recordar(el);
      return;
    }
    const lienzo = el.firstElementChild as HTMLElement | null;
    const destino = desplazamientoA(disposicion, salto.pagina, salto.foco, zoom, {
      top: el.scrollTop,
      left: el.scrollLeft,
      alto: el.clientHeight,
      ancho: el.clientWidth,
      anchoLienzo: lienzo?.offsetWidth ?? el.clientWidth,
    });
    if (destino) el.scrollTo(destino.left, destino.top);
    recordar(el);
  }, [salto.seq]);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    alMedir.current(el.clientWidth);
    // A bar shown or hidden above the viewer moves its top: the pages scroll by as much, so that what lies
    // under the pointer stays there (a mark aimed just after the bar came lands where it was aimed).
    let arriba = el.getBoundingClientRect().top;
    const observador = new ResizeObserver(() => {
      const ahora = el.getBoundingClientRect().top;
      if (ahora !== arriba) el.scrollTop += ahora - arriba;
      arriba = ahora;
      recordar(el);
      setVista({ top: el.scrollTop, alto: el.clientHeight });
      alMedir.current(el.clientWidth);
    });
    observador.observe(el);
    return () => observador.disconnect();
  }, []);

  // Paging keys move a target, and the view jumps to it once per frame: held keys, however fast they repeat
  // and however slowly pages draw, never queue up scrolling that goes on after the key is released.
  const destino = useRef<number | null>(null);
  const pulsadaAntes = useRef<number | null>(null);
  const alTeclear = (e: KeyboardEvent) => {
    const el = ref.current;
    if (!el || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || enCampo(e.target)) return;
    const pagina = Math.max(40, el.clientHeight * 0.9);
    const tope = el.scrollHeight - el.clientHeight;
    const desde = destino.current ?? el.scrollTop;
    const abajo = e.key === "PageDown" || (e.key === " " && !e.shiftKey);
    const arriba = e.key === "PageUp" || (e.key === " " && e.shiftKey);
    let hacia: number;
    if (abajo) hacia = desde + pagina;
    else if (arriba) hacia = desde - pagina;
    else if (e.key === "Home") hacia = 0;
    else if (e.key === "End") hacia = tope;
    else return;
    e.preventDefault();
    const anterior = pulsadaAntes.current;
    pulsadaAntes.current = e.timeStamp;
    if (!pulsacionVigente(e.timeStamp, anterior, performance.now())) return;
    const antes = destino.current;
    destino.current = Math.max(0, Math.min(tope, hacia));
    if (antes !== null) return;
    requestAnimationFrame(() => {
      if (destino.current !== null) el.scrollTop = destino.current;
      destino.current = null;
      recordar(el);
    });
  };

  const alDesplazar = () => {
    const el = ref.current;
    if (!el) return;
    recordar(el);
    setVista({ top: el.scrollTop, alto: el.clientHeight });
    onPaginaVisible(paginaEn(disposicion.tops, el.scrollTop + el.clientHeight / 3));
  };

  const { desde, hasta } = rangoVisible(
    disposicion.altos,
    huecoPaginas,
    Math.max(0, vista.top - margenLienzo),
    vista.alto,
    1,
  );
  const montadas = [];
  for (let i = desde; i <= hasta; i++) {
    montadas.push(
      <PaginaVisor
        key={i}
        id={id}
        indice={i}
        ancho={disposicion.anchos[i]!}
        alto={disposicion.altos[i]!}
        zoom={zoom}
        estilo={{ top: disposicion.tops[i]! }}
      >
        {capa?.(i)}
      </PaginaVisor>,
    );
  }
  return (
    <div ref={ref} class="visor" tabIndex={0} onScroll={alDesplazar} onKeyDown={alTeclear}>
      <div class="visor-lienzo" style={{ height: disposicion.altoLienzo, minWidth: disposicion.anchoMinimo }}>
        {montadas}
      </div>
    </div>
  );
}
