// Importing a picture of a signature or a seal: the prepared preview, reloaded whenever background removal
// is switched, a name from the file's, and the errors of each kind in the dialog.
import { useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { urlVista } from "../../base/cliente/imagenes";
import { traducir as t } from "../../base/idioma/traduccion";
import { nombreDeRuta } from "../../modelos/comun/nombres";
import type { Marco } from "../../tienda/marco";
import { importarFirma } from "../../flujos/estampar";

const extensionImagen = /\.(png|jpe?g)$/i;

/** Scanned and photographed pictures come as JPEG, where a white background is the rule. */
export const quitarFondoInicial = (ruta: string) => /\.jpe?g$/i.test(ruta);
export const nombreImportado = (ruta: string) => nombreDeRuta(ruta).replace(extensionImagen, "");

export function DialogoImportar({ m, ruta, onCancelar }: { m: Marco; ruta: string; onCancelar: () => void }) {
  const [quitarFondo, setQuitarFondo] = useState(() => quitarFondoInicial(ruta));
  const [nombre, setNombre] = useState(() => nombreImportado(ruta));
  const [vistaFallida, setVistaFallida] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [guardando, setGuardando] = useState(false);
  const campo = useRef<HTMLInputElement>(null);
  const base = useId();
  useLayoutEffect(() => campo.current?.focus(), []);

  const guardar = async () => {
    if (vistaFallida || guardando) return;
    setGuardando(true);
    const fallo = await importarFirma(m, ruta, nombre, quitarFondo);
    if (fallo !== null) {
      setError(fallo);
      setGuardando(false);
    }
  };

  return (
    <div class="fondo-dialogo">
      <div
        class="dialogo dialogo-importar"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${base}-t`}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onCancelar();
          }
        }}
      >
        <h2 id={`${base}-t`}>{t("firmar.importarTitulo")}</h2>
        <div class="vista-importar cuadriculado">
          {vistaFallida ? (
            <p class="aviso-error" role="alert">
              {t("firmar.errorImagen")}
            </p>
          ) : (
            <img
              src={urlVista(ruta, quitarFondo)}
              alt={t("firmar.vistaPrevia")}
              onError={() => setVistaFallida(true)}
            />
          )}
        </div>
        <label class="campo-en-linea">
          <input type="checkbox" checked={quitarFondo} onChange={(e) => setQuitarFondo(e.currentTarget.checked)} />
          {t("firmar.quitarFondo")}
        </label>
        <label>
          {t("firmar.nombre")}
          <input
            ref={campo}
            type="text"
            maxLength={80}
            value={nombre}
            onInput={(e) => setNombre(e.currentTarget.value)}
          />
        </label>
        {error !== null && (
          <p class="aviso-error" role="alert">
            {error}
          </p>
        )}
        <div class="botones">
          <button type="button" onClick={onCancelar}>
            {t("firmar.cancelar")}
          </button>
          <button type="button" class="principal" disabled={vistaFallida || guardando} onClick={() => void guardar()}>
            {t("firmar.guardar")}
          </button>
        </div>
      </div>
    </div>
  );
}
