// The organiser's grid: the pages of the arrangement as thumbnails, with selection, dragging and keys.
// Only the rows in view and one more each side are mounted.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { urlPagina } from "../../base/cliente/imagenes";
import type { DocumentId } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import type { Fuente } from "../../modelos/organizador/aviso";
import {
  ALTO_CELDA,
  ANCHO_CELDA,
  CAJA,
  INTERVALO_DESPLAZAMIENTO_MS,
  PASO_DESPLAZAMIENTO,
  UMBRAL_ARRASTRE,
  ZONA_DESPLAZAMIENTO,
  altoContenido,
  columnasCuadricula,
  desplazamientoConFoco,
  destinoSoltar,
  filasCuadricula,
  filasMontadas,
  medidaMiniatura,
  posicionCelda,
  posicionMarcador,
  type Destino,
} from "../../modelos/organizador/cuadricula";
import {
  borrarSeleccion,
  moverSeleccion,
  rotarSeleccion,
  seleccionarPagina,
  seleccionarTodas,
  soltarArrastre,
  type ModoSeleccion,
  type RecetaPaginas,
} from "../../modelos/organizador/receta";
import { escalaImagen, proporcionPantalla } from "../../modelos/visor/geometria";

interface Props {
  organizar: RecetaPaginas;
  fuentes: ReadonlyMap<DocumentId, Fuente>;
  /** The tab's own document; null for a merge. */
  principal: DocumentId | null;
  onCambiar: (nuevo: RecetaPaginas) => void;
}

interface Arrastre {
  inicio: { x: number; y: number };
  ultimo: { x: number; y: number };
  activo: boolean;
  posicion: number;
  puntero: number;
  destino: Destino | null;
}

const modoClic = (e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }): ModoSeleccion =>
  e.shiftKey ? "rango" : e.ctrlKey || e.metaKey ? "alternar" : "solo";

