// The one confirmation of the window and the message bar.
import type { Marco } from "../ventana/marco";
import type { PeticionConfirmar } from "../ventana/estado";
import { observar } from "../ventana/tienda";

/** Asks the user; a new request answers a pending one with false. */
export function confirmar(m: Marco, peticion: PeticionConfirmar): Promise<boolean> {
  m.tienda.obtener().confirmacion?.responder(false);
  return new Promise((resolver) => {
    const confirmacion = {
      peticion,
      responder(valor: boolean) {
        m.tienda.cambiar((v) => (v.confirmacion === confirmacion ? { ...v, confirmacion: null } : v));
        resolver(valor);
      },
    };
    m.tienda.cambiar((v) => ({ ...v, confirmacion }));
  });
}

/**
 * Shows a text in the message bar, with a path to show in its folder; replaces any message. The message is
 * about the tab active now: it goes when another tab is activated (`seguirAviso`).
 */
export function avisar(m: Marco, texto: string, ruta: string | null = null): void {
  m.tienda.cambiar((v) => ({ ...v, aviso: { texto, ruta }, avisoDe: v.pestanas.activa }));
}

/**
 * A message about one tab does not follow the user to another: it goes when another tab becomes active
 * while its own is still open (a tab replaced by its saved file leaves its message to the new one).
 */
export function seguirAviso(m: Marco): () => void {
  return observar(m.tienda, (v) => v.pestanas.activa, (activa) => m.tienda.cambiar((v) => {
    const de = v.avisoDe;
    if (v.aviso === null || de === null || de === activa || !v.pestanas.pestanas.some((p) => p.clave === de)) return v;
    return { ...v, aviso: null, avisoDe: null };
  }));
}

export function quitarAviso(m: Marco): void {
  m.tienda.cambiar((v) => (v.aviso === null ? v : { ...v, aviso: null }));
}
