// One store for the window's state: a synchronous getter, so that a flow reads the current state again
// after every awaited call, and listeners that hear of each change.
export interface Tienda<E> {
  obtener(): E;
  /** A change that gives back the same object changes nothing and tells no one. */
  cambiar(cambio: (estado: E) => E): void;
  suscribir(oyente: () => void): () => void;
}

export function crearTienda<E>(inicial: E): Tienda<E> {
  let estado = inicial;
  const oyentes = new Set<() => void>();
  return {
    obtener: () => estado,
    cambiar(cambio) {
      const nuevo = cambio(estado);
      if (nuevo === estado) return;
      estado = nuevo;
      for (const oyente of [...oyentes]) oyente();
    },
    suscribir(oyente) {
      oyentes.add(oyente);
      return () => oyentes.delete(oyente);
    },
  };
}

/** Runs `efecto` with the selected value now and whenever it changes; gives the function that stops it. */
export function observar<E, V>(tienda: Tienda<E>, elegir: (estado: E) => V, efecto: (valor: V) => void): () => void {
  let valor = elegir(tienda.obtener());
  efecto(valor);
  return tienda.suscribir(() => {
    const nuevo = elegir(tienda.obtener());
    if (Object.is(nuevo, valor)) return;
    valor = nuevo;
    efecto(nuevo);
  });
}
