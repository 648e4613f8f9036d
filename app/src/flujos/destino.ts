// Where a document is saved: the save dialog with its completed name, and the checks before writing over a file.
import { existe } from "../cliente/comandos";
import { carpetaDe, carpetaEscritorio, dialogoGuardar, unirRutas } from "../cliente/shell";
import { traducir } from "../idioma/traduccion";
import { nombreDeRuta } from "../pestanas/pestana";
import type { Marco } from "../ventana/marco";
import { confirmar } from "./confirmar";

const existeSinFallo = (ruta: string) => existe(ruta).catch(() => false);

/**
 * The chosen destination, or null. A name typed without the extension gets it, and replacing a file of the
 * completed name is asked first; a name that ends with the extension is the dialog's own affair.
 */
export async function pedirDestino(
  m: Marco, carpeta: string, nombre: string, extension = "pdf", nombreFiltro = "PDF",
): Promise<string | null> {
  const elegida = await dialogoGuardar(await unirRutas(carpeta, nombre), { nombre: nombreFiltro, extensiones: [extension] });
  if (elegida === null) return null;
  const sufijo = `.${extension}`;
  if (elegida.toLowerCase().endsWith(sufijo.toLowerCase())) return elegida;
  const completa = elegida + sufijo;
  if (!(await existeSinFallo(completa))) return completa;
  const reemplazar = await confirmar(m, {
    titulo: traducir("organizar.reemplazarTitulo", { nombre: nombreDeRuta(completa) }),
    texto: traducir("organizar.reemplazarTexto"),
    confirmar: traducir("organizar.reemplazar"),
    cancelar: traducir("organizar.cancelar"),
    peligro: true,
  });
  return reemplazar ? completa : null;
}

/** False when the user refuses to write over a path whose other tabs hold unsaved work. */
export async function confirmarSobrescribir(m: Marco, ruta: string, ignorar: string | null = null): Promise<boolean> {
  const conCambios = m.tienda.obtener().pestanas.pestanas
    .filter((p) => p.ruta === ruta && p.clave !== ignorar && m.tieneCambios(p));
  const primera = conCambios[0];
  if (!primera) return true;
  return confirmar(m, {
    titulo: traducir("organizar.descartarTitulo"),
    texto: traducir("organizar.sobrescribirTexto", { nombre: primera.titulo }),
    confirmar: traducir("organizar.descartar"),
    cancelar: traducir("organizar.cancelar"),
    peligro: true,
  });
}

/** The folder that holds the path, or the desktop when the shell cannot tell. */
export async function carpetaInicial(ruta: string): Promise<string> {
  if (ruta !== "") {
    try {
      return await carpetaDe(ruta);
    } catch {
      // The desktop below.
    }
  }
  return carpetaEscritorio();
}
