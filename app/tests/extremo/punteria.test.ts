// A mark lands where the pointer was, in the real window: the page is measured once, before the tool's bar
// appears, and the cover drawn right after it came over one line of the contract is found over that line in
// the saved page as MuPDF's own tool draws it, with the lines above and below untouched.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  abrir,
  casaNueva,
  dosCuadros,
  imagenCargada,
  prepararEscena,
  pulsar,
  qpdfCheck,
  rectDe,
  trazar,
} from "./escena";
import { iniciar } from "./programa";
import { renderMutool, tinta } from "./render";

const escena = prepararEscena();

/** The contract's lines as pdftotext reads them, in points from the page's top left. */
const lineas = {
  partes: { x: 72, y: 93, ancho: 338, alto: 12 },
  pago: { x: 72, y: 113, ancho: 200, alto: 12 },
  firma: { x: 72, y: 583, ancho: 158, alto: 12 },
};

describe("where a cover lands", () => {
  it("a cover drawn right after the tool's bar appears is over the line aimed at in the saved page", async () => {
    const destino = join(mkdtempSync(join(tmpdir(), "kiv-destino-")), "contrato-editado.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, join(escena.muestras, "contrato.pdf"));
      await programa.esperar(imagenCargada);
      await programa.js(
        `[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Editar").click();`,
      );
      await programa.esperar(`return document.querySelector(".capa-editar") !== null;`);
      await dosCuadros(programa);
      // Where the user sees the page before choosing the tool.
      const p = await rectDe(programa, ".pagina");
      const barras = await programa.js<number>(`return document.querySelector(".visor").getBoundingClientRect().top;`);
      await pulsar(programa, "Tapar");
      await dosCuadros(programa);
      // The tool's bar takes room above the viewer; the page stays where it was seen.
      expect(
        await programa.js<number>(`return document.querySelector(".visor").getBoundingClientRect().top;`),
      ).not.toBe(barras);
      const { pago } = lineas;
      await trazar(programa, [
        [p.x + pago.x - 3, p.y + pago.y - 2],
        [p.x + 150, p.y + 120],
        [p.x + pago.x + pago.ancho + 3, p.y + pago.y + pago.alto + 2],
      ]);
      await programa.esperar(`return document.querySelectorAll(".ed-tapa").length === 1;`);

      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar editado");
      await programa.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, destino);
      expect(qpdfCheck(destino)).toBe(0);
      const pagina = renderMutool(destino, 1);
      expect(tinta(pagina, [lineas.pago], 0).dentro).toBe(0);
      for (const otra of [lineas.partes, lineas.firma]) {
        const original = tinta(renderMutool(join(escena.muestras, "contrato.pdf"), 1), [otra], 0).dentro;
        expect(tinta(pagina, [otra], 0).dentro).toBe(original);
      }
    } finally {
      await programa.terminar();
    }
  });
});
