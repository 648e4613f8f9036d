// The shell's updater: the feed's offer, its install with progress events, and dropping an offer.
import { escuchar, invocar } from "./transporte";

/** The offer as the shell's updater gives it. */
export interface Actualizacion {
  version: string;
  date?: string;
  body?: string;
  handle: number;
}

export type EventoDescarga =
  { evento: "Started"; contentLength?: number } | { evento: "Progress"; chunkLength: number } | { evento: "Finished" };

export function leerActualizacion(valor: unknown): Actualizacion | null {
  if (typeof valor !== "object" || valor === null) return null;
  const { version, date, body, handle } = valor as Record<string, unknown>;
  if (typeof version !== "string" || typeof handle !== "number") return null;
  return {
    version,
    handle,
    ...(typeof date === "string" ? { date } : {}),
    ...(typeof body === "string" ? { body } : {}),
  };
}

export async function buscarActualizacion(limite: number): Promise<Actualizacion | null> {
  return leerActualizacion(await invocar("shell:actualizador.buscar", { limite }));
}

function leerEvento(datos: unknown): EventoDescarga | null {
  if (typeof datos !== "object" || datos === null) return null;
  const d = datos as Record<string, unknown>;
  if (d.evento === "Started")
    return typeof d.contentLength === "number"
      ? { evento: "Started", contentLength: d.contentLength }
      : { evento: "Started" };
  if (d.evento === "Progress" && typeof d.chunkLength === "number")
    return { evento: "Progress", chunkLength: d.chunkLength };
  return d.evento === "Finished" ? { evento: "Finished" } : null;
}

export async function instalarActualizacion(
  oferta: Actualizacion,
  alEvento: (e: EventoDescarga) => void,
): Promise<void> {
  const dejar = await escuchar("kiv:actualizador", (datos) => {
    const e = leerEvento(datos);
    if (e) alEvento(e);
  });
  try {
    await invocar("shell:actualizador.instalar", { handle: oferta.handle });
  } finally {
    dejar();
  }
}

export async function cerrarActualizacion(oferta: Actualizacion): Promise<void> {
  await invocar("shell:actualizador.cerrar", { handle: oferta.handle });
}
