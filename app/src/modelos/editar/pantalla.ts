// The editing screen's arithmetic and rules apart from the DOM: where the pointer lies on a page, the font
// lists and the placing of a text so its first baseline lands where the back end writes it, the drawing of
// marks, what the properties bar shows, the notes about what a document forbids, and the characters a font
// cannot write.
import type { BloqueTexto, Color, Familia, InfoDocumento, InformeEdicion, Punto, Quad } from "../../base/cliente/tipos";
import type { PreferenciasEdicion } from "../../base/preferencias/editar";
import {
  altoLinea,
  esContenido,
  redondear2,
  restricciones,
  type Caja,
  type ElementoEdicion,
  type EstadoEdicion,
  type HerramientaEdicion,
  type RestriccionesEdicion,
  type Tamano,
} from "./modelo";
import { puntoEnPagina } from "../visor/geometria";

const entre = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

/** The pointer in points of the page, held on the page and rounded to two decimals. */
export function puntoEditar(
  clienteX: number,
  clienteY: number,
  izquierda: number,
  arriba: number,
  zoom: number,
  tam: Tamano,
): Punto {
  const { x, y } = puntoEnPagina(clienteX, clienteY, izquierda, arriba, zoom);
  return [redondear2(entre(x, 0, tam.width)), redondear2(entre(y, 0, tam.height))];
}

/** A box of the page on screen at `zoom`, as the position and size of a style. */
export const cajaPx = (c: Caja, zoom: number) => ({
  left: c.x * zoom,
  top: c.y * zoom,
  width: c.ancho * zoom,
  height: c.alto * zoom,
});

// Fonts

const pilas: Record<Exclude<Familia, "original">, string> = {
  helvetica: 'Helvetica, Arial, "Liberation Sans", sans-serif',
  times: '"Times New Roman", Times, "Liberation Serif", serif',
  courier: '"Courier New", Courier, "Liberation Mono", monospace',
  notosans: '"Noto Sans", Helvetica, Arial, sans-serif',
  notoserif: '"Noto Serif", "Times New Roman", Times, serif',
};

/**
 * The family name of a font as the PDF names it: without the subset tag, the style after "-" or "," and a
 * trailing "PSMT", "MT" or "PS". It comes from the file, so it loses every quote, backslash, control
 * character and line break: it can then only ever be one quoted name in a font list.
 */
