// The settings of the next stamp placed, and the saved signature picture in use.
import type { Entrada } from "./almacen";
import { campos, enRango, json, unoDe } from "./almacen";

export const formatosFecha = ["dd-mm-aaaa", "d de mes de aaaa", "aaaa-mm-dd"] as const;
export type FormatoFecha = (typeof formatosFecha)[number];
export type LadoFecha = "derecha" | "debajo";

export interface PreferenciasFirma {
  /** Width of the next stamp in PDF points. */
  ancho: number;
  fecha: boolean;
  formato: FormatoFecha;
  lado: LadoFecha;
}

export function leerPreferenciasFirma(texto: string | null): PreferenciasFirma {
  const { ancho, fecha, formato, lado } = campos(json(texto));
  return {
    ancho: enRango(ancho, 20, 600) ? ancho : 150,
    fecha: typeof fecha === "boolean" ? fecha : false,
    formato: unoDe(formato, formatosFecha) ? formato : "dd-mm-aaaa",
    lado: lado === "debajo" ? "debajo" : "derecha",
  };
}

export const entradaPreferenciasFirma: Entrada<PreferenciasFirma> = {
  clave: "kiv-pdf.firma-preferencias",
  leer: leerPreferenciasFirma,
  escribir: (preferencias) => JSON.stringify(preferencias),
};

/** The id is taken as stored; the library decides whether it still names a picture. Never removed. */
export const entradaFirmaActiva: Entrada<string | null> = {
  clave: "kiv-pdf.firma-activa",
  leer: (texto) => texto,
  escribir: (id) => (id ? id : null),
};
