// What a written PDF's pages look like to other readers: grey renders at one pixel per point by MuPDF's
// and Poppler's own tools, and the ink they show inside and outside given boxes.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inflateSync } from "node:zlib";

export interface Gris {
  ancho: number;
  alto: number;
  px: Uint8Array;
}

/** A binary PGM (P5) with a maximum of 255. */
export function leerPgm(ruta: string): Gris {
  const datos = readFileSync(ruta);
  const cabecera = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(datos.subarray(0, 40).toString("latin1"));
  if (!cabecera) throw new Error(`not a PGM: ${ruta}`);
  const ancho = Number(cabecera[1]);
  const alto = Number(cabecera[2]);
  return { ancho, alto, px: datos.subarray(cabecera[0].length, cabecera[0].length + ancho * alto) };
}

export interface Color3 {
  ancho: number;
  alto: number;
  /** Red, green and blue of each pixel, row by row. */
  px: Uint8Array;
}

/** An 8-bit, non-interlaced RGB or RGBA PNG (as MuPDF writes them), its alpha dropped. */
export function leerPng(datos: Buffer): Color3 {
  if (datos.subarray(1, 4).toString("latin1") !== "PNG") throw new Error("not a PNG");
  let i = 8;
  let ancho = 0,
    alto = 0,
    tipo = 0;
  const idat: Buffer[] = [];
  while (i + 8 <= datos.length) {
    const largo = datos.readUInt32BE(i);
    const nombre = datos.subarray(i + 4, i + 8).toString("latin1");
    const cuerpo = datos.subarray(i + 8, i + 8 + largo);
    if (nombre === "IHDR") {
      ancho = cuerpo.readUInt32BE(0);
      alto = cuerpo.readUInt32BE(4);
      tipo = cuerpo[9]!;
      if (cuerpo[8] !== 8 || (tipo !== 2 && tipo !== 6) || cuerpo[12] !== 0) throw new Error("a PNG of another kind");
    } else if (nombre === "IDAT") idat.push(cuerpo);
    i += 12 + largo;
  }
  const n = tipo === 6 ? 4 : 3;
  const crudo = inflateSync(Buffer.concat(idat));
  const fila = ancho * n;
  const salida = new Uint8Array(ancho * alto * 3);
  let anterior = new Uint8Array(fila);
  for (let y = 0; y < alto; y++) {
    const filtro = crudo[y * (fila + 1)]!;
    const actual = new Uint8Array(crudo.subarray(y * (fila + 1) + 1, (y + 1) * (fila + 1)));
    for (let x = 0; x < fila; x++) {
      const a = x >= n ? actual[x - n]! : 0;
      const b = anterior[x]!;
      const c = x >= n ? anterior[x - n]! : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a),
        pb = Math.abs(p - b),
        pc = Math.abs(p - c);
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const suma = [0, a, b, (a + b) >> 1, paeth][filtro];
      if (suma === undefined) throw new Error(`PNG filter ${filtro}`);
      actual[x] = (actual[x]! + suma) & 255;
    }
    for (let x = 0; x < ancho; x++) salida.set(actual.subarray(x * n, x * n + 3), (y * ancho + x) * 3);
    anterior = actual;
  }
  return { ancho, alto, px: salida };
}

/** Page `pagina` (from 1) in colour at `escala` pixels per point, by MuPDF's own tool. */
export function renderMutoolColor(pdf: string, pagina: number, escala: number): Color3 {
  const salida = join(mkdtempSync(join(tmpdir(), "kiv-render-")), "p.ppm");
  const r = spawnSync("mutool", [
    "draw",
    "-q",
    "-r",
    String(72 * escala),
    "-c",
    "rgb",
    "-F",
    "pnm",
    "-o",
    salida,
    pdf,
    String(pagina),
  ]);
  if (r.status !== 0) throw new Error(`mutool draw: ${String(r.stderr)}`);
  const datos = readFileSync(salida);
  const cabecera = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(datos.subarray(0, 40).toString("latin1"));
  if (!cabecera) throw new Error(`not a PPM: ${salida}`);
  const ancho = Number(cabecera[1]);
  const alto = Number(cabecera[2]);
  return { ancho, alto, px: datos.subarray(cabecera[0].length, cabecera[0].length + ancho * alto * 3) };
}

/** Pixels of two pictures of one size whose colours differ by more than `umbral` in some channel. */
export function pixelesDistintos(a: Color3, b: Color3, umbral = 48): number {
  if (a.ancho !== b.ancho || a.alto !== b.alto) throw new Error(`sizes ${a.ancho}x${a.alto} and ${b.ancho}x${b.alto}`);
  let n = 0;
  for (let i = 0; i < a.px.length; i += 3) {
    if ([0, 1, 2].some((k) => Math.abs(a.px[i + k]! - b.px[i + k]!) > umbral)) n++;
  }
  return n;
}

/** Page `pagina` (from 1) at 72 dpi in grey, by MuPDF's own tool: one pixel per point. */
export function renderMutool(pdf: string, pagina: number): Gris {
  const salida = join(mkdtempSync(join(tmpdir(), "kiv-render-")), "p.pgm");
  const r = spawnSync("mutool", [
    "draw",
    "-q",
    "-r",
    "72",
    "-c",
    "gray",
    "-F",
    "pnm",
    "-o",
    salida,
    pdf,
    String(pagina),
  ]);
  if (r.status !== 0) throw new Error(`mutool draw: ${String(r.stderr)}`);
  return leerPgm(salida);
}

/** The same by Poppler, another reader. */
export function renderPoppler(pdf: string, pagina: number): Gris {
  const base = join(mkdtempSync(join(tmpdir(), "kiv-render-")), "p");
  const r = spawnSync("pdftoppm", [
    "-r",
    "72",
    "-gray",
    "-singlefile",
    "-f",
    String(pagina),
    "-l",
    String(pagina),
    pdf,
    base,
  ]);
  if (r.status !== 0) throw new Error(`pdftoppm: ${String(r.stderr)}`);
  return leerPgm(`${base}.pgm`);
}

export type Caja = { x: number; y: number; ancho: number; alto: number };

/** Pixels darker than the page's white inside and outside the boxes (each widened by `holgura` points). */
export function tinta(g: Gris, cajas: Caja[], holgura = 3): { dentro: number; fuera: number } {
  let dentro = 0;
  let fuera = 0;
  for (let y = 0; y < g.alto; y++) {
    for (let x = 0; x < g.ancho; x++) {
      if (g.px[y * g.ancho + x]! > 200) continue;
      const en = cajas.some(
        (c) => x >= c.x - holgura && x < c.x + c.ancho + holgura && y >= c.y - holgura && y < c.y + c.alto + holgura,
      );
      if (en) dentro++;
      else fuera++;
    }
  }
  return { dentro, fuera };
}

/** Dark pixels of the signed render that the original render does not have, outside the boxes. */
export function tintaNueva(firmado: Gris, original: Gris, cajas: Caja[], holgura = 3) {
  const solo = { ...firmado, px: firmado.px.map((v, i) => (v <= 200 && original.px[i]! > 200 ? v : 255)) };
  return tinta(solo, cajas, holgura);
}
