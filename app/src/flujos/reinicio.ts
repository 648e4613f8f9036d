// Restarting the program for a new language or an installed update, after asking about unsaved work; the
// restarted program opens the same tabs again at their pages.
import { marcarCambios } from "../base/cliente/comandos";
import { reiniciarProceso } from "../base/cliente/shell";
import { traducir } from "../base/idioma/traduccion";
import { algunaConCambios, type Marco } from "../tienda/marco";
import { confirmar } from "./confirmar";
import { notaDe } from "./recuperar";

export type MotivoReinicio = "idioma" | "actualizacion";

/** True when the restart was asked of the shell; a refusal or a failed restart gives false. */
export async function reiniciarConConfirmacion(m: Marco, motivo: MotivoReinicio): Promise<boolean> {
  if (algunaConCambios(m)) {
    const si = await confirmar(m, {
      titulo: traducir(`reinicio.titulo.${motivo}`),
      texto: traducir("reinicio.conCambios"),
      confirmar: traducir("reinicio.reiniciar"),
      cancelar: traducir("reinicio.cancelar"),
      peligro: true,
    });
    if (!si) return false;
  }
  await marcarCambios(false).catch(() => undefined);
  try {
    await reiniciarProceso(notaDe(m));
    return true;
  } catch {
    await marcarCambios(algunaConCambios(m)).catch(() => undefined);
    return false;
  }
}
