// What every end-to-end scenario file shares: a fresh home per program, the generated sample files,
// the file-chooser portal that answers the window's dialogs, and the gestures every scenario makes.
import { spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll } from "vitest";
import { iniciarPortal, type Portal } from "./portal";
import { binario, type Programa } from "./programa";

export const casaNueva = () => mkdtempSync(join(tmpdir(), "kiv-extremo-"));

/** Makes the sample files and starts the portal before the file's scenarios; stops it after them. */
export function prepararEscena(): { readonly muestras: string; readonly portal: Portal } {
  const escena = { muestras: "", portal: undefined as Portal | undefined };
  beforeAll(async () => {
    escena.muestras = mkdtempSync(join(tmpdir(), "kiv-muestras-"));
    // A synchronous run stops the hook's own timeout too: it gets a deadline of its own.
    const r = spawnSync(binario("kiv_pdf_muestras_extremo"), [escena.muestras], { timeout: 60_000 });
    if (r.status !== 0) throw new Error(`fixtures: ${r.error?.message ?? ""} ${String(r.stderr)}`);
    escena.portal = await iniciarPortal();
  });
  afterAll(() => escena.portal?.terminar());
  return {
    get muestras() {
      return escena.muestras;
    },
    get portal() {
      if (!escena.portal) throw new Error("the portal has not started");
      return escena.portal;
    },
  };
}

/**
 * The locale that makes the web view's language tag English ("C" reads as en-US) or not (C.UTF-8), for a program
 * whose interface follows the system.
 */
export const entornoIdioma = (idioma: "es" | "en"): NodeJS.ProcessEnv => ({
  LC_ALL: idioma === "en" ? "C" : "C.UTF-8",
  LANG: idioma === "en" ? "C" : "C.UTF-8",
  LANGUAGE: "",
});

/** Opens a file as a drop on the window does. */
export const abrir = (p: Programa, ruta: string) =>
  p.esperar(`return window.kiv.__evento("kiv:soltar", { paths: [args[0]] }) > 0;`, ruta);

/** Clicks the enabled button with that text, accessible name or tooltip, inside `dentro`. */
export const pulsar = (p: Programa, nombre: string, dentro = "body") =>
  p.js(
    `const boton = [...document.querySelector(args[1]).querySelectorAll("button")]
  .find((b) => !b.disabled && [b.textContent.trim(), b.getAttribute("aria-label"), b.title].includes(args[0]));
  if (!boton) throw new Error("no button " + args[0]);
  boton.click();`,
    nombre,
    dentro,
  );

/** `qpdf --check`'s exit status for a written file. */
export const qpdfCheck = (pdf: string) => spawnSync("qpdf", ["--check", pdf]).status;

export type Punto = [number, number];

/** A press, moves through the points and a release, as the mouse gives them. */
export const trazar = (p: Programa, puntos: Punto[]) =>
  p.sesion.acciones([
    {
      type: "pointer",
      id: "raton",
      parameters: { pointerType: "mouse" },
      actions: puntos
        .flatMap(([x, y], i) => [
          { type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport", duration: i === 0 ? 0 : 60 },
          ...(i === 0 ? [{ type: "pointerDown", button: 0 }] : []),
        ])
        .concat([{ type: "pointerUp", button: 0 }]),
    },
  ]);

export const rectDe = (p: Programa, selector: string) =>
  p.js<{ x: number; y: number; width: number; height: number }>(
    `const r = document.querySelector(args[0]).getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    selector,
  );

/** Draws a signature in the draw dialog with real pointer moves and saves it; resolves once it is in the library. */
export async function dibujarFirma(p: Programa): Promise<void> {
  await pulsar(p, "Dibujar");
  await p.esperar(`return document.querySelector(".lienzo-firma") !== null;`);
  const c = await rectDe(p, ".lienzo-firma");
  await trazar(p, [
    [c.x + 60, c.y + 140],
    [c.x + 120, c.y + 60],
    [c.x + 180, c.y + 150],
    [c.x + 260, c.y + 70],
    [c.x + 340, c.y + 130],
    [c.x + 420, c.y + 90],
  ]);
  await pulsar(p, "Guardar", ".dialogo-dibujo");
  await p.esperar(
    `return document.querySelector(".dialogo-dibujo") === null && document.querySelector(".firma-muestra") !== null;`,
  );
}

export const entrarAFirmar = async (p: Programa) => {
  await p.js(`[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Firmar").click();`);
  await p.esperar(`return document.querySelector(".panel-firmas") !== null;`);
};

/** Resolves once the window has drawn two frames: what a change laid out, and what its observers did then. */
export const dosCuadros = (p: Programa) =>
  p.js(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);

export const imagenCargada = `const img = document.querySelector(".pagina:not(.pagina-cargando) img");
  return img !== null && img.complete && img.naturalWidth > 0;`;

/** Resolves once page `n`'s box (from 1) is mounted with its top at the top of the viewer. */
export const esperarPaginaArriba = (p: Programa, n: number) =>
  p.esperar(
    `const caja = document.querySelector(\`.visor .pagina[aria-label="Página \${args[0]}"]\`);
  const visor = document.querySelector(".visor");
  return caja !== null && Math.abs(caja.getBoundingClientRect().top - visor.getBoundingClientRect().top) < 40;`,
    n,
  );

/** Types a page number into the page box with Enter, and waits for that page at the top of the viewer. */
export async function irAPagina(p: Programa, n: number): Promise<void> {
  await p.js(
    `const campo = document.querySelector(".campo-pagina");
    campo.focus();
    campo.value = String(args[0]);
    campo.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`,
    n,
  );
  await esperarPaginaArriba(p, n);
}

/** The placed stamps' boxes in points, from the layer (zoom 1 in these tests). */
export const cajasMostradas = (p: Programa) =>
  p.js<{ x: number; y: number; ancho: number; alto: number }[]>(`
  const zoom = 1;
  return [...document.querySelectorAll(".estampa")].map((e) => ({ x: parseFloat(e.style.left) / zoom,
    y: parseFloat(e.style.top) / zoom, ancho: parseFloat(e.style.width) / zoom, alto: parseFloat(e.style.height) / zoom }));`);
