// The prompt that unlocks a protected document.
import { useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";

interface Props {
  nombre: string;
  /** True when the password opened the document. */
  onProbar: (contrasena: string) => Promise<boolean>;
  onCancelar: () => void;
}

export function DialogoContrasena({ nombre, onProbar, onCancelar }: Props) {
  const [texto, setTexto] = useState("");
  const [probando, setProbando] = useState(false);
  const [incorrecta, setIncorrecta] = useState(false);
  const campo = useRef<HTMLInputElement>(null);
  const titulo = useId();
  useLayoutEffect(() => campo.current?.focus(), []);

  const probar = async (e: Event) => {
    e.preventDefault();
    if (texto === "" || probando) return;
    setProbando(true);
    const abierto = await onProbar(texto);
    if (abierto) return;
    setProbando(false);
    setIncorrecta(true);
    setTexto("");
    campo.current?.focus();
  };

  return (
    <div class="fondo-dialogo">
      <form
        class="dialogo"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titulo}
        onSubmit={probar}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onCancelar();
          }
        }}
      >
        <h2 id={titulo}>{t("contrasena.titulo")}</h2>
        <p>{t("contrasena.texto", { nombre })}</p>
        <label>
          {t("contrasena.campo")}
          <input
            ref={campo}
            type="password"
            autocomplete="off"
            value={texto}
            aria-invalid={incorrecta}
            onInput={(e) => setTexto(e.currentTarget.value)}
          />
        </label>
        {incorrecta && (
          <p class="aviso-error" role="alert">
            {t("contrasena.incorrecta")}
          </p>
        )}
        <div class="botones">
          <button type="button" onClick={onCancelar}>
            {t("contrasena.cancelar")}
          </button>
          <button type="submit" class="principal" disabled={texto === "" || probando}>
            {t("contrasena.abrir")}
          </button>
        </div>
      </form>
    </div>
  );
}
