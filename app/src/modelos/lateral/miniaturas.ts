// The layout of the thumbnail list: 120 pixels wide images, each over its page number.
import type { TamanoPagina } from "../../base/cliente/tipos";

export const anchoMiniatura = 120;
export const huecoMiniaturas = 34;
const margenLista = 8;

export interface DisposicionMiniaturas {
  /** Scale of each image: thumbnail pixels per point. */
  escalas: number[];
  altos: number[];
  tops: number[];
  altoLista: number;
}

export function disponerMiniaturas(paginas: readonly TamanoPagina[]): DisposicionMiniaturas {
  const escalas = paginas.map((p) => (p.width > 0 ? anchoMiniatura / p.width : 0));
  const altos = paginas.map((p, i) => p.height * escalas[i]!);
  const tops: number[] = [];
  let top = margenLista;
  for (const alto of altos) {
    tops.push(top);
    top += alto + huecoMiniaturas;
  }
  const ultima = altos.length - 1;
  return { escalas, altos, tops, altoLista: ultima < 0 ? 0 : tops[ultima]! + altos[ultima]! + huecoMiniaturas };
}

/** The list's new scroll offset that brings thumbnail n into view, or null when it is in view. */
export function desplazamientoHacia(d: DisposicionMiniaturas, n: number, arriba: number, alto: number): number | null {
  const top = d.tops[n];
  const altura = d.altos[n];
  if (top === undefined || altura === undefined) return null;
  return top < arriba || top + altura > arriba + alto ? top - margenLista : null;
}
