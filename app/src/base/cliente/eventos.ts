// Events the shell delivers to the page. Each listener resolves with the function that stops it.
import type { DocumentId } from "./tipos";
import { escuchar } from "./transporte";

type Dejar = Promise<() => void>;

/** The back end held an exit back because there is unsaved work. */
export const alPedirSalir = (alRecibir: () => void): Dejar => escuchar("pedir-salir", () => alRecibir());

/** A second launch queued files; the page takes them with `archivos_pendientes`. */
export const alAbrirArchivos = (alRecibir: () => void): Dejar => escuchar("abrir-archivos", () => alRecibir());

/** The window was asked to close; the page decides whether it does. */
export const alPedirCierre = (alRecibir: () => void): Dejar => escuchar("kiv:cerrar-ventana", () => alRecibir());

/** A page of this document was drawn without some part of the file that could not be read. */
export const alDocumentoDanado = (alRecibir: (id: DocumentId) => void): Dejar =>
  escuchar("documento-danado", (datos) => {
    if (typeof datos === "number") alRecibir(datos);
  });

/** Files dropped on the window, by path. */
export const alSoltar = (alRecibir: (rutas: string[]) => void): Dejar =>
  escuchar("kiv:soltar", (datos) => alRecibir(rutasSoltadas(datos)));

export function rutasSoltadas(datos: unknown): string[] {
  if (typeof datos !== "object" || datos === null || !("paths" in datos)) return [];
  const { paths } = datos;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
}
