// A small window (720 × 480, the smallest the program allows) keeps the page its whole width: the side
// panels lie over it instead of narrowing it, in reading and in signing.
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { iniciar, type Programa } from "./programa";

// Debian's texlive-latex-recommended-doc (scripts/debian-packages.txt).
const manual = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";

/** The widths of the window, the viewer and each side panel shown. */
const anchos = (p: Programa) =>
  p.js<{ ventana: number; visor: number; paneles: number[] }>(`
  return { ventana: window.innerWidth, visor: document.querySelector(".visor").getBoundingClientRect().width,
    paneles: [...document.querySelectorAll(".cuerpo > :is(.lateral, .panel-firmas, .panel-firmas-digitales)")]
      .map((e) => e.getBoundingClientRect().width) };`);

describe("a small window", () => {
  it("lays the side panels over the page: the viewer keeps the window's width with the sidebar and the signatures panel open", async () => {
    expect(existsSync(manual), `${manual} (texlive-latex-recommended-doc)`).toBe(true);
    const programa = await iniciar(mkdtempSync(join(tmpdir(), "kiv-extremo-")), [manual]);
    try {
      await programa.sesion.tamano(720, 480);
      await programa.esperar(`return window.innerWidth <= 720 && window.innerHeight <= 480;`);
      await programa.esperar(
        `return document.querySelector(".visor .pagina img") !== null && document.querySelector(".lateral") !== null;`,
      );
      await programa.js(`window.kiv.__evento("kiv:menu", { id: "verificarFirmas" });`);
      await programa.esperar(`return document.querySelector(".panel-firmas-digitales") !== null;`);
      const lectura = await anchos(programa);
      expect(lectura.paneles).toHaveLength(2);
      expect(lectura.visor).toBeGreaterThanOrEqual(lectura.ventana - 2);
      programa.captura("extremo-paneles-720-lectura");
      await programa.js(
        `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Firmar").click();`,
      );
      await programa.esperar(`return document.querySelector(".panel-firmas") !== null;`);
      const firma = await anchos(programa);
      expect(firma.paneles.length).toBeGreaterThanOrEqual(1);
      expect(firma.visor).toBeGreaterThanOrEqual(firma.ventana - 2);
      programa.captura("extremo-paneles-720-firmar");
    } finally {
      await programa.terminar();
    }
  });
});
