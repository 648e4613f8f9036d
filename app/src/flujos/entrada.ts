// Files handed over by the back end (command line, second launches) and files dropped on the window.
import { archivosPendientes } from "../cliente/comandos";
import type { Marco } from "../ventana/marco";
import { abrirRuta } from "./documentos";

/** The text after the last point of the last segment, when that point does not start it; lower case. */
export function extension(ruta: string): string {
  const nombre = ruta.slice(Math.max(ruta.lastIndexOf("/"), ruta.lastIndexOf("\\")) + 1);
  const punto = nombre.lastIndexOf(".");
  return punto > 0 ? nombre.slice(punto + 1).toLowerCase() : "";
}

/** The queued paths, all opened together. */
export async function abrirPendientes(m: Marco): Promise<void> {
  let rutas: string[];
  try {
    rutas = await archivosPendientes();
  } catch {
    return;
  }
  await Promise.all(rutas.map((ruta) => abrirRuta(m, ruta)));
}

/** The dropped PDFs, all opened together; anything else is left alone. */
export async function abrirSoltados(m: Marco, rutas: readonly string[]): Promise<void> {
  await Promise.all(rutas.filter((r) => extension(r) === "pdf").map((ruta) => abrirRuta(m, ruta)));
}
