// The window's own keys beside the menu's accelerators.
import { documentoVecino } from "../tienda/reductor";
import type { Marco } from "../tienda/marco";
import { cambiarDePestana } from "./confirmar";
import { teclasEditar } from "./editar";
import { teclasFirmar } from "./estampar";
import { dialogoAbierto, enCampoDeTexto } from "./teclas";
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

/**
 * Ctrl+A selects all of a text field and the organiser's pages (which take the key first); elsewhere there
 * is nothing to select, and the view's own select-all would paint the whole interface as selected.
 */
function seleccionarTodoFuera(e: KeyboardEvent): boolean {
  if (e.defaultPrevented || !(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== "a") return false;
  const foco = document.activeElement;
  return !enCampoDeTexto() && !(foco instanceof HTMLElement && foco.isContentEditable);
}

/** Ctrl (or the command key) with "=" zooms in, as Ctrl and "+" does. */
export function teclasVentana(m: Marco, e: KeyboardEvent): void {
  if (seleccionarTodoFuera(e)) {
    e.preventDefault();
    return;
  }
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
