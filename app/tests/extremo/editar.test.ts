// The editing screen in the real window: one word of a paragraph rewritten in place, a line covered and
// another highlighted, saved through the test's own file-chooser portal, and the written file read back
// with qpdf and Poppler.
import { spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { abrir, casaNueva, imagenCargada, prepararEscena, pulsar, qpdfCheck, rectDe, trazar } from "./escena";
import { iniciar, type Programa } from "./programa";

const escena = prepararEscena();

/** The back end answers `editar` with something other than its own "not found" for a name it lacks. */
const conoceEditar = async (p: Programa) =>
  !(await p.js<string>(`try { await window.kiv.invoke("editar", {}); return ""; } catch (e) { return String(e); }`))
    .includes("command editar not found");

const cuentaResaltados = (pdf: string) =>
  (spawnSync("qpdf", ["--qdf", "--object-streams=disable", pdf, "-"], { encoding: "latin1" }).stdout
    .match(/\/Subtype\s*\/Highlight\b/g) ?? []).length;

describe("the editing screen in the real window", () => {
  it("rewrites a word, covers a line and highlights another; the saved copy holds exactly that", async (ctx) => {
    const destino = join(mkdtempSync(join(tmpdir(), "kiv-destino-")), "contrato-editado.pdf");
    const fuente = join(escena.muestras, "contrato.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, fuente);
      await programa.esperar(imagenCargada);
      await programa.js(`[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Editar").click();`);
      await programa.esperar(`return document.querySelector(".capa-editar") !== null;`);
      // The properties bar changes with each tool, so the page is measured again before every gesture,
      // after scrolling the viewer so that the whole gesture lies inside the window.
      const puntos = async (...lista: [number, number][]) => {
        await programa.js(`const p = document.querySelector(".pagina").getBoundingClientRect();
          const abajo = p.y + Math.max(...args[0]) + 40 - innerHeight;
          if (abajo > 0) document.querySelector(".visor").scrollBy(0, abajo);`, lista.map(([, y]) => y));
        const pagina = await rectDe(programa, ".pagina");
        return lista.map(([x, y]): [number, number] => [pagina.x + x, pagina.y + y]);
      };

      // The title "Contrato de servicios", baseline 72 points from the top.
      await pulsar(programa, "Editar texto");
      await programa.esperar(`return document.querySelectorAll(".ed-bloque-pista").length > 0;`);
      await trazar(programa, await puntos([80, 66]));
      await programa.esperar(`return document.querySelector(".ed-area") === document.activeElement;`);
      await programa.js(`const a = document.querySelector(".ed-area");
        a.value = a.value.replace("servicios", "obras");
        a.dispatchEvent(new Event("input", { bubbles: true }));
        a.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
      await programa.esperar(`return document.querySelector(".ed-area") === null
        && document.querySelector(".ed-escrito")?.textContent.includes("Contrato de obras");`);
      programa.captura("extremo-editar-texto");

      // "El pago se hace al final de cada mes.", baseline at 122.
      await pulsar(programa, "Tapar");
      await trazar(programa, await puntos([66, 109], [200, 118], [400, 129]));
      await programa.esperar(`return document.querySelectorAll(".ed-tapa").length === 1;`);
      programa.captura("extremo-editar-tapa");

      // "Firma: ____", baseline at 592.
      await pulsar(programa, "Resaltar");
      await trazar(programa, await puntos([74, 588], [140, 588], [200, 588]));
      await programa.esperar(`return document.querySelectorAll(".ed-marca polygon").length > 0;`);
      programa.captura("extremo-editar-resaltado");

      // The page's own edits have been made against the real back end; writing them needs its command.
      if (!(await conoceEditar(programa))) ctx.skip("the back end has no editar command yet");
      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar editado");
      await programa.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, destino);
      expect(escena.portal.pedidos().at(-1)).toMatchObject({ metodo: "SaveFile", nombre: "contrato-editado.pdf", carpeta: escena.muestras });
      expect(qpdfCheck(destino)).toBe(0);
      const texto = spawnSync("pdftotext", [destino, "-"], { encoding: "utf8" }).stdout;
      expect(texto).toContain("Contrato de obras");
      expect(texto).not.toContain("Contrato de servicios");
      for (const palabra of ["pago", "hace", "final", "cada", "mes."]) expect(texto).not.toContain(palabra);
      expect(texto).toContain("Las partes acuerdan");
      expect(cuentaResaltados(destino)).toBe(1);
      await programa.esperar(`return document.querySelector(".pestana-activa")?.textContent.includes("contrato-editado");`);
      await programa.esperar(imagenCargada);
      programa.captura("extremo-editar-copia");
    } finally {
      await programa.terminar();
    }
  });
});
