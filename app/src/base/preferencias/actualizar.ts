// The update check setting: whether to check automatically, and when the last check ran.
import type { Entrada } from "./almacen";
import { esObjeto, json } from "./almacen";

export interface AjustesActualizar {
  automatica: boolean;
  /** Milliseconds since 1970-01-01 UTC. */
  ultima: number;
}

export function leerAjustesActualizar(texto: string | null): AjustesActualizar {
  const valor = json(texto);
  if (!esObjeto(valor)) return { automatica: true, ultima: 0 };
  const { automatica, ultima } = valor;
  return {
    automatica: typeof automatica === "boolean" ? automatica : true,
    ultima: typeof ultima === "number" && Number.isFinite(ultima) && ultima >= 0 ? ultima : 0,
  };
}

export const entradaActualizar: Entrada<AjustesActualizar> = {
  clave: "kiv-pdf.actualizar",
  leer: leerAjustesActualizar,
  escribir: (ajustes) => JSON.stringify(ajustes),
};
