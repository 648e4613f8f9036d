// The signing screen in the real window: a signature drawn with real pointer moves, placed with a click,
// initials on every page and a place to sign, each saved through the test's own file-chooser portal and
// checked with qpdf and with renders by MuPDF's and Poppler's tools.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { anchoTexto, posicionFecha } from "../../src/firmar/modelo";
import { abrir, casaNueva, imagenCargada, prepararEscena, pulsar, qpdfCheck, rectDe, trazar } from "./escena";
import { iniciar, type Programa } from "./programa";

const escena = prepararEscena();


/** Draws a signature in the draw dialog with real pointer moves and saves it; resolves once it is in the library. */
async function dibujarFirma(p: Programa): Promise<void> {
  await pulsar(p, "Dibujar");
  await p.esperar(`return document.querySelector(".lienzo-firma") !== null;`);
  const c = await rectDe(p, ".lienzo-firma");
  await trazar(p, [[c.x + 60, c.y + 140], [c.x + 120, c.y + 60], [c.x + 180, c.y + 150], [c.x + 260, c.y + 70],
    [c.x + 340, c.y + 130], [c.x + 420, c.y + 90]]);
  await pulsar(p, "Guardar", ".dialogo-dibujo");
  await p.esperar(`return document.querySelector(".dialogo-dibujo") === null && document.querySelector(".firma-muestra") !== null;`);
}

/** The placed stamps' boxes in points, from the layer (zoom 1 in these tests). */
const cajasMostradas = (p: Programa) => p.js<{ x: number; y: number; ancho: number; alto: number }[]>(`
  const zoom = 1;
  return [...document.querySelectorAll(".estampa")].map((e) => ({ x: parseFloat(e.style.left) / zoom,
    y: parseFloat(e.style.top) / zoom, ancho: parseFloat(e.style.width) / zoom, alto: parseFloat(e.style.height) / zoom }));`);

interface Gris {
  ancho: number;
  alto: number;
  px: Uint8Array;
}

/** A binary PGM (P5) with a maximum of 255. */
function leerPgm(ruta: string): Gris {
  const datos = readFileSync(ruta);
  const cabecera = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(datos.subarray(0, 40).toString("latin1"));
  if (!cabecera) throw new Error(`not a PGM: ${ruta}`);
  const ancho = Number(cabecera[1]);
  const alto = Number(cabecera[2]);
  return { ancho, alto, px: datos.subarray(cabecera[0].length, cabecera[0].length + ancho * alto) };
}

/** Page `pagina` (from 1) at 72 dpi in grey, by MuPDF's own tool: one pixel per point. */
function renderMutool(pdf: string, pagina: number): Gris {
  const salida = join(mkdtempSync(join(tmpdir(), "kiv-render-")), "p.pgm");
  const r = spawnSync("mutool", ["draw", "-q", "-r", "72", "-c", "gray", "-F", "pnm", "-o", salida, pdf, String(pagina)]);
  if (r.status !== 0) throw new Error(`mutool draw: ${String(r.stderr)}`);
  return leerPgm(salida);
}

/** The same by Poppler, another reader. */
function renderPoppler(pdf: string, pagina: number): Gris {
  const base = join(mkdtempSync(join(tmpdir(), "kiv-render-")), "p");
  const r = spawnSync("pdftoppm", ["-r", "72", "-gray", "-singlefile", "-f", String(pagina), "-l", String(pagina), pdf, base]);
  if (r.status !== 0) throw new Error(`pdftoppm: ${String(r.stderr)}`);
  return leerPgm(`${base}.pgm`);
}

type Caja = { x: number; y: number; ancho: number; alto: number };

