// The one confirmation of the window and the message bar.
import type { PeticionConfirmar } from "../tienda/estado";
import { despachar, type Marco } from "../tienda/marco";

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
 * about the tab active now: it goes when another tab becomes active (`conPestanas`). One shown on the home
 * tab is the window's own and stays.
 */
export function avisar(m: Marco, texto: string, ruta: string | null = null): void {
  m.tienda.cambiar((v) => ({ ...v, aviso: { texto, ruta }, avisoDe: v.pestanas.activa }));
}

/** The user goes to another tab (null: the home tab); a message about the tab left goes with it. */
export function cambiarDePestana(m: Marco, clave: string | null): void {
  despachar(m, clave === null ? { tipo: "inicio" } : { tipo: "activar", clave });
}

export function quitarAviso(m: Marco): void {
  m.tienda.cambiar((v) => (v.aviso === null ? v : { ...v, aviso: null }));
}
