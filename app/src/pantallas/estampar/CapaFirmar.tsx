// The signing layer of one page: the places to sign beneath, the placed stamps turned about their centres,
// the selected stamp's remove button and its rotation and resize handles, and the date lines. A press on
// the bare layer places the active picture in placing mode, else clears the selection.
import { useRef } from "preact/hooks";
import { urlFirma } from "../../base/cliente/imagenes";
import type { FirmaGuardada, LugarFirma } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import type { LadoFecha } from "../../base/preferencias/firma";
import { seSolapan } from "../../modelos/estampar/lugares";
import {
  anguloDesdePuntero,
  cajaGirada,
  cambiarCaja,
  cambiarGiro,
  escalarCaja,
  mantenerEnPagina,
  moverCaja,
  posicionFecha,
  quitarEstampa,
  seleccionarEstampa,
  tamanoFecha,
  type CajaEstampa,
  type EstadoFirmar,
  type EstampaColocada,
  type Tamano,
} from "../../modelos/estampar/modelo";
import { anchoArrastrado, centroEnPantalla, recorrido } from "../../modelos/estampar/pantalla";
import { puntoEnPagina } from "../../modelos/visor/geometria";
import type { Marco } from "../../tienda/marco";
import { cambiarFirmar, firmarEnLugar, pulsarPagina } from "../../flujos/estampar";

type Toque = "mover" | "escalar" | "girar";

interface Arrastre {
  toque: Toque;
  puntero: number;
  x0: number;
  y0: number;
  caja: CajaEstampa;
  rotacion: number;
  grupo: string;
  centro: { x: number; y: number };
}

/** Counts drags over the page's life: each is one undo step. */
let arrastres = 0;

interface PropsEstampa {
  m: Marco;
  clave: string;
  estampa: EstampaColocada;
  seleccionada: boolean;
  nombre: string;
  zoom: number;
  tam: Tamano;
}

function Estampa({ m, clave, estampa: e, seleccionada, nombre, zoom, tam }: PropsEstampa) {
  const raiz = useRef<HTMLDivElement>(null);
  const arrastre = useRef<Arrastre | null>(null);
  const cambiar = (cambio: (s: EstadoFirmar) => EstadoFirmar) => cambiarFirmar(m, clave, cambio);

  const empezar = (toque: Toque) => (ev: PointerEvent) => {
    if (ev.button !== 0) return;
    ev.stopPropagation();
    ev.preventDefault();
    const el = raiz.current;
    const capa = el?.parentElement?.getBoundingClientRect();
    if (!el || !capa) return;
    el.focus({ preventScroll: true });
    cambiar((s) => seleccionarEstampa(s, e.clave));
    el.setPointerCapture(ev.pointerId);
    arrastre.current = {
      toque,
      puntero: ev.pointerId,
      x0: ev.clientX,
      y0: ev.clientY,
      caja: e.caja,
      rotacion: e.rotacion,
      grupo: `arrastre-${++arrastres}`,
      centro: centroEnPantalla(e.caja, capa.left, capa.top, zoom),
    };
  };

  const mover = (ev: PointerEvent) => {
    const a = arrastre.current;
    if (!a || ev.pointerId !== a.puntero) return;
    const { dx, dy } = recorrido(ev.clientX - a.x0, ev.clientY - a.y0, zoom);
    if (a.toque === "mover") {
      cambiar((s) => cambiarCaja(s, e.clave, moverCaja(a.caja, dx, dy, tam, a.rotacion), a.grupo));
    } else if (a.toque === "escalar") {
      const ancho = anchoArrastrado(a.caja.ancho, dx, dy, a.rotacion);
      cambiar((s) => cambiarCaja(s, e.clave, escalarCaja(a.caja, ancho, tam, a.rotacion), a.grupo));
    } else {
      const angulo = anguloDesdePuntero(a.centro.x, a.centro.y, ev.clientX, ev.clientY, ev.shiftKey);
      cambiar((s) => cambiarGiro(s, e.clave, angulo, mantenerEnPagina(a.caja, tam, angulo), a.grupo));
    }
  };

  const soltar = (ev: PointerEvent) => {
    if (arrastre.current?.puntero === ev.pointerId) arrastre.current = null;
  };

  const { x, y, ancho, alto } = e.caja;
  return (
    <div
      ref={raiz}
      class={seleccionada ? "estampa estampa-elegida" : "estampa"}
      tabIndex={0}
      role="group"
      aria-label={t("firmar.colocada", { nombre, pagina: e.pagina + 1 })}
      style={{
        left: x * zoom,
        top: y * zoom,
        width: ancho * zoom,
        height: alto * zoom,
        transform: `rotate(${e.rotacion}deg)`,
      }}
      onFocus={() => cambiar((s) => seleccionarEstampa(s, e.clave))}
      onPointerDown={empezar("mover")}
      onPointerMove={mover}
      onPointerUp={soltar}
      onPointerCancel={soltar}
    >
      <img src={urlFirma(e.firma)} alt="" draggable={false} />
      {seleccionada && (
        <>
          <button
            type="button"
            class="estampa-quitar"
            title={t("firmar.quitarFirma")}
            aria-label={t("firmar.quitarFirma")}
            onPointerDown={(ev) => ev.stopPropagation()}
            onClick={() => cambiar((s) => quitarEstampa(s, e.clave))}
          >
            ×
          </button>
          <span class="estampa-girar" title={t("firmar.girarManija")} onPointerDown={empezar("girar")} />
          <span class="estampa-escalar" title={t("firmar.escalar")} onPointerDown={empezar("escalar")} />
        </>
      )}
    </div>
  );
}

