// The bar under the ribbon in edit mode: the selected element's fields, or the next element's for the
// active tool (kept in the preferences), or a hint; the font warnings of a selected text.
import { useRef } from "preact/hooks";
import type { Alineacion, Color, DocumentId, EstiloTexto, Familia, InformeEdicion } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import { claveBloques } from "../../modelos/editar/estado";
import {
  alineaciones,
  familiasNuevas,
  type AjusteMarca,
  type PreferenciasEdicion,
} from "../../base/preferencias/editar";
import {
  cambiarEstilo,
  cambiarMarca,
  cambiarTapa,
  paginaDeElemento,
  quitarElemento,
  type ElementoEdicion,
  type EstadoEdicion,
  type HerramientaEdicion,
} from "../../modelos/editar/modelo";
import {
  avisosDeLetra,
  colorDeHex,
  hexDeColor,
  numeroTecleado,
  objetivoPropiedades,
  preferenciasConEstilo,
} from "../../modelos/editar/pantalla";
import type { Marco } from "../../tienda/marco";
import { cambiarEdicion, cambiarPreferenciasEditar } from "../../flujos/editar";
import { CampoAplicado } from "../comun/CampoAplicado";

/** Counts focuses and presses over the page's life: the changes of one are one undo step. */
let usos = 0;

export function CampoColor({
  color,
  etiqueta,
  cambiar,
}: {
  color: Color;
  etiqueta: string;
  cambiar: (c: Color, grupo: string) => void;
}) {
  const grupo = useRef(`color-${++usos}`);
  return (
    <input
      type="color"
      class="campo-color"
      aria-label={etiqueta}
      title={etiqueta}
      value={hexDeColor(color)}
      onFocus={() => (grupo.current = `color-${++usos}`)}
      onInput={(e) => {
        const c = colorDeHex(e.currentTarget.value);
        if (c) cambiar(c, grupo.current);
      }}
    />
  );
}

export function CampoNumero({
  valor,
  min,
  max,
  etiqueta,
  cambiar,
}: {
  valor: number;
  min: number;
  max: number;
  etiqueta: string;
  cambiar: (n: number) => void;
}) {
  return (
    <CampoAplicado
      clase="campo-numero"
      valor={String(valor)}
      etiqueta={etiqueta}
      aplicar={(texto) => {
        const n = numeroTecleado(texto, min, max, valor);
        if (n !== undefined) cambiar(n);
      }}
    />
  );
}

export function CampoOpacidad({ valor, cambiar }: { valor: number; cambiar: (v: number, grupo: string) => void }) {
  const grupo = useRef(`opacidad-${++usos}`);
  const nuevo = () => (grupo.current = `opacidad-${++usos}`);
  const por = Math.round(valor * 100);
  return (
    <label class="campo-en-linea">
      {t("editar.opacidad")}
      <input
        type="range"
        min={10}
        max={100}
        step={5}
        value={por}
        aria-label={t("editar.opacidad")}
        onPointerDown={nuevo}
        onFocus={nuevo}
        onInput={(e) => cambiar(Number(e.currentTarget.value) / 100, grupo.current)}
      />
      <span class="propiedades-valor">{`${por} %`}</span>
    </label>
  );
}

function Alinear({ valor }: { valor: Alineacion }) {
  const corta = 8;
  const x = valor === "centro" ? 4 : valor === "derecha" ? 8 : 0;
  return (
    <svg viewBox="0 0 16 12" width="16" height="12" aria-hidden="true">
      {[0, 1, 2, 3].map((i) => {
        const ancho = i % 2 === 1 && valor !== "justificada" ? corta : 16;
        return <rect key={i} x={ancho === 16 ? 0 : x} y={i * 3} width={ancho} height={1.5} fill="currentColor" />;
      })}
    </svg>
  );
}

