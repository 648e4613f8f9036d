// The side panel of signing mode: the saved pictures as a single-choice list, renamed in place or deleted,
// and at its foot the places to sign found in the document.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { urlFirma } from "../../base/cliente/imagenes";
import type { FirmaGuardada } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import { paginasBuscadas, todoBuscado, todosLosLugares, type LugaresPorPagina } from "../../modelos/estampar/lugares";
import type { Marco } from "../../tienda/marco";
import { abrirDibujo, borrarFirma, elegirFirma, elegirImagen, renombrarFirma } from "../../flujos/estampar";

function CampoRenombrar({ firma, onTerminar }: { firma: FirmaGuardada; onTerminar: (nombre: string | null) => void }) {
  const campo = useRef<HTMLInputElement>(null);
  const hecho = useRef(false);
  useLayoutEffect(() => {
    campo.current?.focus();
    campo.current?.select();
  }, []);
  const terminar = (nombre: string | null) => {
    if (hecho.current) return;
    hecho.current = true;
    onTerminar(nombre);
  };
  return (
    <input
      ref={campo}
      type="text"
      class="firma-renombrar"
      defaultValue={firma.nombre}
      aria-label={t("firmar.renombrarCampo", { nombre: firma.nombre })}
      onBlur={(e) => terminar(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          terminar(e.currentTarget.value);
        } else if (e.key === "Escape") {
          e.preventDefault();
          terminar(null);
        }
      }}
    />
  );
}

function Lugares({
  lugares,
  total,
  onIr,
}: {
  lugares: LugaresPorPagina | undefined;
  total: number;
  onIr: (p: number) => void;
}) {
  const buscando = lugares !== undefined && !todoBuscado(lugares);
  const todos = lugares ? todosLosLugares(lugares) : [];
  return (
    <section class="panel-lugares">
      <h3>{t("firmar.lugaresTitulo")}</h3>
      {buscando && (
        <p class="tenue" role="status">
          {t("firmar.lugaresBuscando", { n: paginasBuscadas(lugares), total })}
        </p>
      )}
      {todos.length === 0 && !buscando ? (
        <p class="tenue">{t("firmar.lugaresNinguno")}</p>
      ) : (
        <ul>
          {todos.map((l, i) => (
            <li key={i}>
              <button type="button" class="enlace" onClick={() => onIr(l.pagina)}>
                {t("firmar.lugarN", {
                  pagina: l.pagina + 1,
                  etiqueta: l.etiqueta === "" ? t("firmar.lugarCampo") : l.etiqueta,
                })}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

interface Props {
  m: Marco;
  biblioteca: readonly FirmaGuardada[];
  /** The id of `firmaActiva`. */
  activa: string | undefined;
  lugares: LugaresPorPagina | undefined;
  lugaresVisibles: boolean;
  total: number;
  onIr: (pagina: number) => void;
}

export function PanelFirmas({ m, biblioteca, activa, lugares, lugaresVisibles, total, onIr }: Props) {
  const [renombrando, setRenombrando] = useState<string | null>(null);
  return (
    <aside class="panel-firmas">
      <div class="panel-firmas-cabecera">
        <h2>{t("firmar.panel")}</h2>
        <div class="botones">
          <button type="button" onClick={() => abrirDibujo(m)}>
            {t("cinta.herramientas.dibujar.nombre")}
          </button>
          <button type="button" onClick={() => void elegirImagen(m)}>
            {t("cinta.herramientas.importar.nombre")}
          </button>
        </div>
      </div>
      {biblioteca.length === 0 ? (
        <p class="tenue">{t("firmar.vacia")}</p>
      ) : (
        <ul class="firmas-lista" role="radiogroup" aria-label={t("firmar.panel")}>
          {biblioteca.map((f) => (
            <li key={f.id} class={f.id === activa ? "firma-entrada firma-activa" : "firma-entrada"}>
              <button
                type="button"
                role="radio"
                aria-checked={f.id === activa}
                class="firma-muestra"
                aria-label={t("firmar.elegir", { nombre: f.nombre })}
                onClick={() => elegirFirma(m, f.id)}
              >
                <img src={urlFirma(f.id)} alt="" draggable={false} />
              </button>
              {renombrando === f.id ? (
                <CampoRenombrar
                  firma={f}
                  onTerminar={(nombre) => {
                    setRenombrando(null);
                    if (nombre !== null) void renombrarFirma(m, f.id, nombre);
                  }}
                />
              ) : (
                <div class="firma-nombre">
                  <span title={f.nombre}>{f.nombre}</span>
                  <button type="button" class="enlace" onClick={() => setRenombrando(f.id)}>
                    {t("firmar.renombrar")}
                  </button>
                  <button type="button" class="enlace" onClick={() => void borrarFirma(m, f)}>
                    {t("firmar.borrar")}
                  </button>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      {lugaresVisibles && <Lugares lugares={lugares} total={total} onIr={onIr} />}
    </aside>
  );
}
