// Many tabs and a narrow window, at the window's smallest size (720 × 480): with seventeen documents every
// tab keeps a readable label with its × at its end, a click on the label selects the tab and one on its ×
// closes it; on every ribbon tab each tool and the page counter lie inside the window, where a click reaches
// them.
import { copyFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { abrir, casaNueva, dosCuadros, imagenCargada, prepararEscena, trazar } from "./escena";
import { iniciar, type Programa } from "./programa";

const escena = prepararEscena();
const cuantas = 17;

type Caja = { x: number; y: number; ancho: number; alto: number };

/** The narrowest window the program allows; resolves once the page has the new width. */
async function estrechar(p: Programa): Promise<void> {
  await p.sesion.tamano(720, 480);
  await p.esperar(`return window.innerWidth <= 720 && window.innerHeight <= 480;`);
}

/** Tab `i` scrolled into view as the user would scroll the bar, and the boxes of it, its label and its ×. */
const cajasDe = (p: Programa, i: number) =>
  p.js<{ tab: Caja; etiqueta: Caja; cerrar: Caja }>(
    `
  const tab = document.querySelectorAll(".pestanas [role=tab]:not(.pestana-inicio)")[args[0]];
  tab.scrollIntoView({ block: "nearest", inline: "nearest" });
  const caja = (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, ancho: r.width, alto: r.height };
  };
  return { tab: caja(tab), etiqueta: caja(tab.querySelector(":scope > span:not(.punto-error)")),
    cerrar: caja(tab.querySelector(":scope > .pestana-cerrar")) };`,
    i,
  );

const pestanas = (p: Programa) =>
  p.js<
    { titulo: string; activa: boolean }[]
  >(`return [...document.querySelectorAll(".pestanas [role=tab]:not(.pestana-inicio)")]
  .map((t) => ({ titulo: t.title, activa: t.getAttribute("aria-selected") === "true" }));`);

const clic = (p: Programa, x: number, y: number) => trazar(p, [[x, y]]);

describe("a narrow window", () => {
  it(`with ${cuantas} tabs, each is selected by its label and closed by its ×`, async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-pestanas-"));
    const rutas = Array.from({ length: cuantas }, (_, i) => {
      const ruta = join(carpeta, `informe-trimestral-${String(i + 1).padStart(2, "0")}.pdf`);
      copyFileSync(join(escena.muestras, "otro.pdf"), ruta);
      return ruta;
    });
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await estrechar(programa);
      for (const ruta of rutas) {
        await abrir(programa, ruta);
        await programa.esperar(
          `return [...document.querySelectorAll(".pestanas [role=tab]")].some((t) => t.title === args[0]
          && t.getAttribute("aria-selected") === "true");`,
          ruta,
        );
      }
      await programa.esperar(imagenCargada);
      programa.captura("extremo-pestanas-720");
      const selector = ".pestanas [role=tab]:not(.pestana-inicio)";
      // Each tab, scrolled to as the user would, and clicked in the middle of its label.
      for (let i = 0; i < cuantas; i++) {
        const { tab, etiqueta, cerrar } = await cajasDe(programa, i);
        // A label long enough to read, and the × after it, at the tab's end.
        expect(etiqueta.ancho).toBeGreaterThanOrEqual(60);
        expect(cerrar.x).toBeGreaterThanOrEqual(etiqueta.x + etiqueta.ancho);
        expect(tab.x + tab.ancho - (cerrar.x + cerrar.ancho)).toBeLessThanOrEqual(16);
        await clic(programa, etiqueta.x + etiqueta.ancho / 2, etiqueta.y + etiqueta.alto / 2);
        await programa.esperar(
          `return document.querySelectorAll(args[0])[args[1]]?.getAttribute("aria-selected") === "true"
          || document.querySelectorAll(args[0]).length < args[2];`,
          selector,
          i,
          cuantas,
        );
        expect((await pestanas(programa)).length).toBe(cuantas);
      }
      programa.captura("extremo-pestanas-720-ultima");
      // Each tab closed by its own ×, the first one left each time.
      for (let n = cuantas; n > 0; n--) {
        const titulo = (await pestanas(programa))[0]!.titulo;
        const { cerrar } = await cajasDe(programa, 0);
        await clic(programa, cerrar.x + cerrar.ancho / 2, cerrar.y + cerrar.alto / 2);
        await programa.esperar(`return document.querySelectorAll(args[0]).length === args[1];`, selector, n - 1);
        expect((await pestanas(programa)).map((t) => t.titulo)).not.toContain(titulo);
      }
    } finally {
      await programa.terminar();
    }
  });

  it("every ribbon tool and the page counter are within reach at 720 px", async () => {
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await estrechar(programa);
      await abrir(programa, join(escena.muestras, "contrato.pdf"));
      await programa.esperar(imagenCargada);
      const cintas = await programa.js<string[]>(
        `return [...document.querySelectorAll(".cinta-pestanas [role=tab]")].map((t) => t.textContent);`,
      );
      expect(cintas.length).toBeGreaterThanOrEqual(4);
      const fuera: string[] = [];
      for (const cinta of cintas) {
        await programa.js(
          `[...document.querySelectorAll(".cinta-pestanas [role=tab]")].find((t) => t.textContent === args[0]).click();`,
          cinta,
        );
        await programa.esperar(
          `return document.querySelector(".cinta-herramientas")?.getAttribute("aria-label") === args[0];`,
          cinta,
        );
        await dosCuadros(programa);
        if (cinta === "Editar") programa.captura("extremo-cinta-editar-720");
        // Each control's middle lies in the window, and a click there reaches that control.
        fuera.push(
          ...(await programa.js<string[]>(
            `return [...document.querySelectorAll(".cinta-herramientas > button, .cinta-extra > *")]
          .filter((e) => {
            const r = e.getBoundingClientRect();
            const x = r.x + r.width / 2;
            const y = r.y + r.height / 2;
            const dentro = r.width > 0 && r.x >= 0 && r.right <= innerWidth && r.y >= 0 && r.bottom <= innerHeight;
            return !dentro || !e.contains(document.elementFromPoint(x, y));
          })
          .map((e) => args[0] + ": " + (e.textContent.trim() || e.className));`,
            cinta,
          )),
        );
      }
      expect(fuera).toEqual([]);
    } finally {
      await programa.terminar();
    }
  });
});
