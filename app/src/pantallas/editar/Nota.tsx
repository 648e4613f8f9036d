// A note on the edit layer: its icon, moved by dragging, and below it while selected the text area of its
// words, kept within the page's width on screen.
import { useEffect, useRef } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";
import { cambiarTexto, empezarEdicion, seleccionar, type ElementoMarca } from "../../modelos/editar/modelo";
import { colorCss } from "../../modelos/editar/pantalla";
import type { Arrastrable, CambiarEdicion } from "./arrastre";
import { IconoNota } from "./dibujo";

interface PropsNota {
  e: ElementoMarca;
  zoom: number;
  /** The page's width on screen, which the note's text area keeps within. */
  anchoPagina: number;
  seleccionada: boolean;
  editando: boolean;
  cambiar: CambiarEdicion;
  arrastrable: Arrastrable;
}

/** The note's text area, in pixels whatever the zoom. */
const anchoAreaNota = 200;

export function Nota({ e, zoom, anchoPagina, seleccionada, editando, cambiar, arrastrable }: PropsNota) {
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (editando) area.current?.focus({ preventScroll: true });
  }, [editando]);
  if (e.marca.tipo !== "nota") return null;
  const { x, y, texto, color } = e.marca;
  const nombre = texto.trim() === "" ? t("editar.notaVacia") : texto;
  return (
    <>
      <div
        class={seleccionada ? "ed-nota ed-seleccionado" : "ed-nota"}
        role="img"
        aria-label={nombre}
        title={nombre}
        style={{ left: x * zoom, top: y * zoom, width: 20 * zoom, height: 20 * zoom }}
        onDblClick={() => cambiar((s) => empezarEdicion(s, e.clave))}
        {...arrastrable(e)}
      >
        <IconoNota color={colorCss(color)} />
      </div>
      {seleccionada && (
        <textarea
          ref={area}
          class="ed-nota-texto"
          value={texto}
          style={{
            left: Math.max(0, Math.min(x * zoom, anchoPagina - anchoAreaNota)),
            top: (y + 20) * zoom + 4,
            width: anchoAreaNota,
          }}
          placeholder={t("editar.notaPlaceholder")}
          aria-label={t("editar.notaTexto")}
          onPointerDown={(ev) => ev.stopPropagation()}
          onFocus={() => cambiar((s) => empezarEdicion(s, e.clave))}
          onInput={(ev) => {
            const valor = ev.currentTarget.value;
            cambiar((s) => cambiarTexto(s, e.clave, valor));
          }}
          onKeyDown={(ev) => {
            if (ev.key !== "Escape") return;
            ev.preventDefault();
            ev.stopPropagation();
            cambiar((s) => seleccionar(s, null));
          }}
        />
      )}
    </>
  );
}
