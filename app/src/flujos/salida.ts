// Closing the window and leaving the program while tabs hold unsaved work, and the back end's flag of it.
import { marcarCambios } from "../base/cliente/comandos";
import { destruirVentana } from "../base/cliente/shell";
import { traducir } from "../base/idioma/traduccion";
import { algunaConCambios, type Marco } from "../tienda/marco";
import { observar } from "../tienda/tienda";
import { avisar, confirmar } from "./confirmar";
import { esperarTrabajos, hayTrabajos } from "./trabajos";

const marcar = (hay: boolean) => marcarCambios(hay).catch(() => undefined);

const preguntarDescartar = (m: Marco) =>
  confirmar(m, {
    titulo: traducir("organizar.descartarTitulo"),
    texto: traducir("organizar.descartarVentana"),
    confirmar: traducir("organizar.descartar"),
    cancelar: traducir("organizar.cancelar"),
    peligro: true,
  });

/** The writes under way end first, saying how they went: the question then asks only about what is left. */
async function esperarGuardados(m: Marco): Promise<void> {
  avisar(m, traducir("barra.esperandoSalir"));
  await esperarTrabajos(m, null);
}

async function cerrarVentana(): Promise<void> {
  await marcar(false);
  await destruirVentana();
}

/** Tells the back end whether some tab has unsaved work: now, and each time the answer changes. */
export const seguirCambios = (m: Marco) =>
  observar(
    m.tienda,
    (v) => algunaConCambios(m, v),
    (hay) => void marcar(hay),
  );

/** The window's close button: with unsaved work the user is asked; a refusal leaves everything as it is. */
export async function pedirCierre(m: Marco): Promise<void> {
  if (hayTrabajos(m, null)) await esperarGuardados(m);
  if (algunaConCambios(m) && !(await preguntarDescartar(m))) return;
  await cerrarVentana();
}

/** An exit the back end held back, or the quit item: a refusal has the back end guard the next exit again. */
export async function manejarSalida(m: Marco): Promise<void> {
  if (hayTrabajos(m, null)) await esperarGuardados(m);
  if (algunaConCambios(m) && !(await preguntarDescartar(m))) {
    await marcar(true);
    return;
  }
  await cerrarVentana();
}