interface Props {
  m: Marco;
  clave: string;
  pagina: number;
  zoom: number;
  tam: Tamano;
  estado: EstadoFirmar;
  biblioteca: readonly FirmaGuardada[];
  /** The page's places while places are shown, else none. */
  lugares: readonly LugarFirma[];
  colocando: boolean;
  /** Today's date in the tab's format and the interface's language. */
  textoFecha: string;
  lado: LadoFecha;
}

export function CapaFirmar({
  m,
  clave,
  pagina,
  zoom,
  tam,
  estado,
  biblioteca,
  lugares,
  colocando,
  textoFecha,
  lado,
}: Props) {
  const propias = estado.colocadas.filter((e) => e.pagina === pagina);
  const libres = lugares.filter((l) => !propias.some((e) => seSolapan(l.rect, e.caja)));
  return (
    <div
      class={colocando ? "capa-firmar capa-colocando" : "capa-firmar"}
      onPointerDown={(ev) => {
        if (ev.target !== ev.currentTarget || ev.button !== 0) return;
        const r = ev.currentTarget.getBoundingClientRect();
        const p = puntoEnPagina(ev.clientX, ev.clientY, r.left, r.top, zoom);
        pulsarPagina(m, clave, pagina, p.x, p.y);
      }}
    >
      {libres.map((l, i) => {
        const etiqueta = t("firmar.firmarAqui");
        return (
          <button
            key={`l${i}`}
            type="button"
            class="lugar-firma"
            title={l.etiqueta === "" ? etiqueta : l.etiqueta}
            style={{
              left: l.rect.x0 * zoom,
              top: l.rect.y0 * zoom,
              width: (l.rect.x1 - l.rect.x0) * zoom,
              height: (l.rect.y1 - l.rect.y0) * zoom,
            }}
            onPointerDown={(ev) => ev.stopPropagation()}
            onClick={() => firmarEnLugar(m, clave, l)}
          >
            {etiqueta}
          </button>
        );
      })}
      {propias.map((e) => (
        <Estampa
          key={e.clave}
          m={m}
          clave={clave}
          estampa={e}
          seleccionada={e.clave === estado.seleccion}
          nombre={biblioteca.find((g) => g.id === e.firma)?.nombre ?? ""}
          zoom={zoom}
          tam={tam}
        />
      ))}
      {propias
        .filter((e) => e.fecha)
        .map((e) => {
          const p = posicionFecha(cajaGirada(e.caja, e.rotacion), tamanoFecha, lado, textoFecha, tam);
          return (
            <div
              key={`d${e.clave}`}
              class="estampa-fecha"
              style={{ left: p.x * zoom, top: (p.y - tamanoFecha) * zoom, fontSize: tamanoFecha * zoom }}
            >
              {textoFecha}
            </div>
          );
        })}
    </div>
  );
}
