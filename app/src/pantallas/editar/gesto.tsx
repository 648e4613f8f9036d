// The active tool on the bare page: a press places a new text or a note, a drag draws a cover or a mark
// with its inert preview under the pointer. A text mark's preview follows the page's text between the ends,
// asked one request at a time; the mark itself takes the text as it stands when the pointer lets go.
import type { RefObject } from "preact";
import { useRef, useState } from "preact/hooks";
import type { DocumentId, Punto, Quad } from "../../base/cliente/tipos";
import { herramientasMarca, type PreferenciasEdicion } from "../../base/preferencias/editar";
import {
  agregarElemento,
  altoLinea,
  crearMarca,
  nuevaClaveElemento,
  seleccionar,
  type ElementoTapa,
  type ElementoTexto,
  type HerramientaEdicion,
  type Tamano,
} from "../../modelos/editar/modelo";
import { agregarPunto, colorCss, puntoEditar } from "../../modelos/editar/pantalla";
import type { Marco } from "../../tienda/marco";
import { colorDeTapa, ponerHerramienta, textoEntre } from "../../flujos/editar";
import type { CambiarEdicion } from "./arrastre";
import { DibujoMarca } from "./dibujo";

interface Gesto {
  h: HerramientaEdicion;
  a: Punto;
  b: Punto;
  puntos: readonly Punto[];
  quads: readonly Quad[];
  puntero: number;
}

/** The tools drawn by a drag: the cover and every mark but the note, which a press places. */
const herramientasArrastre = new Set<HerramientaEdicion>(["tapar", ...herramientasMarca.filter((h) => h !== "nota")]);
const marcasDeTexto = new Set<HerramientaEdicion>(["resaltar", "subrayar", "tachar"]);

const rectEntre = (a: Punto, b: Punto) => ({
  x0: Math.min(a[0], b[0]),
  y0: Math.min(a[1], b[1]),
  x1: Math.max(a[0], b[0]),
  y1: Math.max(a[1], b[1]),
});

/** What a mark tool's drag gives the mark: the text it covers, its box, its stroke or its two ends. */
function formaDe(g: Gesto, quads: readonly Quad[], puntos: readonly Punto[]) {
  if (marcasDeTexto.has(g.h)) return { quads };
  if (g.h === "rectangulo") return { rect: rectEntre(g.a, g.b) };
  if (g.h === "lapiz") return { puntos };
  return { a: g.a, b: g.b };
}

/** A new empty text at a press: its first line centred on the press, as wide as it fits, kept on the page. */
function textoNuevo(pagina: number, p: Punto, tam: Tamano, estilo: PreferenciasEdicion["estilo"]): ElementoTexto {
  const ancho = Math.min(200, tam.width);
  return {
    clave: nuevaClaveElemento(),
    tipo: "texto",
    pagina,
    x: Math.min(p[0], tam.width - ancho),
    y: Math.max(0, p[1] - altoLinea(estilo) / 2),
    ancho,
    texto: "",
    estilo: { ...estilo },
  };
}

/** A note at a press, its icon kept on the page. */
const notaNueva = (pagina: number, p: Punto, tam: Tamano, preferencias: PreferenciasEdicion) =>
  crearMarca("nota", pagina, { x: Math.min(p[0], tam.width - 20), y: Math.min(p[1], tam.height - 20) }, preferencias);

/** The cover a drag leaves, in the chosen colour or white until the page's own comes; none under 3 points. */
function tapaNueva(g: Gesto, k: string, pagina: number, preferencias: PreferenciasEdicion): ElementoTapa | null {
  const rect = rectEntre(g.a, g.b);
  if (rect.x1 - rect.x0 < 3 || rect.y1 - rect.y0 < 3) return null;
  const { color, borrar } = preferencias.tapa;
  return { clave: k, tipo: "tapa", pagina, rect, color: color ?? [255, 255, 255], borrar };
}

export interface EntornoGesto {
  m: Marco;
  clave: string;
  id: DocumentId;
  pagina: number;
  tam: Tamano;
  zoom: number;
  preferencias: PreferenciasEdicion;
  herramienta: HerramientaEdicion | null;
  capa: RefObject<HTMLDivElement>;
  cambiar: CambiarEdicion;
}

export interface ManejoGesto {
  /** The drag under way, for its preview. */
  gesto: Gesto | null;
  pulsar(ev: PointerEvent): void;
  mover(ev: PointerEvent): void;
  soltar(ev: PointerEvent): Promise<void>;
  cancelar(): void;
}

