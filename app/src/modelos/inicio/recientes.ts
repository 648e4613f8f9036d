// Operations on the list of recently opened files, most recent first, at most eight, no path twice.
import { maximoRecientes } from "../../base/preferencias/recientes";
import { partirRuta } from "../comun/nombres";

export function agregarReciente(lista: readonly string[], ruta: string): string[] {
  return [ruta, ...lista.filter((r) => r !== ruta)].slice(0, maximoRecientes);
}

export function quitarReciente(lista: readonly string[], ruta: string): string[] {
  return lista.filter((r) => r !== ruta);
}

// "/Users/<name>" at the start of a folder: a macOS home folder.
const carpetaPersonal = /^\/Users\/[^/]+/;

/** The file name after the last "/" or "\", and the folder before it, a macOS home folder shown as "~". */
export function partesRuta(ruta: string): { nombre: string; carpeta: string } {
  const { nombre, carpeta } = partirRuta(ruta);
  return { nombre, carpeta: carpeta.replace(carpetaPersonal, "~") };
}
