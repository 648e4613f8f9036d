// The one confirmation dialog of the window.
import { useId, useLayoutEffect, useRef } from "preact/hooks";
import type { Confirmacion } from "../../tienda/estado";

export function DialogoConfirmar({ confirmacion }: { confirmacion: Confirmacion }) {
  const { peticion, responder } = confirmacion;
  const cancelar = useRef<HTMLButtonElement>(null);
  const base = useId();
  useLayoutEffect(() => cancelar.current?.focus(), [confirmacion]);
  return (
    <div class="fondo-dialogo">
      <div
        class="dialogo"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`${base}-t`}
        aria-describedby={`${base}-d`}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            responder(false);
          }
        }}
      >
        <h2 id={`${base}-t`}>{peticion.titulo}</h2>
        <p id={`${base}-d`}>{peticion.texto}</p>
        <div class="botones">
          <button ref={cancelar} type="button" onClick={() => responder(false)}>
            {peticion.cancelar}
          </button>
          <button type="button" class={peticion.peligro ? "peligro" : "principal"} onClick={() => responder(true)}>
            {peticion.confirmar}
          </button>
        </div>
      </div>
    </div>
  );
}
