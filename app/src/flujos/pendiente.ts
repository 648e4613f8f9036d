// The home screen's tools that need a document: each opens one file and waits for its tab to be ready,
// then prints it, enters organiser mode there (and opens the split dialog, or shows a hint), signing mode
// (and opens the draw dialog, the choice of a picture to import, or the digital signature dialog), or shows
// the conversions' ribbon tab and converts it.
import { dialogoAbrir } from "../base/cliente/shell";
import { traducir } from "../base/idioma/traduccion";
import { avisoHerramienta } from "../modelos/editar/modelo";
import type { AccionPendiente } from "../tienda/estado";
import { buscarPestana, type Marco } from "../tienda/marco";
import { avisar } from "./confirmar";
import { documentoAConvertir, type ControladorConversiones } from "./conversiones";
import { abrirFirmaDigital } from "./digital";
import { abrirRuta, filtroPdf } from "./documentos";
import { elegirHerramienta } from "./editar";
import { abrirDibujo, elegirImagen } from "./estampar";
import { imprimirPestana } from "./imprimir";
import { cambiarModo } from "./modo";
import { abrirSeparar } from "./organizar";

export async function herramientaInicio(m: Marco, accion: AccionPendiente): Promise<void> {
  let ruta;
  try {
    ruta = (await dialogoAbrir({ filtros: [filtroPdf] }))[0];
  } catch {
    return;
  }
  if (ruta === undefined) return;
  const clave = abrirRuta(m, ruta);
  // The tab exists as soon as the open starts; its key is what the record waits on.
  const abierta = m.tienda.obtener().pestanas.activa;
  if (abierta !== null) m.tienda.cambiar((v) => ({ ...v, accionPendiente: { clave: abierta, accion } }));
  await clave;
}

/** Runs the recorded tool once its tab is ready; a tab gone or failed drops the record. */
function atenderPendiente(m: Marco, conversiones: ControladorConversiones | undefined): void {
  const pendiente = m.tienda.obtener().accionPendiente;
  if (!pendiente) return;
  const pestana = buscarPestana(m, pendiente.clave);
  const soltar = () => m.tienda.cambiar((v) => (v.accionPendiente === pendiente ? { ...v, accionPendiente: null } : v));
  if (!pestana || pestana.estado === "error") {
    soltar();
    return;
  }
  if (pestana.estado !== "lista" || pestana.id === null) return;
  soltar();
  if (pendiente.accion === "imprimir") {
    void imprimirPestana(m, pestana.clave);
    return;
  }
  if (pendiente.accion === "aWord" || pendiente.accion === "aImagenes" || pendiente.accion === "aTexto") {
    cambiarModo(m, pestana.clave, "convertir");
    const d = documentoAConvertir(m, buscarPestana(m, pestana.clave));
    if (conversiones && d) void conversiones[pendiente.accion](d);
    return;
  }
  if (pendiente.accion === "firmaDibujada" || pendiente.accion === "timbre" || pendiente.accion === "firmaDigital") {
    cambiarModo(m, pestana.clave, "firmar");
    if (pendiente.accion === "firmaDibujada") abrirDibujo(m);
    else if (pendiente.accion === "firmaDigital") abrirFirmaDigital(m, pestana.clave);
    else void elegirImagen(m);
    return;
  }
  if (pendiente.accion === "editarTexto" || pendiente.accion === "agregarTexto" || pendiente.accion === "anotar") {
    const herramienta = pendiente.accion === "anotar" ? "resaltar" : pendiente.accion;
    if (pestana.info && avisoHerramienta(pestana.info, herramienta)) {
      cambiarModo(m, pestana.clave, "editar");
      avisar(m, traducir(avisoHerramienta(pestana.info, herramienta)!));
      return;
    }
    elegirHerramienta(m, pestana.clave, herramienta, false);
    avisar(m, traducir(`inicio.pista.${pendiente.accion}`));
    return;
  }
  cambiarModo(m, pestana.clave, "organizar");
  if (pendiente.accion === "separar") abrirSeparar(m, pestana.clave);
  else avisar(m, traducir(`inicio.pista.${pendiente.accion}`));
}

export const seguirPendiente = (m: Marco, conversiones?: ControladorConversiones) =>
  m.tienda.suscribir(() => atenderPendiente(m, conversiones));
