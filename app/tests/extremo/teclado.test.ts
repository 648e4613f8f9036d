// The reader's place and the keyboard in the real window, on a real manual: a zoom step keeps the page in
// view, paging stops with the key, the tab bar is one stop of the Tab key with the arrows inside it, the
// window's shortcuts switch documents, and a radio button reached by the keyboard shows its ring.
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { iniciar, type Programa } from "./programa";

// Debian's texlive-latex-recommended-doc (scripts/debian-packages.txt): 615 Letter pages.
const manual = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
const casaNueva = () => mkdtempSync(join(tmpdir(), "kiv-extremo-"));

const primeraImagenCargada = `const img = document.querySelector(".pagina:not(.pagina-cargando) img");
  return img !== null && img.complete && img.naturalWidth > 0;`;

/** The page boxes under the viewer's top and bottom edges, by their names. */
const bordes = (p: Programa) =>
  p.js<[string | null, string | null]>(`
  const visor = document.querySelector(".visor");
  const v = visor.getBoundingClientRect();
  const en = (y) => [...visor.querySelectorAll(".pagina")].find((c) => {
    const r = c.getBoundingClientRect();
    return r.top <= y && y <= r.bottom;
  })?.getAttribute("aria-label") ?? null;
  return [en(v.top + 1), en(v.top + visor.clientHeight - 1)];`);

const zoomVisto = (p: Programa) => p.js<string>(`return document.querySelector(".zoom-valor")?.textContent ?? "";`);

/** Clicks the ribbon's button of that name, waits for the zoom shown beside the page box to change, and gives it. */
async function zoomCon(p: Programa, boton: string): Promise<string> {
  const antes = await zoomVisto(p);
  await p.js(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === args[0]).click();`, boton);
  await p.esperar(`return document.querySelector(".zoom-valor")?.textContent !== args[0];`, antes);
  // The viewer places itself in the frame that draws the new zoom.
  await p.js(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  return zoomVisto(p);
}

/** Types a page number into the page box, as a reader does, and waits for that page at the viewer's top. */
async function irA(p: Programa, pagina: number): Promise<void> {
  await p.js(
    `const campo = document.querySelector(".campo-pagina");
    campo.value = String(args[0]);
    campo.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`,
    pagina,
  );
  await p.esperar(
    `const caja = document.querySelector(\`.visor .pagina[aria-label="Página \${args[0]}"]\`);
    const visor = document.querySelector(".visor");
    return caja !== null && Math.abs(caja.getBoundingClientRect().top - visor.getBoundingClientRect().top - 16) < 1;`,
    pagina,
  );
}

/** Runs `cuerpo` on the program started with `args` (copies of the manual), once the first page is drawn. */
async function conManual(args: string[], cuerpo: (p: Programa) => Promise<void>): Promise<void> {
  expect(existsSync(manual), `${manual} (texlive-latex-recommended-doc)`).toBe(true);
  const programa = await iniciar(casaNueva(), args);
  try {
    await programa.esperar(primeraImagenCargada);
    await cuerpo(programa);
  } finally {
    await programa.terminar();
  }
}

const activa = (p: Programa) =>
  p.js<string>(`return document.querySelector(".pestana-activa")?.textContent.replace("×", "") ?? "";`);
const enfocada = (p: Programa) =>
  p.js<string>(`const f = document.activeElement;
  return f?.getAttribute("role") === "tab" ? "tab:" + f.textContent.replace("×", "") : f?.className ?? "";`);

describe("the keyboard and the reader's place in a real manual", () => {
  it("a zoom step keeps the page in view: 100 % to 400 % at page 517, fit width to 200 % and 300 % at page 300", async () => {
    await conManual([manual], async (programa) => {
      // Page 517 just under the top edge: the end of page 516 is not in view, its gap is.
      await irA(programa, 517);
      await programa.js(`document.querySelector(".visor").scrollTop += 10;`);
      await programa.esperar(`const caja = document.querySelector('.visor .pagina[aria-label="Página 517"]');
        const arriba = caja.getBoundingClientRect().top - document.querySelector(".visor").getBoundingClientRect().top;
        return arriba > 0 && arriba < 12;`);
      for (const zoom of ["125 %", "150 %", "200 %", "300 %", "400 %"]) {
        expect(await zoomCon(programa, "Acercar")).toBe(zoom);
        expect(await bordes(programa), zoom).toEqual(["Página 517", "Página 517"]);
      }
      const ajustado = await zoomCon(programa, "Ajustar");
      expect(Number.parseInt(ajustado)).toBeLessThan(200);
      await irA(programa, 300);
      for (const zoom of ["200 %", "300 %"]) {
        expect(await zoomCon(programa, "Acercar")).toBe(zoom);
        expect(await bordes(programa), `${ajustado} to ${zoom}`).toEqual(["Página 300", "Página 300"]);
      }
      await programa.esperar(primeraImagenCargada);
      programa.captura("extremo-zoom-ancla");
    });
  });

  it("the tab bar is one Tab stop with the arrows inside, and Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn, Ctrl+PgUp switch documents", async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-pestanas-"));
    const copias = ["uno", "dos", "tres"].map((n) => join(carpeta, `${n}.pdf`));
    for (const c of copias) copyFileSync(manual, c);
    await conManual(copias, async (programa) => {
      await programa.esperar(`return document.querySelectorAll(".pestanas [role=tab]").length === 4;`);
      await programa.esperar(primeraImagenCargada);
      const nombre = await activa(programa);
      await programa.js(`document.querySelector(".pestana-activa").focus();`);
      // One stop: Tab leaves the bar at once, and Shift+Tab comes back to the active tab.
      programa.teclas("Tab");
      await programa.esperar(`return !document.querySelector(".pestanas").contains(document.activeElement);`);
      programa.teclas("shift+Tab");
      await programa.esperar(`return document.activeElement?.classList.contains("pestana-activa") === true;`);
      expect(await enfocada(programa)).toBe(`tab:${nombre}`);
      // The arrows move along the bar, round past its ends, and activate what they reach.
      programa.teclas("End");
      await programa.esperar(`return document.querySelector(".pestana-activa")?.textContent.startsWith("tres");`);
      programa.teclas("Right");
      await programa.esperar(`return document.querySelector(".pestana-activa")?.textContent.includes("Inicio");`);
      expect(await enfocada(programa)).toBe("tab:Inicio");
      programa.teclas("Right");
      await programa.esperar(`return document.querySelector(".pestana-activa")?.textContent.startsWith("uno");`);
      expect(await enfocada(programa)).toBe(`tab:${await activa(programa)}`);
      await programa.js(`document.querySelector(".visor").focus();`);
      for (const [teclas, documento] of [
        ["ctrl+Tab", "dos"],
        ["ctrl+Next", "tres"],
        ["ctrl+Tab", "uno"],
        ["ctrl+shift+Tab", "tres"],
        ["ctrl+Prior", "dos"],
      ] as const) {
        programa.teclas(teclas);
        await programa.esperar(
          `return document.querySelector(".pestana-activa")?.textContent.startsWith(args[0]);`,
          documento,
        );
      }
      programa.captura("extremo-pestanas-teclado");
    });
  });
});

