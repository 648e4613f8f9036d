// The thumbnails of the sidebar: only those in view and two more on each side are mounted, and the current
// page's thumbnail is kept in view.
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { urlPagina } from "../../base/cliente/imagenes";
import type { DocumentId, TamanoPagina } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import {
  anchoMiniatura,
  desplazamientoHacia,
  disponerMiniaturas,
  huecoMiniaturas,
} from "../../modelos/lateral/miniaturas";
import { escalaImagen, proporcionPantalla, rangoVisible } from "../../modelos/visor/geometria";

interface Props {
  id: DocumentId;
  paginas: readonly TamanoPagina[];
  actual: number;
  onIr: (pagina: number) => void;
}

export function PanelMiniaturas({ id, paginas, actual, onIr }: Props) {
  const ref = useRef<HTMLDivElement>(null);
  const [vista, setVista] = useState({ top: 0, alto: 600 });
  const d = useMemo(() => disponerMiniaturas(paginas), [paginas]);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const nuevo = desplazamientoHacia(d, actual, el.scrollTop, el.clientHeight);
    if (nuevo !== null) el.scrollTop = nuevo;
  }, [actual, d]);

  const { desde, hasta } = rangoVisible(d.altos, huecoMiniaturas, vista.top, vista.alto, 2);
  const proporcion = proporcionPantalla();
  const montadas = [];
  for (let i = desde; i <= hasta; i++) {
    const alto = d.altos[i]!;
    montadas.push(
      <button
        key={i}
        type="button"
        class={i === actual ? "miniatura miniatura-actual" : "miniatura"}
        style={{ top: d.tops[i]!, height: alto + 26 }}
        aria-label={t("lateral.paginaN", { n: i + 1 })}
        aria-current={i === actual ? "page" : undefined}
        onClick={() => onIr(i)}
      >
        <img
          src={urlPagina(id, i, escalaImagen(d.escalas[i]!, proporcion))}
          alt=""
          draggable={false}
          width={anchoMiniatura}
          height={alto}
          style={{ width: anchoMiniatura, height: alto }}
        />
        <span>{i + 1}</span>
      </button>,
    );
  }
  return (
    <div
      ref={ref}
      class="miniaturas"
      onScroll={(e) => setVista({ top: e.currentTarget.scrollTop, alto: e.currentTarget.clientHeight })}
    >
      <div class="miniaturas-lienzo" style={{ height: d.altoLista }}>
        {montadas}
      </div>
    </div>
  );
}
