// The desktop shell's own facilities (dialogs, opener, process, window, paths), reached by their "shell:" names.
import { invocar } from "./transporte";

export interface Filtro {
  nombre: string;
  extensiones: string[];
}

export interface OpcionesAbrir {
  multiple?: boolean;
  directorio?: boolean;
  filtros?: Filtro[];
  carpeta?: string;
  /** The accept button's label, in the page's language; the dialog's own ("Open") when absent. */
  aceptar?: string;
}

/** Every chosen path, whatever form the dialog answered in; an empty list when cancelled. */
export function rutasElegidas(respuesta: unknown): string[] {
  if (typeof respuesta === "string") return [respuesta];
  if (Array.isArray(respuesta)) return respuesta.filter((r): r is string => typeof r === "string");
  return [];
}

export async function dialogoAbrir(opciones: OpcionesAbrir): Promise<string[]> {
  return rutasElegidas(await invocar("shell:dialogo.abrir", { ...opciones }));
}

/** The chosen path, or null when cancelled. */
export async function dialogoGuardar(ruta: string, filtro: Filtro): Promise<string | null> {
  const elegida = await invocar("shell:dialogo.guardar", { ruta, filtro });
  return typeof elegida === "string" ? elegida : null;
}

export async function abrirDireccion(url: string): Promise<void> {
  await invocar("shell:abridor.abrir", { url });
}

export async function mostrarEnCarpeta(ruta: string): Promise<void> {
  await invocar("shell:abridor.mostrar", { ruta });
}

/**
 * The application restarts; the call may fail, and the failure is passed on. `pestanas`, the note of the
 * tabs, goes to the page of the restarted program.
 */
export async function reiniciarProceso(pestanas?: string): Promise<void> {
  await invocar("shell:proceso.reiniciar", pestanas === undefined ? {} : { pestanas });
}

/** The note of the tabs that the program left when it restarted into this one; null once taken, or after a plain start. */
export async function pestanasDelReinicio(): Promise<string | null> {
  const nota = await invocar("shell:proceso.pestanas");
  return typeof nota === "string" ? nota : null;
}

export const versionAplicacion = async () => String(await invocar("shell:app.version"));

/** Closes the window without a further close request. */
export async function destruirVentana(): Promise<void> {
  await invocar("shell:ventana.destruir");
}

export const carpetaEscritorio = async () => String(await invocar("shell:rutas.escritorio"));
export const unirRutas = async (...partes: string[]) => String(await invocar("shell:rutas.unir", { partes }));
export const carpetaDe = async (ruta: string) => String(await invocar("shell:rutas.carpeta", { ruta }));
export const nombreBase = async (ruta: string) => String(await invocar("shell:rutas.base", { ruta }));

/** The web view's print with GTK's dialog, resolved once the operation has finished or failed. */
export async function imprimirVista(orientacion: "auto" | "portrait" | "landscape"): Promise<void> {
  await invocar("shell:vista.imprimir", { orientacion });
}

/** The notice of included components, made when the program was built. */
/** The notice of included components, Markdown, in the page's language. */
export const avisosTerceros = async (idioma: "es" | "en") => String(await invocar("shell:app.avisos", { idioma }));

/** The address of the program's source code, a setting of the build. */
export const direccionCodigo = async () => String(await invocar("shell:app.codigo"));
