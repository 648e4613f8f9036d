// Injected by the shell into the app page before any page script: window.kiv, the page's only way
// to the back end (docs/bridge.md).
(() => {
  "use strict";
  if (window.kiv) return;
  const manejador = window.webkit.messageHandlers.kiv;
  const canales = new Map();
  const oyentes = new Map();
  const llamadas = new Map();
  let siguienteCanal = 1;
  let siguienteLlamada = 1;

  class Canal {
    constructor(callback) {
      this.id = siguienteCanal++;
      canales.set(this.id, callback);
    }
    toJSON() {
      return { __kivCanal: this.id };
    }
  }

  const canalesDe = (args) =>
    args && typeof args === "object" ? Object.values(args).filter((v) => v instanceof Canal) : [];

  // The shell answers a call it accepts through __respuesta; one it refuses at once, in the reply.
  async function invoke(nombre, args = {}) {
    const usados = canalesDe(args);
    const id = siguienteLlamada++;
    const respuesta = new Promise((resolver) => llamadas.set(id, resolver));
    try {
      const inmediata = await manejador.postMessage(JSON.stringify({ nombre, args, id }));
      const sobre = JSON.parse(inmediata !== undefined ? inmediata : await respuesta);
      if (sobre.ok) return sobre.valor;
      throw sobre.error;
    } finally {
      llamadas.delete(id);
      for (const canal of usados) canales.delete(canal.id);
    }
  }

  function canal(callback) {
    return new Canal(callback);
  }

  async function listen(evento, handler) {
    if (!oyentes.has(evento)) oyentes.set(evento, new Set());
    const propio = (e) => handler(e);
    oyentes.get(evento).add(propio);
    return () => {
      oyentes.get(evento)?.delete(propio);
    };
  }

  function __respuesta(id, sobre) {
    const resolver = llamadas.get(id);
    if (resolver) resolver(sobre);
  }

  function __avance(id, registro) {
    const callback = canales.get(id);
    if (callback) callback(registro);
  }

  // Answers how many listeners it reached: with none for the close request, the window closes.
  function __evento(evento, datos) {
    const lista = [...(oyentes.get(evento) ?? [])];
    for (const handler of lista) {
      try {
        handler({ evento, datos });
      } catch (error) {
        console.error(error);
      }
    }
    return lista.length;
  }

  Object.defineProperty(window, "kiv", {
    value: Object.freeze({ invoke, canal, listen, __respuesta, __avance, __evento }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
