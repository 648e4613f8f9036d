// How the report of the back end's signature check is read: each signature's state, the worst of a
// document, the band's verdict, and the lines of one signature's entry. Nothing here claims more than the
// report says: the back end evaluates no trust, so an intact signature is at best "with warnings".
import type { Traducir } from "../../base/cliente/errores";
import type { DocumentId, VerificacionFirma } from "../../base/cliente/tipos";

/**
 * "cambiada": the signed revision is intact but the document was changed after it by updates that are not
 * signatures, so what the reader sees is not what was signed: a change to the document, not a mild warning.
 */
export type EstadoVerificacion = "invalida" | "cambiada" | "ilegible" | "advertencia" | "valida";

/** What is held for a document: its reports, or the mark of a check that failed. */
export type ResultadoVerificacion = readonly VerificacionFirma[] | "error";
export type Verificaciones = ReadonlyMap<DocumentId, ResultadoVerificacion>;

export function estadoVerificacion(f: VerificacionFirma): EstadoVerificacion {
  if (f.integridad === "alterada") return "invalida";
  if (f.integridad === "ilegible") return "ilegible";
  if (f.otros_cambios_despues > 0) return "cambiada";
  if (f.confianza.estado !== "confiable" || f.sello_valido === false || f.sello_confiable === false)
    return "advertencia";
  return "valida";
}

const gravedad: readonly EstadoVerificacion[] = ["invalida", "cambiada", "ilegible", "advertencia"];

export function peorEstado(lista: readonly VerificacionFirma[]): EstadoVerificacion {
  const estados = new Set(lista.map(estadoVerificacion));
  return gravedad.find((e) => estados.has(e)) ?? "valida";
}

/**
 * Whether the report holds a signature that is sound now, at most with warnings: only such a signature is
 * kept valid by adding a change as an update. Null while the report is not known.
 */
export function hayFirmasVigentes(resultado: ResultadoVerificacion | undefined): boolean | null {
  if (!Array.isArray(resultado) || resultado.length === 0) return null;
  return resultado.some((f) => ["valida", "advertencia"].includes(estadoVerificacion(f)));
}

/** "2025-05-15T10:20:30Z" reads "2025-05-15 10:20:30 UTC"; no time is a dash. */
export function textoHora(hora: string | null): string {
  if (hora === null) return "—";
  return hora.replace("T", " ").replace(/Z$/, " UTC");
}

export interface Veredicto {
  texto: string;
  /** Colours the band; null while nothing is known. */
  estado: EstadoVerificacion | null;
}

const textosBanda: Record<EstadoVerificacion, string> = {
  valida: "digital.bandaValidas",
  advertencia: "digital.bandaAdvertencia",
  ilegible: "digital.bandaIlegible",
  invalida: "digital.bandaInvalida",
  cambiada: "digital.bandaCambiada",
};

/** The band's whole line: how many signatures, then the verdict. */
export function veredictoBanda(resultado: ResultadoVerificacion | undefined, t: Traducir): Veredicto {
  const lista = Array.isArray(resultado) && resultado.length > 0 ? resultado : null;
  const cuenta = t("digital.banda", { n: lista ? lista.length : 1 });
  if (resultado === "error") return { texto: `${cuenta} ${t("digital.errorVerificar")}`, estado: null };
  if (!lista) return { texto: `${cuenta} ${t("digital.verificando")}`, estado: null };
  const estado = peorEstado(lista);
  return { texto: `${cuenta} ${t(textosBanda[estado])}`, estado };
}

const textosEstado: Record<EstadoVerificacion, string> = {
  valida: "digital.valida",
  advertencia: "digital.advertencia",
  invalida: "digital.invalida",
  ilegible: "digital.ilegibleResumen",
  cambiada: "digital.cambiada",
};

export const textoEstado = (estado: EstadoVerificacion, t: Traducir) => t(textosEstado[estado]);

