// The search hits of one page, as boxes in the page's layer.
import type { Acierto } from "../../modelos/busqueda/estado";

interface Props {
  aciertos: readonly Acierto[];
  actual: number;
  pagina: number;
  zoom: number;
}

export function Resaltados({ aciertos, actual, pagina, zoom }: Props) {
  return (
    <>
      {aciertos.map(({ page, rect }, i) =>
        page !== pagina ? null : (
          <div
            key={i}
            class={i === actual ? "resaltado resaltado-actual" : "resaltado"}
            style={{
              left: rect.x0 * zoom,
              top: rect.y0 * zoom,
              width: (rect.x1 - rect.x0) * zoom,
              height: (rect.y1 - rect.y0) * zoom,
            }}
          />
        ),
      )}
    </>
  );
}
