// One page box of the viewer: the page image over kivpdf, drawn at exactly the box's size, and the layer.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { textoFalloPagina } from "../../base/cliente/errores";
import { casoDeFallo, urlPagina } from "../../base/cliente/imagenes";
import type { DocumentId } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import { escalaImagen, proporcionPantalla } from "../../modelos/visor/geometria";

interface Props {
  id: DocumentId;
  indice: number;
  ancho: number;
  alto: number;
  zoom: number;
  /** The box's top on the canvas. */
  estilo: { top: number };
  children?: ComponentChildren;
}

export function PaginaVisor({ id, indice, ancho, alto, zoom, estilo, children }: Props) {
  const src = urlPagina(id, indice, escalaImagen(zoom, proporcionPantalla()));
  // The address whose image has loaded; a new address looks loading again until its own image arrives.
  const [cargada, setCargada] = useState<string | null>(null);
  // The address whose image the back end could not draw, and why, in its words: never a blank page.
  const [fallo, setFallo] = useState<{ src: string; texto: string } | null>(null);
  const imagen = useRef<HTMLImageElement>(null);
  // A page scrolled out of view lets its image go at once, not when the collector takes the element.
  useLayoutEffect(() => {
    const img = imagen.current;
    return () => img?.removeAttribute("src");
  }, []);
  return (
    <div
      class={fallo?.src === src ? "pagina pagina-fallida" : cargada === src ? "pagina" : "pagina pagina-cargando"}
      role="group"
      aria-label={t("lateral.paginaN", { n: indice + 1 })}
      style={{ top: estilo.top, left: `calc(50% - ${ancho / 2}px)`, width: ancho, height: alto }}
    >
      <img
        ref={imagen}
        src={src}
        alt=""
        draggable={false}
        width={ancho}
        height={alto}
        style={{ width: ancho, height: alto }}
        onLoad={(e) => {
          if (e.currentTarget.getAttribute("src") === src) setCargada(src);
        }}
        onError={(e) => {
          if (e.currentTarget.getAttribute("src") !== src) return;
          void casoDeFallo(src).then((caso) => setFallo({ src, texto: textoFalloPagina(caso, t) }));
        }}
      />
      {fallo?.src === src && (
        <p class="pagina-error" role="alert">
          {fallo.texto}
        </p>
      )}
      {children}
    </div>
  );
}
