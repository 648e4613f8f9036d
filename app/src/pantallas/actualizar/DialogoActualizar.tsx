// The update dialog by its view: a running check, a message, or the offer of a new version.
import { useLayoutEffect, useRef } from "preact/hooks";
import { idiomaEnUso, traducir as t } from "../../base/idioma/traduccion";
import type { VistaActualizar } from "../../flujos/actualizar";

/** The date in the long style of the language in use; undefined for a date that is not valid. */
export function fechaLarga(texto: string | undefined, idioma: string): string | undefined {
  if (texto === undefined) return undefined;
  const fecha = new Date(texto);
  if (Number.isNaN(fecha.getTime())) return undefined;
  return new Intl.DateTimeFormat(idioma, { dateStyle: "long", timeZone: "UTC" }).format(fecha);
}

/** 0 to 100 from bytes downloaded of the total; undefined while the total is unknown or zero. */
export function porcentajeDescarga(bajado: number, total: number | undefined): number | undefined {
  if (total === undefined || total === 0) return undefined;
  return Math.min(100, Math.round((bajado / total) * 100));
}

interface Props {
  vista: VistaActualizar;
  onCerrar: () => void;
  onInstalar: () => void;
  onMasTarde: () => void;
}

export function DialogoActualizar({ vista, onCerrar, onInstalar, onMasTarde }: Props) {
  const principal = useRef<HTMLButtonElement>(null);
  const forma = vista.tipo === "nueva" ? `nueva-${vista.fase}` : vista.tipo;
  useLayoutEffect(() => principal.current?.focus(), [forma]);
  const bajando = vista.tipo === "nueva" && vista.fase === "bajando";
  const escape = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    if (vista.tipo !== "nueva") onCerrar();
    else if (!bajando) onMasTarde();
  };
  if (vista.tipo !== "nueva") {
    return (
      <div class="fondo-dialogo">
        <div
          class="dialogo"
          role={vista.tipo === "mensaje" ? "alertdialog" : "dialog"}
          aria-modal="true"
          aria-label={t("actualizar.tituloBuscar")}
          onKeyDown={escape}
        >
          <h2>{t("actualizar.tituloBuscar")}</h2>
          <p role={vista.tipo === "buscando" ? "status" : undefined}>
            {vista.tipo === "buscando" ? t("actualizar.buscando") : vista.texto}
          </p>
          <div class="botones">
            <button
              ref={principal}
              type="button"
              class={vista.tipo === "mensaje" ? "principal" : undefined}
              onClick={onCerrar}
            >
              {t(vista.tipo === "mensaje" ? "actualizar.aceptar" : "actualizar.cerrar")}
            </button>
          </div>
        </div>
      </div>
    );
  }
  const fecha = fechaLarga(vista.fecha, idiomaEnUso);
  const notas = vista.notas?.trim();
  const porcentaje = porcentajeDescarga(vista.bajado, vista.total);
  return (
    <div class="fondo-dialogo">
      <div
        class="dialogo dialogo-actualizar"
        role="dialog"
        aria-modal="true"
        aria-label={t("actualizar.titulo")}
        onKeyDown={escape}
      >
        <h2>{t("actualizar.titulo")}</h2>
        <p>
          {fecha
            ? t("actualizar.versionFecha", { version: vista.version, fecha })
            : t("actualizar.version", { version: vista.version })}
        </p>
        {notas && <pre class="notas-version">{notas}</pre>}
        {bajando && (
          <>
            <progress class="barra-descarga" max={100} value={porcentaje} aria-label={t("actualizar.bajando")} />
            <p>
              {porcentaje === undefined
                ? t("actualizar.bajando")
                : t("actualizar.bajandoPorcentaje", { n: porcentaje })}
            </p>
          </>
        )}
        {vista.fase === "error" && (
          <p role="alert" class="aviso-error">
            {vista.error}
          </p>
        )}
        <div class="botones">
          <button type="button" disabled={bajando} onClick={onMasTarde}>
            {t("actualizar.masTarde")}
          </button>
          <button ref={principal} type="button" class="principal" disabled={bajando} onClick={onInstalar}>
            {t("actualizar.instalar")}
          </button>
        </div>
      </div>
    </div>
  );
}
