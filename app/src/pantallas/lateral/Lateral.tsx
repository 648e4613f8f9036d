// The sidebar of reading mode: thumbnails, or the outline when the document has one and it is chosen.
import type { DocumentId, EntradaIndice, TamanoPagina } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import type { EleccionLateral } from "../../tienda/estado";
import { ArbolIndice } from "./ArbolIndice";
import { PanelMiniaturas } from "./PanelMiniaturas";

interface Props {
  id: DocumentId;
  paginas: readonly TamanoPagina[];
  actual: number;
  indice: readonly EntradaIndice[] | undefined;
  eleccion: EleccionLateral;
  onElegir: (eleccion: EleccionLateral) => void;
  onIr: (pagina: number) => void;
}

export function Lateral({ id, paginas, actual, indice, eleccion, onElegir, onIr }: Props) {
  const conIndice = indice !== undefined && indice.length > 0;
  const pestana = (valor: EleccionLateral, clave: string) => (
    <button type="button" role="tab" aria-selected={eleccion === valor} onClick={() => onElegir(valor)}>
      {t(clave)}
    </button>
  );
  return (
    <aside class="lateral">
      {conIndice && (
        <div class="lateral-pestanas" role="tablist">
          {pestana("paginas", "lateral.miniaturas")}
          {pestana("indice", "lateral.indice")}
        </div>
      )}
      {conIndice && eleccion === "indice" ? (
        <ArbolIndice items={indice} onIr={onIr} />
      ) : (
        <PanelMiniaturas id={id} paginas={paginas} actual={actual} onIr={onIr} />
      )}
    </aside>
  );
}
