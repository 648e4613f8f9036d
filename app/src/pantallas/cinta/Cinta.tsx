// The ribbon of the active document: its ribbon tabs, the tools of the one shown, and the extra area.
import type { ComponentChildren } from "preact";
import { traducir as t } from "../../base/idioma/traduccion";
import type { IdCinta } from "../../base/preferencias/cinta";
import {
  cintaMostrada,
  definicionCinta,
  estadoHerramienta,
  type AccionesCinta,
  type EntradaHerramientas,
} from "./definicion";
import { iconosCinta } from "./iconos";

interface Props extends EntradaHerramientas {
  /** The remembered ribbon tab. */
  recordada: IdCinta;
  acciones: AccionesCinta;
  onCinta: (id: IdCinta) => void;
  extra?: ComponentChildren | undefined;
}

export function Cinta({
  pestana,
  lateralVisible,
  colocando,
  lugaresVisibles,
  panelFirmas,
  herramientaEdicion,
  convirtiendo,
  recordada,
  acciones,
  onCinta,
  extra,
}: Props) {
  // A ribbon tab is offered once it has a tool that acts.
  const pestanas = definicionCinta
    .map((c) => ({ id: c.id, herramientas: c.herramientas.filter((h) => acciones[h.id]) }))
    .filter((c) => c.herramientas.length > 0);
  const quiere = cintaMostrada(pestana.modo, recordada);
  const mostrada = pestanas.find((c) => c.id === quiere) ?? pestanas.find((c) => c.id === "inicio");
  const etiqueta = t("cinta.etiqueta");
  const contenido: ComponentChildren[] = [];
  mostrada?.herramientas.forEach((h, i) => {
    const anterior = mostrada.herramientas[i - 1];
    if (anterior && anterior.grupo !== h.grupo) contenido.push(<span key={`s${i}`} class="cinta-separador" />);
    const { deshabilitada, pulsada } = estadoHerramienta(h.id, {
      pestana,
      lateralVisible,
      colocando,
      lugaresVisibles,
      panelFirmas,
      herramientaEdicion,
      convirtiendo,
    });
    const Dibujo = iconosCinta[h.id];
    const principal = "principal" in h && h.principal;
    contenido.push(
      <button
        key={h.id}
        type="button"
        class={principal ? "cinta-herramienta cinta-principal" : "cinta-herramienta"}
        title={t(`cinta.herramientas.${h.id}.ayuda`)}
        disabled={deshabilitada}
        aria-pressed={pulsada ?? undefined}
        onClick={acciones[h.id]}
      >
        {Dibujo && <Dibujo tam={20} />}
        <span>{t(`cinta.herramientas.${h.id}.nombre`)}</span>
      </button>,
    );
  });
  return (
    <div class="cinta" role="region" aria-label={etiqueta}>
      <div class="cinta-pestanas" role="tablist" aria-label={etiqueta}>
        {pestanas.map((c) => (
          <button
            key={c.id}
            type="button"
            role="tab"
            class="cinta-pestana"
            aria-selected={c.id === mostrada?.id}
            // A composed document has no document of its own: it can only organise.
            disabled={pestana.id === null && c.id !== "organizar"}
            onClick={() => onCinta(c.id)}
          >
            {t(`cinta.pestanas.${c.id}`)}
          </button>
        ))}
      </div>
      <div
        class="cinta-herramientas"
        role="tabpanel"
        aria-label={mostrada ? t(`cinta.pestanas.${mostrada.id}`) : undefined}
      >
        {contenido}
        {extra !== undefined && <div class="cinta-extra">{extra}</div>}
      </div>
    </div>
  );
}
