// Initials on every page, or on the pages of a range: one picture at the same distance from a corner.
import { useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { urlFirma } from "../../base/cliente/imagenes";
import type { FirmaGuardada, TamanoPagina } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import { aspectoDe } from "../../modelos/estampar/estado";
import {
  anchoInicialMm,
  anchoValidoMm,
  cajasIniciales,
  esquinas,
  paginasIniciales,
  type EleccionPaginas,
  type Esquina,
} from "../../modelos/estampar/iniciales";
import { puntosPorMm } from "../../modelos/estampar/pantalla";
import type { Marco } from "../../tienda/marco";
import { colocarIniciales } from "../../flujos/estampar";

interface Props {
  m: Marco;
  clave: string;
  biblioteca: readonly FirmaGuardada[];
  inicial: FirmaGuardada;
  paginas: readonly TamanoPagina[];
  onCancelar: () => void;
}

export function DialogoIniciales({ m, clave, biblioteca, inicial, paginas, onCancelar }: Props) {
  const [firma, setFirma] = useState(inicial.id);
  const [eleccion, setEleccion] = useState<EleccionPaginas>("todas");
  const [rango, setRango] = useState("");
  const [esquina, setEsquina] = useState<Esquina>("abajoDerecha");
  const [ancho, setAncho] = useState(String(anchoInicialMm));
  const todas = useRef<HTMLInputElement>(null);
  const base = useId();
  useLayoutEffect(() => todas.current?.focus(), []);

  const total = paginas.length;
  const elegidas = paginasIniciales(eleccion, rango, total);
  const mm = ancho.trim() === "" ? Number.NaN : Number(ancho.replace(",", "."));
  const elegida = biblioteca.find((g) => g.id === firma);
  let mensaje: { texto: string; error: boolean } | null = null;
  if ("error" in elegidas && elegidas.error !== "vacio") {
    mensaje = { texto: t(`separar.${elegidas.error}`, { detalle: elegidas.detalle, total }), error: true };
  } else if (!anchoValidoMm(mm)) {
    mensaje = { texto: t("firmar.iniciales.anchoInvalido"), error: true };
  } else if ("paginas" in elegidas) {
    mensaje = { texto: t("firmar.iniciales.resumen", { n: elegidas.paginas.length }), error: false };
  }
  const listas = "paginas" in elegidas ? elegidas.paginas : [];
  const puede = elegida !== undefined && listas.length > 0 && anchoValidoMm(mm);

  const colocar = () => {
    if (!puede || !elegida) return;
    colocarIniciales(
      m,
      clave,
      elegida.id,
      cajasIniciales(paginas, listas, aspectoDe(elegida), mm * puntosPorMm, esquina),
    );
  };

  return (
    <div class="fondo-dialogo">
      <form
        class="dialogo dialogo-iniciales"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${base}-t`}
        onSubmit={(e) => {
          e.preventDefault();
          colocar();
        }}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onCancelar();
          }
        }}
      >
        <h2 id={`${base}-t`}>{t("firmar.iniciales.titulo")}</h2>
        <p class="tenue">{t("firmar.iniciales.ayuda")}</p>
        <fieldset class="iniciales-firmas">
          <legend>{t("firmar.iniciales.firma")}</legend>
          {biblioteca.map((g) => (
            <label key={g.id} class="iniciales-firma">
              <input type="radio" name={`${base}-firma`} checked={g.id === firma} onChange={() => setFirma(g.id)} />
              <img src={urlFirma(g.id)} alt="" />
              {g.nombre}
            </label>
          ))}
        </fieldset>
        <fieldset>
          <legend>{t("firmar.iniciales.paginas")}</legend>
          <label class="campo-en-linea">
            <input
              ref={todas}
              type="radio"
              name={`${base}-paginas`}
              checked={eleccion === "todas"}
              onChange={() => setEleccion("todas")}
            />
            {t("firmar.iniciales.todas", { total })}
          </label>
          <label class="campo-en-linea">
            <input
              type="radio"
              name={`${base}-paginas`}
              checked={eleccion === "rango"}
              onChange={() => setEleccion("rango")}
            />
            {t("firmar.iniciales.rango")}
            <input
              type="text"
              placeholder="1-3, 5, 8-"
              value={rango}
              aria-label={t("firmar.iniciales.rango")}
              onFocus={() => setEleccion("rango")}
              onInput={(e) => setRango(e.currentTarget.value)}
            />
          </label>
        </fieldset>
        <fieldset>
          <legend>{t("firmar.iniciales.esquina")}</legend>
          {esquinas.map((e) => (
            <label key={e} class="campo-en-linea">
              <input type="radio" name={`${base}-esquina`} checked={esquina === e} onChange={() => setEsquina(e)} />
              {t(`firmar.iniciales.esquinas.${e}`)}
            </label>
          ))}
        </fieldset>
        <label class="campo-en-linea">
          {t("firmar.ancho")}
          <input
            type="number"
            min={5}
            max={200}
            class="campo-ancho"
            value={ancho}
            onInput={(e) => setAncho(e.currentTarget.value)}
          />
          {t("firmar.mm")}
        </label>
        {mensaje &&
          (mensaje.error ? (
            <p class="aviso-error" role="alert">
              {mensaje.texto}
            </p>
          ) : (
            <p class="tenue">{mensaje.texto}</p>
          ))}
        <div class="botones">
          <button type="button" onClick={onCancelar}>
            {t("firmar.cancelar")}
          </button>
          <button type="submit" class="principal" disabled={!puede}>
            {t("firmar.iniciales.colocar")}
          </button>
        </div>
      </form>
    </div>
  );
}
