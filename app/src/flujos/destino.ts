// Where a document is saved: the save dialog with its completed name, and the checks before writing over a file.
import { existe } from "../base/cliente/comandos";
import { carpetaDe, carpetaEscritorio, dialogoGuardar, unirRutas } from "../base/cliente/shell";
import { traducir } from "../base/idioma/traduccion";
import { nombreDeRuta } from "../modelos/comun/nombres";
import { buscarPestana, type Marco } from "../tienda/marco";
import type { Pestana } from "../tienda/pestana";
import { confirmar } from "./confirmar";
import { reservar, type DuenoTrabajo } from "./trabajos";

const existeSinFallo = (ruta: string) => existe(ruta).catch(() => false);

/**
 * The chosen destination, or null. A name typed without the extension gets it; replacing an existing file is
 * asked here, in the interface's language (the save dialog itself does not ask). From the dialog's answer on,
 * the owner's closes wait as for its write (`reservar`).
 */
export async function pedirDestino(
  m: Marco,
  carpeta: string,
  nombre: string,
  extension = "pdf",
  nombreFiltro = "PDF",
  dueno?: DuenoTrabajo,
): Promise<string | null> {
  const elegida = await dialogoGuardar(await unirRutas(carpeta, nombre), {
    nombre: nombreFiltro,
    extensiones: [extension],
  });
  if (elegida === null) return null;
  const soltar = dueno ? reservar(m, dueno) : () => undefined;
  try {
    return await completarDestino(m, elegida, extension);
  } finally {
    soltar();
  }
}

async function completarDestino(m: Marco, elegida: string, extension: string): Promise<string | null> {
  const sufijo = `.${extension}`;
  const completa = elegida.toLowerCase().endsWith(sufijo.toLowerCase()) ? elegida : elegida + sufijo;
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
  const conCambios = m.tienda
    .obtener()
    .pestanas.pestanas.filter((p) => p.ruta === ruta && p.clave !== ignorar && m.tieneCambios(p));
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

/** A danger confirmation that work of the tab is lost; the key names the text. */
export function confirmarPerder(m: Marco, claveTexto: string): Promise<boolean> {
  return confirmar(m, {
    titulo: traducir("organizar.descartarTitulo"),
    texto: traducir(claveTexto),
    confirmar: traducir("organizar.descartar"),
    cancelar: traducir("organizar.cancelar"),
    peligro: true,
  });
}

export interface PedidoDestino {
  /** The folder the dialog opens in; a failure chooses nothing. */
  carpeta: () => Promise<string>;
  nombre: string;
  /**
   * The texts of what writing over the tab's own file would lose, asked in turn (null asks nothing); none when
   * the save leaves the tab's file alone.
   */
  perdidas: (pestana: Pestana) => readonly (string | null)[];
  /**
   * Whether, when the destination is the tab's own file, the tab itself is left out of the check for unsaved work
   * at that path, because the save takes its work along; true unless said otherwise.
   */
  suyaAparte?: boolean;
}

/**
 * The destination of a save-as from the tab `clave`, and whether it is the tab's own file: the folder, the save
 * dialog, what writing over the tab's own file would lose (asked against the tab as it stands once the dialog
 * closes) and other tabs' unsaved work at that path. Null when anything is cancelled or fails.
 */
export async function elegirDestino(
  m: Marco,
  clave: string,
  pedido: PedidoDestino,
): Promise<{ destino: string; propia: boolean } | null> {
  const pestana = buscarPestana(m, clave);
  if (!pestana) return null;
  let carpeta;
  try {
    carpeta = await pedido.carpeta();
  } catch {
    return null;
  }
  const destino = await pedirDestino(m, carpeta, pedido.nombre, "pdf", "PDF", { clave }).catch(() => null);
  if (destino === null) return null;
  const soltar = reservar(m, { clave });
  try {
    return await confirmarDestino(m, clave, pedido, destino, pestana.ruta);
  } finally {
    soltar();
  }
}

async function confirmarDestino(
  m: Marco,
  clave: string,
  pedido: PedidoDestino,
  destino: string,
  ruta: string,
): Promise<{ destino: string; propia: boolean } | null> {
  const propia = destino === ruta;
  const ahora = buscarPestana(m, clave);
  const perdidas = propia && ahora ? pedido.perdidas(ahora) : [];
  for (const texto of perdidas) {
    if (texto !== null && !(await confirmarPerder(m, texto))) return null;
  }
  const ignorar = propia && pedido.suyaAparte !== false ? clave : null;
  if (!(await confirmarSobrescribir(m, destino, ignorar))) return null;
  return { destino, propia };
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
