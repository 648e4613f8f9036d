// The tab bar: the home tab and one tab per open document. Tabs keep their width; the bar scrolls, to the
// active tab whenever it changes, and a vertical wheel scrolls it sideways. The bar is one stop of the Tab
// key, at the active tab; the arrows, Home and End move along it and activate the tab they reach. A tab's ×
// stays out of the Tab order: the pointer closes with it, the keyboard with the menu's close.
import { useLayoutEffect, useRef } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";
import type { Pestana } from "../../tienda/pestana";
import { vecinaEnRonda } from "../../tienda/reductor";
import { IconoCasa } from "../comun/iconos";

interface Props {
  pestanas: readonly Pestana[];
  activa: string | null;
  onInicio: () => void;
  onActivar: (clave: string) => void;
  onCerrar: (clave: string) => void;
}

/** The tab a key moves to from index `i` of the bar's tabs; undefined for a key that does not move. */
function destinoDeTecla(tecla: string, lista: readonly (string | null)[], i: number): string | null | undefined {
  if (tecla === "ArrowRight") return vecinaEnRonda(lista, i, 1);
  if (tecla === "ArrowLeft") return vecinaEnRonda(lista, i, -1);
  if (tecla === "Home") return lista[0];
  if (tecla === "End") return lista[lista.length - 1];
  return undefined;
}

export function BarraPestanas({ pestanas, activa, onInicio, onActivar, onCerrar }: Props) {
  const barra = useRef<HTMLDivElement>(null);
  // Set by a key of the bar: the tab it activates takes the focus once drawn.
  const enfocar = useRef(false);
  useLayoutEffect(() => {
    const elegida = barra.current?.querySelector<HTMLElement>('[aria-selected="true"]');
    elegida?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    if (enfocar.current) elegida?.focus();
    enfocar.current = false;
  }, [activa, pestanas.length]);
  const activar = (clave: string | null) => (clave === null ? onInicio() : onActivar(clave));
  const alTeclear = (e: KeyboardEvent) => {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const lista = [null, ...pestanas.map((p) => p.clave)];
    const i = lista.indexOf(activa);
    const destino = destinoDeTecla(e.key, lista, i);
    if (destino === undefined) return;
    e.preventDefault();
    if (destino === activa) {
      barra.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.focus();
      return;
    }
    enfocar.current = true;
    activar(destino);
  };
  return (
    <div
      ref={barra}
      class="pestanas"
      role="tablist"
      onKeyDown={alTeclear}
      onWheel={(e) => {
        const el = e.currentTarget;
        if (e.deltaX !== 0 || e.deltaY === 0 || el.scrollWidth <= el.clientWidth) return;
        e.preventDefault();
        el.scrollLeft += e.deltaY;
      }}
    >
      <button
        type="button"
        role="tab"
        aria-selected={activa === null}
        tabIndex={activa === null ? 0 : -1}
        class={activa === null ? "pestana pestana-inicio pestana-activa" : "pestana pestana-inicio"}
        onClick={onInicio}
      >
        <IconoCasa tam={16} />
        <span>{t("inicio.pestana")}</span>
      </button>
      {pestanas.map((p) => (
        <div
          key={p.clave}
          role="tab"
          tabIndex={p.clave === activa ? 0 : -1}
          aria-selected={p.clave === activa}
          title={p.ruta}
          class={p.clave === activa ? "pestana pestana-activa" : "pestana"}
          onClick={() => onActivar(p.clave)}
          onKeyDown={(e) => {
            if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
              e.preventDefault();
              onActivar(p.clave);
            }
          }}
          // The middle button closes; its press must not start the browser's scrolling.
          onMouseDown={(e) => {
            if (e.button === 1) e.preventDefault();
          }}
          onAuxClick={(e) => {
            if (e.button === 1) onCerrar(p.clave);
          }}
        >
          {p.estado === "error" && <span class="punto-error" />}
          <span>{p.titulo}</span>
          <button
            type="button"
            class="pestana-cerrar"
            tabIndex={-1}
            aria-label={t("barra.cerrarPestana", { nombre: p.titulo })}
            onClick={(e) => {
              e.stopPropagation();
              onCerrar(p.clave);
            }}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
