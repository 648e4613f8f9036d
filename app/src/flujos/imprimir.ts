// The print action of a document tab.
import { imprimir, infoDocumento } from "../base/cliente/comandos";
import { textoErrorImpresion } from "../base/cliente/errores";
import { urlPagina } from "../base/cliente/imagenes";
import { imprimirVista } from "../base/cliente/shell";
import type { InfoDocumento } from "../base/cliente/tipos";
import { capacidadesEnUso, traducir } from "../base/idioma/traduccion";
import { CerrojoImpresion, imprimirPorVista, type EntornoImpresion } from "../base/impresion/imprimir";
import { buscarPestana, type Marco } from "../tienda/marco";
import { avisar, quitarAviso } from "./confirmar";

const cerrojo = new CerrojoImpresion();

const entornoVentana = (): EntornoImpresion => ({
  cerrojo,
  documento: document,
  ventana: window,
  imprimirVista,
  cuadro: () => new Promise((r) => requestAnimationFrame(() => r())),
});

/** Nothing unless the tab is ready with a document; every failure ends in the message bar. */
export async function imprimirPestana(
  m: Marco,
  clave: string,
  entorno: EntornoImpresion = entornoVentana(),
): Promise<void> {
  const pestana = buscarPestana(m, clave);
  if (!pestana || pestana.estado !== "lista" || pestana.id === null) return;
  const id = pestana.id;
  try {
    if (capacidadesEnUso().imprimirNativo) {
      try {
        await imprimir(id, null);
        return;
      } catch (error) {
        // A printer that takes no PDF gets the view's page pictures instead.
        if (error !== "SinPdf") throw error;
      }
    }
    let info: InfoDocumento;
    try {
      info = await infoDocumento(id);
    } catch {
      throw "Documento";
    }
    await imprimirPorVista(
      id,
      info,
      urlPagina,
      {
        alPreparar: () => avisar(m, traducir("imprimir.preparando")),
        // A long preparation says how far it is, as long work does elsewhere.
        alAvanzar: (n, total) => {
          if (total > 1) avisar(m, traducir("imprimir.progreso", { n, total }));
        },
        alAbrir: () => quitarAviso(m),
      },
      entorno,
    );
  } catch (error) {
    avisar(m, traducir("imprimir.error", { motivo: textoErrorImpresion(error, traducir) }));
  }
}
