// Signing mode of a tab: under the ribbon the properties bar, the placing hint and the document's notes;
// in the body the library panel and the viewer with a signing layer on every page. Its dialogs are drawn
// by the frame over everything.
import { idiomaEnUso, traducir as t } from "../../base/idioma/traduccion";
import { hayFirmasVigentes } from "../../modelos/digital/informe";
import { firmaActiva } from "../../modelos/estampar/estado";
import { lugaresDePagina } from "../../modelos/estampar/lugares";
import { ajustesFechaDe, formatearFecha } from "../../modelos/estampar/modelo";
import { documentoCifrado, type EstadoVentana } from "../../tienda/estado";
import type { Marco } from "../../tienda/marco";
import type { Pestana } from "../../tienda/pestana";
import { cerrarDialogoFirma } from "../../flujos/estampar";
import { paginaVista, saltarA, medirVisor } from "../../flujos/vista";
import { BarraPropiedades } from "./BarraPropiedades";
import { CapaFirmar } from "./CapaFirmar";
import { DialogoDibujo } from "./DialogoDibujo";
import { DialogoImportar } from "./DialogoImportar";
import { DialogoIniciales } from "./DialogoIniciales";
import { PanelFirmas } from "./PanelFirmas";
import { Visor } from "../visor/Visor";

interface Props {
  m: Marco;
  v: EstadoVentana;
  pestana: Pestana;
}

/** The bars between the ribbon and the body. */
export function BarrasFirmar({ m, v, pestana }: Props) {
  const { firmar, info } = pestana;
  if (!firmar || !info) return null;
  const cifrado = documentoCifrado(v, pestana);
  // Said only of signatures known to be sound: of altered or changed ones it would not be true.
  const vigentes =
    info.firmas_digitales && pestana.id !== null && hayFirmasVigentes(v.digital.verificaciones.get(pestana.id));
  return (
    <>
      <BarraPropiedades
        m={m}
        clave={pestana.clave}
        estado={firmar}
        paginas={info.pages}
        preferencias={v.firmas.preferencias}
      />
      {v.firmas.colocando && (
        <p class="nota-firmar" role="status">
          {t("firmar.colocando")}
        </p>
      )}
      {vigentes === true && <p class="nota-firmar">{t("firmar.avisoDigitalTexto")}</p>}
      {cifrado && <p class="nota-firmar">{t("firmar.cifrado")}</p>}
    </>
  );
}

export function PantallaFirmar({ m, v, pestana }: Props) {
  const { clave, id, info, firmar } = pestana;
  if (id === null || !info || !firmar) return null;
  const { firmas } = v;
  const activa = firmaActiva(firmas);
  const lugares = firmas.lugares.get(id);
  const ajustes = ajustesFechaDe(firmar, firmas.preferencias);
  const textoFecha = formatearFecha(new Date(), ajustes.formato, idiomaEnUso);
  return (
    <>
      {v.lateral.visible && (
        <PanelFirmas
          m={m}
          biblioteca={firmas.biblioteca}
          activa={activa?.id}
          lugares={lugares}
          lugaresVisibles={firmas.lugaresVisibles}
          total={info.page_count}
          onIr={(p) => saltarA(m, clave, p)}
        />
      )}
      <div class="columna-visor">
        <Visor
          key={`${clave}:${pestana.modo}`}
          id={id}
          paginas={info.pages}
          zoom={pestana.zoom}
          salto={{ pagina: pestana.pagina, seq: pestana.salto, foco: pestana.foco }}
          onPaginaVisible={(i) => paginaVista(m, clave, i)}
          onAncho={(ancho) => medirVisor(m, ancho)}
          capa={(i) => {
            const tam = info.pages[i];
            return (
              tam && (
                <CapaFirmar
                  m={m}
                  clave={clave}
                  pagina={i}
                  zoom={pestana.zoom}
                  tam={tam}
                  estado={firmar}
                  biblioteca={firmas.biblioteca}
                  lugares={firmas.lugaresVisibles && lugares ? lugaresDePagina(lugares, i) : []}
                  colocando={firmas.colocando}
                  textoFecha={textoFecha}
                  lado={ajustes.lado}
                />
              )
            );
          }}
        />
      </div>
    </>
  );
}

/** The draw, import and initials dialogs; the initials one only while its tab signs with its pages known. */
export function DialogosFirmar({ m, v }: { m: Marco; v: EstadoVentana }) {
  const dialogo = v.firmas.dialogo;
  if (dialogo?.tipo === "iniciales") {
    const pestana = v.pestanas.pestanas.find((p) => p.clave === dialogo.clave);
    const inicial = firmaActiva(v.firmas);
    if (!pestana || pestana.modo !== "firmar" || !pestana.info || !inicial || v.pestanas.activa !== pestana.clave)
      return null;
    return (
      <DialogoIniciales
        key={pestana.clave}
        m={m}
        clave={pestana.clave}
        biblioteca={v.firmas.biblioteca}
        inicial={inicial}
        paginas={pestana.info.pages}
        onCancelar={() => cerrarDialogoFirma(m, true)}
      />
    );
  }
  if (dialogo?.tipo === "dibujo") return <DialogoDibujo marco={m} onCancelar={() => cerrarDialogoFirma(m, true)} />;
  if (dialogo?.tipo === "importar") {
    return (
      <DialogoImportar key={dialogo.ruta} m={m} ruta={dialogo.ruta} onCancelar={() => cerrarDialogoFirma(m, true)} />
    );
  }
  return null;
}
