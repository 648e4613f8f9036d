// Building the window's menu through the shell and running the item chosen: the handler is looked up in
// the table current at that moment, so it always sees the present state.
import { invocar, escuchar } from "../base/cliente/transporte";
import type { EleccionIdioma } from "../base/idioma/eleccion";
import { idiomaEnUso, plataformaEnUso, traducir } from "../base/idioma/traduccion";
import { adaptarMenuPc, conAcciones, definicionMenu, paraShell } from "../modelos/menu/definicion";

export type AccionesMenu = Readonly<Partial<Record<string, () => void>>>;

/** The ids of a menu event, or undefined for anything else. */
export function idElegido(datos: unknown): string | undefined {
  if (typeof datos !== "object" || datos === null || !("id" in datos)) return undefined;
  return typeof datos.id === "string" ? datos.id : undefined;
}

/**
 * Sends the tree for the stored choice, with the interface's language, which GTK's own dialogs then speak; a
 * failure is written to the console and otherwise ignored.
 */
export async function construirMenu(acciones: AccionesMenu, eleccion: EleccionIdioma): Promise<void> {
  const completo = definicionMenu(traducir, eleccion);
  const arbol = plataformaEnUso() === "macos" ? completo : adaptarMenuPc(completo);
  try {
    await invocar("shell:menu.establecer", {
      menu: paraShell(conAcciones(arbol, (id) => acciones[id] !== undefined)),
      idioma: idiomaEnUso,
    });
  } catch (error) {
    console.error("menú", error);
  }
}

/** Runs the chosen item's handler from `actuales()`; resolves with the function that stops listening. */
export function atenderMenu(actuales: () => AccionesMenu): Promise<() => void> {
  return escuchar("kiv:menu", (datos) => {
    const id = idElegido(datos);
    if (id !== undefined) actuales()[id]?.();
  });
}
