// The page-number box and the zoom value at the end of the ribbon.
import { traducir as t } from "../../base/idioma/traduccion";
import { textoZoom } from "../../modelos/visor/zoom";

interface Props {
  clave: string;
  pagina: number;
  /** The tab's jump counter: a jump, even to the page shown, gives a new field. */
  salto: number;
  total: number;
  zoom: number;
  /** Given the wanted page index, not yet rounded or clamped. */
  onIr: (pagina: number) => void;
}

/** The page index an entry asks for: what is not a number asks for the first page. */
export function paginaPedida(texto: string): number {
  const v = Number(texto) - 1;
  return Number.isNaN(v) ? 0 : v;
}

export function CajaPagina({ clave, pagina, salto, total, zoom, onIr }: Props) {
  return (
    <>
      <label class="caja-pagina">
        <span class="solo-lector">{t("barra.pagina")}</span>
        <input
          key={`${clave}/${pagina}/${salto}`}
          class="campo-pagina"
          inputMode="numeric"
          defaultValue={String(pagina + 1)}
          onKeyDown={(e) => {
            if (e.key === "Enter") onIr(paginaPedida(e.currentTarget.value));
          }}
        />
        <span>{t("barra.de", { total })}</span>
      </label>
      <span class="zoom-valor">{textoZoom(zoom)}</span>
    </>
  );
}