function ControlesTexto({
  estilo,
  bloque,
  cambiar,
}: {
  estilo: Pick<EstiloTexto, "familia" | "negrita" | "cursiva" | "tamano" | "color" | "alineacion">;
  bloque: boolean;
  cambiar: (parcial: Partial<EstiloTexto>, grupo?: string) => void;
}) {
  const familias: Familia[] = bloque ? ["original", ...familiasNuevas] : [...familiasNuevas];
  const original = estilo.familia === "original";
  const ayuda = original ? t("editar.estiloOriginal") : undefined;
  return (
    <>
      <label class="campo-en-linea">
        {t("editar.letra")}
        <select value={estilo.familia} onChange={(e) => cambiar({ familia: e.currentTarget.value as Familia })}>
          {familias.map((f) => (
            <option key={f} value={f}>
              {t(`editar.familias.${f}`)}
            </option>
          ))}
        </select>
      </label>
      <label class="campo-en-linea">
        {t("editar.tamano")}
        <CampoNumero
          valor={estilo.tamano}
          min={4}
          max={200}
          etiqueta={t("editar.tamano")}
          cambiar={(tamano) => cambiar({ tamano })}
        />
        <span>{t("editar.pt")}</span>
      </label>
      <CampoColor
        color={estilo.color}
        etiqueta={t("editar.color")}
        cambiar={(color, grupo) => cambiar({ color }, grupo)}
      />
      <span class="propiedades-botones" role="group" aria-label={t("editar.estiloLetra")}>
        <button
          type="button"
          class="boton-estilo"
          aria-label={t("editar.negrita")}
          aria-pressed={estilo.negrita}
          disabled={original}
          title={ayuda}
          onClick={() => cambiar({ negrita: !estilo.negrita })}
        >
          <strong>{t("editar.negritaCorta")}</strong>
        </button>
        <button
          type="button"
          class="boton-estilo"
          aria-label={t("editar.cursiva")}
          aria-pressed={estilo.cursiva}
          disabled={original}
          title={ayuda}
          onClick={() => cambiar({ cursiva: !estilo.cursiva })}
        >
          <em>{t("editar.cursivaCorta")}</em>
        </button>
      </span>
      <span class="propiedades-botones" role="group" aria-label={t("editar.alineacion")}>
        {alineaciones.map((a) => (
          <button
            key={a}
            type="button"
            class="boton-estilo"
            aria-label={t(`editar.alineaciones.${a}`)}
            title={t(`editar.alineaciones.${a}`)}
            aria-pressed={estilo.alineacion === a}
            onClick={() => cambiar({ alineacion: a })}
          >
            <Alinear valor={a} />
          </button>
        ))}
      </span>
    </>
  );
}

function AvisosLetra({ e, informe }: { e: ElementoEdicion; informe: InformeEdicion | undefined }) {
  if (e.tipo !== "texto" && e.tipo !== "bloque") return null;
  const frases: string[] = [];
  const { letra: original, signos } = avisosDeLetra(e, informe);
  if (original && e.tipo === "bloque") {
    const familia = t(`editar.familias.${e.bloque.familia}`);
    frases.push(
      original.tipo === "noSirve"
        ? t("editar.letraNoSirve", { familia })
        : t("editar.letraFaltan", { familia, letras: original.letras.join("") }),
    );
  }
  if (signos.length > 0) frases.push(t("editar.signos", { letras: signos.join(" ") }));
  return frases.length > 0 ? (
    <span class="propiedades-aviso" role="note">
      {frases.join(" ")}
    </span>
  ) : null;
}

function CasillaCubrir({ borrar, cambiar }: { borrar: boolean; cambiar: (borrar: boolean) => void }) {
  return (
    <>
      <label class="propiedades-casilla" title={t("editar.soloCubrirAyuda")}>
        <input type="checkbox" checked={!borrar} onChange={(e) => cambiar(!e.currentTarget.checked)} />
        {t("editar.soloCubrir")}
      </label>
      <span class="propiedades-aviso">{t(borrar ? "editar.taparBorra" : "editar.taparCubre")}</span>
    </>
  );
}

function ControlesMarca({
  ajuste,
  grosor,
  opacidad,
  cambiar,
}: {
  ajuste: Partial<AjusteMarca> & { color: Color };
  grosor: boolean;
  opacidad: boolean;
  cambiar: (parcial: Partial<AjusteMarca>, grupo?: string) => void;
}) {
  return (
    <>
      <CampoColor
        color={ajuste.color}
        etiqueta={t("editar.color")}
        cambiar={(color, grupo) => cambiar({ color }, grupo)}
      />
      {grosor && ajuste.grosor !== undefined && (
        <label class="campo-en-linea">
          {t("editar.grosor")}
          <CampoNumero
            valor={ajuste.grosor}
            min={0.5}
            max={20}
            etiqueta={t("editar.grosor")}
            cambiar={(g) => cambiar({ grosor: g })}
          />
          <span>{t("editar.pt")}</span>
        </label>
      )}
      {opacidad && ajuste.opacidad !== undefined && (
        <CampoOpacidad valor={ajuste.opacidad} cambiar={(o, grupo) => cambiar({ opacidad: o }, grupo)} />
      )}
    </>
  );
}

interface Props {
  m: Marco;
  clave: string;
  estado: EstadoEdicion;
  herramienta: HerramientaEdicion | null;
  preferencias: PreferenciasEdicion;
  id: DocumentId;
  /** The reports of the runs that drew the pages' pictures shown, by "document id:page index". */
  informes: ReadonlyMap<string, InformeEdicion>;
}

