// The band above a document with digital signatures: how many, and the verdict of the worst of them.
import { traducir as t } from "../../base/idioma/traduccion";
import { veredictoBanda, type ResultadoVerificacion } from "../../modelos/digital/informe";

interface Props {
  resultado: ResultadoVerificacion | undefined;
  onVer: () => void;
}

export function BandaFirmas({ resultado, onVer }: Props) {
  const { texto, estado } = veredictoBanda(resultado, t);
  return (
    <div class={`banda-firmas banda-${estado ?? "pendiente"}`} role="status">
      <span>{texto}</span>
      <button type="button" onClick={onVer}>
        {t("digital.verFirmas")}
      </button>
    </div>
  );
}
