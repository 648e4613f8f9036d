// The recent files as the home screen uses them.
import { existe } from "../base/cliente/comandos";
import { traducir } from "../base/idioma/traduccion";
import { partesRuta, quitarReciente } from "../modelos/inicio/recientes";
import type { Marco } from "../tienda/marco";
import { avisar } from "./confirmar";
import { abrirRuta } from "./documentos";

export function olvidarReciente(m: Marco, ruta: string): void {
  m.tienda.cambiar((v) => (v.recientes.includes(ruta) ? { ...v, recientes: quitarReciente(v.recientes, ruta) } : v));
}

export function vaciarRecientes(m: Marco): void {
  m.tienda.cambiar((v) => (v.recientes.length === 0 ? v : { ...v, recientes: [] }));
}

/** A file that is gone leaves the list with a message; when asking fails, the open is tried. */
export async function abrirReciente(m: Marco, ruta: string): Promise<void> {
  const esta = await existe(ruta).catch(() => true);
  if (esta) {
    await abrirRuta(m, ruta);
    return;
  }
  olvidarReciente(m, ruta);
  avisar(m, traducir("inicio.noEsta", { nombre: partesRuta(ruta).nombre }));
}