/** C0 controls and the bidirectional marks, embeddings, overrides and isolates. */
// eslint-disable-next-line no-control-regex -- the controls are what is looked for
const controles = /[\u0000-\u001F\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

/**
 * A text from a file as it is shown: what would act on the display instead of showing (a control, a
 * right-to-left override) is written as the visible "<U+202E>", as the back end writes it.
 */
export function aLaVista(texto: string): string {
  return texto.replace(controles, (c) => `<U+${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}>`);
}

/** The entry's title: a name from the file (shown isolated from what is around it) or a text of ours. */
export function nombreFicha(f: VerificacionFirma, t: Traducir): string {
  if (f.sello_documento) return t("digital.selloDocumento");
  const nombre = f.firmante?.nombre ?? f.nombre_declarado;
  return nombre === null || nombre === undefined ? t("digital.desconocido") : aLaVista(nombre);
}

/** "mala" lines are drawn in the accent colour, "dudosa" ones in amber. */
export type Tono = "normal" | "mala" | "dudosa";

/** `nombre`: a name from the file that follows `texto`, shown isolated from it. */
export interface LineaFicha {
  texto: string;
  tono: Tono;
  nombre?: string;
}

const textosIntegridad = {
  intacta: "digital.intacta",
  alterada: "digital.alterada",
  ilegible: "digital.ilegible",
} as const;

/** The sub-filters of PAdES signatures and document time stamps: named as PAdES even with no level. */
const subFiltrosPades: ReadonlySet<string> = new Set(["ETSI.CAdES.detached", "ETSI.RFC3161"]);

/** Each sub-filter a signature may declare, by the catalogue's name of its format in words. */
const formatos: ReadonlyMap<string, string> = new Map([
  ["ETSI.CAdES.detached", "cades"],
  ["ETSI.RFC3161", "rfc3161"],
  ["adbe.pkcs7.detached", "pkcs7"],
  ["adbe.pkcs7.sha1", "pkcs7sha1"],
  ["adbe.x509.rsa_sha1", "x509"],
  ["", "ninguno"],
]);

/** The signature's format as a reader says it, never the dotted name the file declares. */
export const textoFormato = (subFiltro: string, t: Traducir): string =>
  t(`digital.formatos.${formatos.get(subFiltro) ?? "otro"}`);

/** The entry's detail lines, each under its own condition, in order; the page link is apart. */
export function lineasFicha(f: VerificacionFirma, t: Traducir): LineaFicha[] {
  const lineas: LineaFicha[] = [];
  const linea = (texto: string, tono: Tono = "normal") => lineas.push({ texto, tono });
  if (f.firmante)
    lineas.push({ texto: `${t("digital.emisor")}: `, nombre: aLaVista(f.firmante.emisor), tono: "normal" });
  if (!f.sello_documento) linea(`${t("digital.horaDeclarada")}: ${textoHora(f.hora_declarada)}`);
  if (f.hora_sello !== null) linea(`${t("digital.horaSello")}: ${textoHora(f.hora_sello)}`);
  if (f.sello_valido === false) linea(t("digital.selloInvalido"), "mala");
  if (f.sello_valido === true && f.sello_confiable === false) linea(t("digital.selloNoConfiable"), "dudosa");
  // Intact speaks of the signed revision only: a document changed after it is not "unchanged".
  if (f.integridad === "intacta" && f.otros_cambios_despues > 0) linea(t("digital.intactaCambiada"), "mala");
  else if (f.integridad === "ilegible" && f.rango_desplazado) linea(t("digital.rangoDesplazado"), "mala");
  else linea(t(textosIntegridad[f.integridad]), f.integridad === "intacta" ? "normal" : "mala");
  if (f.motivo !== null && f.integridad !== "intacta")
    linea(t("digital.motivo", { motivo: aLaVista(f.motivo) }), "mala");
  if (f.cubre_todo) linea(t("digital.cubreTodo"));
  if (f.firmas_despues > 0) linea(t("digital.firmasDespues", { n: f.firmas_despues }));
  if (f.validacion_despues > 0) linea(t("digital.validacionDespues"));
  if (f.otros_cambios_despues > 0) linea(t("digital.otrosCambios", { n: f.otros_cambios_despues }), "mala");
  const { estado, detalle } = f.confianza;
  if (estado === "confiable") linea(t("digital.confiable"));
  else if (estado === "no_confiable") linea(t("digital.noConfiable", { detalle: detalle ?? "" }), "dudosa");
  else linea(t("digital.noComprobada"), "dudosa");
  if (f.nivel !== null) linea(t("digital.nivel", { nivel: f.nivel }));
  else {
    const formato = textoFormato(f.sub_filter, t);
    linea(t(subFiltrosPades.has(f.sub_filter) ? "digital.padesSinNivel" : "digital.noPades", { formato }));
  }
  return lineas;
}

/** The page the entry links to, counted from 0; none for an invisible widget. */
export const paginaDeFicha = (f: VerificacionFirma): number | null =>
  f.pagina !== null && f.visible ? f.pagina : null;
