// Document descriptions made in code for the tests.
import type { InfoDocumento } from "../../src/base/cliente/tipos";

export function infoDe(paginas: number, ancho = 612, alto = 792): InfoDocumento {
  return {
    page_count: paginas,
    pages: Array.from({ length: paginas }, () => ({ width: ancho, height: alto, rotacion: 0 })),
    title: null, path: "/d.pdf", firmado: false, anotaciones: false, cifrado: false, firmas_digitales: false,
    permite_editar: true, permite_anotar: true, permite_imprimir: true, docmdp: null, reparado: false,
  };
}
