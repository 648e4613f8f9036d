// The real program under WebKitWebDriver on the tests' display: each start is one driver and one
// session, with a home folder of its own that a later start may share (a restart). Every wait has a
// deadline, and a program that has died fails the scenario at its next step, with what it wrote.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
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
      servidor.close(() =>
        typeof direccion === "object" && direccion ? resolver(direccion.port) : rechazar(new Error("no port")),
      );
    });
  });
}

/** The processes whose parent is `pid`, from /proc. */
function hijosDe(pid: number): number[] {
  return readdirSync("/proc")
    .filter((n) => /^\d+$/.test(n))
    .flatMap((n) => {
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

const servidor = (puerto: number) => `http://127.0.0.1:${puerto}`;

const pausa = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Whether the process still runs: neither gone nor ended and waiting for its parent to reap it. */
export function vivo(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

/** The program died, or did not do something in time; the message ends with what it wrote. */
export class ErrorPrograma extends Error {}

/** How much of the program's output an error shows; the whole of it goes to the artefacts folder. */
const colaMostrada = 6_000;
/** How long a call in flight may still answer once the program is seen gone (its last answer may be on its way). */
const graciaMuerte = 1_000;
/** Deadlines of the helper programs and of the gestures' tools. */
const plazoHerramienta = 15_000;

export interface Programa {
  sesion: Sesion;
  /** Runs the body of an async function in the page. */
  js<T>(cuerpo: string, ...args: unknown[]): Promise<T>;
  /** Waits until the body's value is true. */
  esperar(cuerpo: string, ...args: unknown[]): Promise<void>;
  /** Waits until a condition on the tests' side holds, failing at once if the program dies meanwhile. */
  hasta(condicion: () => boolean, que: string, plazo?: number): Promise<void>;
  /** The program's visible windows, the main window first (GTK's own dialogs come after it). */
  ventanas(): string[];
  /** Key presses through the X server's test extension (`xdotool key` names), the window given the focus first. */
  teclas(...combinaciones: string[]): void;
  captura(nombre: string): void;
  /** The program's own process. */
  pid: number;
  /** The environment it was started with: its XDG folders and its single-instance guard's. */
  entorno: NodeJS.ProcessEnv;
  /** What the driver and the program have written so far, on both streams. */
  salida(): string;
  /** Asks its window to close as the title bar's close button does. */
  pedirCierre(): void;
  /** Resolves once the process has ended; fails after `plazo`. */
  terminado(plazo?: number): Promise<void>;
  /** Ends the session, the driver and the program, killing what does not end in time; never fails. */
  terminar(): Promise<void>;
}

/** Resolves true once the process has exited, false when `plazo` passes first. */
const finDe = (proceso: ChildProcess, plazo: number) =>
  new Promise<boolean>((r) => {
    if (proceso.exitCode !== null || proceso.signalCode !== null) return r(true);
    const reloj = setTimeout(() => r(false), plazo);
    proceso.once("exit", () => {
      clearTimeout(reloj);
      r(true);
    });
  });

function senalar(pids: Iterable<number>, senal: NodeJS.Signals): void {
  for (const pid of pids) {
    try {
      process.kill(pid, senal);
    } catch {
      // Already gone.
    }
  }
}

/** Runs a helper program with a deadline; a failure or a timeout throws with what it wrote. */
function herramienta(orden: string, args: string[], entorno: NodeJS.ProcessEnv, que: string): string {
  const r = spawnSync(orden, args, { env: entorno, encoding: "utf8", timeout: plazoHerramienta });
  if (r.error || r.status !== 0) {
    const motivo = r.error ? r.error.message : `status ${String(r.status)}`;
    throw new ErrorPrograma(`${que}: ${motivo} ${r.stderr ?? ""}`);
  }
  return r.stdout;
}

/** Tries at one window search: xdotool walks the whole window tree, and a window destroyed meanwhile (a
 * tooltip, a menu) ends the walk with an X error rather than a missing result. */
const intentosBusqueda = 5;

/** The visible windows of process `pid`, oldest first; with `esperar`, waits for one to show. */
function buscarVentanas(entorno: NodeJS.ProcessEnv, pid: number, esperar: boolean): string[] {
  const args = ["search", ...(esperar ? ["--sync"] : []), "--onlyvisible", "--pid", String(pid)];
  for (let intento = 1; ; intento++) {
    const r = spawnSync("xdotool", args, { env: entorno, encoding: "utf8", timeout: plazoHerramienta });
    const cortada = r.status !== 0 && /X Error of failed request/.test(r.stderr ?? "");
    if (cortada && intento < intentosBusqueda) continue;
    // Without --sync, no window is status 1 and an empty list.
    if (r.error || (r.status !== 0 && (esperar || cortada))) {
      const motivo = r.error ? r.error.message : `status ${String(r.status)}`;
      throw new ErrorPrograma(`xdotool search: ${motivo} ${r.stderr ?? ""}`);
    }
    return (r.stdout ?? "")
      .split("\n")
      .filter((l) => l !== "")
      .sort((a, b) => Number(a) - Number(b));
  }
}

/**
 * Starts the program with `args`, a home folder `casa` and the variables of `extra`; resolves once the
 * page has rendered.
 */
export async function iniciar(casa: string, args: string[] = [], extra: NodeJS.ProcessEnv = {}): Promise<Programa> {
  const entorno: NodeJS.ProcessEnv = {
    ...process.env,
    KIV_PDF_AUTOMATIZACION: "1",
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
    ASAN_OPTIONS: "detect_leaks=0",
    ...extra,
  };
  for (const variable of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"]) {
    entorno[variable] = join(casa, variable);
    mkdirSync(entorno[variable], { recursive: true });
  }
  // Each program its own single-instance guard: a program running elsewhere would take its launch.
  entorno["XDG_RUNTIME_DIR"] = join(casa, "runtime");
  mkdirSync(entorno["XDG_RUNTIME_DIR"], { recursive: true, mode: 0o700 });
  const puerto = await puertoLibre();
  // The program inherits the driver's streams: both are kept, read as they come so neither pipe fills.
  const conductor: ChildProcess = spawn("WebKitWebDriver", [`--port=${puerto}`], {
    env: entorno,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let salida = "";
  const recoger = (parte: Buffer) => (salida += parte.toString());
  conductor.stdout!.on("data", recoger);
  conductor.stderr!.on("data", recoger);
  let pid: number | undefined;
  let sesion: Sesion | undefined;

  const terminar = async () => {
    await sesion?.cerrar();
    const hijos = new Set(hijosDe(conductor.pid!));
    if (pid !== undefined && vivo(pid)) hijos.add(pid);
    senalar(hijos, "SIGTERM");
    conductor.kill("SIGTERM");
    if (!(await finDe(conductor, 5_000))) {
      senalar(hijos, "SIGKILL");
      conductor.kill("SIGKILL");
      await finDe(conductor, 5_000);
    }
    // Left to init once the driver has gone, the program is ended by its own id.
    if (pid !== undefined && vivo(pid)) {
      senalar([pid], "SIGTERM");
      for (let i = 0; i < 50 && vivo(pid); i++) await pausa(100);
      if (vivo(pid)) senalar([pid], "SIGKILL");
    }
  };

  /** The error of a program that is gone or stuck, with the end of its output; the whole output is kept. */
  const fallo = (que: string) => {
    let archivo: string;
    try {
      mkdirSync(carpetaArtefactos, { recursive: true });
      archivo = join(carpetaArtefactos, `programa-${String(pid ?? conductor.pid)}.log`);
      writeFileSync(archivo, salida);
    } catch {
      archivo = "";
    }
    const cola = salida.length > colaMostrada ? `…${salida.slice(-colaMostrada)}` : salida;
    return new ErrorPrograma(
      `${que}${archivo ? ` (output kept in ${archivo})` : ""}\n--- the program's output ---\n${cola}`,
    );
  };
  const muerto = () => fallo(`the program (pid ${String(pid)}) has ended`);

  /** The call's own result, unless the program dies first: then a short grace for its last answer, and the error. */
  const vigilar = <T>(llamada: Promise<T>): Promise<T> =>
    new Promise<T>((resolver, rechazar) => {
      let hecho = false;
      const acabar = (f: () => void) => {
        if (hecho) return;
        hecho = true;
        clearInterval(reloj);
        f();
      };
      const reloj = setInterval(() => {
        if (pid === undefined || vivo(pid)) return;
        clearInterval(reloj);
        setTimeout(() => acabar(() => rechazar(muerto())), graciaMuerte);
      }, 100);
      llamada.then(
        (valor) => acabar(() => resolver(valor)),
        (error: unknown) =>
          acabar(() => {
            rechazar(pid !== undefined && !vivo(pid) ? muerto() : error);
          }),
      );
    });

  try {
    for (let i = 0; i < 100 && !sesion; i++) {
      if (conductor.exitCode !== null || conductor.signalCode !== null) throw fallo("WebKitWebDriver ended");
      try {
        sesion = await Sesion.abrir(servidor(puerto), binario("kiv-pdf"), args);
      } catch (error) {
        if (!(error instanceof TypeError)) throw error;
        await pausa(100);
      }
    }
    if (!sesion) throw fallo("WebKitWebDriver did not answer");
    pid = hijosDe(conductor.pid!)[0];
    if (pid === undefined) throw fallo("WebKitWebDriver started no program");
  } catch (error) {
    await terminar();
    throw error;
  }
  const s = sesion;
  const elPid = pid;
  const programa: Programa = {
    sesion: s,
    pid: elPid,
    entorno,
    salida: () => salida,
    js: (cuerpo, ...a) => vigilar(s.ejecutar(cuerpo, ...a)),
    async esperar(cuerpo, ...a) {
      try {
        await vigilar(
          s.ejecutar(
            `const f = async (...args) => { ${cuerpo} };
        while (!(await f(...args))) await new Promise((r) => setTimeout(r, 25));
        return true;`,
            ...a,
          ),
        );
      } catch (error) {
        if (error instanceof ErrorPrograma) throw error;
        // Which condition never held, and what the program wrote meanwhile.
        const condicion = cuerpo.replace(/\s+/g, " ").trim().slice(0, 400);
        throw fallo(`waiting for { ${condicion} }: ${error instanceof Error ? error.message : String(error)}`);
      }
    },
    async hasta(condicion, que, plazo = 10_000) {
      const fin = Date.now() + plazo;
      while (!condicion()) {
        if (!vivo(elPid)) {
          await pausa(graciaMuerte);
          if (condicion()) return;
          throw muerto();
        }
        if (Date.now() > fin) throw fallo(`${que}: not within ${plazo} ms`);
        await pausa(50);
      }
    },
    ventanas: () => buscarVentanas(entorno, elPid, false),
    teclas(...combinaciones) {
      if (!vivo(elPid)) throw muerto();
      // "--sync" waits for the window to show, and would wait without end for one that is gone: the tool's deadline ends it.
      const ventana = buscarVentanas(entorno, elPid, true).at(-1);
      if (!ventana) throw fallo("no window of the program");
      // The focus is asked for and waited on but not required: one that does not come shows in the keys' effects.
      spawnSync("xdotool", ["windowfocus", "--sync", ventana], { env: entorno, timeout: plazoHerramienta });
      for (const c of combinaciones)
        herramienta("xdotool", ["key", "--clearmodifiers", c], entorno, `xdotool key ${c}`);
    },
    captura(nombre) {
      mkdirSync(carpetaArtefactos, { recursive: true });
      herramienta(
        binario("kiv_pdf_captura"),
        [join(carpetaArtefactos, `${nombre}.png`)],
        entorno,
        `screenshot ${nombre}`,
      );
    },
    pedirCierre() {
      herramienta(binario("kiv_pdf_cerrar"), [String(elPid)], entorno, "close request");
    },
    async terminado(plazo = 60_000) {
      const fin = Date.now() + plazo;
      while (vivo(elPid)) {
        if (Date.now() > fin) throw fallo(`the program (pid ${elPid}) did not end within ${plazo} ms`);
        await pausa(50);
      }
    },
    terminar,
  };
  try {
    await s.tiempos(60_000);
    await programa.esperar(`return document.getElementById("raiz")?.childElementCount > 0;`);
  } catch (error) {
    await terminar();
    throw error;
  }
  return programa;
}