export function PanelPropiedades({ m, clave, estado, herramienta, preferencias, id, informes }: Props) {
  const objetivo = objetivoPropiedades(estado, herramienta);
  const cambiar = (op: (s: EstadoEdicion) => EstadoEdicion) => cambiarEdicion(m, clave, op);
  const prefs = (cambio: (p: PreferenciasEdicion) => PreferenciasEdicion) => cambiarPreferenciasEditar(m, cambio);
  const quitar = (e: ElementoEdicion) => (
    <button type="button" class="propiedades-quitar" onClick={() => cambiar((s) => quitarElemento(s, e.clave))}>
      {t("editar.quitar")}
    </button>
  );
  let contenido;
  switch (objetivo.tipo) {
    case "texto": {
      const e = objetivo.elemento;
      if (e.tipo !== "texto" && e.tipo !== "bloque") return null;
      contenido = (
        <>
          <ControlesTexto
            estilo={e.estilo}
            bloque={e.tipo === "bloque"}
            cambiar={(parcial, grupo) => cambiar((s) => cambiarEstilo(s, e.clave, parcial, grupo ?? null))}
          />
          <AvisosLetra e={e} informe={informes.get(claveBloques(id, paginaDeElemento(e)))} />
          {quitar(e)}
        </>
      );
      break;
    }
    case "tapa": {
      const e = objetivo.elemento;
      if (e.tipo !== "tapa") return null;
      contenido = (
        <>
          <CampoColor
            color={e.color}
            etiqueta={t("editar.color")}
            cambiar={(color, grupo) => cambiar((s) => cambiarTapa(s, e.clave, { color }, grupo))}
          />
          <CasillaCubrir borrar={e.borrar} cambiar={(borrar) => cambiar((s) => cambiarTapa(s, e.clave, { borrar }))} />
          {quitar(e)}
        </>
      );
      break;
    }
    case "marca": {
      const e = objetivo.elemento;
      if (e.tipo !== "marca") return null;
      const marca = e.marca;
      contenido = (
        <>
          <ControlesMarca
            ajuste={marca}
            grosor={"grosor" in marca}
            opacidad={"opacidad" in marca}
            cambiar={(parcial, grupo) => cambiar((s) => cambiarMarca(s, e.clave, parcial, grupo ?? null))}
          />
          {marca.tipo === "linea" && (
            <label class="propiedades-casilla">
              <input
                type="checkbox"
                checked={marca.flecha}
                onChange={(ev) => {
                  const flecha = ev.currentTarget.checked;
                  cambiar((s) => cambiarMarca(s, e.clave, { flecha }));
                }}
              />
              {t("editar.conFlecha")}
            </label>
          )}
          {quitar(e)}
        </>
      );
      break;
    }
    case "textoProximo":
      contenido = (
        <ControlesTexto
          estilo={preferencias.estilo}
          bloque={false}
          cambiar={(parcial) =>
            prefs((p) => preferenciasConEstilo(p, parcial as Partial<PreferenciasEdicion["estilo"]>))
          }
        />
      );
      break;
    case "tapaProximo": {
      const { color, borrar } = preferencias.tapa;
      const tapa = (parcial: Partial<PreferenciasEdicion["tapa"]>) =>
        prefs((p) => ({ ...p, tapa: { ...p.tapa, ...parcial } }));
      contenido = (
        <>
          <label class="propiedades-casilla">
            <input
              type="checkbox"
              checked={color === null}
              onChange={(e) => tapa({ color: e.currentTarget.checked ? null : [255, 255, 255] })}
            />
            {t("editar.colorFondo")}
          </label>
          {color !== null && (
            <CampoColor color={color} etiqueta={t("editar.color")} cambiar={(c) => tapa({ color: c })} />
          )}
          <CasillaCubrir borrar={borrar} cambiar={(b) => tapa({ borrar: b })} />
        </>
      );
      break;
    }
    case "marcaProximo": {
      const h = objetivo.herramienta;
      const ajuste = preferencias.marcas[h];
      contenido = (
        <ControlesMarca
          ajuste={ajuste}
          grosor={["rectangulo", "linea", "flecha", "lapiz"].includes(h)}
          opacidad={h !== "nota"}
          cambiar={(parcial) => prefs((p) => ({ ...p, marcas: { ...p.marcas, [h]: { ...p.marcas[h], ...parcial } } }))}
        />
      );
      break;
    }
    case "pista":
      return (
        <div class="propiedades" role="toolbar" aria-label={t("editar.propiedades")}>
          <span class="propiedades-aviso">{t(objetivo.clave)}</span>
        </div>
      );
  }
  return (
    <div class="propiedades" role="toolbar" aria-label={t("editar.propiedades")}>
      <span class="propiedades-titulo">{t(`editar.titulos.${objetivo.tipo}`)}</span>
      {contenido}
    </div>
  );
}
