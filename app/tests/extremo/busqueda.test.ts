// Searching a real manual in the real window with the keyboard: every step through the hits shows the current hit
// itself, not only the top of its page, at the zoom a reader uses and at a larger one.
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { iniciar, type Programa } from "./programa";

// Debian's texlive-latex-recommended-doc (scripts/debian-packages.txt).
const manual = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";

/** Where the current hit lies: its page, and whether it is whole inside the viewer's visible area. */
const actual = (p: Programa) =>
  p.js<{ pagina: string; dentro: boolean } | null>(`
  const r = document.querySelector(".resaltado-actual");
  if (!r) return null;
  const visor = document.querySelector(".visor");
  const a = r.getBoundingClientRect();
  const v = visor.getBoundingClientRect();
  const dentro = a.width > 0 && a.top >= v.top && a.bottom <= v.top + visor.clientHeight
    && a.left >= v.left && a.right <= v.left + visor.clientWidth;
  return { pagina: r.parentElement.getAttribute("aria-label"), dentro };`);

const contador = (p: Programa) => p.js<string>(`return document.querySelector(".busqueda-estado")?.textContent ?? "";`);

describe("search in a real manual", () => {
  it.each([
    ["100 %", 0],
    ["150 %", 2],
  ])('every step of "epigraph" shows the current hit at %s', async (zoom, acercar) => {
    expect(existsSync(manual), `${manual} (texlive-latex-recommended-doc)`).toBe(true);
    const programa = await iniciar(mkdtempSync(join(tmpdir(), "kiv-extremo-")), [manual]);
    try {
      await programa.esperar(`const img = document.querySelector(".pagina:not(.pagina-cargando) img");
        return img !== null && img.complete && img.naturalWidth > 0;`);
      for (let i = 0; i < acercar; i++) {
        await programa.js(
          `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Acercar").click();`,
        );
      }
      await programa.esperar(`return document.querySelector(".zoom-valor")?.textContent === args[0];`, zoom);
      await programa.js(`document.querySelector(".visor").focus();`);
      programa.teclas("ctrl+f");
      await programa.esperar(`return document.activeElement?.type === "search";`);
      programa.teclas(..."epigraph".split(""), "Return");
      await programa.esperar(
        `return /^1 de \\d+$/.test(document.querySelector(".busqueda-estado")?.textContent ?? "");`,
      );
      for (let paso = 1; paso <= 4; paso++) {
        if (paso > 1) programa.teclas("Return");
        await programa.esperar(
          `return document.querySelector(".busqueda-estado")?.textContent.startsWith(args[0] + " de ");`,
          String(paso),
        );
        // The hit's page is drawn where the viewer has scrolled to.
        await programa.esperar(`const r = document.querySelector(".resaltado-actual");
          return r !== null && r.getBoundingClientRect().width > 0;`);
        const donde = await actual(programa);
        expect(donde, `hit ${paso} (${await contador(programa)})`).toMatchObject({ dentro: true });
      }
      programa.captura(`extremo-busqueda-manual-${acercar}`);
    } finally {
      await programa.terminar();
    }
  });
});
