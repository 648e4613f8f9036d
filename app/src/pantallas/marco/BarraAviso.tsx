// The message bar under the tabs.
import { mostrarEnCarpeta } from "../../base/cliente/shell";
import { traducir as t } from "../../base/idioma/traduccion";
import type { Aviso } from "../../tienda/estado";

export function BarraAviso({ aviso, onCerrar }: { aviso: Aviso; onCerrar: () => void }) {
  const { ruta } = aviso;
  return (
    <div class="aviso">
      <span role="alert">{aviso.texto}</span>
      <span class="aviso-botones">
        {ruta !== null && (
          <button type="button" onClick={() => void mostrarEnCarpeta(ruta).catch(() => undefined)}>
            {t("separar.mostrar")}
          </button>
        )}
        <button type="button" class="pestana-cerrar" aria-label={t("contrasena.cancelar")} onClick={onCerrar}>
          ×
        </button>
      </span>
    </div>
  );
}