describe("paging through a real manual", () => {
  it("stops with the key: after a burst of Page Down presses is released the view moves at most a few pages on", async () => {
    await conManual([manual], async (programa) => {
      await programa.js(`const visor = document.querySelector(".visor");
        visor.focus();
        // Each scroll of the view with when it happened, and when the key after the burst was pressed.
        window.__desplazamientos = [];
        visor.addEventListener("scroll", () => window.__desplazamientos.push([performance.now(), visor.scrollTop]));
        window.__fin = null;
        window.addEventListener("keydown", (e) => { if (e.key === "Shift") window.__fin = e.timeStamp; }, true);`);
      programa.teclas("Next");
      // 300 presses 33 ms apart in one go, then Shift: pressed once the burst is over.
      const r = spawnSync("xdotool", ["key", "--delay", "33", ...Array<string>(300).fill("Next"), "shift"], {
        env: programa.entorno,
        timeout: 60_000,
      });
      expect(r.status).toBe(0);
      await programa.esperar(`return window.__fin !== null;`);
      // Everything the burst set off has been drawn: two frames with nothing loading.
      await programa.esperar(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return document.querySelectorAll(".visor .pagina-cargando").length === 0;`);
      const { antes, despues, alto } = await programa.js<{ antes: number; despues: number; alto: number }>(`
        const lista = window.__desplazamientos;
        const hasta = lista.filter(([t]) => t <= window.__fin);
        return { antes: hasta.length ? hasta.at(-1)[1] : 0, despues: lista.length ? lista.at(-1)[1] : 0,
          alto: document.querySelector(".visor").clientHeight };`);
      // Page Down moves 90 % of the view: the presses still counted after the release are a handful at most.
      expect((despues - antes) / (alto * 0.9)).toBeLessThanOrEqual(5);
      expect(despues).toBeGreaterThan(0);
    });
  });
});

describe("a dialog by keyboard and pointer", () => {
  it("a radio button reached with Tab shows a ring clear of it, and the picture dialog keeps its size and place", async () => {
    await conManual([manual], async (programa) => {
      const caja = () =>
        programa.js<number[]>(`const r = document.querySelector(".dialogo-imagenes").getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];`);
      await programa.js(
        `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Convertir").click();`,
      );
      await programa.esperar(
        `return [...document.querySelectorAll("button")].some((b) => b.textContent.includes("PDF a imágenes"));`,
      );
      await programa.js(
        `[...document.querySelectorAll("button")].find((b) => b.textContent.includes("PDF a imágenes")).click();`,
      );
      await programa.esperar(`return document.activeElement?.type === "radio";`);
      programa.teclas("Tab");
      await programa.esperar(`return document.activeElement?.name?.endsWith("-ppp") === true;`);
      const anillo = await programa.js<{
        visible: boolean;
        estilo: string;
        separado: number;
      }>(`const f = document.activeElement;
        const s = getComputedStyle(f);
        return { visible: f.matches(":focus-visible"), estilo: s.outlineStyle, separado: parseFloat(s.outlineOffset) };`);
      expect(anillo).toMatchObject({ visible: true, estilo: "solid" });
      expect(anillo.separado).toBeGreaterThanOrEqual(2);
      programa.captura("extremo-anillo-radio");
      const antes = await caja();
      // "Algunas" with its field still empty, then a range that does not read: the dialog stays put.
      await programa.js(`[...document.querySelectorAll(".dialogo-imagenes label")].find((l) => l.textContent.trim() === "Algunas")
        .querySelector("input").click();`);
      await programa.esperar(`return document.querySelector(".imagenes-resumen")?.textContent === "";`);
      expect(await caja()).toEqual(antes);
      await programa.js(`const campo = document.querySelector(".campo-rangos");
        campo.value = "9999";
        campo.dispatchEvent(new Event("input", { bubbles: true }));`);
      await programa.esperar(`return document.querySelector(".dialogo-imagenes .aviso-error") !== null;`);
      expect(await caja()).toEqual(antes);
    });
  });
});
