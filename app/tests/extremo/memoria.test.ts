// Pages through a long manual with the keyboard and prints the memory of the program and of the web
// view's processes (proportional set size, from /proc/*/smaps_rollup): the peak and the figure at the
// end. A real manual when Debian's texlive-latex-recommended-doc is installed, the sixty generated pages
// otherwise. Memory and speed depend on the machine: only the pages drawn and the figures' presence are
// asserted; the figures are read from the output, of a Release tree (KIV_BUILD=build-bench) to mean much.
// In the suite it pages through the first 30 pages; KIV_MEMORIA_PAGINAS=0 pages through all of them.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { binario, iniciar } from "./programa";

const manual = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
const limite = Number(process.env["KIV_MEMORIA_PAGINAS"] ?? "30") || Infinity;
let documento = "";

beforeAll(() => {
  if (existsSync(manual)) {
    documento = manual;
    return;
  }
  const muestras = mkdtempSync(join(tmpdir(), "kiv-muestras-"));
  const r = spawnSync(binario("kiv_pdf_muestras_extremo"), [muestras]);
  if (r.status !== 0) throw new Error(`fixtures: ${String(r.stderr)}`);
  documento = join(muestras, "largo.pdf");
});

/** `pid` and every process below it. */
function arbol(pid: number): number[] {
  const padres = new Map<number, number[]>();
  for (const n of readdirSync("/proc")) {
    if (!/^\d+$/.test(n)) continue;
    try {
      const stat = readFileSync(`/proc/${n}/stat`, "utf8");
      const padre = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      padres.set(padre, [...(padres.get(padre) ?? []), Number(n)]);
    } catch {
      // Gone meanwhile.
    }
  }
  const todos = [pid];
  for (let i = 0; i < todos.length; i++) todos.push(...(padres.get(todos[i]!) ?? []));
  return todos;
}

/** The summed proportional set size of the processes, in MB. */
function pss(pids: number[]): number {
  let kb = 0;
  for (const pid of pids) {
    try {
      const linea = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (linea) kb += Number(linea[1]);
    } catch {
      // Gone meanwhile.
    }
  }
  return kb / 1024;
}

describe("memory while paging through a long manual", () => {
  it("draws every page it reaches and prints the peak and the final memory", async () => {
    const programa = await iniciar(mkdtempSync(join(tmpdir(), "kiv-extremo-")), [documento]);
    try {
      await programa.esperar(`const img = document.querySelector(".pagina:not(.pagina-cargando) img");
        return img !== null && img.complete && img.naturalWidth > 0;`);
      await programa.js(`document.querySelector(".visor").focus();`);
      const procesos = arbol(programa.pid);
      let pico = pss(procesos);
      const inicial = pico;
      let pulsaciones = 0;
      for (;;) {
        programa.teclas("Next", "Next");
        pulsaciones += 2;
        // The pages in view drawn, then whether the end has been reached.
        const alFinal = await programa.js<boolean>(`await new Promise((r) => {
            const listas = () => document.querySelectorAll(".visor .pagina-cargando").length === 0;
            const mirar = () => (listas() ? r() : setTimeout(mirar, 25));
            mirar();
          });
          const v = document.querySelector(".visor");
          return v.scrollTop + v.clientHeight >= v.scrollHeight - 1;`);
        pico = Math.max(pico, pss(arbol(programa.pid)));
        if (
          alFinal ||
          Number(await programa.js<string>(`return document.querySelector(".campo-pagina").value;`)) >= limite
        )
          break;
      }
      const ultima = await programa.js<string>(
        `return document.querySelector(".visor .pagina:last-child")?.getAttribute("aria-label") ?? "";`,
      );
      const final = pss(arbol(programa.pid));
      console.log(
        `memoria ${documento}: ${pulsaciones} page-down presses (to ${ultima}); PSS at open ${inicial.toFixed(0)} MB, ` +
          `peak ${Math.max(pico, final).toFixed(0)} MB, final ${final.toFixed(0)} MB (goal <= 600 MB)`,
      );
      const paginas = /^Pages: (\d+)$/m.exec(spawnSync("mutool", ["info", documento], { encoding: "utf8" }).stdout);
      expect(paginas).not.toBeNull();
      // The last page mounted is the document's last, or lies past the limit.
      expect(Number(/\d+/.exec(ultima)?.[0])).toBeGreaterThanOrEqual(Math.min(Number(paginas![1]), limite));
      expect(final).toBeGreaterThan(0);
    } finally {
      await programa.terminar();
    }
  }, 1_800_000);
});
