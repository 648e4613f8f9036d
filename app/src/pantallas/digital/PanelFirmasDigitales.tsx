// The side panel with one entry per digital signature of the active document, in the report's order.
// Names, issuers and details come from the file: they reach the page only as text, each name isolated
// (<bdi>) so that its direction cannot reorder what is around it.
import { useId } from "preact/hooks";
import type { VerificacionFirma } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import {
  estadoVerificacion,
  lineasFicha,
  nombreFicha,
  paginaDeFicha,
  textoEstado,
  type ResultadoVerificacion,
} from "../../modelos/digital/informe";

export function FichaFirmaDigital({ firma, onIr }: { firma: VerificacionFirma; onIr: (pagina: number) => void }) {
  const estado = estadoVerificacion(firma);
  const pagina = paginaDeFicha(firma);
  return (
    <article class={`ficha-firma ficha-${estado}`}>
      <header>
        <span class={`insignia insignia-${estado}`}>{textoEstado(estado, t)}</span>
        <strong>
          <bdi>{nombreFicha(firma, t)}</bdi>
        </strong>
      </header>
      <ul>
        {lineasFicha(firma, t).map((l, i) => (
          <li key={i} class={`linea-${l.tono}`}>
            {l.texto}
            {l.nombre !== undefined && <bdi>{l.nombre}</bdi>}
          </li>
        ))}
      </ul>
      {pagina !== null && (
        <a
          href={`#pagina-${pagina + 1}`}
          onClick={(e) => {
            e.preventDefault();
            onIr(pagina);
          }}
        >
          {t("digital.pagina", { n: pagina + 1 })}
        </a>
      )}
    </article>
  );
}

interface Props {
  resultado: ResultadoVerificacion | undefined;
  onCerrar: () => void;
  onIr: (pagina: number) => void;
}

export function PanelFirmasDigitales({ resultado, onCerrar, onIr }: Props) {
  const base = useId();
  let cuerpo;
  if (resultado === undefined)
    cuerpo = (
      <p class="tenue" role="status">
        {t("digital.verificando")}
      </p>
    );
  else if (resultado === "error")
    cuerpo = (
      <p class="aviso-error" role="alert">
        {t("digital.errorVerificar")}
      </p>
    );
  else if (resultado.length === 0) cuerpo = <p class="tenue">{t("digital.panelVacio")}</p>;
  else cuerpo = resultado.map((f, i) => <FichaFirmaDigital key={`${i}:${f.campo}`} firma={f} onIr={onIr} />);
  return (
    <aside class="panel-firmas-digitales" aria-labelledby={`${base}-t`}>
      <header>
        <h2 id={`${base}-t`}>{t("digital.panelTitulo")}</h2>
        <button
          type="button"
          class="cerrar-panel"
          aria-label={t("digital.cerrarPanel")}
          title={t("digital.cerrarPanel")}
          onClick={onCerrar}
        >
          ×
        </button>
      </header>
      <div class="panel-digital-cuerpo">
        {cuerpo}
        <p class="tenue nota-adobe">{t("digital.adobe")}</p>
      </div>
    </aside>
  );
}
