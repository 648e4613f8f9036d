// A cover on the edit layer: it erases what lies under it or only hides it, moved by its body and, while
// selected, sized by its corner. Over the page's picture of the save it keeps only its outline.
import { traducir as t } from "../../base/idioma/traduccion";
import { cajaElemento, type ElementoTapa } from "../../modelos/editar/modelo";
import { cajaPx, colorCss } from "../../modelos/editar/pantalla";
import type { Arrastrable } from "./arrastre";

interface PropsTapa {
  e: ElementoTapa;
  zoom: number;
  seleccionada: boolean;
  /** The page's picture draws it. */
  enVista: boolean;
  arrastrable: Arrastrable;
}

export function Tapa({ e, zoom, seleccionada, enVista, arrastrable }: PropsTapa) {
  return (
    <div
      class={`ed-tapa${e.borrar ? "" : " ed-tapa-cubre"}${seleccionada ? " ed-seleccionado" : ""}`}
      title={t(e.borrar ? "editar.taparBorra" : "editar.taparCubre")}
      style={{ ...cajaPx(cajaElemento(e), zoom), background: enVista ? "transparent" : colorCss(e.color) }}
      {...arrastrable(e)}
    >
      {seleccionada && <span class="ed-esquina" {...arrastrable(e, "caja")} />}
    </div>
  );
}
