import { spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeAll, describe, it } from "vitest";
import { binario, iniciar, type Programa } from "./programa";

const casaNueva = () => mkdtempSync(join(tmpdir(), "kiv-extremo-"));
let muestras = "";

beforeAll(() => {
  muestras = mkdtempSync(join(tmpdir(), "kiv-muestras-"));
  const r = spawnSync(binario("kiv_pdf_muestras_extremo"), [muestras]);
  if (r.status !== 0) throw new Error(`fixtures: ${String(r.stderr)}`);
});

// The files of the command line are not handed to the page yet, so the documents open the way a drop
// does: the shell's "kiv:soltar" event with their paths.
const abrir = (p: Programa, ruta: string) => p.js(`window.kiv.__evento("kiv:soltar", { paths: [args[0]] });`, ruta);

const primeraImagenCargada = `const img = document.querySelector(".pagina:not(.pagina-cargando) img");
  return img !== null && img.complete && img.naturalWidth > 0;`;

describe("a document in the real window", () => {
  it("opens in a tab and shows page 1's image", async () => {
    const programa = await iniciar(casaNueva());
    try {
      await abrir(programa, join(muestras, "informe.pdf"));
      await programa.esperar(`return [...document.querySelectorAll("[role=tab]")].some((t) => t.textContent.includes("informe"));`);
      await programa.esperar(primeraImagenCargada);
      programa.captura("extremo-documento");
    } finally {
      await programa.terminar();
    }
  });
});
