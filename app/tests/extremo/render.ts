// What a written PDF's pages look like to other readers: grey renders at one pixel per point by MuPDF's
// and Poppler's own tools, and the ink they show inside and outside given boxes.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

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

/** Page `pagina` (from 1) at 72 dpi in grey, by MuPDF's own tool: one pixel per point. */
export function renderMutool(pdf: string, pagina: number): Gris {
  const salida = join(mkdtempSync(join(tmpdir(), "kiv-render-")), "p.pgm");
  const r = spawnSync("mutool", ["draw", "-q", "-r", "72", "-c", "gray", "-F", "pnm", "-o", salida, pdf, String(pagina)]);
  if (r.status !== 0) throw new Error(`mutool draw: ${String(r.stderr)}`);
  return leerPgm(salida);
}

/** The same by Poppler, another reader. */
export function renderPoppler(pdf: string, pagina: number): Gris {
  const base = join(mkdtempSync(join(tmpdir(), "kiv-render-")), "p");
  const r = spawnSync("pdftoppm", ["-r", "72", "-gray", "-singlefile", "-f", String(pagina), "-l", String(pagina), pdf, base]);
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
      const en = cajas.some((c) => x >= c.x - holgura && x < c.x + c.ancho + holgura && y >= c.y - holgura && y < c.y + c.alto + holgura);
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
