// A session bus of the test's own, with the file-chooser portal of kiv_pdf_portal on it: the program's
// open and save dialogs, asked through the portal (GTK_USE_PORTAL=1), get the paths the test chose.
import { spawn, type ChildProcess } from "node:child_process";
import { appendFileSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { binario } from "./programa";

export interface Portal {
  /** The variables that send the program's dialogs to this portal. */
  entorno: NodeJS.ProcessEnv;
  /** The next dialog chooses these paths; no path is a cancelled dialog. */
  elegir(...rutas: string[]): void;
  /** Each dialog asked so far: method, suggested name, starting folder, and whether a folder was asked for. */
  pedidos(): { metodo: string; nombre: string; carpeta: string; directorio: boolean; aceptar: string }[];
  terminar(): Promise<void>;
}

// A bus that starts no service of the machine: only the portal below answers on it.
const configuracion = (
  direccion: string,
) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>${direccion}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/** Resolves with the first line the process writes on stdout; fails when it ends or is silent for 30 s. */
function primeraLinea(proceso: ChildProcess, que: string): Promise<string> {
  return new Promise((resolver, rechazar) => {
    const reloj = setTimeout(() => rechazar(new Error(`${que} wrote nothing within 30 s`)), 30_000);
    proceso.once("exit", () => clearTimeout(reloj));
    let leido = "";
    proceso.stdout!.on("data", (parte: Buffer) => {
      leido += parte.toString();
      const fin = leido.indexOf("\n");
      if (fin >= 0) {
        clearTimeout(reloj);
        resolver(leido.slice(0, fin));
      }
    });
    proceso.once("exit", (codigo) => rechazar(new Error(`${que} ended (${String(codigo)}) before it was ready`)));
  });
}

/** Asks the process to end; one that has not ended 5 s later is killed. */
const terminarProceso = (proceso: ChildProcess) =>
  new Promise<void>((r) => {
    if (proceso.exitCode !== null || proceso.signalCode !== null) return r();
    const reloj = setTimeout(() => proceso.kill("SIGKILL"), 5_000);
    proceso.once("exit", () => {
      clearTimeout(reloj);
      r();
    });
    proceso.kill("SIGTERM");
  });

export async function iniciarPortal(): Promise<Portal> {
  const carpeta = mkdtempSync(join(tmpdir(), "kiv-portal-"));
  const config = join(carpeta, "bus.conf");
  writeFileSync(config, configuracion(`unix:path=${join(carpeta, "bus")}`));
  const bus = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const direccion = await primeraLinea(bus, "dbus-daemon");
  const respuestas = join(carpeta, "respuestas");
  const registro = join(carpeta, "registro");
  writeFileSync(respuestas, "");
  writeFileSync(registro, "");
  const entorno = { DBUS_SESSION_BUS_ADDRESS: direccion, GTK_USE_PORTAL: "1" };
  const portal = spawn(binario("kiv_pdf_portal"), [respuestas, registro], {
    env: { ...process.env, ...entorno },
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    await primeraLinea(portal, "kiv_pdf_portal");
  } catch (error) {
    await terminarProceso(bus);
    throw error;
  }
  return {
    entorno,
    elegir: (...rutas) => appendFileSync(respuestas, `${rutas.join("\t")}\n`),
    pedidos: () =>
      readFileSync(registro, "utf8")
        .split("\n")
        .filter((l) => l !== "")
        .map((linea) => {
          const [metodo = "", nombre = "", carpetaInicial = "", directorio = "", aceptar = ""] = linea.split("\t");
          return { metodo, nombre, carpeta: carpetaInicial, directorio: directorio === "carpeta", aceptar };
        }),
    async terminar() {
      await terminarProceso(portal);
      await terminarProceso(bus);
    },
  };
}