/** Pixels darker than the page's white inside and outside the boxes (each widened by `holgura` points). */
function tinta(g: Gris, cajas: Caja[], holgura = 3): { dentro: number; fuera: number } {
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
function tintaNueva(firmado: Gris, original: Gris, cajas: Caja[], holgura = 3) {
  const solo = { ...firmado, px: firmado.px.map((v, i) => (v <= 200 && original.px[i]! > 200 ? v : 255)) };
  return tinta(solo, cajas, holgura);
}


const entrarAFirmar = async (p: Programa) => {
  await p.js(`[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Firmar").click();`);
  await p.esperar(`return document.querySelector(".panel-firmas") !== null;`);
};

describe("the signing screen in the real window", () => {
  it("draws a signature, places it with a click and saves a signed copy with ink only in the stamp's box", async () => {
    const destino = join(mkdtempSync(join(tmpdir(), "kiv-destino-")), "otro-firmado.pdf");
    const fuente = join(escena.muestras, "otro.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, fuente);
      await programa.esperar(imagenCargada);
      await entrarAFirmar(programa);
      await dibujarFirma(programa);
      programa.captura("extremo-firmar-dibujada");
      await pulsar(programa, "Colocar firma");
      const pagina = await rectDe(programa, ".pagina");
      await trazar(programa, [[pagina.x + 300, pagina.y + 400]]);
      await programa.esperar(`return document.querySelectorAll(".estampa").length === 1;`);
      const [caja] = await cajasMostradas(programa);
      expect(caja!.ancho).toBeCloseTo(150, 6);
      expect(caja!.x + caja!.ancho / 2).toBeCloseTo(300, 0);
      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar firmado");
      await programa.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, destino);
      expect(escena.portal.pedidos().at(-1)).toMatchObject({ metodo: "SaveFile", nombre: "otro-firmado.pdf", carpeta: escena.muestras });
      expect(qpdfCheck(destino)).toBe(0);
      const nueva = tintaNueva(renderMutool(destino, 1), renderMutool(fuente, 1), [caja!]);
      expect(nueva.dentro).toBeGreaterThan(100);
      expect(nueva.fuera).toBe(0);
      // The copy opens in its own tab, which shows the stamp on the page image.
      await programa.esperar(`return [...document.querySelectorAll(".pestanas [role=tab]")].some((t) => t.textContent.includes("otro-firmado"))
        && document.querySelector(".pestana-activa")?.textContent.includes("otro-firmado");`);
      await programa.esperar(imagenCargada);
      programa.captura("extremo-firmar-copia");
    } finally {
      await programa.terminar();
    }
  });

  it("puts initials in the bottom-right corner of each of four pages", async () => {
    const destino = join(mkdtempSync(join(tmpdir(), "kiv-destino-")), "cuatro-firmado.pdf");
    const fuente = join(escena.muestras, "cuatro.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, fuente);
      await programa.esperar(imagenCargada);
      await entrarAFirmar(programa);
      await dibujarFirma(programa);
      await pulsar(programa, "Iniciales");
      await programa.esperar(`return document.querySelector(".dialogo-iniciales")?.textContent.includes("Se van a colocar 4 firmas.");`);
      programa.captura("extremo-firmar-iniciales");
      await pulsar(programa, "Colocar", ".dialogo-iniciales");
      await programa.esperar(`return document.querySelector(".dialogo-iniciales") === null;`);
      const firma = (await programa.js<{ ancho: number; alto: number }[]>(`return window.kiv.invoke("firmas_listar", {});`))[0]!;
      // 25 mm wide, 28 points from the right and bottom edges of each 612 × 792 page.
      const ancho = 25 * 72 / 25.4;
      const alto = ancho / (firma.ancho / Math.max(1, firma.alto));
      const caja = { x: 612 - 28 - ancho, y: 792 - 28 - alto, ancho, alto };
      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar firmado");
      await programa.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, destino);
      expect(qpdfCheck(destino)).toBe(0);
      for (let pagina = 1; pagina <= 4; pagina++) {
        const nueva = tintaNueva(renderMutool(destino, pagina), renderMutool(fuente, pagina), [caja]);
        expect(nueva.dentro, `page ${pagina}`).toBeGreaterThan(20);
        expect(nueva.fuera, `page ${pagina}`).toBe(0);
      }
    } finally {
      await programa.terminar();
    }
  });

  it("shows the contract's signature line as a place to sign; the signature and date put there read back in Poppler", async () => {
    const destino = join(mkdtempSync(join(tmpdir(), "kiv-destino-")), "contrato-firmado.pdf");
    const fuente = join(escena.muestras, "contrato.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, fuente);
      await programa.esperar(imagenCargada);
      await entrarAFirmar(programa);
      await dibujarFirma(programa);
      await programa.esperar(`return document.querySelector(".lugar-firma")?.textContent === "Firmar aquí";`);
      const lugar = await rectDe(programa, ".lugar-firma");
      const pagina = await rectDe(programa, ".pagina");
      programa.captura("extremo-firmar-lugar");
      await programa.js(`const c = document.querySelector("input[type=checkbox]");
        if (!c.checked) c.click();`);
      await trazar(programa, [[lugar.x + lugar.width / 2, lugar.y + lugar.height / 2]]);
      await programa.esperar(`return document.querySelectorAll(".estampa").length === 1 && document.querySelector(".lugar-firma") === null;`);
      const [caja] = await cajasMostradas(programa);
      // Inside the place, standing on its bottom edge.
      expect(caja!.x).toBeGreaterThanOrEqual(lugar.x - pagina.x - 0.01);
      expect(caja!.x + caja!.ancho).toBeLessThanOrEqual(lugar.x - pagina.x + lugar.width + 0.01);
      expect(caja!.y + caja!.alto).toBeCloseTo(lugar.y - pagina.y + lugar.height, 1);
      const fecha = await programa.js<string>(`return document.querySelector(".estampa-fecha").textContent;`);
      // Where the saved copy writes the date: its baseline start and estimated width, with room for descenders.
      const base = posicionFecha(caja!, 9, "derecha", fecha, { width: 612, height: 792 });
      const fechaCaja = { x: base.x, y: base.y - 9, ancho: anchoTexto(fecha, 9), alto: 12 };
      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar firmado");
      await programa.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, destino);
      expect(qpdfCheck(destino)).toBe(0);
      const texto = spawnSync("pdftotext", [destino, "-"], { encoding: "utf8" }).stdout;
      expect(texto).toContain(fecha);
      const zonas = [caja!, fechaCaja];
      const nueva = tintaNueva(renderPoppler(destino, 1), renderPoppler(fuente, 1), zonas, 4);
      expect(nueva.dentro).toBeGreaterThan(100);
      expect(nueva.fuera).toBe(0);
      programa.captura("extremo-firmar-contrato");
    } finally {
      await programa.terminar();
    }
  });
});
