// The tab bar: the home tab and one tab per open document. Tabs keep their width; the bar scrolls, to the
// active tab whenever it changes, and a vertical wheel scrolls it sideways.
import { useLayoutEffect, useRef } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";
import type { Pestana } from "../../tienda/pestana";
import { IconoCasa } from "../comun/iconos";

interface Props {
  pestanas: readonly Pestana[];
  activa: string | null;
  onInicio: () => void;
  onActivar: (clave: string) => void;
  onCerrar: (clave: string) => void;
}

export function BarraPestanas({ pestanas, activa, onInicio, onActivar, onCerrar }: Props) {
  const barra = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    barra.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activa, pestanas.length]);
  return (
    <div ref={barra} class="pestanas" role="tablist"
      onWheel={(e) => {
        const el = e.currentTarget;
        if (e.deltaX !== 0 || e.deltaY === 0 || el.scrollWidth <= el.clientWidth) return;
        e.preventDefault();
        el.scrollLeft += e.deltaY;
      }}>
      <button type="button" role="tab" aria-selected={activa === null}
        class={activa === null ? "pestana pestana-inicio pestana-activa" : "pestana pestana-inicio"} onClick={onInicio}>
        <IconoCasa tam={16} />
        <span>{t("inicio.pestana")}</span>
      </button>
      {pestanas.map((p) => (
        <div key={p.clave} role="tab" tabIndex={0} aria-selected={p.clave === activa} title={p.ruta}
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
          }}>
          {p.estado === "error" && <span class="punto-error" />}
          <span>{p.titulo}</span>
          <button type="button" class="pestana-cerrar" aria-label={t("barra.cerrarPestana", { nombre: p.titulo })}
            onClick={(e) => {
              e.stopPropagation();
              onCerrar(p.clave);
            }}>×</button>
        </div>
      ))}
    </div>
  );
}
