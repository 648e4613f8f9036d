// The names shown for a path and the file names the save, split and signing flows suggest.

/** A path cut at its last "/" or "\": the folder before it (empty when there is none) and the name after it
 * (empty when the path ends with a separator). */
export function partirRuta(ruta: string): { carpeta: string; nombre: string } {
  const corte = Math.max(ruta.lastIndexOf("/"), ruta.lastIndexOf("\\"));
  return { carpeta: corte < 0 ? "" : ruta.slice(0, corte), nombre: ruta.slice(corte + 1) };
}

/** The last segment after "/" or "\", or the whole path when that segment is empty. */
export function nombreDeRuta(ruta: string): string {
  const { nombre } = partirRuta(ruta);
  return nombre === "" ? ruta : nombre;
}

export const sinExtensionPdf = (titulo: string): string => titulo.replace(/\.pdf$/i, "");

/** The name of a copy: the title without ".pdf", a hyphen, the suffix and ".pdf". */
export const nombreConSufijo = (titulo: string, sufijo: string): string => `${sinExtensionPdf(titulo)}-${sufijo}.pdf`;

export interface TextosNombre {
  sufijo: string;
  sufijoPaginas: string;
  sufijoExtracto: string;
  nombreCombinado: string;
}

/** The base name: the tab's title without ".pdf", or the merged name for a tab without a file. */
export const baseDeNombre = (titulo: string, ruta: string, textos: TextosNombre): string =>
  ruta === "" ? textos.nombreCombinado : sinExtensionPdf(titulo);

/**
 * The suggested name of a save: an organised save or copy (`seleccion` null), or an extract of the
 * selected positions (ascending, from 0).
 */
export function nombreSugerido(
  titulo: string,
  ruta: string,
  seleccion: readonly number[] | null,
  textos: TextosNombre,
): string {
  const base = baseDeNombre(titulo, ruta, textos);
  if (seleccion === null) return ruta === "" ? `${base}.pdf` : nombreConSufijo(titulo, textos.sufijo);
  const primera = seleccion[0] ?? 0;
  const ultima = seleccion[seleccion.length - 1] ?? 0;
  const seguidas = seleccion.every((p, k) => p === primera + k);
  return seguidas
    ? `${base}-${textos.sufijoPaginas}-${primera + 1}-${ultima + 1}.pdf`
    : `${base}-${textos.sufijoExtracto}.pdf`;
}
