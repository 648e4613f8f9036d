// Files handed over by the back end (command line, second launches) and files dropped on the window.
import { archivosPendientes } from "../base/cliente/comandos";
import { tipoDeArchivo } from "../modelos/conversiones/plan";
import type { Marco } from "../tienda/marco";
import type { ControladorConversiones } from "./conversiones";
import { convertirSoltados } from "./convertir";
import { abrirRuta } from "./documentos";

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

/**
 * The dropped PDFs, all opened together; without a PDF, pictures or office documents go to the conversion
 * to PDF, the whole list; anything else is left alone.
 */
export async function abrirSoltados(
  m: Marco,
  rutas: readonly string[],
  conversiones?: ControladorConversiones,
): Promise<void> {
  if (conversiones && convertirSoltados(conversiones, rutas)) return;
  await Promise.all(rutas.filter((r) => tipoDeArchivo(r) === "pdf").map((ruta) => abrirRuta(m, ruta)));
}
