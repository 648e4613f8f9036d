// The About dialog: name, version, maker and licence, the source link, the notice of included
// components, and the update check's controls.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { abrirDireccion, avisosTerceros, direccionCodigo, versionAplicacion } from "../../base/cliente/shell";
import { idiomaEnUso, traducir as t } from "../../base/idioma/traduccion";
import { Avisos } from "./avisos";

interface Props {
  onCerrar: () => void;
  automatica: boolean;
  onAutomatica: (valor: boolean) => void;
  onBuscar: () => void;
  buscando: boolean;
}

export function AcercaDe({ onCerrar, automatica, onAutomatica, onBuscar, buscando }: Props) {
  const [version, setVersion] = useState("");
  const [avisos, setAvisos] = useState<string | null>(null);
  const [terceros, setTerceros] = useState(false);
  const cerrar = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => cerrar.current?.focus(), []);
  useEffect(() => {
    versionAplicacion().then(setVersion, () => setVersion(""));
  }, []);
  const alternarTerceros = () => {
    setTerceros((v) => !v);
    if (avisos === null) avisosTerceros(idiomaEnUso).then(setAvisos, () => setAvisos(""));
  };
  const codigo = () =>
    void direccionCodigo()
      .then(abrirDireccion)
      .catch(() => undefined);
  return (
    <div class="fondo-dialogo" onClick={(e) => e.target === e.currentTarget && onCerrar()}>
      <div
        class={terceros ? "dialogo acerca-ancho" : "dialogo"}
        role="dialog"
        aria-modal="true"
        aria-labelledby="acerca-t"
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onCerrar();
          }
        }}
      >
        <h2 id="acerca-t">{t("app.nombre")}</h2>
        <p class="tenue">{t("acerca.version", { version })}</p>
        <p>{t("acerca.copyright")}</p>
        <p>{t("acerca.licencia")}</p>
        <p>
          <button type="button" class="enlace" onClick={codigo}>
            {t("acerca.codigo")}
          </button>
          {" · "}
          <button type="button" class="enlace" aria-expanded={terceros} onClick={alternarTerceros}>
            {t("acerca.terceros")}
          </button>
        </p>
        {terceros && (
          <div class="avisos" tabIndex={0} role="document" aria-label={t("acerca.terceros")}>
            <Avisos texto={avisos ?? ""} />
          </div>
        )}
        <button type="button" disabled={buscando} aria-busy={buscando} onClick={onBuscar}>
          {buscando ? t("actualizar.buscando") : t("acerca.buscar")}
        </button>
        <label class="casilla">
          <input type="checkbox" checked={automatica} onChange={(e) => onAutomatica(e.currentTarget.checked)} />
          {t("acerca.automatica")}
        </label>
        <div class="botones">
          <button ref={cerrar} type="button" class="principal" onClick={onCerrar}>
            {t("acerca.cerrar")}
          </button>
        </div>
      </div>
    </div>
  );
}