export function usarGesto(en: EntornoGesto): ManejoGesto {
  const { m, clave, id, pagina, tam, zoom, preferencias, herramienta, capa, cambiar } = en;
  const [gesto, setGesto] = useState<Gesto | null>(null);
  // The handlers and the text's answers read the gesture as it is now, not as of the last render.
  const gestoActual = useRef<Gesto | null>(null);
  const enVuelo = useRef(false);
  const ponerGesto = (g: Gesto | null) => {
    gestoActual.current = g;
    setGesto(g);
  };

  const punto = (ev: PointerEvent | MouseEvent): Punto => {
    const r = capa.current!.getBoundingClientRect();
    return puntoEditar(ev.clientX, ev.clientY, r.left, r.top, zoom, tam);
  };

  const pulsar = (ev: PointerEvent) => {
    if (ev.button !== 0 || !capa.current) return;
    // The page takes the keys from the ribbon button that chose the tool.
    capa.current.focus({ preventScroll: true });
    const p = punto(ev);
    if (herramienta === null || herramienta === "editarTexto") {
      cambiar((s) => seleccionar(s, null));
      return;
    }
    if (herramienta === "agregarTexto") {
      const nuevo = textoNuevo(pagina, p, tam, preferencias.estilo);
      ev.preventDefault();
      cambiar((s) => agregarElemento(s, nuevo, { editar: true }));
      ponerHerramienta(m, null);
      return;
    }
    if (herramienta === "nota") {
      const marca = notaNueva(pagina, p, tam, preferencias);
      ev.preventDefault();
      if (marca)
        cambiar((s) => agregarElemento(s, { clave: nuevaClaveElemento(), tipo: "marca", marca }, { editar: true }));
      ponerHerramienta(m, null);
      return;
    }
    if (!herramientasArrastre.has(herramienta)) return;
    ev.preventDefault();
    capa.current.setPointerCapture(ev.pointerId);
    cambiar((s) => seleccionar(s, null));
    enVuelo.current = false;
    ponerGesto({ h: herramienta, a: p, b: p, puntos: [p], quads: [], puntero: ev.pointerId });
  };

  const mover = (ev: PointerEvent) => {
    const g = gestoActual.current;
    if (!g || ev.pointerId !== g.puntero) return;
    const b = punto(ev);
    const siguiente = { ...g, b, puntos: g.h === "lapiz" ? agregarPunto(g.puntos, b) : g.puntos };
    ponerGesto(siguiente);
    if (marcasDeTexto.has(g.h) && !enVuelo.current) {
      enVuelo.current = true;
      void textoEntre(id, pagina, g.a, b).then((quads) => {
        enVuelo.current = false;
        const ahora = gestoActual.current;
        if (ahora && ahora.h === g.h) ponerGesto({ ...ahora, quads });
      });
    }
  };

  const soltar = async (ev: PointerEvent) => {
    const g = gestoActual.current;
    if (!g || ev.pointerId !== g.puntero) return;
    ponerGesto(null);
    const k = nuevaClaveElemento();
    if (g.h === "tapar") {
      const tapa = tapaNueva(g, k, pagina, preferencias);
      if (!tapa) return;
      cambiar((s) => agregarElemento(s, tapa, { grupo: `crear-${k}` }));
      if (preferencias.tapa.color === null) await colorDeTapa(m, clave, id, pagina, tapa.rect, k);
      return;
    }
    if (g.h === "agregarTexto" || g.h === "editarTexto" || g.h === "nota") return;
    const quads = marcasDeTexto.has(g.h) ? await textoEntre(id, pagina, g.a, g.b) : [];
    // A press without movement still draws a stroke: from its point to itself.
    const puntos = g.puntos.length > 1 ? g.puntos : [g.a, g.b];
    const marca = crearMarca(g.h, pagina, formaDe(g, quads, puntos), preferencias);
    if (marca) cambiar((s) => agregarElemento(s, { clave: k, tipo: "marca", marca }));
  };

  return { gesto, pulsar, mover, soltar, cancelar: () => ponerGesto(null) };
}

/** The preview of the drag under way, inside the layer's drawing of marks. */
export function VistaGesto({
  g,
  pagina,
  preferencias,
}: {
  g: Gesto;
  pagina: number;
  preferencias: PreferenciasEdicion;
}) {
  if (g.h === "tapar") {
    const tapa = rectEntre(g.a, g.b);
    return (
      <rect
        class="ed-marca-inerte"
        x={tapa.x0}
        y={tapa.y0}
        width={tapa.x1 - tapa.x0}
        height={tapa.y1 - tapa.y0}
        fill={colorCss(preferencias.tapa.color ?? [255, 255, 255])}
        stroke="#1f5fd6"
        stroke-dasharray="4 3"
        stroke-width={0.8}
      />
    );
  }
  if (g.h === "agregarTexto" || g.h === "editarTexto" || g.h === "nota") return null;
  const marca = crearMarca(g.h, pagina, formaDe(g, g.quads, g.puntos), preferencias);
  return marca ? <DibujoMarca marca={marca} class="ed-marca-inerte" /> : null;
}