export function Organizador({ organizar, fuentes, principal, onCambiar }: Props) {
  const ref = useRef<HTMLDivElement>(null);
  const [vista, setVista] = useState({ top: 0, alto: 600, ancho: 800 });
  const [foco, setFoco] = useState(0);
  const [marcador, setMarcador] = useState<Destino | null>(null);
  const arrastre = useRef<Arrastre | null>(null);
  const temporizador = useRef<ReturnType<typeof setInterval> | null>(null);
  // The handlers read the latest state, not the one of the render that attached them.
  const actual = useRef(organizar);
  actual.current = organizar;
  const cambiar = (nuevo: RecetaPaginas) => {
    if (nuevo === actual.current) return;
    actual.current = nuevo;
    onCambiar(nuevo);
  };

  const { paginas, seleccion } = organizar;
  const total = paginas.length;
  const columnas = columnasCuadricula(vista.ancho);
  const filas = filasCuadricula(total, columnas);
  const focoValido = Math.min(foco, Math.max(0, total - 1));

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    const medir = () => setVista({ top: el.scrollTop, alto: el.clientHeight, ancho: el.clientWidth });
    medir();
    const observador = new ResizeObserver(medir);
    observador.observe(el);
    return () => observador.disconnect();
  }, []);

  useEffect(() => {
    if (focoValido !== foco) setFoco(focoValido);
  }, [focoValido, foco]);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || total === 0) return;
    const nuevo = desplazamientoConFoco(focoValido, columnas, el.scrollTop, el.clientHeight);
    if (nuevo !== el.scrollTop) el.scrollTop = nuevo;
  }, [focoValido, columnas]);

  useEffect(() => () => parar(), []);

  const puntoEnContenido = (x: number, y: number) => {
    const el = ref.current!;
    const caja = el.getBoundingClientRect();
    return { x: x - caja.left + el.scrollLeft, y: y - caja.top + el.scrollTop };
  };
  const calcularDestino = (a: Arrastre) => {
    const p = puntoEnContenido(a.ultimo.x, a.ultimo.y);
    a.destino = destinoSoltar(p.x, p.y, columnas, actual.current.paginas.length);
    setMarcador(a.destino);
  };
  function parar() {
    arrastre.current = null;
    if (temporizador.current !== null) clearInterval(temporizador.current);
    temporizador.current = null;
    setMarcador(null);
  }
  const desplazarAlArrastrar = () => {
    const a = arrastre.current;
    const el = ref.current;
    if (!a || !el) return;
    const caja = el.getBoundingClientRect();
    const antes = el.scrollTop;
    if (a.ultimo.y - caja.top < ZONA_DESPLAZAMIENTO) el.scrollTop -= PASO_DESPLAZAMIENTO;
    else if (caja.bottom - a.ultimo.y < ZONA_DESPLAZAMIENTO) el.scrollTop += PASO_DESPLAZAMIENTO;
    if (el.scrollTop !== antes) calcularDestino(a);
  };

  const alPulsar = (e: PointerEvent, k: number) => {
    if (e.button !== 0) return;
    ref.current?.focus();
    setFoco(k);
    if (!actual.current.seleccion.includes(k) && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
      cambiar(seleccionarPagina(actual.current, k, "solo"));
    }
    const punto = { x: e.clientX, y: e.clientY };
    arrastre.current = {
      inicio: punto,
      ultimo: punto,
      activo: false,
      posicion: k,
      puntero: e.pointerId,
      destino: null,
    };
    try {
      ref.current?.setPointerCapture(e.pointerId);
    } catch {
      // A pointer already gone: its up and cancel still reach the cell's grid.
    }
  };
  const alMover = (e: PointerEvent) => {
    const a = arrastre.current;
    if (!a || a.puntero !== e.pointerId) return;
    a.ultimo = { x: e.clientX, y: e.clientY };
    if (!a.activo && Math.hypot(a.ultimo.x - a.inicio.x, a.ultimo.y - a.inicio.y) < UMBRAL_ARRASTRE) return;
    a.activo = true;
    calcularDestino(a);
    temporizador.current ??= setInterval(desplazarAlArrastrar, INTERVALO_DESPLAZAMIENTO_MS);
  };
  const alSoltar = (e: PointerEvent) => {
    const a = arrastre.current;
    if (!a || a.puntero !== e.pointerId) return;
    parar();
    if (a.activo && a.destino) {
      const nuevo = soltarArrastre(actual.current, a.posicion, a.destino.indice);
      cambiar(nuevo);
      setFoco(nuevo.seleccion[0] ?? a.posicion);
    } else if (!a.activo) {
      cambiar(seleccionarPagina(actual.current, a.posicion, modoClic(e)));
    }
  };
  const alCancelar = (e: PointerEvent) => {
    if (arrastre.current?.puntero === e.pointerId) parar();
  };

  const alTeclear = (e: KeyboardEvent) => {
    const r = actual.current;
    const n = r.paginas.length;
    if (n === 0) return;
    const ir = (k: number) => {
      const destino = Math.max(0, Math.min(n - 1, k));
      setFoco(destino);
      if (e.shiftKey) cambiar(seleccionarPagina(r, destino, "rango"));
    };
    const mover = (t: number) => {
      const nuevo = moverSeleccion(r, t);
      cambiar(nuevo);
      setFoco(nuevo.seleccion[0] ?? focoValido);
    };
    const primera = r.seleccion[0];
    const ultima = r.seleccion[r.seleccion.length - 1];
    const mando = e.ctrlKey || e.metaKey;
    const tecla = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (e.altKey && tecla === "ArrowLeft") {
      if (primera !== undefined && primera > 0) mover(primera - 1);
    } else if (e.altKey && tecla === "ArrowRight") {
      if (ultima !== undefined && ultima < n - 1) mover(ultima + 2);
    } else if (tecla === "ArrowLeft") ir(focoValido - 1);
    else if (tecla === "ArrowRight") ir(focoValido + 1);
    else if (tecla === "ArrowUp") ir(focoValido - columnas);
    else if (tecla === "ArrowDown") ir(focoValido + columnas);
    else if (tecla === "Home") ir(0);
    else if (tecla === "End") ir(n - 1);
    else if (tecla === " ") cambiar(seleccionarPagina(r, focoValido, mando ? "alternar" : "solo"));
    else if (tecla === "Backspace" || tecla === "Delete") cambiar(borrarSeleccion(r));
    else if (tecla === "r" && !mando) cambiar(rotarSeleccion(r, e.shiftKey ? -90 : 90));
    else if (tecla === "a" && mando) cambiar(seleccionarTodas(r));
    else return;
    e.preventDefault();
  };

  const elegidas = new Set(seleccion);
  const proporcion = proporcionPantalla();
  const { desde, hasta } = filasMontadas(vista.top, vista.alto, filas);
  const celdas = [];
  for (let k = desde * columnas; k <= Math.min(total - 1, (hasta + 1) * columnas - 1); k++) {
    const p = paginas[k]!;
    const fuente = fuentes.get(p.doc);
    const tamano = fuente?.info.pages[p.page];
    const { left, top } = posicionCelda(k, columnas);
    const clases = ["org-celda", elegidas.has(k) && "org-seleccionada", k === focoValido && "org-foco"].filter(Boolean);
    let imagen = null;
    if (tamano) {
      const m = medidaMiniatura(tamano.width, tamano.height, p.rotacion);
      imagen = (
        <img
          src={urlPagina(p.doc, p.page, escalaImagen(m.escala, proporcion))}
          alt=""
          draggable={false}
          style={{
            width: m.ancho,
            height: m.alto,
            left: (CAJA - m.ancho) / 2,
            top: (CAJA - m.alto) / 2,
            transform: `rotate(${p.rotacion}deg)`,
          }}
        />
      );
    }
    celdas.push(
      <div
        key={k}
        id={`org-${k}`}
        role="option"
        aria-selected={elegidas.has(k)}
        class={clases.join(" ")}
        aria-label={t("organizar.celda", { n: k + 1, pagina: p.page + 1, archivo: fuente?.titulo ?? "" })}
        style={{ left, top, width: ANCHO_CELDA, height: ALTO_CELDA }}
        onPointerDown={(e) => alPulsar(e, k)}
      >
        <div class="org-caja">{imagen}</div>
        <span class="org-numero">{k + 1}</span>
        {fuente && p.doc !== principal && (
          <span class="org-origen" title={fuente.titulo}>
            {fuente.titulo}
          </span>
        )}
      </div>,
    );
  }
  const marca = marcador && posicionMarcador(marcador);
  return (
    <div
      ref={ref}
      class="organizador"
      tabIndex={0}
      role="listbox"
      aria-multiselectable="true"
      aria-label={t("organizar.cuadricula")}
      aria-activedescendant={total > 0 ? `org-${focoValido}` : undefined}
      onKeyDown={alTeclear}
      onPointerMove={alMover}
      onPointerUp={alSoltar}
      onPointerCancel={alCancelar}
      onLostPointerCapture={alCancelar}
      onScroll={(e) => {
        const el = e.currentTarget;
        setVista((v) => (v.top === el.scrollTop ? v : { ...v, top: el.scrollTop }));
      }}
    >
      {total === 0 ? (
        <p class="org-vacio">{t("organizar.sinPaginas")}</p>
      ) : (
        <div class="org-lienzo" style={{ height: altoContenido(total, columnas) }}>
          {celdas}
          {marca && <div class="org-insercion" style={{ left: marca.left, top: marca.top, height: ALTO_CELDA }} />}
        </div>
      )}
    </div>
  );
}
