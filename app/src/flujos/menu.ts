// What each menu item does; the ribbon and the exit request reuse these handlers. A handler that needs a
// document does nothing on the home screen.
import type { EleccionIdioma } from "../base/idioma/eleccion";
import type { IdCinta } from "../base/preferencias/cinta";
import { herramientasEdicion, type HerramientaEdicion } from "../modelos/editar/modelo";
import { deshacerColocadas, rehacerColocadas } from "../modelos/estampar/modelo";
import { pestanaActiva } from "../tienda/estado";
import type { Marco } from "../tienda/marco";
import { herramientaBuscar } from "./buscar";
import { abrirFirmaDigital, alternarPanelFirmas } from "./digital";
import { cerrarPestana, elegirYAbrir } from "./documentos";
import { elegirHerramienta, guardarEditado } from "./editar";
import { abrirDibujo, alternarLugares, cambiarFirmar, elegirImagen, guardarCopiaFirmada } from "./estampar";
import { elegirIdioma } from "./idioma";
import { imprimirPestana } from "./imprimir";
import type { AccionesMenu } from "./menuShell";
import { cambiarModo } from "./modo";
import { deshacerRehacer, guardarComo, juntarPdf } from "./organizar";
import { manejarSalida } from "./salida";
import { enCampoDeTexto } from "./teclas";
import { acercar, ajustar, alejar, alternarLateral } from "./vista";

const activa = (m: Marco) => pestanaActiva(m.tienda.obtener());

const lista = (m: Marco) => {
  const p = activa(m);
  return p?.estado === "lista" ? p : undefined;
};

/** The ribbon tab's mode, or back to reading when the tab is already in it. */
function alternarModo(m: Marco, modo: Exclude<IdCinta, "inicio" | "convertir">): void {
  const p = activa(m);
  if (p) cambiarModo(m, p.clave, p.modo === modo ? "inicio" : modo);
}

function alternarConvertir(m: Marco): void {
  const p = activa(m);
  if (!p) return;
  const ya = p.modo === "leer" && m.tienda.obtener().cinta === "convertir";
  cambiarModo(m, p.clave, ya ? "inicio" : "convertir");
}

/** Signing mode for the active tab, if any, then the step, which also runs on the home screen. */
function enFirmar(m: Marco, paso: () => void): void {
  const p = activa(m);
  if (p) cambiarModo(m, p.clave, "firmar");
  paso();
}

/** From the menu a tool is always chosen, never toggled off as the ribbon does. */
function herramientasMenu(m: Marco): Record<HerramientaEdicion, () => void> {
  const elegir = (h: HerramientaEdicion) => () => {
    const p = lista(m);
    if (p) elegirHerramienta(m, p.clave, h, false);
  };
  return Object.fromEntries(herramientasEdicion.map((h) => [h, elegir(h)])) as Record<HerramientaEdicion, () => void>;
}

function deshacer(m: Marco, rehacer: boolean): void {
  const p = activa(m);
  if (p?.modo === "firmar" && !enCampoDeTexto()) {
    cambiarFirmar(m, p.clave, rehacer ? rehacerColocadas : deshacerColocadas);
    return;
  }
  deshacerRehacer(m, rehacer);
}

function guardarComoMenu(m: Marco): void {
  const p = lista(m);
  if (!p) return;
  if (p.modo === "firmar") void guardarCopiaFirmada(m, p.clave);
  else if (p.modo === "editar") void guardarEditado(m, p.clave);
  else guardarComo(m);
}

/** Handlers of the screens that have not landed stay out, and so do their items. */
export interface AccionesExtra {
  acerca?: () => void;
  buscarActualizaciones?: () => void;
  convertirWord?: () => void;
  convertirImagenes?: () => void;
  convertirTexto?: () => void;
  convertirAPdf?: () => void;
}

export function accionesMenu(m: Marco, reconstruir: () => void, extra: AccionesExtra = {}): AccionesMenu {
  const idioma = (eleccion: EleccionIdioma) => () => void elegirIdioma(m, eleccion, reconstruir);
  return {
    ...extra,
    idiomaSistema: idioma("sistema"),
    idiomaEs: idioma("es"),
    idiomaEn: idioma("en"),
    abrir: () => void elegirYAbrir(m),
    juntar: () => void juntarPdf(m),
    guardarComo: () => guardarComoMenu(m),
    imprimir: () => {
      const p = activa(m);
      if (p) void imprimirPestana(m, p.clave);
    },
    cerrar: () => {
      const p = activa(m);
      if (p) void cerrarPestana(m, p.clave);
    },
    deshacer: () => deshacer(m, false),
    rehacer: () => deshacer(m, true),
    buscar: () => {
      const p = lista(m);
      if (p?.modo === "leer") herramientaBuscar(m);
    },
    acercar: () => acercar(m),
    alejar: () => alejar(m),
    ajustar: () => ajustar(m),
    lateral: () => alternarLateral(m),
    cintaInicio: () => {
      const p = activa(m);
      if (p) cambiarModo(m, p.clave, "inicio");
    },
    organizar: () => alternarModo(m, "organizar"),
    cintaFirmar: () => alternarModo(m, "firmar"),
    cintaEditar: () => alternarModo(m, "editar"),
    // The ribbon tab shows once the conversions have their screen.
    ...(extra.convertirWord ? { cintaConvertir: () => alternarConvertir(m) } : {}),
    dibujarFirma: () => enFirmar(m, () => abrirDibujo(m)),
    importarFirma: () => enFirmar(m, () => void elegirImagen(m)),
    lugaresFirma: () => enFirmar(m, () => alternarLugares(m)),
    guardarFirmado: () => {
      const p = lista(m);
      if (p) void guardarCopiaFirmada(m, p.clave);
    },
    firmaDigital: () => {
      const p = activa(m);
      if (p) abrirFirmaDigital(m, p.clave);
    },
    verificarFirmas: () => alternarPanelFirmas(m),
    ...herramientasMenu(m),
    guardarEditado: () => {
      const p = lista(m);
      if (p) void guardarEditado(m, p.clave);
    },
    salir: () => void manejarSalida(m),
  };
}
