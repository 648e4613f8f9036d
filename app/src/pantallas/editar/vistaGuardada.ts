// The back end's picture of one page as the save will leave it, for the edit layer to lay over the page
// image: asked again after a short pause in the changes and when typing ends, dropped when the layer goes.
// The properties bar says what the run of the picture shown did, and nothing once it goes.
import { useEffect, useRef, useState } from "preact/hooks";
import type { DocumentId } from "../../base/cliente/tipos";
import type { EstadoEdicion } from "../../modelos/editar/modelo";
import {
  controlVista,
  edicionesDePagina,
  firmaDe,
  imagenMostrada,
  informeMostrado,
  vistaInicial,
  type ControlVista,
} from "../../modelos/editar/vista";
import { escalaImagen, proporcionPantalla } from "../../modelos/visor/geometria";
import type { Marco } from "../../tienda/marco";
import { anotarInforme, vistaDeEdicion } from "../../flujos/editar";

/** The address of the picture to show over page `pagina`; null while the layer draws the page's edits itself. */
export function usarVistaGuardada(
  m: Marco,
  id: DocumentId,
  pagina: number,
  estado: EstadoEdicion,
  zoom: number,
): string | null {
  const [guardada, setGuardada] = useState(vistaInicial);
  // The controller outlives the renders: it asks for the page the layer shows now.
  const pagAhora = useRef({ id, pagina });
  pagAhora.current = { id, pagina };
  const control = useRef<ControlVista | null>(null);
  control.current ??= controlVista(
    (e, escala) => vistaDeEdicion(pagAhora.current.id, pagAhora.current.pagina, e, escala),
    setGuardada,
  );
  useEffect(() => () => control.current?.terminar(), []);
  const { ediciones, piezas } = edicionesDePagina(estado, pagina);
  const escala = escalaImagen(zoom, proporcionPantalla());
  const firma = firmaDe(piezas);
  useEffect(() => control.current?.actualizar(ediciones, piezas, escala), [firma, escala]);
  const informe = informeMostrado(guardada, piezas);
  useEffect(() => {
    anotarInforme(m, id, pagina, informe);
    return () => anotarInforme(m, id, pagina, null);
  }, [informe, id, pagina]);
  return imagenMostrada(guardada, piezas, estado.editando);
}
