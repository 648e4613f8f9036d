// Edit mode of a tab: under the ribbon the properties bar and the document's notes; in the body the
// thumbnails and the viewer with an edit layer on every mounted page.
import { traducir as t } from "../../base/idioma/traduccion";
import { claveBloques } from "../../modelos/editar/estado";
import { paginaDeElemento, restricciones } from "../../modelos/editar/modelo";
import { avisosEdicion, herramientaActiva } from "../../modelos/editar/pantalla";
import { documentoCifrado, type EstadoVentana } from "../../tienda/estado";
import type { Marco } from "../../tienda/marco";
import type { Pestana } from "../../tienda/pestana";
import { elegirLateral, paginaVista, saltarA, medirVisor } from "../../flujos/vista";
import { CapaEditar } from "./CapaEditar";
import { PanelPropiedades } from "./PanelPropiedades";
import { Lateral } from "../lateral/Lateral";
import { Visor } from "../visor/Visor";

interface Props {
  m: Marco;
  v: EstadoVentana;
  pestana: Pestana;
}

/** The bars between the ribbon and the body. */
export function BarrasEditar({ m, v, pestana }: Props) {
  const { editar, info, id } = pestana;
  if (!editar || !info || id === null) return null;
  const cifrado = documentoCifrado(v, pestana);
  return (
    <>
      <PanelPropiedades
        m={m}
        clave={pestana.clave}
        estado={editar}
        herramienta={herramientaActiva(v.edicion.herramienta, info)}
        preferencias={v.edicion.preferencias}
        id={id}
        informes={v.edicion.informes}
      />
      {avisosEdicion(restricciones(info), cifrado).map((clave) => (
        <p key={clave} class="nota-firmar">
          {t(clave)}
        </p>
      ))}
    </>
  );
}

export function PantallaEditar({ m, v, pestana }: Props) {
  const { clave, id, info, editar } = pestana;
  if (id === null || !info || !editar) return null;
  const contenido = restricciones(info).contenido === null;
  const herramienta = herramientaActiva(v.edicion.herramienta, info);
  return (
    <>
      {v.lateral.visible && (
        <Lateral
          id={id}
          paginas={info.pages}
          actual={pestana.pagina}
          indice={v.indices.get(clave)}
          eleccion={v.lateral.eleccion}
          onElegir={(e) => elegirLateral(m, e)}
          onIr={(p) => saltarA(m, clave, p)}
        />
      )}
      <div class="columna-visor">
        <Visor
          key={`${clave}:${pestana.modo}`}
          id={id}
          paginas={info.pages}
          zoom={pestana.zoom}
          salto={{ pagina: pestana.pagina, seq: pestana.salto }}
          onPaginaVisible={(i) => paginaVista(m, clave, i)}
          onAncho={(ancho) => medirVisor(m, ancho)}
          capa={(i) => {
            const tam = info.pages[i];
            if (!tam) return null;
            const propios = editar.elementos.filter((e) => paginaDeElemento(e) === i);
            return (
              <CapaEditar
                m={m}
                clave={clave}
                id={id}
                pagina={i}
                tam={tam}
                zoom={pestana.zoom}
                estado={{ ...editar, elementos: propios }}
                bloques={v.edicion.bloques.get(claveBloques(id, i))}
                contenido={contenido}
                preferencias={v.edicion.preferencias}
                herramienta={herramienta}
              />
            );
          }}
        />
      </div>
    </>
  );
}
