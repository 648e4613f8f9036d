// Dragging the layer's elements: a text, a cover or a mark moved by its body, a text's width and a cover's
// or a rectangle's box by their handles. A press on a rewritten block only selects it. Each drag is one undo
// step, known by its group.
import type { RefObject } from "preact";
import { useRef } from "preact/hooks";
import {
  arrastrarElemento,
  cajaElemento,
  redimensionarElemento,
  seleccionar,
  type Caja,
  type ElementoEdicion,
  type EstadoEdicion,
  type Tamano,
} from "../../modelos/editar/modelo";

/** A change to the tab's edits. */
export type CambiarEdicion = (op: (s: EstadoEdicion) => EstadoEdicion) => void;

type TipoArrastre = "mover" | "ancho" | "caja";

/** The pointer handlers that drag element `e` by its body or by one of its handles. */
export type Arrastrable = (e: ElementoEdicion, tipo?: TipoArrastre) => Record<string, (ev: PointerEvent) => void>;

interface Arrastre {
  clave: string;
  tipo: TipoArrastre;
  x: number;
  y: number;
  caja: Caja;
  grupo: string;
  desde: ElementoEdicion;
  puntero: number;
}

/** Counts drags over the page's life: each is one undo step. */
let arrastres = 0;

export function usarArrastre(
  capa: RefObject<HTMLDivElement>,
  zoom: number,
  tam: Tamano,
  cambiar: CambiarEdicion,
): Arrastrable {
  const arrastre = useRef<Arrastre | null>(null);

  const empezar = (e: ElementoEdicion, tipo: TipoArrastre) => (ev: PointerEvent) => {
    if (ev.button !== 0) return;
    ev.stopPropagation();
    if (e.tipo === "bloque") {
      cambiar((s) => seleccionar(s, e.clave));
      return;
    }
    ev.preventDefault();
    capa.current?.focus({ preventScroll: true });
    (ev.currentTarget as HTMLElement).setPointerCapture(ev.pointerId);
    cambiar((s) => seleccionar(s, e.clave));
    arrastre.current = {
      clave: e.clave,
      tipo,
      x: ev.clientX,
      y: ev.clientY,
      caja: cajaElemento(e),
      grupo: `arrastre-${++arrastres}`,
      desde: e,
      puntero: ev.pointerId,
    };
  };

  const mover = (ev: PointerEvent) => {
    const a = arrastre.current;
    if (!a || ev.pointerId !== a.puntero) return;
    const dx = (ev.clientX - a.x) / zoom;
    const dy = (ev.clientY - a.y) / zoom;
    if (a.tipo === "mover") cambiar((s) => arrastrarElemento(s, a.desde, dx, dy, tam, a.grupo));
    else if (a.tipo === "ancho") {
      const ancho = Math.min(a.caja.ancho + dx, tam.width - a.caja.x);
      cambiar((s) => redimensionarElemento(s, a.clave, { ...a.caja, ancho }, a.grupo));
    } else {
      const caja = {
        ...a.caja,
        ancho: Math.min(a.caja.ancho + dx, tam.width - a.caja.x),
        alto: Math.min(a.caja.alto + dy, tam.height - a.caja.y),
      };
      cambiar((s) => redimensionarElemento(s, a.clave, caja, a.grupo));
    }
  };

  const soltar = (ev: PointerEvent) => {
    if (arrastre.current?.puntero === ev.pointerId) arrastre.current = null;
  };

  return (e, tipo = "mover") => ({
    onPointerDown: empezar(e, tipo),
    onPointerMove: mover,
    onPointerUp: soltar,
    onPointerCancel: soltar,
  });
}
