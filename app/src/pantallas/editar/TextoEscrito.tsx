// A new text or a rewritten block on the edit layer: its lines in the style it will be written in, a text
// area while it is typed into, and the handle of a new text's width. Over the page's picture of the save it
// keeps only its box and its caret.
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";
import {
  cambiarTexto,
  empezarEdicion,
  seleccionar,
  type ElementoBloque,
  type ElementoTexto,
} from "../../modelos/editar/modelo";
import { colorCss, pilaLetras, textoEnPagina } from "../../modelos/editar/pantalla";
import type { Arrastrable, CambiarEdicion } from "./arrastre";
import { metricasLetra } from "./dibujo";

const alineacionCss = { izquierda: "left", centro: "center", derecha: "right", justificada: "justify" } as const;

interface PropsTexto {
  e: ElementoTexto | ElementoBloque;
  zoom: number;
  seleccionado: boolean;
  editando: boolean;
  /** The page's picture draws it: only its box is shown, and the caret while it is typed into. */
  enVista: boolean;
  cambiar: CambiarEdicion;
  arrastrable: Arrastrable;
}

/** A new text or rewritten block, placed so its first baseline is where the back end writes it. */
export function TextoEscrito({ e, zoom, seleccionado, editando, enVista, cambiar, arrastrable }: PropsTexto) {
  const area = useRef<HTMLTextAreaElement>(null);
  const pila = pilaLetras(e.estilo.familia, e.tipo === "bloque" ? e.bloque : undefined);
  const caja = textoEnPagina(e, zoom, metricasLetra(pila))!;
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "0px";
    el.style.height = `${el.scrollHeight}px`;
  });
  useEffect(() => {
    const el = area.current;
    if (!editando || !el) return;
    el.focus({ preventScroll: true });
    el.setSelectionRange(el.value.length, el.value.length);
  }, [editando]);
  const { color, negrita, cursiva, alineacion } = e.estilo;
  // The font list goes only through the style object, never as text into a style attribute.
  const letra = {
    fontFamily: pila,
    fontSize: `${caja.fontSize}px`,
    lineHeight: `${caja.lineHeight}px`,
    fontWeight: negrita ? 700 : 400,
    fontStyle: cursiva ? "italic" : "normal",
    color: enVista ? "transparent" : colorCss(color),
    caretColor: colorCss(color),
    textAlign: alineacionCss[alineacion],
  };
  const clases = ["ed-escrito"];
  if (e.tipo === "texto") clases.push("ed-movible");
  if (seleccionado) clases.push("ed-seleccionado");
  const mover =
    e.tipo === "texto" && !editando
      ? arrastrable(e)
      : {
          onPointerDown: (ev: PointerEvent) => {
            ev.stopPropagation();
            if (!editando) cambiar((s) => seleccionar(s, e.clave));
          },
        };
  // Over the page's picture a block keeps the box of its own lines: the picture shows where its new lines go.
  const alto =
    enVista && !editando && e.tipo === "bloque"
      ? { height: Math.max(0, e.bloque.rect.y1 * zoom - caja.top), overflow: "hidden" }
      : {};
  return (
    <div
      class={clases.join(" ")}
      style={{ left: caja.left, top: caja.top, width: caja.width, ...alto, ...letra }}
      onDblClick={() => cambiar((s) => empezarEdicion(s, e.clave))}
      {...mover}
    >
      {editando ? (
        <textarea
          ref={area}
          class="ed-area"
          spellcheck={false}
          value={e.texto}
          aria-label={t(e.tipo === "bloque" ? "editar.areaBloque" : "editar.areaTexto")}
          onPointerDown={(ev) => ev.stopPropagation()}
          onInput={(ev) => {
            const texto = ev.currentTarget.value;
            cambiar((s) => cambiarTexto(s, e.clave, texto));
          }}
          onKeyDown={(ev) => {
            if (ev.key !== "Escape") return;
            ev.preventDefault();
            ev.stopPropagation();
            cambiar((s) => empezarEdicion(s, null));
          }}
        />
      ) : (
        <div class="ed-texto-mostrado">{e.texto === "" ? " " : e.texto}</div>
      )}
      {seleccionado && e.tipo === "texto" && (
        <span class="ed-ancho" title={t("editar.cambiarAncho")} {...arrastrable(e, "ancho")} />
      )}
    </div>
  );
}
