// Turns every error value the back end can give into a sentence from the catalogue. Each function takes the
// value as it arrived (an error object, a plain text, anything) and the catalogue lookup to use.
import type { ErrorEtiquetado } from "./tipos";

export type Traducir = (clave: string, valores?: Record<string, unknown>) => string;

const codigosImpresion = new Set([
  "Ilegible", "Contrasena", "Restringido", "Ocupado", "NoDisponible", "Documento", "DemasiadasHojas", "Impresora", "Escritura",
]);
const casosFirmaConDetalle = new Set(["Formato", "Algoritmo", "Dispositivo", "Red", "SelloInvalido", "Interno"]);
const largoDetalleConversion = 200;

function esEtiquetado(valor: unknown): valor is ErrorEtiquetado {
  return typeof valor === "object" && valor !== null && "tipo" in valor;
}

function comoTexto(valor: unknown): string {
  if (typeof valor === "string") return valor;
  if (valor instanceof Error) return valor.message;
  try {
    return JSON.stringify(valor) ?? String(valor);
  } catch {
    return String(valor);
  }
}

const conDetalle = (base: string, detalle: string) => `${base} (${detalle})`;

/** An object with `tipo` stays as it is; anything else (a bridge rejection text, null) becomes Internal. */
export function normalizarError(valor: unknown): ErrorEtiquetado {
  return esEtiquetado(valor) ? valor : { tipo: "Internal", detalle: comoTexto(valor) };
}

/** The causes of a failed write the catalogue words; any other is shown by its name, which has no language. */
const causasEscritura = new Set([
  "EACCES", "EPERM", "EROFS", "ENOSPC", "EDQUOT", "ENOENT", "ENOTDIR", "EISDIR", "ENAMETOOLONG", "EBUSY", "ETXTBSY",
  "EIO", "EFBIG", "EXDEV", "ELOOP", "EMFILE", "ENFILE", "ReservaCambiada", "Compresion", "WordGrande", "WordImagenes",
]);

const textoCausa = (causa: string, t: Traducir) => (causasEscritura.has(causa) ? t(`causasEscritura.${causa}`) : causa);

/**
 * The text of an `EngineError`; only Escritura shows why, worded from its cause. Its detail is the system's text in
 * the system's language, shown only when the back end gave no cause.
 */
export function textoError(error: ErrorEtiquetado, t: Traducir): string {
  const base = t(`errores.${error.tipo}`);
  if (error.tipo !== "Escritura") return base;
  if (typeof error.causa === "string" && error.causa !== "") return conDetalle(base, textoCausa(error.causa, t));
  const detalle = error.detalle;
  return typeof detalle === "string" && detalle !== "" ? conDetalle(base, detalle) : base;
}

/** The text of a print failure code; goes into `imprimir.error` as `motivo`. */
export function textoErrorImpresion(valor: unknown, t: Traducir): string {
  if (typeof valor === "string" && codigosImpresion.has(valor)) return t(`imprimir.errores.${valor}`);
  const base = t("imprimir.errores.Interno");
  if (valor === null || valor === undefined || valor === "") return base;
  return conDetalle(base, comoTexto(valor));
}

/** A cancelled conversion shows no message. */
export function esCancelacion(valor: unknown): boolean {
  if (!esEtiquetado(valor)) return false;
  if (valor.tipo === "Cancelado") return true;
  return valor.tipo === "Motor" && normalizarError(valor.detalle).tipo === "Cancelado";
}

function recortar(detalle: string): string {
  const chars = Array.from(detalle);
  return chars.length > largoDetalleConversion ? chars.slice(0, largoDetalleConversion).join("") + "…" : detalle;
}

/** The text of an `ErrorConversion`; an engine error inside `Motor` speaks for itself. */
export function textoErrorConversion(valor: unknown, t: Traducir): string {
  if (!esEtiquetado(valor)) return textoError(normalizarError(valor), t);
  if (valor.tipo === "Motor") {
    const motor = normalizarError(valor.detalle);
    return motor.tipo === "Restringido" ? t("convertir.error.Restringido") : textoError(motor, t);
  }
  const base = t(`convertir.error.${valor.tipo}`);
  const detalle = typeof valor.detalle === "string" ? valor.detalle.trim() : "";
  return detalle === "" ? base : conDetalle(base, recortar(detalle));
}

/** The text of an `ErrorFirma`; a value without `tipo` is the signing family's own internal error. */
export function textoErrorFirma(valor: unknown, t: Traducir): string {
  const error: ErrorEtiquetado = esEtiquetado(valor) ? valor : { tipo: "Interno", detalle: comoTexto(valor) };
  const detalle = error.detalle;
  if (error.tipo === "Motor") return textoError(normalizarError(detalle), t);
  if (error.tipo === "Revocado" && Array.isArray(detalle)) {
    return t("errorFirma.Revocado", { nombres: detalle.map(comoTexto).join(", ") });
  }
  const base = t(`errorFirma.${error.tipo}`);
  return casosFirmaConDetalle.has(error.tipo) && typeof detalle === "string" && detalle !== ""
    ? conDetalle(base, detalle)
    : base;
}
