// Turns every error value the back end can give into a sentence from the catalogue. Each function takes the
// value as it arrived (an error object, a plain text, anything) and the catalogue lookup to use.
import type { ErrorEtiquetado } from "./tipos";

export type Traducir = (clave: string, valores?: Record<string, unknown>) => string;

const codigosImpresion = new Set([
  "Ilegible",
  "Contrasena",
  "Restringido",
  "Ocupado",
  "NoDisponible",
  "Documento",
  "DemasiadasHojas",
  "Impresora",
  "Escritura",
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

/**
 * A cause in the interface's language, from the catalogue's group for its kind of failure; one the catalogue
 * does not word is shown by its name (a system error code or a newer back end's cause has no language).
 */
function textoDeCausa(grupo: "causasEscritura" | "causasFirma" | "causasConversion", causa: string, t: Traducir) {
  const clave = `${grupo}.${causa}`;
  const texto = t(clave);
  return texto === clave ? causa : texto;
}

const textoCausa = (causa: string, t: Traducir) => textoDeCausa("causasEscritura", causa, t);

/** A signing cause in the interface's language; one the catalogue does not know is shown by its name. */
export const textoCausaFirma = (causa: string, t: Traducir) => textoDeCausa("causasFirma", causa, t);

const textoCausaConversion = (causa: string, t: Traducir) => textoDeCausa("causasConversion", causa, t);

const causaDe = (error: ErrorEtiquetado) =>
  typeof error.causa === "string" && error.causa !== "" ? error.causa : null;

/**
 * The text of an `EngineError`; only Escritura shows why, worded from its cause. Its detail is the system's text in
 * the system's language, shown only when the back end gave no cause.
 */
export function textoError(error: ErrorEtiquetado, t: Traducir): string {
  const base = t(`errores.${error.tipo}`);
  if (error.tipo !== "Escritura") return base;
  const causa = causaDe(error);
  if (causa !== null) return conDetalle(base, textoCausa(causa, t));
  const detalle = error.detalle;
  return typeof detalle === "string" && detalle !== "" ? conDetalle(base, detalle) : base;
}

/** What a page box says when its page could not be drawn: the error's own words, or that the page cannot be read. */
export const textoFalloPagina = (caso: string | null, t: Traducir): string =>
  caso === null ? t("errores.paginaIlegible") : textoError({ tipo: caso }, t);

/**
 * The reason an `EngineError` gives after a message that already says what failed ("Couldn't save: …"): a failed
 * write is its cause alone, or what to check, so that the failure is not said twice; any other is its text.
 */
export function motivoError(error: ErrorEtiquetado, t: Traducir): string {
  if (error.tipo !== "Escritura") return textoError(error, t);
  const causa = causaDe(error);
  if (causa !== null) return textoCausa(causa, t);
  const revisar = t("errores.motivoEscritura");
  const detalle = error.detalle;
  return typeof detalle === "string" && detalle !== "" ? conDetalle(revisar, detalle) : revisar;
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

/** Engine errors that a conversion words by its own limits rather than by those of signature pictures or edits. */
const casosMotorConversion = new Set(["Restringido", "ImagenGrande"]);

/**
 * The text of an `ErrorConversion`; an engine error inside `Motor` speaks for itself, but for the cases a conversion
 * words by its own limits. LibreOffice's failure is worded from its cause; its detail (LibreOffice's exit status, the
 * system's text) is shown only when no cause came.
 */
export function textoErrorConversion(valor: unknown, t: Traducir): string {
  if (!esEtiquetado(valor)) return textoError(normalizarError(valor), t);
  if (valor.tipo === "Motor") {
    const motor = normalizarError(valor.detalle);
    return casosMotorConversion.has(motor.tipo) ? t(`convertir.error.${motor.tipo}`) : textoError(motor, t);
  }
  const base = t(`convertir.error.${valor.tipo}`);
  const causa = causaDe(valor);
  if (causa !== null) return conDetalle(base, textoCausaConversion(causa, t));
  const detalle = typeof valor.detalle === "string" ? valor.detalle.trim() : "";
  return detalle === "" ? base : conDetalle(base, recortar(detalle));
}

/**
 * The text of an `ErrorFirma`; a value without `tipo` is the signing family's own internal error. A case with data is
 * worded from its cause; its detail (often OpenSSL's, libcurl's, a token's or a time-stamp server's text) is shown only
 * when no cause came.
 */
export function textoErrorFirma(valor: unknown, t: Traducir): string {
  const error: ErrorEtiquetado = esEtiquetado(valor) ? valor : { tipo: "Interno", detalle: comoTexto(valor) };
  const detalle = error.detalle;
  if (error.tipo === "Motor") return textoError(normalizarError(detalle), t);
  if (error.tipo === "Revocado" && Array.isArray(detalle)) {
    return t("errorFirma.Revocado", { nombres: detalle.map(comoTexto).join(", ") });
  }
  const base = t(`errorFirma.${error.tipo}`);
  if (!casosFirmaConDetalle.has(error.tipo)) return base;
  const causa = causaDe(error);
  if (causa !== null) return conDetalle(base, textoCausaFirma(causa, t));
  return typeof detalle === "string" && detalle !== "" ? conDetalle(base, detalle) : base;
}
