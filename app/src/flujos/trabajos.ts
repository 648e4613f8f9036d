// The writes a tab has started (a save, a signature, a conversion) and not yet finished. Closing the tab or
// the window waits for them: a write the user confirmed is never dropped, and once it ends only the work no
// write took along is asked about.
import type { DocumentId } from "../base/cliente/tipos";
import type { Marco } from "../tienda/marco";

/** Runs a write of the tab's; it counts as running until it ends, however it ends. */
export async function enTrabajo<T>(m: Marco, clave: string, trabajo: () => Promise<T>): Promise<T> {
  const promesa = trabajo();
  const deLaPestana = m.trabajos.get(clave) ?? new Set<Promise<unknown>>();
  m.trabajos.set(clave, deLaPestana.add(promesa));
  try {
    return await promesa;
  } finally {
    deLaPestana.delete(promesa);
    if (deLaPestana.size === 0 && m.trabajos.get(clave) === deLaPestana) m.trabajos.delete(clave);
  }
}

/** A write from the document's tab, or one of its own when no tab shows the document. */
export function enTrabajoDe<T>(m: Marco, id: DocumentId, trabajo: () => Promise<T>): Promise<T> {
  const pestana = m.tienda.obtener().pestanas.pestanas.find((p) => p.id === id);
  return pestana ? enTrabajo(m, pestana.clave, trabajo) : trabajo();
}

/** Whose a write is: a tab's, or the tab's that shows a document. */
export type DuenoTrabajo = { clave: string } | { id: DocumentId };

/**
 * Holds the owner's closes, and the window's, as a running write does, from the moment a save dialog is
 * answered: a close that comes while the flow still checks the destination waits for the write it goes on to.
 * The hold is let go one task after `soltar` is called, once every continuation of the flow has run: by then
 * the flow's write holds the closes itself, or the flow has ended.
 */
export function reservar(m: Marco, dueno: DuenoTrabajo): () => void {
  let soltar = () => undefined as void;
  const hasta = new Promise<void>((r) => {
    soltar = r;
  });
  void ("clave" in dueno ? enTrabajo(m, dueno.clave, () => hasta) : enTrabajoDe(m, dueno.id, () => hasta));
  return () => void setTimeout(soltar, 0);
}

/** Whether a write of the tab (of any tab, for null) is running. */
export const hayTrabajos = (m: Marco, clave: string | null): boolean =>
  clave === null ? m.trabajos.size > 0 : (m.trabajos.get(clave)?.size ?? 0) > 0;

/** Resolves once no write of the tab (of any tab, for null) runs, including writes started meanwhile. */
export async function esperarTrabajos(m: Marco, clave: string | null): Promise<void> {
  while (hayTrabajos(m, clave)) {
    const enCurso = clave === null ? [...m.trabajos.values()].flatMap((s) => [...s]) : [...m.trabajos.get(clave)!];
    await Promise.allSettled(enCurso);
  }
}
