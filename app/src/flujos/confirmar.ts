// The one confirmation of the window and the message bar.
import type { Marco } from "../ventana/marco";
import type { PeticionConfirmar } from "../ventana/estado";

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

/** Shows a text in the message bar, with a path to show in its folder; replaces any message. */
export function avisar(m: Marco, texto: string, ruta: string | null = null): void {
  m.tienda.cambiar((v) => ({ ...v, aviso: { texto, ruta } }));
}

export function quitarAviso(m: Marco): void {
  m.tienda.cambiar((v) => (v.aviso === null ? v : { ...v, aviso: null }));
}
