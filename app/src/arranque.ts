// What the window starts when it is first shown: storing preferences as they change, the back end's
// unsaved-work flag, the events of the back end and the shell, the window's keys, the queued files, and
// in test runs the frame for the driver, and the native menu.
import { alAbrirArchivos, alDocumentoDanado, alPedirCierre, alPedirSalir, alSoltar } from "./base/cliente/eventos";
import { entradaIdioma } from "./base/idioma/eleccion";
import { cargar, guardar } from "./base/preferencias/almacen";
import { entradaCinta } from "./base/preferencias/cinta";
import { entradaRecientes } from "./base/preferencias/recientes";
import type { Marco } from "./tienda/marco";
import { observar } from "./tienda/tienda";
import { exponerMarco } from "./flujos/automatizacion";
import { callarAyudasAlPulsar } from "./flujos/ayudas";
import type { ControladorConversiones } from "./flujos/conversiones";
import { comprobarFirmas } from "./flujos/digital";
import { guardarPreferenciasEditar } from "./flujos/editar";
import { documentoDanado } from "./flujos/documentos";
import { abrirPendientes, abrirSoltados } from "./flujos/entrada";
import { cargarBiblioteca, guardarPreferenciasFirma, seguirLugares } from "./flujos/estampar";
import { accionesMenu, type AccionesExtra } from "./flujos/menu";
import { atenderMenu, construirMenu, type AccionesMenu } from "./flujos/menuShell";
import { seguirPendiente } from "./flujos/pendiente";
import { notaAnterior, notarPestanas, recuperarPestanas, recuperarTrasReinicio } from "./flujos/recuperar";
import { manejarSalida, pedirCierre, seguirCambios } from "./flujos/salida";
import { teclasVentana } from "./flujos/teclasVentana";

const sinFallo = (flujo: Promise<unknown>) => void flujo.catch(() => undefined);

/** Gives the function that stops everything it started. */
export function iniciarVentana(
  m: Marco,
  extra: AccionesExtra = {},
  conversiones?: ControladorConversiones,
): () => void {
  let terminado = false;
  let acciones: AccionesMenu = {};
  const reconstruir = () => void construirMenu(acciones, cargar(entradaIdioma));
  acciones = accionesMenu(m, reconstruir, extra, conversiones);
  reconstruir();
  // Read before this page notes its own tabs: a note there means the view's page before this one died.
  const nota = notaAnterior();
  const dejar: (() => void)[] = [
    notarPestanas(m),
    // Written once now, so a list repaired on reading is stored repaired, and after every change.
    observar(
      m.tienda,
      (v) => v.recientes,
      (recientes) => guardar(entradaRecientes, [...recientes]),
    ),
    observar(
      m.tienda,
      (v) => v.cinta,
      (cinta) => guardar(entradaCinta, cinta),
    ),
    seguirCambios(m),
    ...guardarPreferenciasFirma(m),
    guardarPreferenciasEditar(m),
    seguirLugares(m),
    comprobarFirmas(m),
    seguirPendiente(m, conversiones),
    exponerMarco(m),
    callarAyudasAlPulsar(),
  ];
  sinFallo(cargarBiblioteca(m));
  // Otherwise the program may have restarted into this page, with a note of the tabs it had.
  sinFallo(nota !== null ? recuperarPestanas(m, nota) : recuperarTrasReinicio(m));
  const teclas = (e: KeyboardEvent) => teclasVentana(m, e);
  window.addEventListener("keydown", teclas);
  dejar.push(() => window.removeEventListener("keydown", teclas));

  const oyentes = [
    alPedirSalir(() => sinFallo(manejarSalida(m))),
    alAbrirArchivos(() => sinFallo(abrirPendientes(m))),
    alPedirCierre(() => sinFallo(pedirCierre(m))),
    alSoltar((rutas) => sinFallo(abrirSoltados(m, rutas, conversiones))),
    alDocumentoDanado((id) => documentoDanado(m, id)),
    atenderMenu(() => acciones),
  ].map((oyente) =>
    oyente.then(
      (dejarDeOir) => (terminado ? dejarDeOir() : dejar.push(dejarDeOir)),
      () => undefined,
    ),
  );
  // Listening first: files handed over meanwhile are in the queue that is then taken.
  void Promise.all(oyentes).then(() => {
    if (!terminado) sinFallo(abrirPendientes(m));
  });
  return () => {
    terminado = true;
    for (const d of dejar) d();
  };
}
