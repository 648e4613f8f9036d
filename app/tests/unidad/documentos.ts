// Document descriptions made in code for the tests.
import type { InfoDocumento, VerificacionFirma } from "../../src/base/cliente/tipos";

export function infoDe(paginas: number, ancho = 612, alto = 792): InfoDocumento {
  return {
    page_count: paginas,
    pages: Array.from({ length: paginas }, () => ({ width: ancho, height: alto, rotacion: 0 })),
    title: null,
    path: "/d.pdf",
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

/** An intact, whole-document B-B signature whose trust the back end did not evaluate. */
export const firmaVerificada = (cambio: Partial<VerificacionFirma> = {}): VerificacionFirma => ({
  campo: "Firma1",
  firmante: {
    nombre: "ANA PÉREZ",
    emisor: "AC Raíz",
    identificador: null,
    serie: "01",
    desde: "2024-01-01T00:00:00Z",
    hasta: "2030-01-01T00:00:00Z",
    huella: "ab",
    uso_firma: true,
  },
  nombre_declarado: "Ana",
  hora_declarada: "2026-12-15T10:20:30Z",
  hora_sello: null,
  sello_valido: null,
  sello_confiable: null,
  integridad: "intacta",
  cubre_todo: true,
  firmas_despues: 0,
  validacion_despues: 0,
  otros_cambios_despues: 0,
  confianza: { estado: "no_comprobada" },
  nivel: "B-B",
  sub_filter: "ETSI.CAdES.detached",
  pagina: null,
  visible: false,
  sello_documento: false,
  rango_desplazado: false,
  motivo: null,
  ...cambio,
});
