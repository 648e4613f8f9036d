// A component's view of the store: it renders again after every change.
import { useLayoutEffect, useReducer, useRef } from "preact/hooks";
import type { Tienda } from "./tienda";

export function usarTienda<E>(tienda: Tienda<E>): E {
  const [, volverAPintar] = useReducer((n: number) => n + 1, 0);
  const estado = tienda.obtener();
  const pintado = useRef(estado);
  pintado.current = estado;
  useLayoutEffect(() => {
    const dejar = tienda.suscribir(() => volverAPintar(0));
    // A change between the render and the subscription.
    if (tienda.obtener() !== pintado.current) volverAPintar(0);
    return dejar;
  }, [tienda]);
  return estado;
}
