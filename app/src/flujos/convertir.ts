// Where the conversions start: the ribbon, the menu, the home screen and files dropped on the window.
import { traducir } from "../base/idioma/traduccion";
import { tipoDeArchivo } from "../modelos/conversiones/plan";
import { pestanaActiva } from "../tienda/estado";
import { buscarPestana, type Marco } from "../tienda/marco";
import { avisar } from "./confirmar";
import { documentoAConvertir, type ControladorConversiones } from "./conversiones";
import { herramientaInicio } from "./pendiente";

export type ConversionDeDocumento = "aWord" | "aImagenes" | "aTexto";

/** That conversion of a tab's document; nothing for a tab without one. */
export function convertirPestana(
  m: Marco,
  c: ControladorConversiones,
  clave: string,
  tipo: ConversionDeDocumento,
): void {
  const d = documentoAConvertir(m, buscarPestana(m, clave));
  if (d) void c[tipo](d);
}

/** The home tool: choose a PDF, open it, then convert it; while a conversion runs, only the message. */
export function herramientaConversion(m: Marco, c: ControladorConversiones, tipo: ConversionDeDocumento): void {
  if (c.ocupado) {
    avisar(m, traducir("convertir.error.Ocupado"));
    return;
  }
  void herramientaInicio(m, tipo);
}

/** The menu's items: the active tab's document when it has one, else as the home tool. */
export function convertirDesdeMenu(m: Marco, c: ControladorConversiones, tipo: ConversionDeDocumento): void {
  const d = documentoAConvertir(m, pestanaActiva(m.tienda.obtener()));
  if (d) void c[tipo](d);
  else herramientaConversion(m, c, tipo);
}

/** Dropped files with no PDF among them go to the conversion to PDF when some could be converted. */
export function convertirSoltados(c: ControladorConversiones, rutas: readonly string[]): boolean {
  const tipos = rutas.map(tipoDeArchivo);
  if (tipos.includes("pdf") || !tipos.some((x) => x === "imagen" || x === "oficina")) return false;
  void c.aPdf(rutas);
  return true;
}
