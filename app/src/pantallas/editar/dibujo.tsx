// The drawing of marks in page points inside one SVG over the page, and the font metrics that place texts.
import type { JSX } from "preact";
import type { Marca } from "../../base/cliente/tipos";
import { anchoRaya, colorCss, puntaFlecha } from "../../modelos/editar/pantalla";
import { metricasPorDefecto, type Metricas } from "../../modelos/editar/pantalla";

const metricas = new Map<string, Metricas>();

/** Ascent and descent per unit size of a font list, measured once per list on "Hg". */
export function metricasLetra(pila: string): Metricas {
  const guardadas = metricas.get(pila);
  if (guardadas) return guardadas;
  let medidas = metricasPorDefecto;
  try {
    const ctx = document.createElement("canvas").getContext("2d");
    if (ctx) {
      ctx.font = `100px ${pila}`;
      const m = ctx.measureText("Hg");
      if (m.fontBoundingBoxAscent > 0)
        medidas = { asc: m.fontBoundingBoxAscent / 100, desc: m.fontBoundingBoxDescent / 100 };
    }
  } catch {
    // No drawing context: the usual proportions stand in.
  }
  metricas.set(pila, medidas);
  return medidas;
}

const puntos = (lista: readonly (readonly number[])[]) => lista.map((p) => `${p[0]},${p[1]}`).join(" ");

interface Pintura {
  class?: string;
  onPointerDown?: (ev: PointerEvent) => void;
  onPointerMove?: (ev: PointerEvent) => void;
  onPointerUp?: (ev: PointerEvent) => void;
  onPointerCancel?: (ev: PointerEvent) => void;
}

/** The painted parts of a mark; `golpe` adds the transparent areas a pointer can take it by. */
export function DibujoMarca({ marca, golpe, ...resto }: { marca: Marca; golpe?: boolean } & Pintura) {
  const color = colorCss(marca.color);
  const opacidad = marca.tipo === "nota" ? 1 : marca.opacidad;
  const hueco = (ancho: number) => ({ stroke: "transparent", "stroke-width": Math.max(8, ancho), fill: "none" });
  let cuerpo: JSX.Element | JSX.Element[] | null = null;
  switch (marca.tipo) {
    case "resaltado":
      cuerpo = marca.quads.map((q, i) => (
        <polygon
          key={i}
          points={puntos([
            [q[0], q[1]],
            [q[2], q[3]],
            [q[6], q[7]],
            [q[4], q[5]],
          ])}
          fill={color}
          style={{ mixBlendMode: "multiply" }}
        />
      ));
      break;
    case "subrayado":
    case "tachado":
      cuerpo = marca.quads.map((q, i) => {
        const w = anchoRaya(q);
        const [x1, y1, x2, y2] =
          marca.tipo === "subrayado"
            ? [q[4], q[5] - w, q[6], q[7] - w]
            : [(q[0] + q[4]) / 2, (q[1] + q[5]) / 2, (q[2] + q[6]) / 2, (q[3] + q[7]) / 2];
        return (
          <g key={i}>
            {golpe && (
              <polygon
                points={puntos([
                  [q[0], q[1]],
                  [q[2], q[3]],
                  [q[6], q[7]],
                  [q[4], q[5]],
                ])}
                fill="transparent"
              />
            )}
            <line x1={x1} y1={y1} x2={x2} y2={y2} stroke={color} stroke-width={w} />
          </g>
        );
      });
      break;
    case "rectangulo": {
      const r = marca.rect;
      const caja = { x: r.x0, y: r.y0, width: r.x1 - r.x0, height: r.y1 - r.y0 };
      cuerpo = [
        <rect key="r" {...caja} fill="none" stroke={color} stroke-width={marca.grosor} />,
        ...(golpe ? [<rect key="g" {...caja} {...hueco(marca.grosor)} />] : []),
      ];
      break;
    }
    case "linea": {
      const linea = { x1: marca.a[0], y1: marca.a[1], x2: marca.b[0], y2: marca.b[1] };
      cuerpo = [
        <line key="l" {...linea} stroke={color} stroke-width={marca.grosor} stroke-linecap="round" />,
        ...(marca.flecha
          ? [<polygon key="f" points={puntos(puntaFlecha(marca.a, marca.b, marca.grosor))} fill={color} />]
          : []),
        ...(golpe ? [<line key="g" {...linea} {...hueco(marca.grosor)} />] : []),
      ];
      break;
    }
    case "trazo":
      cuerpo = marca.trazos.flatMap((t, i) => [
        <polyline
          key={`t${i}`}
          points={puntos(t)}
          fill="none"
          stroke={color}
          stroke-width={marca.grosor}
          stroke-linecap="round"
          stroke-linejoin="round"
        />,
        ...(golpe ? [<polyline key={`g${i}`} points={puntos(t)} {...hueco(marca.grosor)} />] : []),
      ]);
      break;
    case "nota":
      return null;
  }
  return (
    <g opacity={opacidad} {...resto}>
      {cuerpo}
    </g>
  );
}

/** A speech bubble in the note's colour. */
export function IconoNota({ color }: { color: string }) {
  return (
    <svg viewBox="0 0 20 20" width="100%" height="100%" aria-hidden="true">
      <path
        d="M3 3h14a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H9l-4 3v-3H3a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z"
        fill={color}
        stroke="#00000059"
        stroke-width="0.8"
      />
    </svg>
  );
}
