// Paging keys pressed faster than pages draw, in the real window, as a held key repeats: many Page Down
// presses in one burst. The view moves while they come and stops once the last has been taken: no scrolling
// piled up by them goes on afterwards.
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { abrir, casaNueva, imagenCargada, prepararEscena } from "./escena";
import { iniciar, type Programa } from "./programa";

const escena = prepararEscena();
const pulsaciones = 150;

const xdotool = (p: Programa, ...args: string[]) => {
  const r = spawnSync("xdotool", args, { env: p.entorno, timeout: 15_000 });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${String(r.stderr)}`);
};

/** Runs `n` frames of the page and gives the viewer's scroll offset after each. */
const cuadros = (p: Programa, n: number) => p.js<number[]>(`const v = document.querySelector(".visor");
  const tops = [];
  for (let i = 0; i < args[0]; i++) {
    await new Promise((r) => requestAnimationFrame(r));
    tops.push(v.scrollTop);
  }
  return tops;`, n);

describe("held keys", () => {
  it("a burst of Page Down presses: the view stops with the last one", async () => {
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, join(escena.muestras, "largo.pdf"));
      await programa.esperar(imagenCargada);
      await programa.js(`document.querySelector(".visor").focus();
        window.__teclas = { subidas: 0 };
        addEventListener("keyup", (e) => { if (e.key === "PageDown") window.__teclas.subidas++; }, true);`);
      // The window takes the focus; then the presses come two milliseconds apart.
      programa.teclas();
      xdotool(programa, "key", "--delay", "2", ...Array<string>(pulsaciones).fill("Next"));
      await programa.esperar(`return window.__teclas.subidas >= args[0];`, pulsaciones);
      await cuadros(programa, 2);
      const [primero, ...despues] = await cuadros(programa, 90);
      expect(primero).toBeGreaterThan(0);
      // Once the release has been seen, the view no longer moves.
      expect(despues.filter((top) => top !== primero)).toEqual([]);
    } finally {
      await programa.terminar();
    }
  });
});