export function nombreLetra(fuente: string): string {
  const limpio = fuente.replace(/[\p{Cc}\p{Zl}\p{Zp}"\\]/gu, "");
  return limpio
    .replace(/^[A-Z]{6}\+/, "")
    .split(/[-,]/)[0]!
    .replace(/(PSMT|MT|PS)$/, "");
}

export function pilaLetras(familia: Familia, bloque?: BloqueTexto): string {
  if (familia !== "original") return pilas[familia];
  const propia = bloque && bloque.familia !== "original" ? pilas[bloque.familia] : pilas.helvetica;
  if (!bloque || bloque.disponibles === null) return propia;
  const nombre = nombreLetra(bloque.fuente);
  return nombre === "" ? propia : `"${nombre}", ${propia}`;
}

export interface Metricas {
  asc: number;
  desc: number;
}

export const metricasPorDefecto: Metricas = { asc: 0.8, desc: 0.2 };

export interface CajaTexto {
  left: number;
  top: number;
  width: number;
  fontSize: number;
  lineHeight: number;
}

/** The box of a new text or rewritten block in CSS pixels, its first baseline on the back end's. */
export function textoEnPagina(e: ElementoEdicion, zoom: number, m: Metricas): CajaTexto | undefined {
  if (e.tipo !== "texto" && e.tipo !== "bloque") return undefined;
  const s = e.estilo.tamano;
  const l = altoLinea(e.estilo);
  const base = e.tipo === "texto" ? e.y + 0.8 * s : (e.bloque.lineas[0]?.base ?? e.bloque.rect.y1);
  const left = e.tipo === "texto" ? e.x : e.bloque.rect.x0;
  const ancho = e.tipo === "texto" ? e.ancho : e.bloque.rect.x1 - e.bloque.rect.x0 + 1;
  const top = base - ((l - (m.asc + m.desc) * s) / 2 + m.asc * s);
  return { left: left * zoom, top: top * zoom, width: ancho * zoom, fontSize: s * zoom, lineHeight: l * zoom };
}

// Marks

/** The other two corners of an arrowhead whose tip is b. */
export function puntaFlecha(a: Punto, b: Punto, grosor: number): [Punto, Punto, Punto] {
  const r = Math.max(6, 4 * grosor);
  const t = Math.atan2(b[1] - a[1], b[0] - a[0]);
  const esquina = (d: number): Punto => [b[0] - r * Math.cos(t + d), b[1] - r * Math.sin(t + d)];
  return [b, esquina(0.45), esquina(-0.45)];
}

/** The line width of an underline or strike-through: a fourteenth of the quad's height, at least half a point. */
export const anchoRaya = (q: Quad) => Math.max(0.5, Math.hypot(q[4] - q[0], q[5] - q[1]) / 14);

export const pasoLapiz = 0.75;

/** A pencil point is kept only 0.75 point or more away from the last one kept. */
export function agregarPunto(puntos: readonly Punto[], p: Punto): readonly Punto[] {
  const ultimo = puntos[puntos.length - 1];
  if (ultimo && Math.hypot(p[0] - ultimo[0], p[1] - ultimo[1]) < pasoLapiz) return puntos;
  return [...puntos, p];
}

export const colorCss = (c: Color) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;

export const hexDeColor = (c: Color) => `#${c.map((v) => v.toString(16).padStart(2, "0")).join("")}`;

export function colorDeHex(hex: string): Color | undefined {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  return m ? [parseInt(m[1]!, 16), parseInt(m[2]!, 16), parseInt(m[3]!, 16)] : undefined;
}

/** A typed number, its first comma a decimal point, when it is one within bounds and differs from the value. */
export function numeroTecleado(texto: string, min: number, max: number, actual: number): number | undefined {
  if (texto.trim() === "") return undefined;
  const n = Number(texto.trim().replace(",", "."));
  return Number.isFinite(n) && n >= min && n <= max && n !== actual ? n : undefined;
}

// Tools and the properties bar

type Permisos = Pick<InfoDocumento, "firmas_digitales" | "docmdp" | "permite_editar" | "permite_anotar">;

/** The window's tool when the document allows its family, else none. */
export function herramientaActiva(
  herramienta: HerramientaEdicion | null,
  info: Permisos | null,
): HerramientaEdicion | null {
  if (herramienta === null || !info) return null;
  const r = restricciones(info);
  return (esContenido(herramienta) ? r.contenido : r.marcas) === null ? herramienta : null;
}

export type ObjetivoPropiedades =
  | { tipo: "texto" | "tapa" | "marca"; elemento: ElementoEdicion }
  | { tipo: "textoProximo" | "tapaProximo" }
  | { tipo: "marcaProximo"; herramienta: Exclude<HerramientaEdicion, "agregarTexto" | "editarTexto" | "tapar"> }
  | { tipo: "pista"; clave: "editar.pista" | "editar.pistaEditarTexto" };

export function objetivoPropiedades(s: EstadoEdicion, herramienta: HerramientaEdicion | null): ObjetivoPropiedades {
  const elegido = s.elementos.find((e) => e.clave === s.seleccion);
  if (elegido) {
    const tipo = elegido.tipo === "bloque" ? "texto" : elegido.tipo;
    return { tipo, elemento: elegido };
  }
  if (herramienta === "agregarTexto") return { tipo: "textoProximo" };
  if (herramienta === "tapar") return { tipo: "tapaProximo" };
  if (herramienta !== null && herramienta !== "editarTexto") return { tipo: "marcaProximo", herramienta };
  return { tipo: "pista", clave: herramienta === "editarTexto" ? "editar.pistaEditarTexto" : "editar.pista" };
}

/** The notes under the properties bar, in order. */
export function avisosEdicion(r: RestriccionesEdicion, cifrado: boolean): string[] {
  const avisos: string[] = [];
  if (r.contenido === "firmado") {
    if (r.marcas === "certificado") avisos.push("editar.avisoFirmadoSinMarcas");
    else if (r.marcas === "restringido") avisos.push("editar.avisoFirmadoBreve");
    else avisos.push("editar.avisoFirmado");
  }
  if (r.contenido === "restringido") avisos.push("editar.avisoRestringido");
  if (r.marcas === "restringido") avisos.push("editar.avisoSinAnotar");
  if (cifrado) avisos.push("editar.cifrado");
  return avisos;
}

export function preferenciasConEstilo(
  p: PreferenciasEdicion,
  estilo: Partial<PreferenciasEdicion["estilo"]>,
): PreferenciasEdicion {
  return { ...p, estilo: { ...p.estilo, ...estilo } };
}

// Characters a font cannot write

const winAnsiAltos = new Set("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");
const saltos = new Set(["\n", "\r", "\t"]);

export function codificableWinAnsi(c: string): boolean {
  const n = c.codePointAt(0) ?? 0;
  return saltos.has(c) || (n >= 32 && n <= 126) || (n >= 160 && n <= 255) || winAnsiAltos.has(c);
}

const distintos = (texto: string, falta: (c: string) => boolean) => [...new Set([...texto].filter(falta))];

/** The characters the back end will write as "?". */
export function signosSinLetra(texto: string, familia: Familia, disponibles: string | null | undefined): string[] {
  if (familia === "original" && disponibles != null) {
    const tiene = new Set(disponibles);
    if ([...texto].every((c) => saltos.has(c) || c === " " || tiene.has(c))) return [];
  }
  return distintos(texto, (c) => !codificableWinAnsi(c));
}

export type AvisoLetra = { tipo: "noSirve" } | { tipo: "faltan"; letras: string[] };

export function avisoLetraOriginal(e: ElementoEdicion): AvisoLetra | undefined {
  if (e.tipo !== "bloque" || e.estilo.familia !== "original") return undefined;
  const { disponibles } = e.bloque;
  if (disponibles === null) return { tipo: "noSirve" };
  const tiene = new Set(disponibles);
  const letras = distintos(e.texto, (c) => !saltos.has(c) && c !== " " && !tiene.has(c));
  return letras.length > 0 ? { tipo: "faltan", letras } : undefined;
}

/**
 * What the properties bar says of a text's font, from the report of the run that drew its page's picture:
 * that the paragraph goes into a standard font only when that run wrote it so, and which characters come out
 * as "?" only when that run found some. Without a report (no picture shown, or the text still typed into)
 * nothing is said, for nothing is known of what the save will do.
 */
export function avisosDeLetra(
  e: ElementoEdicion,
  informe: InformeEdicion | undefined,
): { letra?: AvisoLetra; signos: string[] } {
  if ((e.tipo !== "texto" && e.tipo !== "bloque") || !informe) return { signos: [] };
  const signos = informe.sin_letra
    ? signosSinLetra(e.texto, e.estilo.familia, e.tipo === "bloque" ? e.bloque.disponibles : undefined)
    : [];
  const sustituido =
    e.tipo === "bloque" &&
    (informe.sustituidos ?? []).some((s) => s.pagina === e.pagina && s.indice === e.bloque.indice);
  if (!sustituido) return { signos };
  const letra = avisoLetraOriginal(e);
  return { letra: letra?.tipo === "faltan" ? letra : { tipo: "noSirve" }, signos };
}

export function signosDudosos(elementos: readonly ElementoEdicion[]): string[] {
  const todos = elementos.flatMap((e) => {
    if (e.tipo === "texto") return signosSinLetra(e.texto, e.estilo.familia, undefined);
    if (e.tipo === "bloque") return signosSinLetra(e.texto, e.estilo.familia, e.bloque.disponibles);
    return [];
  });
  return [...new Set(todos)];
}
