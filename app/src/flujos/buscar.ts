// The search bar's flows: opening and closing it, and searching the active tab's document.
import { buscar } from "../base/cliente/comandos";
import { normalizarError } from "../base/cliente/errores";
import { traducir } from "../base/idioma/traduccion";
import {
  aplanarCoincidencias,
  busquedaInicial,
  busquedaVigente,
  resultadoAnterior,
  resultadoSiguiente,
  type EstadoBusqueda,
  type TurnoBusqueda,
} from "../modelos/busqueda/estado";
import { pestanaActiva, type EstadoVentana } from "../tienda/estado";
import type { Marco } from "../tienda/marco";
import { avisar } from "./confirmar";
import { cambiarModo } from "./modo";
import { saltarA } from "./vista";

const conBusqueda = (m: Marco, cambio: (b: EstadoBusqueda, v: EstadoVentana) => EstadoBusqueda) =>
  m.tienda.cambiar((v) => {
    const busqueda = cambio(v.busqueda, v);
    return busqueda === v.busqueda ? v : { ...v, busqueda };
  });

/** Only for a ready tab in reading mode. */
export function abrirBusqueda(m: Marco): void {
  const pestana = pestanaActiva(m.tienda.obtener());
  if (!pestana || pestana.estado !== "lista" || pestana.modo !== "leer") return;
  conBusqueda(m, (b) => (b.abierta ? b : { ...b, abierta: true }));
}

/** The ribbon's tool: reading mode first, then the bar. */
export function herramientaBuscar(m: Marco): void {
  const pestana = pestanaActiva(m.tienda.obtener());
  if (!pestana || pestana.id === null) return;
  if (pestana.modo !== "leer") cambiarModo(m, pestana.clave, "inicio");
  abrirBusqueda(m);
}

/** Closing drops the hits, and any answer still to come. */
export function cerrarBusqueda(m: Marco): void {
  m.tienda.cambiar((v) => ({ ...v, busqueda: busquedaInicial, secuenciaBusqueda: v.secuenciaBusqueda + 1 }));
}

export function escribirBusqueda(m: Marco, texto: string): void {
  conBusqueda(m, (b) => (b.texto === texto ? b : { ...b, texto }));
}

function saltarAlActual(m: Marco, clave: string): void {
  const { resultados, actual } = m.tienda.obtener().busqueda;
  const acierto = resultados[actual];
  if (acierto) saltarA(m, clave, acierto.page, acierto.rect);
}

/** The same query again steps through its hits, wrapping round; a new one searches, starting at its first hit. */
export async function buscarEnPestana(m: Marco, atras: boolean): Promise<void> {
  const v = m.tienda.obtener();
  const pestana = pestanaActiva(v);
  const consulta = v.busqueda.texto.trim();
  if (consulta === "" || !pestana || pestana.id === null) return;
  if (consulta === v.busqueda.buscado) {
    const total = v.busqueda.resultados.length;
    if (total === 0) return;
    conBusqueda(m, (b) => ({ ...b, actual: (atras ? resultadoAnterior : resultadoSiguiente)(b.actual, total) }));
    saltarAlActual(m, pestana.clave);
    return;
  }
  if (v.busqueda.buscando) return;
  const turno: TurnoBusqueda = { clave: pestana.clave, secuencia: v.secuenciaBusqueda + 1 };
  m.tienda.cambiar((w) => ({ ...w, secuenciaBusqueda: turno.secuencia, busqueda: { ...w.busqueda, buscando: true } }));
  const vigente = () => {
    const w = m.tienda.obtener();
    return busquedaVigente(turno, w.pestanas.activa, w.secuenciaBusqueda);
  };
  let coincidencias;
  try {
    coincidencias = await buscar(pestana.id, consulta);
  } catch (error) {
    if (!vigente()) return;
    conBusqueda(m, (b) => ({ ...b, buscando: false }));
    avisar(m, traducir(`errores.${normalizarError(error).tipo}`));
    return;
  }
  if (!vigente()) return;
  const resultados = aplanarCoincidencias(coincidencias);
  conBusqueda(m, (b) => ({
    ...b,
    buscando: false,
    buscado: consulta,
    resultados,
    actual: resultados.length > 0 ? 0 : -1,
  }));
  saltarAlActual(m, pestana.clave);
}
