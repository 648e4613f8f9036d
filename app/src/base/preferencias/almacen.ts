// The web view's local storage, where the page keeps its preferences under keys that begin "kiv-pdf.".
// Nothing stored can make the page fail: a storage that cannot be read counts as holding nothing.

export type Almacen = Pick<Storage, "getItem" | "setItem">;

/** One stored preference: its key, the checked reading of its stored text, and the text it is written as. */
export interface Entrada<T> {
  clave: string;
  leer(texto: string | null): T;
  /** Null when there is nothing to write. */
  escribir(valor: T): string | null;
}

function almacenLocal(): Almacen | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function leerTexto(clave: string, almacen: Almacen | null = almacenLocal()): string | null {
  try {
    return almacen ? almacen.getItem(clave) : null;
  } catch {
    return null;
  }
}

export function cargar<T>(entrada: Entrada<T>, almacen: Almacen | null = almacenLocal()): T {
  return entrada.leer(leerTexto(entrada.clave, almacen));
}

/** A storage that refuses the write (full, disabled) leaves the preference as it was. */
export function guardar<T>(entrada: Entrada<T>, valor: T, almacen: Almacen | null = almacenLocal()): void {
  const texto = entrada.escribir(valor);
  if (texto === null || !almacen) return;
  try {
    almacen.setItem(entrada.clave, texto);
  } catch {
    // Nothing to do: the page keeps working with the value it holds.
  }
}

/** The stored JSON, or undefined when there is none or it does not parse. */
export function json(texto: string | null): unknown {
  if (texto === null) return undefined;
  try {
    return JSON.parse(texto) as unknown;
  } catch {
    return undefined;
  }
}

export type Objeto = Record<string, unknown>;

/** A JSON object, not null, not an array. */
export const esObjeto = (valor: unknown): valor is Objeto =>
  typeof valor === "object" && valor !== null && !Array.isArray(valor);

export const campos = (valor: unknown): Objeto => (esObjeto(valor) ? valor : {});

export const enRango = (valor: unknown, desde: number, hasta: number): valor is number =>
  typeof valor === "number" && Number.isFinite(valor) && valor >= desde && valor <= hasta;

export const unoDe = <T extends string>(valor: unknown, opciones: readonly T[]): valor is T =>
  typeof valor === "string" && (opciones as readonly string[]).includes(valor);
