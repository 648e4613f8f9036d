// The page's text blocks under the edit layer: asked of the back end once the page may change its content,
// hinted where they can be opened (a double click, or a press with the text tool, rewrites one), and
// patched with their own background where a rewritten block's old lines no longer show.
import { useEffect } from "preact/hooks";
import type { BloqueTexto, DocumentId } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import {
  abrirBloque,
  cajaDeRect,
  nuevaClaveElemento,
  seleccionar,
  type ElementoBloque,
  type HerramientaEdicion,
} from "../../modelos/editar/modelo";
import { cajaPx, colorCss } from "../../modelos/editar/pantalla";
import type { Marco } from "../../tienda/marco";
import { pedirBloques } from "../../flujos/editar";
import type { CambiarEdicion } from "./arrastre";

/** Asks for the page's blocks while content may change and they are neither asked nor answered. */
export function usarBloques(
  m: Marco,
  id: DocumentId,
  pagina: number,
  contenido: boolean,
  bloques: readonly BloqueTexto[] | undefined,
): void {
  useEffect(() => {
    if (contenido && bloques === undefined) void pedirBloques(m, id, pagina);
  }, [contenido, bloques, id, pagina]);
}

interface PropsPistas {
  bloques: readonly BloqueTexto[] | undefined;
  /** The page's rewritten blocks: they hold no hint. */
  abiertos: readonly ElementoBloque[];
  contenido: boolean;
  herramienta: HerramientaEdicion | null;
  zoom: number;
  cambiar: CambiarEdicion;
}

/** A hint over each block that can be opened: with no tool or the text tool, while content may change. */
export function PistasBloques({ bloques, abiertos, contenido, herramienta, zoom, cambiar }: PropsPistas) {
  if (!contenido || (herramienta !== null && herramienta !== "editarTexto")) return null;
  const indices = new Set(abiertos.map((e) => e.bloque.indice));
  const abrir = (b: BloqueTexto) => cambiar((s) => abrirBloque(s, b, nuevaClaveElemento()));
  return (
    <>
      {(bloques ?? [])
        .filter((b) => !b.retenido && !indices.has(b.indice))
        .map((b) => (
          <div
            key={`p${b.indice}`}
            class="ed-bloque-pista"
            title={t("editar.dobleClic")}
            style={cajaPx(cajaDeRect(b.rect), zoom)}
            onPointerDown={(ev) => {
              if (ev.button !== 0) return;
              ev.stopPropagation();
              if (herramienta === "editarTexto") {
                ev.preventDefault();
                abrir(b);
              } else cambiar((s) => seleccionar(s, null));
            }}
            onDblClick={() => abrir(b)}
          />
        ))}
    </>
  );
}

/** The block's own background over its old lines, a point wider on each side. */
export function FondoBloque({ e, zoom }: { e: ElementoBloque; zoom: number }) {
  const { rect, fondo } = e.bloque;
  return (
    <div
      class="ed-fondo-bloque"
      style={{
        ...cajaPx(cajaDeRect({ x0: rect.x0 - 1, y0: rect.y0 - 1, x1: rect.x1 + 1, y1: rect.y1 + 1 }), zoom),
        background: colorCss(fondo),
      }}
    />
  );
}
