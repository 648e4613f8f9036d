// Choosing the interface language: stored at once, used from the next start.
import { idiomaEfectivo, entradaIdioma, type EleccionIdioma } from "../base/idioma/eleccion";
import { idiomaEnUso, traducir } from "../base/idioma/traduccion";
import { guardar } from "../base/preferencias/almacen";
import type { Marco } from "../tienda/marco";
import { confirmar } from "./confirmar";
import { reiniciarConConfirmacion } from "./reinicio";

const etiqueta = () => (typeof navigator === "undefined" ? "" : navigator.language);

/** `alElegir` rebuilds the menu so its check marks follow the choice, even a repeated one. */
export async function elegirIdioma(m: Marco, eleccion: EleccionIdioma, alElegir: () => void): Promise<void> {
  guardar(entradaIdioma, eleccion);
  alElegir();
  if (idiomaEfectivo(eleccion, etiqueta()) === idiomaEnUso) return;
  const si = await confirmar(m, {
    titulo: traducir("idioma.titulo"),
    texto: traducir("idioma.texto"),
    confirmar: traducir("idioma.reiniciar"),
    cancelar: traducir("idioma.masTarde"),
    peligro: false,
  });
  if (si) await reiniciarConConfirmacion(m, "idioma");
}
