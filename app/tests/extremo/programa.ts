// The real program under WebKitWebDriver on the tests' display: each start is one driver and one
// session, with a home folder of its own that a later start may share (a restart).
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join, resolve } from "node:path";
import { Sesion } from "./webdriver";

const carpetaBuild = resolve(process.env["KIV_BUILD"] ?? join(import.meta.dirname, "../../../build"));
export const binario = (nombre: string) => join(carpetaBuild, "bin", nombre);
export const carpetaArtefactos = process.env["KIV_ARTEFACTOS"] ?? join(carpetaBuild, "artefactos");

function puertoLibre(): Promise<number> {
  return new Promise((resolver, rechazar) => {
    const servidor = createServer();
    servidor.once("error", rechazar);
    servidor.listen(0, "127.0.0.1", () => {
      const direccion = servidor.address();
      servidor.close(() => (typeof direccion === "object" && direccion ? resolver(direccion.port) : rechazar(new Error("no port"))));
    });
  });
}

/** The processes whose parent is `pid`, from /proc. */
function hijosDe(pid: number): number[] {
  return readdirSync("/proc").filter((n) => /^\d+$/.test(n)).flatMap((n) => {
    try {
      const stat = readFileSync(`/proc/${n}/stat`, "utf8");
      // The parent is the second field after the parenthesised name.
      const padre = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      return padre === pid ? [Number(n)] : [];
    } catch {
      return [];
    }
  });
}

const pausa = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Whether the process still runs: neither gone nor ended and waiting for its parent to reap it. */
function vivo(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

export interface Programa {
  sesion: Sesion;
  /** Runs the body of an async function in the page. */
  js<T>(cuerpo: string, ...args: unknown[]): Promise<T>;
  /** Waits until the body's value is true. */
  esperar(cuerpo: string, ...args: unknown[]): Promise<void>;
  captura(nombre: string): void;
  /** The program's own process. */
  pid: number;
  /** The environment it was started with: its XDG folders and its single-instance guard's. */
  entorno: NodeJS.ProcessEnv;
  /** Asks its window to close as the title bar's close button does. */
  pedirCierre(): void;
  /** Resolves once the process has ended. */
  terminado(): Promise<void>;
  terminar(): Promise<void>;
}

/**
 * Starts the program with `args`, a home folder `casa` and the variables of `extra`; resolves once the
 * page has rendered.
 */
export async function iniciar(casa: string, args: string[] = [], extra: NodeJS.ProcessEnv = {}): Promise<Programa> {
  const entorno: NodeJS.ProcessEnv = { ...process.env, KIV_PDF_AUTOMATIZACION: "1", WEBKIT_DISABLE_DMABUF_RENDERER: "1",
    ASAN_OPTIONS: "detect_leaks=0", ...extra };
  for (const variable of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"]) {
    entorno[variable] = join(casa, variable);
    mkdirSync(entorno[variable], { recursive: true });
  }
  // Each program its own single-instance guard: a program running elsewhere would take its launch.
  entorno["XDG_RUNTIME_DIR"] = join(casa, "runtime");
  mkdirSync(entorno["XDG_RUNTIME_DIR"], { recursive: true, mode: 0o700 });
  const puerto = await puertoLibre();
  const conductor: ChildProcess = spawn("WebKitWebDriver", [`--port=${puerto}`], { env: entorno, stdio: "ignore" });
  const servidor = `http://127.0.0.1:${puerto}`;
  let sesion: Sesion | undefined;
  for (let i = 0; i < 100 && !sesion; i++) {
    try {
      sesion = await Sesion.abrir(servidor, binario("kiv-pdf"), args);
    } catch (error) {
      if (!(error instanceof TypeError)) throw error;
      await pausa(100);
    }
  }
  if (!sesion) throw new Error("WebKitWebDriver did not answer");
  const pid = hijosDe(conductor.pid!)[0];
  if (pid === undefined) {
    await sesion.cerrar();
    conductor.kill("SIGTERM");
    throw new Error("WebKitWebDriver started no program");
  }
  const s = sesion;
  const programa: Programa = {
    sesion: s,
    pid,
    entorno,
    js: (cuerpo, ...a) => s.ejecutar(cuerpo, ...a),
    async esperar(cuerpo, ...a) {
      await s.ejecutar(`const f = async (...args) => { ${cuerpo} };
        while (!(await f(...args))) await new Promise((r) => setTimeout(r, 25));
        return true;`, ...a);
    },
    captura(nombre) {
      mkdirSync(carpetaArtefactos, { recursive: true });
      const r = spawnSync(binario("kiv_pdf_captura"), [join(carpetaArtefactos, `${nombre}.png`)], { env: entorno });
      if (r.status !== 0) throw new Error(`screenshot ${nombre}: ${String(r.stderr)}`);
    },
    pedirCierre() {
      const r = spawnSync(binario("kiv_pdf_cerrar"), [String(pid)], { env: entorno });
      if (r.status !== 0) throw new Error(`close request: ${String(r.stderr)}`);
    },
    async terminado() {
      while (vivo(pid)) await pausa(50);
    },
    async terminar() {
      await s.cerrar();
      for (const hijo of hijosDe(conductor.pid!)) {
        try {
          process.kill(hijo, "SIGTERM");
        } catch {
          // Already gone.
        }
      }
      conductor.kill("SIGTERM");
      await new Promise((r) => (conductor.exitCode !== null ? r(null) : conductor.once("exit", r)));
    },
  };
  await s.tiempos(60_000);
  await programa.esperar(`return document.getElementById("raiz")?.childElementCount > 0;`);
  return programa;
}
