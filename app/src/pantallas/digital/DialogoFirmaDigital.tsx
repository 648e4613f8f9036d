// "Firmar con certificado": the key source (a .p12 file with its password, a token with its PIN, or the
// key ring where there is one), the certificate that will sign, the appearance, what the network will be
// used for, the signing settings, and the signing itself. The dialog keeps its state in a store of its
// own, so the password and the PIN go when it closes.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { CertificadoInfo } from "../../base/cliente/tipos";
import { capacidadesEnUso, traducir as t } from "../../base/idioma/traduccion";
import { nombreDeRuta } from "../../modelos/comun/nombres";
import {
  certificadoVigente,
  claveCertificadoToken,
  dialogoInicial,
  identidadElegida,
  origenesDisponibles,
  puedeFirmar,
  textoCertificado,
  textoRed,
  textoSinTokens,
  usoDeRed,
  type Apariencia,
  type EstadoDialogo,
  type EstampaDada,
  type FuenteClave,
} from "../../modelos/digital/modelo";
import type { Marco } from "../../tienda/marco";
import { crearTienda } from "../../tienda/tienda";
import { usarTienda } from "../../tienda/usarTienda";
import {
  abrirCertificado,
  buscarCertificados,
  buscarTokens,
  cerrarFirmaDigital,
  editarAjustes,
  elegirApariencia,
  elegirArchivoModulo,
  elegirArchivoP12,
  elegirCertificadoToken,
  elegirFuente,
  elegirIdentidad,
  elegirModulo,
  elegirToken,
  escribirContrasena,
  escribirPin,
  firmarConCertificado,
  guardarAjustes,
  iniciarDialogo,
  type Dialogo,
} from "../../flujos/digital";
import { retenerTab } from "../comun/foco";

interface Props {
  m: Marco;
  clave: string;
  dada: EstampaDada | null;
  /** The signature field under the stamp, or null. */
  campo: string | null;
}

const textosFuente: Record<FuenteClave, string> = {
  p12: "digital.origenP12",
  llavero: "digital.origenLlavero",
  token: "digital.origenToken",
};

const apariencias: readonly [Apariencia, string][] = [
  ["invisible", "digital.invisible"],
  ["visible", "digital.visible"],
  ["texto", "digital.visibleTexto"],
];

export function DescripcionCertificado({ info, avisar = true }: { info: CertificadoInfo; avisar?: boolean }) {
  return (
    <div class="certificado">
      <p class="certificado-texto">{textoCertificado(info, t)}</p>
      {avisar && !certificadoVigente(info, new Date()) && (
        <p class="aviso-error" role="alert">
          {t("digital.vencido")}
        </p>
      )}
    </div>
  );
}

/**
 * The error of a field: a line beside it, named by the field as its error, and the focus moved to the field
 * each time the error comes, so it is seen where the field is and not at the foot of a scrolled dialog.
 */
function usarErrorDeCampo(s: EstadoDialogo, campo: "contrasena" | "pin") {
  const id = useId();
  const ref = useRef<HTMLInputElement>(null);
  const activo = s.campoError === campo && s.error !== "";
  useEffect(() => {
    if (!activo) return;
    ref.current?.focus();
    ref.current?.select();
  }, [activo, s.error]);
  const linea = activo ? (
    <p id={id} class="aviso-error" role="alert">
      {s.error}
    </p>
  ) : null;
  return { ref, linea, props: activo ? { "aria-invalid": true, "aria-errormessage": id } : {} };
}

function FuenteP12({ d, s }: { d: Dialogo; s: EstadoDialogo }) {
  const base = useId();
  const error = usarErrorDeCampo(s, "contrasena");
  return (
    <div class="digital-fuente">
      <div class="campo-en-linea">
        <span class="digital-archivo" title={s.archivo ?? undefined}>
          {s.archivo === null ? t("digital.ningunArchivo") : nombreDeRuta(s.archivo)}
        </span>
        <button type="button" disabled={s.ocupado} onClick={() => void elegirArchivoP12(d)}>
          {t("digital.elegirArchivo")}
        </button>
      </div>
      <label>
        {t("digital.contrasena")}
        <input
          ref={error.ref}
          type="password"
          autocomplete="off"
          value={s.contrasena}
          disabled={s.archivo === null}
          readOnly={s.ocupado}
          aria-describedby={`${base}-nota`}
          {...error.props}
          onInput={(e) => escribirContrasena(d, e.currentTarget.value)}
        />
      </label>
      {error.linea}
      <p id={`${base}-nota`} class="tenue">
        {t("digital.contrasenaNota")}
      </p>
      {s.certificado ? (
        <DescripcionCertificado info={s.certificado} />
      ) : (
        <button
          type="button"
          disabled={s.archivo === null || s.contrasena === "" || s.ocupado}
          onClick={() => void abrirCertificado(d)}
        >
          {t("digital.abrirCertificado")}
        </button>
      )}
    </div>
  );
}

