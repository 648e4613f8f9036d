// The pure parts of the conversions: kinds of files, the plan of a conversion to PDF, the names of the
// pictures written, the pages chosen by ranges, and the progress shown at most every 100 ms.
import { leerRangos, type ErrorRangos } from "../../base/rangos/rangos";
import { partirRuta } from "../comun/nombres";

export const extensionesImagen = ["png", "jpg", "jpeg", "tif", "tiff", "heic", "heif"] as const;
export const extensionesOficina = ["doc", "docx", "odt", "rtf", "xls", "xlsx", "ods", "ppt", "pptx", "odp"] as const;

const segmento = (ruta: string) => partirRuta(ruta).nombre;

/** The text after the last "." of the last segment, in lower case; none when that "." starts the name. */
export function extension(ruta: string): string {
  const nombre = segmento(ruta);
  const punto = nombre.lastIndexOf(".");
  return punto <= 0 ? "" : nombre.slice(punto + 1).toLowerCase();
}

export const nombreArchivo = segmento;

export function nombreSinExtension(ruta: string): string {
  const nombre = segmento(ruta);
  const punto = nombre.lastIndexOf(".");
  return punto <= 0 ? nombre : nombre.slice(0, punto);
}

export type TipoArchivo = "pdf" | "imagen" | "oficina" | "otro";

export function tipoDeArchivo(ruta: string): TipoArchivo {
  const e = extension(ruta);
  if (e === "pdf") return "pdf";
  if ((extensionesImagen as readonly string[]).includes(e)) return "imagen";
  return (extensionesOficina as readonly string[]).includes(e) ? "oficina" : "otro";
}

const esHeic = (ruta: string) => ["heic", "heif"].includes(extension(ruta));

/** The extensions offered when choosing files to convert to PDF. */
export const extensionesAPdf = (heic: boolean): string[] => [
  ...extensionesImagen.filter((e) => heic || (e !== "heic" && e !== "heif")),
  ...extensionesOficina,
];

export type PlanAPdf =
  | { tipo: "imagenes"; rutas: string[] }
  | { tipo: "oficina"; ruta: string }
  | { tipo: "error"; error: "heic" | "noAdmitido" | "mezcla" | "variasOficina"; nombre: string };

/** The first rule that matches wins. */
export function planAPdf(rutas: readonly string[], heic: boolean): PlanAPdf {
  const foto = heic ? undefined : rutas.find(esHeic);
  if (foto !== undefined) return { tipo: "error", error: "heic", nombre: segmento(foto) };
  const otro = rutas.find((r) => tipoDeArchivo(r) !== "imagen" && tipoDeArchivo(r) !== "oficina");
  if (otro !== undefined) return { tipo: "error", error: "noAdmitido", nombre: segmento(otro) };
  const oficina = rutas.filter((r) => tipoDeArchivo(r) === "oficina");
  if (oficina.length === 0) return { tipo: "imagenes", rutas: [...rutas] };
  if (oficina.length < rutas.length) return { tipo: "error", error: "mezcla", nombre: "" };
  if (oficina.length > 1) return { tipo: "error", error: "variasOficina", nombre: "" };
  return { tipo: "oficina", ruta: oficina[0]! };
}

/** The names the back end writes: base-NN.formato, numbered from 1 with as many digits as the page count. */
export function nombresImagenes(
  base: string,
  total: number,
  paginas: readonly number[],
  formato: "png" | "jpg",
): string[] {
  const digitos = String(Math.max(1, total)).length;
  const elegidas = paginas.length === 0 ? Array.from({ length: total }, (_, i) => i) : paginas;
  return elegidas.map((p) => `${base}-${String(p + 1).padStart(digitos, "0")}.${formato}`);
}

export type PaginasElegidas = { paginas: number[] } | { error: ErrorRangos; detalle: string };

/** Every page of every range, once, ascending. */
export function paginasElegidas(texto: string, total: number): PaginasElegidas {
  const leido = leerRangos(texto, total);
  if ("error" in leido) return leido;
  return { paginas: [...new Set(leido.grupos.flat())].sort((a, b) => a - b) };
}

export interface Avance {
  hecho: number;
  total: number;
}

export const porcentajeAvance = (a: Avance) =>
  a.total > 0 ? Math.min(100, Math.max(0, Math.floor((a.hecho / a.total) * 100))) : 0;

/**
 * Shows the newest record at most every `intervalo` ms: the first record of a quiet spell waits the whole
 * interval, later ones only replace the record it will show. `parar` drops a pending update.
 */
export function mostrarCadaIntervalo<T>(mostrar: (ultimo: T) => void, intervalo = 100) {
  let ultimo: T | undefined;
  let pendiente: ReturnType<typeof setTimeout> | undefined;
  return {
    recibir(registro: T) {
      ultimo = registro;
      if (pendiente !== undefined) return;
      pendiente = setTimeout(() => {
        pendiente = undefined;
        mostrar(ultimo as T);
      }, intervalo);
    },
    parar() {
      clearTimeout(pendiente);
      pendiente = undefined;
    },
  };
}
