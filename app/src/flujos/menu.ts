// The menu's items: the window's actions, run as chosen from the menu, and the application's own items.
import type { Marco } from "../tienda/marco";
import { accionesVentana } from "./acciones";
import type { ControladorConversiones } from "./conversiones";
import type { AccionesMenu } from "./menuShell";

/** Handlers of the screens that have not landed stay out, and so do their items. */
export interface AccionesExtra {
  acerca?: () => void;
  buscarActualizaciones?: () => void;
}

/** The conversions' items, and the ribbon tab's, are there once the window has its conversions. */
export function accionesMenu(
  m: Marco,
  reconstruir: () => void,
  extra: AccionesExtra = {},
  c?: ControladorConversiones,
): AccionesMenu {
  return { ...extra, ...accionesVentana({ m, c, reconstruir }, "menu") };
}
