// Changing a tab's mode by its ribbon tab.
import type { IdCinta } from "../preferencias/cinta";
import { buscarPestana, despachar, type Marco } from "../ventana/marco";

/** Only for a ready tab with a document; the ribbon tab chosen is remembered. */
export function cambiarModo(m: Marco, clave: string, destino: IdCinta): void {
  const pestana = buscarPestana(m, clave);
  if (!pestana || pestana.estado !== "lista" || pestana.id === null) return;
  m.tienda.cambiar((v) => (v.cinta === destino ? v : { ...v, cinta: destino }));
  m.tienda.cambiar((v) => (v.firmas.colocando ? { ...v, firmas: { ...v.firmas, colocando: false } } : v));
  if (destino === "inicio" || destino === "convertir") despachar(m, { tipo: "leer", clave });
  if (destino === "firmar") despachar(m, { tipo: "firmar", clave });
}
