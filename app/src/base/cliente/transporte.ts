// The one module that touches window.kiv, the bridge the shell injects before any page script runs.
// Everything else reaches the back end through the functions below, so tests replace this module alone.

declare const canalDelPuente: unique symbol;
/** A progress channel as the bridge hands it out, opaque to the page; it travels inside a command's arguments. */
export type Canal = { readonly [canalDelPuente]: true };

interface PuenteKiv {
  invoke(nombre: string, args?: Record<string, unknown>): Promise<unknown>;
  canal(alRecibir: (registro: unknown) => void): Canal;
  listen(evento: string, alRecibir: (mensaje: { evento: string; datos: unknown }) => void): Promise<() => void>;
}

declare global {
  interface Window {
    kiv?: PuenteKiv;
  }
}

const sinPuente = "no hay puente con el programa";

function puente(): PuenteKiv | undefined {
  return typeof window === "undefined" ? undefined : window.kiv;
}

/** Calls a command or a shell facility; rejects with the error value exactly as it arrived. */
export function invocar(nombre: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const p = puente();
  return p ? p.invoke(nombre, args) : Promise.reject(sinPuente);
}

/** A channel whose records reach `alRecibir` in order, all before the call that carries it settles. */
export function crearCanal(alRecibir: (registro: unknown) => void): Canal {
  const p = puente();
  if (!p) throw new Error(sinPuente);
  return p.canal(alRecibir);
}

/** Listens to an event of the back end; resolves with the function that stops listening. */
export function escuchar(evento: string, alRecibir: (datos: unknown) => void): Promise<() => void> {
  const p = puente();
  return p ? p.listen(evento, (mensaje) => alRecibir(mensaje.datos)) : Promise.reject(sinPuente);
}
