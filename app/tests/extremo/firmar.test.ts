// The signing screen in the real window: a signature drawn with real pointer moves, placed with a click,
// initials on every page and a place to sign, each saved through the test's own file-chooser portal and
// checked with qpdf and with renders by MuPDF's and Poppler's tools.
import { spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { anchoTexto, posicionFecha } from "../../src/modelos/estampar/modelo";
import {
  abrir,
  cajasMostradas,
  casaNueva,
  dibujarFirma,
  entrarAFirmar,
  imagenCargada,
  prepararEscena,
  pulsar,
  qpdfCheck,
  rectDe,
  trazar,
} from "./escena";
import { iniciar } from "./programa";
import { renderMutool, renderPoppler, tintaNueva } from "./render";

const escena = prepararEscena();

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
      expect(escena.portal.pedidos().at(-1)).toMatchObject({
        metodo: "SaveFile",
        nombre: "otro-firmado.pdf",
        carpeta: escena.muestras,
      });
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
      await programa.esperar(
        `return document.querySelector(".dialogo-iniciales")?.textContent.includes("Se van a colocar 4 firmas.");`,
      );
      programa.captura("extremo-firmar-iniciales");
      await pulsar(programa, "Colocar", ".dialogo-iniciales");
      await programa.esperar(`return document.querySelector(".dialogo-iniciales") === null;`);
      const firma = (
        await programa.js<{ ancho: number; alto: number }[]>(`return window.kiv.invoke("firmas_listar", {});`)
      )[0]!;
      // 25 mm wide, 28 points from the right and bottom edges of each 612 × 792 page.
      const ancho = (25 * 72) / 25.4;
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
      // The ribbon may take two rows: the place is brought into view as the user would scroll to it.
      await programa.js(`document.querySelector(".lugar-firma").scrollIntoView({ block: "center" });`);
      const lugar = await rectDe(programa, ".lugar-firma");
      const pagina = await rectDe(programa, ".pagina");
      programa.captura("extremo-firmar-lugar");
      await programa.js(`const c = document.querySelector("input[type=checkbox]");
        if (!c.checked) c.click();`);
      await trazar(programa, [[lugar.x + lugar.width / 2, lugar.y + lugar.height / 2]]);
      await programa.esperar(
        `return document.querySelectorAll(".estampa").length === 1 && document.querySelector(".lugar-firma") === null;`,
      );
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
