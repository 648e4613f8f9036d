// The window's own keys beside the menu's accelerators.
import { documentoVecino } from "../tienda/reductor";
import type { Marco } from "../tienda/marco";
import { cambiarDePestana } from "./confirmar";
import { teclasEditar } from "./editar";
import { teclasFirmar } from "./estampar";
import { dialogoAbierto } from "./teclas";
import { acercar } from "./vista";

/**
 * Ctrl+Tab and Ctrl+Page Down go to the next document, with Shift or Page Up to the one before; else null.
 * The Tab key is known by its code too: WebKitGTK names the key of Shift+Tab "Unidentified".
 */
export function pasoDeDocumento(
  e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey">,
): 1 | -1 | null {
  if (!e.ctrlKey || e.altKey || e.metaKey) return null;
  if (e.key === "Tab" || e.code === "Tab") return e.shiftKey ? -1 : 1;
  if (e.shiftKey) return null;
  return e.key === "PageDown" ? 1 : e.key === "PageUp" ? -1 : null;
}

/** Ctrl (or the command key) with "=" zooms in, as Ctrl and "+" does. */
export function teclasVentana(m: Marco, e: KeyboardEvent): void {
  if ((e.ctrlKey || e.metaKey) && e.key === "=") {
    e.preventDefault();
    acercar(m);
    return;
  }
  const paso = pasoDeDocumento(e);
  if (paso !== null) {
    e.preventDefault();
    const clave = dialogoAbierto() ? null : documentoVecino(m.tienda.obtener().pestanas, paso);
    if (clave !== null) cambiarDePestana(m, clave);
    return;
  }
  teclasFirmar(m, e);
  teclasEditar(m, e);
}
