// The edit layer of one page: hints over the page's text blocks, the patches behind rewritten blocks,
// covers, new and rewritten texts with their text areas, the marks and the preview of the gesture under
// way, the notes, and the frame of the selected mark. A press on the bare page starts the active tool.
// While the page has texts, rewritten blocks or covers, the back end's picture of the page as the save
// will leave it lies over the page image, and those elements keep only their outlines and handles; the one
// typed into shows only its caret there, over what the save will write of it. Each of these subjects has
// its own module; this one lays them out in their order.
import { useRef } from "preact/hooks";
import type { BloqueTexto, DocumentId } from "../../base/cliente/tipos";
import type { PreferenciasEdicion } from "../../base/preferencias/editar";
import {
  paginaDeElemento,
  sinCambios,
  type ElementoBloque,
  type ElementoEdicion,
  type ElementoMarca,
  type ElementoTapa,
  type ElementoTexto,
  type EstadoEdicion,
  type HerramientaEdicion,
  type Tamano,
} from "../../modelos/editar/modelo";
import type { Marco } from "../../tienda/marco";
import { cambiarEdicion } from "../../flujos/editar";
import { usarArrastre, type CambiarEdicion } from "./arrastre";
import { FondoBloque, PistasBloques, usarBloques } from "./bloques";
import { usarGesto, VistaGesto } from "./gesto";
import { Marcas, MarcoMarca } from "./marcas";
import { Nota } from "./Nota";
import { Tapa } from "./Tapa";
import { TextoEscrito } from "./TextoEscrito";
import { usarVistaGuardada } from "./vistaGuardada";

export interface PropsCapa {
  m: Marco;
  clave: string;
  id: DocumentId;
  pagina: number;
  tam: Tamano;
  zoom: number;
  estado: EstadoEdicion;
  /** The page's blocks; missing while not asked or answered. */
  bloques: readonly BloqueTexto[] | undefined;
  contenido: boolean;
  preferencias: PreferenciasEdicion;
  herramienta: HerramientaEdicion | null;
}

const esNota = (e: ElementoEdicion): e is ElementoMarca => e.tipo === "marca" && e.marca.tipo === "nota";

function clasesCapa(herramienta: HerramientaEdicion | null): string {
  const clases = ["capa-editar"];
  if (herramienta !== null && herramienta !== "editarTexto") clases.push("capa-dibujando");
  if (herramienta === "agregarTexto") clases.push("capa-texto");
  if (herramienta === "editarTexto") clases.push("capa-editar-texto");
  return clases.join(" ");
}

export function CapaEditar(props: PropsCapa) {
  const { m, clave, id, pagina, tam, zoom, estado, bloques, contenido, preferencias, herramienta } = props;
  const cambiar: CambiarEdicion = (op) => cambiarEdicion(m, clave, op);
  const capa = useRef<HTMLDivElement>(null);
  usarBloques(m, id, pagina, contenido, bloques);
  const mostrada = usarVistaGuardada(m, id, pagina, estado, zoom);
  const gesto = usarGesto({ ...props, capa, cambiar });
  const arrastrable = usarArrastre(capa, zoom, tam, cambiar);

  const propios = estado.elementos.filter((e) => paginaDeElemento(e) === pagina);
  const elegido = propios.find((e) => e.clave === estado.seleccion);
  const bloquesAbiertos = propios.filter((e): e is ElementoBloque => e.tipo === "bloque");
  // What the page shows of a text or block: the save's picture, or the page itself for a block still as it was.
  const enImagen = (e: ElementoEdicion) => mostrada !== null || (e.tipo === "bloque" && sinCambios(e));

  return (
    <div
      ref={capa}
      class={clasesCapa(herramienta)}
      tabIndex={-1}
      onPointerDown={gesto.pulsar}
      onPointerMove={gesto.mover}
      onPointerUp={(ev) => void gesto.soltar(ev)}
      onPointerCancel={gesto.cancelar}
    >
      {mostrada !== null && <img class="ed-vista" src={mostrada} alt="" draggable={false} />}
      <PistasBloques
        bloques={bloques}
        abiertos={bloquesAbiertos}
        contenido={contenido}
        herramienta={herramienta}
        zoom={zoom}
        cambiar={cambiar}
      />
      {bloquesAbiertos
        .filter((e) => !enImagen(e))
        .map((e) => (
          <FondoBloque key={`f${e.clave}`} e={e} zoom={zoom} />
        ))}
      {propios
        .filter((e): e is ElementoTapa => e.tipo === "tapa")
        .map((e) => (
          <Tapa
            key={e.clave}
            e={e}
            zoom={zoom}
            seleccionada={e.clave === estado.seleccion}
            enVista={mostrada !== null}
            arrastrable={arrastrable}
          />
        ))}
      {propios
        .filter((e): e is ElementoTexto | ElementoBloque => e.tipo === "texto" || e.tipo === "bloque")
        .map((e) => (
          <TextoEscrito
            key={e.clave}
            e={e}
            zoom={zoom}
            seleccionado={e.clave === estado.seleccion}
            editando={e.clave === estado.editando}
            enVista={enImagen(e)}
            cambiar={cambiar}
            arrastrable={arrastrable}
          />
        ))}
      <Marcas
        marcas={propios.filter((e): e is ElementoMarca => e.tipo === "marca" && !esNota(e))}
        tam={tam}
        zoom={zoom}
        arrastrable={arrastrable}
      >
        {gesto.gesto && <VistaGesto g={gesto.gesto} pagina={pagina} preferencias={preferencias} />}
      </Marcas>
      {propios.filter(esNota).map((e) => (
        <Nota
          key={e.clave}
          e={e}
          zoom={zoom}
          anchoPagina={tam.width * zoom}
          seleccionada={e.clave === estado.seleccion}
          editando={e.clave === estado.editando}
          cambiar={cambiar}
          arrastrable={arrastrable}
        />
      ))}
      {elegido?.tipo === "marca" && elegido.marca.tipo !== "nota" && (
        <MarcoMarca e={elegido} zoom={zoom} arrastrable={arrastrable} />
      )}
    </div>
  );
}
