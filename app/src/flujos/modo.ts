// Changing a tab's mode by its ribbon tab.
import type { IdCinta } from "../preferencias/cinta";
import { buscarPestana, despachar, type Marco } from "../ventana/marco";

/** Only for a ready tab with a document; the ribbon tab chosen is remembered. */
export function cambiarModo(m: Marco, clave: string, destino: IdCinta): void {
  const pestana = buscarPestana(m, clave);
  if (!pestana || pestana.estado !== "lista" || pestana.id === null) return;
  m.tienda.cambiar((v) => (v.cinta === destino ? v : { ...v, cinta: destino }));
  if (destino === "inicio" || destino === "convertir") despachar(m, { tipo: "leer", clave });
}
