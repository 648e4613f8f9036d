// The bridge stub, run in the page before any page script, in place of the one the shell injects. Every
// call goes to the test through the exposed binding; progress records are delivered before the call
// settles, as the shell does.
(() => {
  let siguienteCanal = 1;
  const canales = new Map();
  const oyentes = new Map();
  window.kiv = {
    async invoke(nombre, args = {}) {
      const respuesta = await window.__kivResponder(nombre, JSON.parse(JSON.stringify(args)));
      const canal = args && args.avance && canales.get(args.avance.__kivCanal);
      for (const registro of respuesta.avances || []) if (canal) canal(registro);
      if (respuesta.ok) return respuesta.valor;
      throw respuesta.error;
    },
    canal(alRecibir) {
      const id = siguienteCanal++;
      canales.set(id, alRecibir);
      return { __kivCanal: id };
    },
    async listen(evento, alRecibir) {
      const lista = oyentes.get(evento) || new Set();
      oyentes.set(evento, lista);
      lista.add(alRecibir);
      return () => lista.delete(alRecibir);
    },
  };
  window.__kivPrueba = {
    emitir(evento, datos) {
      for (const alRecibir of oyentes.get(evento) || []) alRecibir({ evento, datos });
    },
    avanzar(canal, registro) {
      const alRecibir = canales.get(canal);
      if (alRecibir) alRecibir(registro);
    },
  };
})();
