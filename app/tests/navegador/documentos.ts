// Answers of the bridge for one open document, made in code.
import type { Contestar, OpcionesPagina } from "./arnes";

export function infoDe(paginas: number, ancho = 612, alto = 792, ruta = "/docs/largo.pdf") {
  return {
    page_count: paginas,
    pages: Array.from({ length: paginas }, () => ({ width: ancho, height: alto, rotacion: 0 })),
    title: null,
    path: ruta,
    firmado: false,
    anotaciones: false,
    cifrado: false,
    firmas_digitales: false,
    permite_editar: true,
    permite_anotar: true,
    permite_imprimir: true,
    docmdp: null,
    reparado: false,
  };
}

/** An answer that is always this value. */
export const valor =
  (v: unknown): Contestar =>
  () => ({ ok: true, valor: v });

/** The page starts with one document of `paginas` pages, handed over as if from the command line. */
export function conDocumento(paginas: number, respuestas: OpcionesPagina["respuestas"] = {}): OpcionesPagina {
  return {
    respuestas: {
      archivos_pendientes: valor(["/docs/largo.pdf"]),
      abrir_documento: valor({ id: 1, locked: false }),
      info_documento: valor(infoDe(paginas)),
      indice: valor([]),
      ...respuestas,
    },
  };
}

/** Nothing queued: the page starts on the home screen. */
export const sinDocumentos: OpcionesPagina = { respuestas: { archivos_pendientes: valor([]) } };
