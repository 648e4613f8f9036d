// The layer's marks but its notes: drawn in page points in one SVG over the page, each dragged by its
// stroke, with the preview of the drag under way on top; and the frame round the selected one, with the
// handle of a rectangle's box.
import type { ComponentChildren } from "preact";
import { cajaElemento, type ElementoMarca, type Tamano } from "../../modelos/editar/modelo";
import type { Arrastrable } from "./arrastre";
import { DibujoMarca } from "./dibujo";

interface PropsMarcas {
  marcas: readonly ElementoMarca[];
  tam: Tamano;
  zoom: number;
  arrastrable: Arrastrable;
  /** What is drawn over the marks: the preview of the drag under way. */
  children?: ComponentChildren;
}

export function Marcas({ marcas, tam, zoom, arrastrable, children }: PropsMarcas) {
  return (
    <svg
      class="ed-marcas"
      viewBox={`0 0 ${tam.width} ${tam.height}`}
      width={tam.width * zoom}
      height={tam.height * zoom}
    >
      {marcas.map((e) => (
        <DibujoMarca key={e.clave} marca={e.marca} golpe class="ed-marca" {...arrastrable(e)} />
      ))}
      {children}
    </svg>
  );
}

/** The frame round the selected mark, three pixels out whatever the zoom. */
export function MarcoMarca({ e, zoom, arrastrable }: { e: ElementoMarca; zoom: number; arrastrable: Arrastrable }) {
  const c = cajaElemento(e);
  return (
    <div
      class="ed-marco"
      style={{
        left: c.x * zoom - 3,
        top: c.y * zoom - 3,
        width: c.ancho * zoom + 6,
        height: c.alto * zoom + 6,
      }}
    >
      {e.marca.tipo === "rectangulo" && <span class="ed-esquina" {...arrastrable(e, "caja")} />}
    </div>
  );
}
