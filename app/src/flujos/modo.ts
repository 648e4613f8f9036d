// Changing a tab's mode by its ribbon tab.
import type { IdCinta } from "../base/preferencias/cinta";
import { terminarEdicion } from "../modelos/editar/modelo";
import { buscarPestana, despachar, type Marco } from "../tienda/marco";

/**
 * Only for a ready tab with a document, or any ready tab for the organiser (a merged document has no
 * document of its own and can only organise); the ribbon tab chosen is remembered.
 */
export function cambiarModo(m: Marco, clave: string, destino: IdCinta): void {
  const pestana = buscarPestana(m, clave);
  if (!pestana || pestana.estado !== "lista") return;
  if (pestana.id === null && destino !== "organizar") return;
  m.tienda.cambiar((v) => (v.cinta === destino ? v : { ...v, cinta: destino }));
  m.tienda.cambiar((v) => (v.firmas.colocando ? { ...v, firmas: { ...v.firmas, colocando: false } } : v));
  // Leaving edit mode closes the text being written; the edits stay for the return.
  if (pestana.editar && destino !== "editar") {
    const cerrado = terminarEdicion(pestana.editar);
    if (cerrado !== pestana.editar) despachar(m, { tipo: "ediciones", clave, editar: cerrado });
  }
  if (destino === "inicio" || destino === "convertir") despachar(m, { tipo: "leer", clave });
  if (destino === "firmar") despachar(m, { tipo: "firmar", clave });
  if (destino === "organizar") despachar(m, { tipo: "organizar", clave });
  if (destino === "editar") despachar(m, { tipo: "editar", clave });
}
