// The conversions' dialogs: the choice of pictures, the office suite that is missing, and the progress of
// a running conversion, which leaves the window usable.
import { useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";
import { paginasElegidas, porcentajeAvance } from "../../modelos/conversiones/plan";
import { usarTienda } from "../../tienda/usarTienda";
import type { ControladorConversiones, EleccionImagenes, EstadoProgreso } from "../../flujos/conversiones";
import { retenerTab, usarFocoDelDialogo } from "../comun/foco";

const resoluciones = [72, 150, 300] as const;

interface PropsImagenes {
  total: number;
  onResponder: (eleccion: EleccionImagenes | null) => void;
}

/** The pages "Algunas" gives, or the message that says what is wrong with the field (none while it is blank). */
function leerEleccion(todas: boolean, rangos: string, total: number): { paginas: number[]; error: string | null } {
  if (todas) return { paginas: [], error: null };
  const leido = paginasElegidas(rangos, total);
  if ("paginas" in leido) return { paginas: leido.paginas, error: null };
  const error = rangos.trim() === "" ? null : t(`separar.${leido.error}`, { detalle: leido.detalle, total });
  return { paginas: [], error };
}

export function DialogoImagenes({ total, onResponder }: PropsImagenes) {
  const [formato, setFormato] = useState<"png" | "jpg">("png");
  const [ppp, setPpp] = useState<EleccionImagenes["ppp"]>(150);
  const [todas, setTodas] = useState(true);
  const [rangos, setRangos] = useState("");
  const formulario = useRef<HTMLFormElement>(null);
  const base = useId();
  usarFocoDelDialogo(() => formulario.current?.querySelector<HTMLElement>("input:checked"));

  const { paginas, error } = leerEleccion(todas, rangos, total);
  const n = todas ? total : paginas.length;
  const resumen = error ?? (n > 0 ? t("convertir.imagenes.resumen", { n }) : "");
  return (
    <div class="fondo-dialogo">
      <form
        ref={formulario}
        class="dialogo dialogo-imagenes"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${base}-t`}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onResponder(null);
          } else {
            retenerTab(e, formulario.current);
          }
        }}
        onSubmit={(e) => {
          e.preventDefault();
          if (n > 0) onResponder({ formato, ppp, paginas });
        }}
      >
        <h2 id={`${base}-t`}>{t("convertir.titulo.imagenes")}</h2>
        <fieldset class="opciones">
          <legend>{t("convertir.imagenes.formato")}</legend>
          {(["png", "jpg"] as const).map((f) => (
            <label key={f}>
              <input type="radio" name={`${base}-formato`} checked={formato === f} onChange={() => setFormato(f)} />
              {t(`convertir.imagenes.${f}`)}
            </label>
          ))}
        </fieldset>
        <fieldset class="opciones">
          <legend>{t("convertir.imagenes.resolucion")}</legend>
          {resoluciones.map((r) => (
            <label key={r}>
              <input type="radio" name={`${base}-ppp`} checked={ppp === r} onChange={() => setPpp(r)} />
              {t(`convertir.imagenes.ppp${r}`)}
            </label>
          ))}
        </fieldset>
        <fieldset class="opciones">
          <legend>{t("convertir.imagenes.paginas")}</legend>
          <label>
            <input type="radio" name={`${base}-paginas`} checked={todas} onChange={() => setTodas(true)} />
            {t("convertir.imagenes.todas", { total })}
          </label>
          <div class="campo-en-linea">
            <label>
              <input type="radio" name={`${base}-paginas`} checked={!todas} onChange={() => setTodas(false)} />
              {t("convertir.imagenes.rango")}
            </label>
            <input
              class="campo-rangos"
              value={rangos}
              placeholder="1-3, 5, 8-"
              aria-label={t("convertir.imagenes.rango")}
              aria-describedby={`${base}-ayuda`}
              aria-invalid={error !== null}
              onFocus={() => setTodas(false)}
              onInput={(e) => setRangos(e.currentTarget.value)}
            />
          </div>
          <p id={`${base}-ayuda`} class="ayuda tenue">
            {t("convertir.imagenes.rangoAyuda")}
          </p>
        </fieldset>
        {error !== null ? (
          <p class="aviso-error" role="alert">
            {error}
          </p>
        ) : (
          <p class="imagenes-resumen">{resumen}</p>
        )}
        <div class="botones">
          <button type="button" onClick={() => onResponder(null)}>
            {t("convertir.imagenes.cancelar")}
          </button>
          <button type="submit" class="principal" disabled={n === 0}>
            {t("convertir.imagenes.elegirCarpeta")}
          </button>
        </div>
      </form>
    </div>
  );
}

export function DialogoLibreOffice({ onCerrar }: { onCerrar: (irAlSitio: boolean) => void }) {
  const ahoraNo = useRef<HTMLButtonElement>(null);
  const caja = useRef<HTMLDivElement>(null);
  const base = useId();
  usarFocoDelDialogo(() => ahoraNo.current);
  return (
    <div class="fondo-dialogo">
      <div
        ref={caja}
        class="dialogo"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`${base}-t`}
        aria-describedby={`${base}-d`}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onCerrar(false);
          } else {
            retenerTab(e, caja.current);
          }
        }}
      >
        <h2 id={`${base}-t`}>{t("convertir.libreoffice.titulo")}</h2>
        <p id={`${base}-d`}>{t("convertir.libreoffice.manual")}</p>
        <div class="botones">
          <button ref={ahoraNo} type="button" onClick={() => onCerrar(false)}>
            {t("convertir.libreoffice.ahoraNo")}
          </button>
          <button type="button" class="principal" onClick={() => onCerrar(true)}>
            {t("convertir.libreoffice.irAlSitio")}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The status line: the item being worked on and the share done, or what an indeterminate conversion does. */
export function estadoProgreso(p: EstadoProgreso): { porcentaje: number | null; texto: string } {
  const { avance, unidad } = p;
  if (unidad === "indeterminada" || !avance || avance.total <= 0) {
    return { porcentaje: null, texto: unidad === "indeterminada" ? p.texto : t("convertir.progreso.preparando") };
  }
  const porcentaje = porcentajeAvance(avance);
  const item = t(`convertir.progreso.${unidad}`, {
    hecho: Math.min(avance.hecho + 1, avance.total),
    total: avance.total,
  });
  return { porcentaje, texto: `${item} · ${porcentaje} %` };
}

export function DialogoProgreso({ progreso, onCancelar }: { progreso: EstadoProgreso; onCancelar: () => void }) {
  const cancelar = useRef<HTMLButtonElement>(null);
  const caja = useRef<HTMLDivElement>(null);
  const base = useId();
  useLayoutEffect(() => {
    const antes = document.activeElement;
    cancelar.current?.focus();
    const dialogo = caja.current;
    // Reading goes on meanwhile: the focus goes back only when it is still in the dialog as it closes.
    return () => {
      if (dialogo?.contains(document.activeElement) && antes instanceof HTMLElement && antes.isConnected) antes.focus();
    };
  }, []);
  const { porcentaje, texto } = estadoProgreso(progreso);
  return (
    <div
      ref={caja}
      class="dialogo progreso-conversion"
      role="dialog"
      aria-labelledby={`${base}-t`}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.preventDefault();
        e.stopPropagation();
        if (!progreso.cancelando) onCancelar();
      }}
    >
      <h2 id={`${base}-t`}>{progreso.titulo}</h2>
      <progress
        max={100}
        {...(porcentaje === null ? {} : { value: porcentaje })}
        aria-labelledby={`${base}-t`}
        aria-valuetext={texto}
      />
      <p class="progreso-estado" aria-live="polite">
        {texto}
      </p>
      <p class="tenue">{t("convertir.progreso.seguirLeyendo")}</p>
      <div class="botones">
        <button ref={cancelar} type="button" disabled={progreso.cancelando} onClick={onCancelar}>
          {progreso.cancelando ? t("convertir.progreso.cancelando") : t("convertir.progreso.cancelar")}
        </button>
      </div>
    </div>
  );
}

/** The open dialogs of the window's conversions. */
export function DialogosConversion({ c }: { c: ControladorConversiones }) {
  const { dialogos } = usarTienda(c.tienda);
  const { imagenes, libreoffice, progreso } = dialogos;
  return (
    <>
      {progreso && <DialogoProgreso progreso={progreso} onCancelar={() => c.cancelar()} />}
      {imagenes && <DialogoImagenes total={imagenes.total} onResponder={imagenes.responder} />}
      {libreoffice && <DialogoLibreOffice onCerrar={libreoffice.responder} />}
    </>
  );
}
