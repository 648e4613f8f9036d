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
    const r = spawnSync(binario("kiv_pdf_muestras_extremo"), [escena.muestras]);
    if (r.status !== 0) throw new Error(`fixtures: ${String(r.stderr)}`);
    escena.portal = await iniciarPortal();
  });
  afterAll(() => escena.portal?.terminar());
  return {
    get muestras() { return escena.muestras; },
    get portal() {
      if (!escena.portal) throw new Error("the portal has not started");
      return escena.portal;
    },
  };
}

/** Opens a file as a drop on the window does. */
export const abrir = (p: Programa, ruta: string) =>
  p.esperar(`return window.kiv.__evento("kiv:soltar", { paths: [args[0]] }) > 0;`, ruta);

/** Clicks the enabled button with that text, accessible name or tooltip, inside `dentro`. */
export const pulsar = (p: Programa, nombre: string, dentro = "body") => p.js(`const boton = [...document.querySelector(args[1]).querySelectorAll("button")]
  .find((b) => !b.disabled && [b.textContent.trim(), b.getAttribute("aria-label"), b.title].includes(args[0]));
  if (!boton) throw new Error("no button " + args[0]);
  boton.click();`, nombre, dentro);

/** `qpdf --check`'s exit status for a written file. */
export const qpdfCheck = (pdf: string) => spawnSync("qpdf", ["--check", pdf]).status;
