// The bar over the signing screen: the selected stamp's width, rotation and date line, or the preferences
// for the next stamp while none is selected, and the tab's date format and side.
import { idiomaEnUso, traducir as t } from "../../base/idioma/traduccion";
import {
  formatosFecha,
  type FormatoFecha,
  type LadoFecha,
  type PreferenciasFirma,
} from "../../base/preferencias/firma";
import {
  ajustesFechaDe,
  cambiarCaja,
  cambiarFechaEstampa,
  escalarCaja,
  formatearFecha,
  quitarEstampa,
  type EstadoFirmar,
  type EstampaColocada,
  type Tamano,
} from "../../modelos/estampar/modelo";
import { mmDePuntos, puntosPorMm } from "../../modelos/estampar/pantalla";
import type { Marco } from "../../tienda/marco";
import { cambiarAjusteFecha, cambiarFirmar, cambiarPreferencias, girarEstampa } from "../../flujos/estampar";
import { CampoAplicado } from "../comun/CampoAplicado";

function ControlGiro({ m, clave, estampa }: { m: Marco; clave: string; estampa: EstampaColocada }) {
  const girar = (angulo: number) => girarEstampa(m, clave, estampa.clave, angulo);
  return (
    <span class="control-giro">
      <span>{t("firmar.giro")}</span>
      <button
        type="button"
        title={t("firmar.girarIzq")}
        aria-label={t("firmar.girarIzq")}
        onClick={() => girar(estampa.rotacion - 90)}
      >
        ↺
      </button>
      <CampoAplicado
        clase="campo-giro"
        valor={String(estampa.rotacion)}
        etiqueta={t("firmar.giroGrados")}
        aplicar={(texto) => {
          const n = Number(texto.trim().replace(",", "."));
          if (texto.trim() !== "" && Number.isFinite(n) && n !== estampa.rotacion) girar(n);
        }}
      />
      <span>°</span>
      <button
        type="button"
        title={t("firmar.girarDer")}
        aria-label={t("firmar.girarDer")}
        onClick={() => girar(estampa.rotacion + 90)}
      >
        ↻
      </button>
    </span>
  );
}

interface Props {
  m: Marco;
  clave: string;
  estado: EstadoFirmar;
  paginas: readonly Tamano[];
  preferencias: PreferenciasFirma;
}

export function BarraPropiedades({ m, clave, estado, paginas, preferencias }: Props) {
  const elegida = estado.colocadas.find((e) => e.clave === estado.seleccion);
  const tam = elegida && paginas[elegida.pagina];
  const ajustes = ajustesFechaDe(estado, preferencias);
  const ancho = elegida ? elegida.caja.ancho : preferencias.ancho;
  const mostrado = mmDePuntos(ancho);
  const conFecha = elegida ? elegida.fecha : preferencias.fecha;
  const hoy = new Date();
  const aplicarAncho = (texto: string) => {
    const mm = Number(texto.trim().replace(",", "."));
    if (texto.trim() === "" || !Number.isFinite(mm) || mm < 10 || mm > 200 || mm === mostrado) return;
    const puntos = mm * puntosPorMm;
    if (elegida && tam)
      cambiarFirmar(m, clave, (s) =>
        cambiarCaja(s, elegida.clave, escalarCaja(elegida.caja, puntos, tam, elegida.rotacion)),
      );
    else if (!elegida) cambiarPreferencias(m, { ancho: puntos });
  };
  return (
    <div class="barra-propiedades" role="toolbar" aria-label={t("firmar.propiedades")}>
      <strong>{t(elegida ? "firmar.seleccionada" : "firmar.proxima")}</strong>
      <label class="campo-en-linea">
        {t("firmar.ancho")}
        <CampoAplicado
          clase="campo-ancho"
          valor={String(mostrado)}
          etiqueta={t("firmar.ancho")}
          aplicar={aplicarAncho}
        />
        <span>{t("firmar.mm")}</span>
      </label>
      {elegida && <ControlGiro m={m} clave={clave} estampa={elegida} />}
      <label class="campo-en-linea">
        <input
          type="checkbox"
          checked={conFecha}
          onChange={(e) => {
            const si = e.currentTarget.checked;
            if (elegida) cambiarFirmar(m, clave, (s) => cambiarFechaEstampa(s, elegida.clave, si));
            else cambiarPreferencias(m, { fecha: si });
          }}
        />
        {t("firmar.fecha")}
      </label>
      <label class="campo-en-linea">
        {t("firmar.formato")}
        <select
          value={ajustes.formato}
          disabled={!conFecha}
          onChange={(e) => cambiarAjusteFecha(m, clave, { formato: e.currentTarget.value as FormatoFecha })}
        >
          {formatosFecha.map((f) => (
            <option key={f} value={f}>
              {formatearFecha(hoy, f, idiomaEnUso)}
            </option>
          ))}
        </select>
      </label>
      <label class="campo-en-linea">
        {t("firmar.lado")}
        <select
          value={ajustes.lado}
          disabled={!conFecha}
          onChange={(e) => cambiarAjusteFecha(m, clave, { lado: e.currentTarget.value as LadoFecha })}
        >
          {(["derecha", "debajo"] as const).map((l) => (
            <option key={l} value={l}>
              {t(`firmar.lados.${l}`)}
            </option>
          ))}
        </select>
      </label>
      {elegida && (
        <button type="button" onClick={() => cambiarFirmar(m, clave, (s) => quitarEstampa(s, elegida.clave))}>
          {t("firmar.quitar")}
        </button>
      )}
    </div>
  );
}
