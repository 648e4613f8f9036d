// Addresses of the pictures that the kivpdf scheme serves: page images, the editing screen's pictures of
// pages with their pending edits, saved signatures, picture previews.
import type { DocumentId } from "./tipos";

/** Windows reaches custom schemes at a plain-http origin; every other web view at the scheme itself. */
export function origenPara(agenteUsuario: string): string {
  return agenteUsuario.includes("Windows") ? "http://kivpdf.localhost" : "kivpdf://localhost";
}

export interface Direcciones {
  urlPagina(id: DocumentId, pagina: number, escala: number): string;
  /** The picture numbered `imagen` that an edit preview of the document answered. */
  urlEdicion(id: DocumentId, imagen: number): string;
  urlFirma(id: string): string;
  urlVista(ruta: string, quitarFondo: boolean): string;
}

export function direcciones(origen: string): Direcciones {
  return {
    urlPagina: (id, pagina, escala) => `${origen}/pagina/${id}/${pagina}?escala=${escala.toFixed(2)}`,
    urlEdicion: (id, imagen) => `${origen}/edicion/${id}/${imagen}`,
    urlFirma: (id) => `${origen}/firma/${encodeURIComponent(id)}`,
    urlVista: (ruta, quitarFondo) =>
      `${origen}/vista?ruta=${encodeURIComponent(ruta)}&fondo=${quitarFondo ? "1" : "0"}`,
  };
}

/** Fixed once, when the page loads. */
export const origenImagenes = origenPara(typeof navigator === "undefined" ? "" : navigator.userAgent);
export const { urlPagina, urlEdicion, urlFirma, urlVista } = direcciones(origenImagenes);

/**
 * Why the back end could not draw the picture at this address: the case of its error, read from the
 * answer's header; null when there is none to read (the picture was fine, or the answer cannot be read).
 */
export async function casoDeFallo(url: string): Promise<string | null> {
  try {
    const r = await fetch(url, { cache: "no-store" });
    return r.ok ? null : r.headers.get("X-Kiv-Error");
  } catch {
    return null;
  }
}
