// The search bar above the viewer.
import { useLayoutEffect, useRef } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";
import { lineaEstado } from "../../modelos/busqueda/estado";

interface Props {
  texto: string;
  total: number;
  actual: number;
  buscando: boolean;
  /** The field's text, trimmed, is the last completed query. */
  buscado: boolean;
  onTexto: (texto: string) => void;
  onBuscar: (atras: boolean) => void;
  onCerrar: () => void;
}

export function PanelBusqueda({ texto, total, actual, buscando, buscado, onTexto, onBuscar, onCerrar }: Props) {
  const campo = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    campo.current?.focus();
    campo.current?.select();
  }, []);
  const linea = lineaEstado({ buscando, buscado, total, actual });
  return (
    <div class="busqueda" role="search">
      <input
        ref={campo}
        type="search"
        value={texto}
        aria-label={t("busqueda.campo")}
        placeholder={t("busqueda.campo")}
        onInput={(e) => onTexto(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            onBuscar(e.shiftKey);
          } else if (e.key === "Escape") {
            e.preventDefault();
            onCerrar();
          }
        }}
      />
      <span class="busqueda-estado" aria-live="polite">
        {linea ? t(linea.clave, linea.valores) : ""}
      </span>
      <button
        type="button"
        aria-label={t("busqueda.anterior")}
        title={t("busqueda.anterior")}
        disabled={total === 0}
        onClick={() => onBuscar(true)}
      >
        ↑
      </button>
      <button
        type="button"
        aria-label={t("busqueda.siguiente")}
        title={t("busqueda.siguiente")}
        disabled={texto.trim() === ""}
        onClick={() => onBuscar(false)}
      >
        ↓
      </button>
      <button type="button" aria-label={t("busqueda.cerrar")} title={t("busqueda.cerrar")} onClick={onCerrar}>
        ×
      </button>
    </div>
  );
}
