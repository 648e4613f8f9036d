// The window's own keys beside the menu's accelerators.
import type { Marco } from "../tienda/marco";
import { teclasEditar } from "./editar";
import { teclasFirmar } from "./estampar";
import { acercar } from "./vista";

/** Ctrl (or the command key) with "=" zooms in, as Ctrl and "+" does. */
export function teclasVentana(m: Marco, e: KeyboardEvent): void {
  if ((e.ctrlKey || e.metaKey) && e.key === "=") {
    e.preventDefault();
    acercar(m);
    return;
  }
  teclasFirmar(m, e);
  teclasEditar(m, e);
}