function FuenteToken({ d, s }: { d: Dialogo; s: EstadoDialogo }) {
  const base = useId();
  const error = usarErrorDeCampo(s, "pin");
  const opciones = s.modulo !== "" && !s.sugerencias.includes(s.modulo) ? [...s.sugerencias, s.modulo] : s.sugerencias;
  return (
    <div class="digital-fuente">
      {s.sugerencias.length > 0 ? (
        <label>
          {t("digital.biblioteca")}
          <select value={s.modulo} disabled={s.ocupado} onChange={(e) => elegirModulo(d, e.currentTarget.value)}>
            {opciones.map((ruta) => (
              <option key={ruta} value={ruta}>
                {ruta}
              </option>
            ))}
          </select>
        </label>
      ) : (
        <div>
          <span class="etiqueta-campo">{t("digital.biblioteca")}</span>
          <p class={s.modulo === "" ? "tenue" : "digital-archivo"} title={s.modulo || undefined}>
            {s.modulo === "" ? t("digital.bibliotecaNinguna") : s.modulo}
          </p>
        </div>
      )}
      <div class="botones-fila">
        <button type="button" disabled={s.ocupado} onClick={() => void elegirArchivoModulo(d)}>
          {t("digital.elegirBiblioteca")}
        </button>
        <button type="button" disabled={s.modulo === "" || s.ocupado} onClick={() => void buscarTokens(d)}>
          {t("digital.buscarTokens")}
        </button>
      </div>
      {s.tokens !== null && s.tokens.length === 0 && <p class="tenue">{textoSinTokens(s.modulo, t)}</p>}
      {s.tokens !== null && s.tokens.length > 0 && (
        <>
          <label>
            {t("digital.token")}
            <select
              value={s.ranura === null ? "" : String(s.ranura)}
              disabled={s.ocupado}
              onChange={(e) => {
                const elegido = s.tokens?.find((k) => String(k.ranura) === e.currentTarget.value);
                if (elegido) elegirToken(d, elegido.ranura);
              }}
            >
              {s.tokens.map((k) => (
                <option key={k.ranura} value={String(k.ranura)}>
                  {k.nombre}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t("digital.pin")}
            <input
              ref={error.ref}
              type="password"
              autocomplete="off"
              inputMode="numeric"
              value={s.pin}
              readOnly={s.ocupado}
              aria-describedby={`${base}-pin`}
              {...error.props}
              onInput={(e) => escribirPin(d, e.currentTarget.value)}
            />
          </label>
          {error.linea}
          <p id={`${base}-pin`} class="tenue">
            {t("digital.pinNota")}
          </p>
          <button
            type="button"
            disabled={s.ranura === null || s.pin === "" || s.ocupado}
            onClick={() => void buscarCertificados(d)}
          >
            {t("digital.buscarToken")}
          </button>
        </>
      )}
      {s.certificadosToken !== null && s.certificadosToken.length === 0 && (
        <p class="tenue">{t("digital.tokenNinguno")}</p>
      )}
      {s.certificadosToken !== null && s.certificadosToken.length > 0 && (
        <div class="digital-lista" role="radiogroup" aria-label={t("digital.origen")}>
          {s.certificadosToken.map((c) => {
            const clave = claveCertificadoToken(c);
            return (
              <label key={clave} class="campo-en-linea">
                <input
                  type="radio"
                  name={`${base}-certificado`}
                  checked={s.elegido === clave}
                  onChange={() => elegirCertificadoToken(d, clave)}
                />
                {`${c.token} · ${textoCertificado(c.info, t)}`}
              </label>
            );
          })}
        </div>
      )}
    </div>
  );
}

function FuenteLlavero({ d, s }: { d: Dialogo; s: EstadoDialogo }) {
  const base = useId();
  const elegida = identidadElegida(s);
  return (
    <div class="digital-fuente">
      {s.identidades === null && (
        <p class="tenue" role="status">
          {t("digital.llaveroCargando")}
        </p>
      )}
      {s.identidades !== null && s.identidades.length === 0 && <p class="tenue">{t("digital.llaveroNinguno")}</p>}
      {s.identidades !== null && s.identidades.length > 0 && (
        <div class="digital-lista" role="radiogroup" aria-label={t("digital.origenLlavero")}>
          {s.identidades.map((i) => (
            <label key={i.huella} class="campo-en-linea">
              <input
                type="radio"
                name={`${base}-identidad`}
                checked={s.huella === i.huella}
                onChange={() => elegirIdentidad(d, i.huella)}
              />
              {textoCertificado(i.info, t)}
            </label>
          ))}
        </div>
      )}
      {elegida && !certificadoVigente(elegida.info, new Date()) && (
        <p class="aviso-error" role="alert">
          {t("digital.vencido")}
        </p>
      )}
      <p class="tenue">{t("digital.llaveroNota")}</p>
    </div>
  );
}

export function DialogoFirmaDigital({ m, clave, dada, campo }: Props) {
  const [d] = useState(() => crearTienda(dialogoInicial(dada !== null)));
  const s = usarTienda(d);
  const base = useId();
  const formulario = useRef<HTMLFormElement>(null);
  useLayoutEffect(() => {
    const antes = document.activeElement;
    formulario.current?.querySelector<HTMLElement>("input:checked")?.focus();
    // Closed, the dialog gives the focus back to what had it, when that is still there.
    return () => {
      if (antes instanceof HTMLElement && antes.isConnected) antes.focus();
    };
  }, [d]);
  useEffect(() => void iniciarDialogo(d), [d]);
  const fuentes = origenesDisponibles(capacidadesEnUso());
  const uso = usoDeRed(s.guardados);

  return (
    <div class="fondo-dialogo">
      <form
        ref={formulario}
        class="dialogo dialogo-digital"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${base}-t`}
        aria-busy={s.ocupado}
        onSubmit={(e) => {
          e.preventDefault();
          void firmarConCertificado(m, d, clave);
        }}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            if (!d.obtener().ocupado) cerrarFirmaDigital(m);
          } else {
            // Focus stays in the dialog.
            retenerTab(e, formulario.current);
          }
        }}
      >
        <h2 id={`${base}-t`}>{t("digital.titulo")}</h2>
        {/* The key on the left, how the signature will look and what it will reach on the right: with a token's
            certificate found the whole dialog still fits the default window. */}
        <div class="digital-columnas">
          <div class="digital-columna">
            <fieldset>
              <legend>{t("digital.origen")}</legend>
              {fuentes.map((f) => (
                <label key={f} class="campo-en-linea">
                  <input
                    type="radio"
                    name={`${base}-fuente`}
                    checked={s.fuente === f}
                    disabled={s.ocupado && s.fuente !== f}
                    onChange={() => void elegirFuente(d, f)}
                  />
                  {t(textosFuente[f])}
                </label>
              ))}
            </fieldset>
            {s.fuente === "p12" && <FuenteP12 d={d} s={s} />}
            {s.fuente === "token" && <FuenteToken d={d} s={s} />}
            {s.fuente === "llavero" && <FuenteLlavero d={d} s={s} />}
          </div>
          <div class="digital-columna">
            <fieldset>
              <legend>{t("digital.apariencia")}</legend>
              {apariencias.map(([valor, texto]) => (
                <label key={valor} class="campo-en-linea">
                  <input
                    type="radio"
                    name={`${base}-apariencia`}
                    checked={s.apariencia === valor}
                    disabled={valor !== "invisible" && dada === null}
                    onChange={() => elegirApariencia(d, valor)}
                  />
                  {t(texto)}
                </label>
              ))}
              {dada === null && <p class="tenue">{t("digital.sinColocada")}</p>}
              {dada?.varias && s.apariencia !== "invisible" && <p class="tenue">{t("digital.variasColocadas")}</p>}
              {campo !== null && <p class="tenue">{t("digital.enCampo", { campo })}</p>}
            </fieldset>
            <p class={uso === "ninguna" ? "nota-red" : "nota-red usa-red"}>{textoRed(s.guardados, t)}</p>
            <details class="digital-ajustes">
              <summary>{t("digital.ajustes")}</summary>
              <label>
                {t("digital.tsa")}
                <input
                  type="url"
                  placeholder={t("digital.tsaEjemplo")}
                  value={s.editados.tsa}
                  aria-describedby={`${base}-tsa`}
                  onInput={(e) => editarAjustes(d, { tsa: e.currentTarget.value })}
                  onKeyDown={(e) => {
                    // Enter here saves the settings; it does not sign.
                    if (e.key === "Enter") {
                      e.preventDefault();
                      if (!d.obtener().ocupado) void guardarAjustes(d);
                    }
                  }}
                />
              </label>
              <p id={`${base}-tsa`} class="tenue">
                {t("digital.tsaAyuda")}
              </p>
              <label class="campo-en-linea">
                <input
                  type="checkbox"
                  checked={s.editados.ltv}
                  onChange={(e) => editarAjustes(d, { ltv: e.currentTarget.checked })}
                />
                {t("digital.ltv")}
              </label>
              {s.estadoAjustes !== "" && (
                <p class="tenue" role="status">
                  {s.estadoAjustes}
                </p>
              )}
              <button type="button" disabled={s.ocupado} onClick={() => void guardarAjustes(d)}>
                {t("digital.guardarAjustes")}
              </button>
            </details>
          </div>
        </div>
        {s.error !== "" && s.campoError === null && (
          <p class="aviso-error" role="alert">
            {s.error}
          </p>
        )}
        <div class="botones">
          <button type="button" disabled={s.ocupado} onClick={() => cerrarFirmaDigital(m)}>
            {t("digital.cancelar")}
          </button>
          {/* While signing it stays enabled, so it keeps the focus; a second press does nothing. */}
          <button type="submit" class="principal" disabled={!s.ocupado && !puedeFirmar(s)} aria-disabled={s.ocupado}>
            {s.ocupado ? t("digital.firmando") : t("digital.firmar")}
          </button>
        </div>
      </form>
    </div>
  );
}
