// The tabs of a page whose web process ended. The view starts the page again and the back end closes the
// documents the dead page had open, so the page keeps a note of its tabs in the view's session storage,
// which outlives its process and no other view shares, and the page that replaces it opens the same files
// at the same pages again and says what happened, naming the unsaved work that went with the process.
// A restart of the program hands the same note to the program it starts, whose page opens them again too.
import { pestanasDelReinicio } from "../base/cliente/shell";
import { traducir } from "../base/idioma/traduccion";
import type { Almacen } from "../base/preferencias/almacen";
import { campos, enRango, json } from "../base/preferencias/almacen";
import { despachar, type Marco } from "../tienda/marco";
import { observar } from "../tienda/tienda";
import { avisar } from "./confirmar";
import { abrirRuta } from "./documentos";

export const claveSesion = "kiv-pdf.sesion";

/** One tab as noted: its file (empty for a document that has none yet), its page and its unsaved work. */
export interface PestanaNotada {
  ruta: string;
  titulo: string;
  pagina: number;
  cambios: boolean;
  activa: boolean;
}

function almacenSesion(): Almacen | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

/** The note of the page before this one in the view, or null when this page is the view's first. */
export function leerNota(texto: string | null): PestanaNotada[] | null {
  const valor = json(texto);
  if (!Array.isArray(valor)) return null;
  return valor.map(campos).flatMap((p) =>
    typeof p["ruta"] === "string" && typeof p["titulo"] === "string"
      ? [
          {
            ruta: p["ruta"],
            titulo: p["titulo"],
            pagina: enRango(p["pagina"], 0, 1e9) ? Math.floor(p["pagina"]) : 0,
            cambios: p["cambios"] === true,
            activa: p["activa"] === true,
          },
        ]
      : [],
  );
}

/** The note of the window's tabs as they are now. */
export function notaDe(m: Marco): string {
  const { pestanas, activa } = m.tienda.obtener().pestanas;
  return JSON.stringify(
    pestanas.map((p) => ({
      ruta: p.ruta,
      titulo: p.titulo,
      pagina: p.pagina,
      cambios: m.tieneCambios(p),
      activa: p.clave === activa,
    })),
  );
}

/** Keeps the note up to date with the tabs; gives the function that stops it. */
export function notarPestanas(m: Marco, almacen: Almacen | null = almacenSesion()): () => void {
  return observar(
    m.tienda,
    () => notaDe(m),
    (texto) => {
      try {
        almacen?.setItem(claveSesion, texto);
      } catch {
        // A note that cannot be written only costs the tabs after a crash.
      }
    },
  );
}

/** The note the page found when it started: read before this page writes its own. */
export function notaAnterior(almacen: Almacen | null = almacenSesion()): PestanaNotada[] | null {
  try {
    return leerNota(almacen ? almacen.getItem(claveSesion) : null);
  } catch {
    return null;
  }
}

/** Why the tabs open again: the view's process ended, or the user restarted the program. */
export type MotivoRecuperar = "proceso" | "reinicio";

/**
 * Opens the noted files again in their order, each at its page, the active one active again. After the
 * view's process ended it says so, naming as lost the work that was not saved and the documents that had
 * no file; after a restart, which asked about that work first, it says nothing.
 */
export async function recuperarPestanas(
  m: Marco,
  nota: readonly PestanaNotada[],
  motivo: MotivoRecuperar = "proceso",
): Promise<void> {
  const perdidas = nota.filter((p) => p.cambios || p.ruta === "").map((p) => p.titulo);
  const conArchivo = nota.filter((p) => p.ruta !== "");
  if (motivo === "proceso") {
    avisar(
      m,
      traducir("ventana.recuperada") +
        (perdidas.length > 0 ? ` ${traducir("ventana.perdida", { nombres: perdidas.join(", ") })}` : ""),
    );
  }
  const abiertas = conArchivo.map((p) =>
    abrirRuta(m, p.ruta).then(
      (clave) => {
        despachar(m, { tipo: "irAPagina", clave, pagina: p.pagina, saltar: true });
        return clave;
      },
      () => null,
    ),
  );
  const claves = await Promise.all(abiertas);
  const activa = conArchivo.findIndex((p) => p.activa);
  const clave = activa >= 0 ? claves[activa] : null;
  if (clave) despachar(m, { tipo: "activar", clave });
}

/** After a restart of the program, the tabs the program had open, opened again; nothing after a plain start. */
export async function recuperarTrasReinicio(m: Marco): Promise<void> {
  const nota = leerNota(await pestanasDelReinicio());
  if (nota !== null) await recuperarPestanas(m, nota, "reinicio");
}
