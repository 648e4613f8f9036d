// Lists of page ranges as the user types them ("1-3, 5, 8-") and the groups of pages a split makes.
// A group is a list of page positions, from 0, that go into one output file.

export type Grupo = number[];
export type ErrorRangos = "vacio" | "formato" | "fuera";
export type ResultadoRangos = { grupos: Grupo[] } | { error: ErrorRangos; detalle: string };

const RANGO = /^(\d+)(-(\d*))?$/;

const posiciones = (desde: number, hasta: number): Grupo =>
  Array.from({ length: hasta - desde + 1 }, (_, k) => desde + k);

export function leerRangos(texto: string, total: number): ResultadoRangos {
  const limpio = texto.replace(/[–—]/g, "-").trim();
  if (limpio === "") return { error: "vacio", detalle: "" };
  const grupos: Grupo[] = [];
  for (const crudo of limpio.split(/[,;]/)) {
    const detalle = crudo.trim();
    const partes = RANGO.exec(crudo.replace(/\s+/g, ""));
    if (!partes) return { error: "formato", detalle };
    const a = Number(partes[1]);
    const b = partes[2] === undefined ? a : partes[3] === "" ? total : Number(partes[3]);
    if (b < a) return { error: "formato", detalle };
    if (a < 1 || b > total) return { error: "fuera", detalle };
    grupos.push(posiciones(a - 1, b - 1));
  }
  return { grupos };
}

/** Groups of n consecutive positions, the last with what remains; none unless n is a whole number above 0. */
export function gruposCada(total: number, n: number): Grupo[] {
  if (!Number.isInteger(n) || n <= 0) return [];
  const grupos: Grupo[] = [];
  for (let desde = 0; desde < total; desde += n) grupos.push(posiciones(desde, Math.min(total, desde + n) - 1));
  return grupos;
}

export const gruposUnaPorPagina = (total: number): Grupo[] => gruposCada(total, 1);

export type ModoSeparar = "cada" | "cadaN" | "rangos";
export type Traducir = (clave: string, valores?: Record<string, unknown>) => string;

/** The groups a split dialog's fields ask for, or the message that says what is wrong with them. */
export function gruposSeparar(
  modo: ModoSeparar,
  textoN: string,
  textoRangos: string,
  total: number,
  traducir: Traducir,
): { grupos: Grupo[] } | { error: string } {
  if (modo === "cada") return { grupos: gruposUnaPorPagina(total) };
  if (modo === "cadaN") {
    const n = textoN.trim() === "" ? Number.NaN : Number(textoN);
    const grupos = gruposCada(total, n);
    return grupos.length > 0 ? { grupos } : { error: traducir("separar.nInvalido") };
  }
  const leido = leerRangos(textoRangos, total);
  if ("grupos" in leido) return leido;
  return { error: traducir(`separar.${leido.error}`, { detalle: leido.detalle, total }) };
}
