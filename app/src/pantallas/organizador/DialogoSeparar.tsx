// The split dialog: one page per file, every N pages, or typed ranges; the groups are worked out at each change.
import { useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";
import { gruposSeparar, type Grupo, type ModoSeparar } from "../../base/rangos/rangos";

interface Props {
  total: number;
  onCancelar: () => void;
  onSeparar: (grupos: Grupo[]) => void;
}

export function DialogoSeparar({ total, onCancelar, onSeparar }: Props) {
  const [modo, setModo] = useState<ModoSeparar>("cada");
  const [textoN, setTextoN] = useState("10");
  const [rangos, setRangos] = useState("");
  const primera = useRef<HTMLInputElement>(null);
  const base = useId();
  useLayoutEffect(() => primera.current?.focus(), []);

  const resultado = gruposSeparar(modo, textoN, rangos, total, t);
  const grupos = "grupos" in resultado ? resultado.grupos : [];
  const error = "error" in resultado && !(modo === "rangos" && rangos.trim() === "") ? resultado.error : null;
  const opcion = (valor: ModoSeparar) => ({
    type: "radio",
    name: "modo",
    value: valor,
    checked: modo === valor,
    onChange: () => setModo(valor),
  });
  return (
    <div class="fondo-dialogo">
      <form
        class="dialogo dialogo-separar"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${base}-t`}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onCancelar();
          }
        }}
        onSubmit={(e) => {
          e.preventDefault();
          if (grupos.length > 0) onSeparar(grupos);
        }}
      >
        <h2 id={`${base}-t`}>{t("separar.titulo")}</h2>
        <div class="separar-opcion">
          <input ref={primera} id={`${base}-cada`} {...opcion("cada")} />
          <label for={`${base}-cada`}>{t("separar.cada")}</label>
        </div>
        <div class="separar-opcion">
          <input id={`${base}-n`} {...opcion("cadaN")} />
          <label for={`${base}-n`}>{t("separar.cadaN")}</label>
          <input
            class="campo-numero"
            inputMode="numeric"
            value={textoN}
            aria-label={t("separar.cadaNSufijo")}
            onFocus={() => setModo("cadaN")}
            onInput={(e) => setTextoN(e.currentTarget.value)}
          />
          <span>{t("separar.cadaNSufijo")}</span>
        </div>
        <div class="separar-opcion">
          <input id={`${base}-r`} {...opcion("rangos")} />
          <label for={`${base}-r`}>{t("separar.rangos")}</label>
          <input
            class="campo-rangos"
            value={rangos}
            placeholder="1-3, 5, 8-"
            aria-label={t("separar.rangos")}
            aria-describedby={`${base}-ayuda`}
            aria-invalid={modo === "rangos" && error !== null}
            onFocus={() => setModo("rangos")}
            onInput={(e) => setRangos(e.currentTarget.value)}
          />
        </div>
        <p id={`${base}-ayuda`} class="ayuda">
          {t("separar.rangosAyuda")}
        </p>
        {error !== null ? (
          <p class="aviso-error" role="alert">
            {error}
          </p>
        ) : (
          <p class="separar-resumen">{grupos.length > 0 ? t("separar.resumen", { n: grupos.length }) : ""}</p>
        )}
        <div class="botones">
          <button type="button" onClick={onCancelar}>
            {t("separar.cancelar")}
          </button>
          <button type="submit" class="principal" disabled={grupos.length === 0}>
            {t("separar.elegirCarpeta")}
          </button>
        </div>
      </form>
    </div>
  );
}
