// The message catalogue: nested sections of texts, flattened to dotted keys, and the lookup every text of
// the page goes through.
import { atajosPc } from "./atajos";

export interface Seccion {
  readonly [nombre: string]: string | Seccion;
}

/** The same tree of keys with any texts: what a second language must provide. */
export type MismasClaves<T> = { readonly [K in keyof T]: T[K] extends string ? string : MismasClaves<T[K]> };

export type Textos = ReadonlyMap<string, string>;

export function aplanar(seccion: Seccion, prefijo = "", destino = new Map<string, string>()): Map<string, string> {
  for (const [nombre, valor] of Object.entries(seccion)) {
    const clave = prefijo + nombre;
    if (typeof valor === "string") destino.set(clave, valor);
    else aplanar(valor, clave + ".", destino);
  }
  return destino;
}

/** Spanish is the base: English overlays it, so a key missing in English would show the Spanish text. */
export function catalogoEnUso(idioma: "es" | "en", es: Seccion, en: Seccion): Textos {
  const base = aplanar(es);
  return idioma === "es" ? base : aplanar(en, "", base);
}

const marcador = /\{(\w+)\}/g;

function rellenar(texto: string, valores: Record<string, unknown>): string {
  return texto.replace(marcador, (todo, nombre: string) =>
    Object.prototype.hasOwnProperty.call(valores, nombre) ? String(valores[nombre]) : todo,
  );
}

/**
 * The plural rule of both languages of the catalogue: a count of exactly one takes the singular, written as
 * the key's "@uno" variant; every other count (0 too) takes the key itself, written in the plural. A text's
 * count is its value `n`, or `total` when it has no `n`.
 */
function singular(valores: Record<string, unknown> | undefined): boolean {
  const cuenta = valores?.n ?? valores?.total;
  return cuenta === 1;
}

/**
 * Looks a key up: on Linux its "@linux" variant first, the "@pc" variant on pc platforms, else for a count
 * of one its "@uno" variant, else the key itself, else the key as the text. Shortcut
 * glyphs are rewritten in the catalogue's text before the values go in, so a file or signer name that holds
 * "⌘" or "⇧" is shown as it is.
 */
export function traducirCon(
  textos: Textos,
  clave: string,
  pc: boolean,
  valores?: Record<string, unknown>,
  linux = false,
): string {
  const propio =
    (linux ? textos.get(clave + "@linux") : undefined) ??
    (pc ? textos.get(clave + "@pc") : undefined) ??
    (singular(valores) ? textos.get(clave + "@uno") : undefined) ??
    textos.get(clave) ??
    clave;
  const texto = pc ? atajosPc(propio) : propio;
  return valores ? rellenar(texto, valores) : texto;
}
