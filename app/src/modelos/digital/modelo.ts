// The digital signature dialog's own arithmetic and texts: which stamp gives the appearance and which field
// it falls in, the signature's rectangle and lines, the clock, the certificate's dates, the network that
// signing will use, the key sources, the wire form of the chosen source, and the texts of a signing's
// warnings and failures. Plain values in, plain values out.
import { normalizarError, textoCausaFirma, textoErrorFirma, type Traducir } from "../../base/cliente/errores";
import type {
  AjustesFirmas,
  Aviso,
  CertificadoInfo,
  CertificadoToken,
  IdentidadLlavero,
  LugarFirma,
  Origen,
  ResultadoFirma,
  RectPt,
  TamanoPagina,
  TokenPkcs11,
} from "../../base/cliente/tipos";
import type { Capacidades } from "../../base/idioma/plataforma";
import { nombreConSufijo, nombreDeRuta } from "../comun/nombres";
import type { CajaEstampa, EstadoFirmar, EstampaColocada } from "../estampar/modelo";

export type FuenteClave = "p12" | "llavero" | "token";
export type Apariencia = "invisible" | "visible" | "texto";
export type UsoDeRed = "ninguna" | "ltv" | "tsa" | "tsaLtv";

/** Two lines under the stamp: who signed, and when. */
export const lineasDeFirma = 2;

export const ajustesVacios: AjustesFirmas = { tsa: "", ltv: false, pkcs11: "" };

/** The stamp a digital signature takes its appearance from: the selected one, else the only one placed. */
export interface EstampaDada {
  estampa: EstampaColocada;
  /** More than one stamp is placed: only this one goes with the signature. */
  varias: boolean;
}

export function estampaDada(firmar: EstadoFirmar | null): EstampaDada | null {
  if (!firmar) return null;
  const { colocadas, seleccion } = firmar;
  const estampa = colocadas.find((e) => e.clave === seleccion) ?? (colocadas.length === 1 ? colocadas[0] : undefined);
  return estampa ? { estampa, varias: colocadas.length > 1 } : null;
}

/** The signature field under the centre of the stamp's unrotated box, by its name or else its label. */
export function campoDeEstampa(
  estampa: Pick<EstampaColocada, "pagina" | "caja">,
  lugares: readonly LugarFirma[],
): string | null {
  const { x, y, ancho, alto } = estampa.caja;
  const cx = x + ancho / 2;
  const cy = y + alto / 2;
  const lugar = lugares.find(
    (l) =>
      l.tipo === "campo" &&
      l.pagina === estampa.pagina &&
      l.rect.x0 <= cx &&
      cx <= l.rect.x1 &&
      l.rect.y0 <= cy &&
      cy <= l.rect.y1,
  );
  return lugar ? (lugar.campo ?? lugar.etiqueta) : null;
}

/** The stamp's box grown downwards for `lineas` text lines, moved up when it would leave the page. */
export function rectApariencia(caja: CajaEstampa, pagina: Pick<TamanoPagina, "height">, lineas: number): RectPt {
  const extra = lineas > 0 ? lineas * 8 + 4 : 0;
  const alto = caja.alto + extra;
  const arriba = Math.max(0, Math.min(caja.y, pagina.height - alto));
  return { x0: caja.x, y0: arriba, x1: caja.x + caja.ancho, y1: arriba + alto };
}

const dos = (n: number) => String(n).padStart(2, "0");

/** Local date and time, then the offset from UTC: "2026-12-15 13:05 -03:00". */
export function horaLocal(fecha: Date): string {
  const dia = `${fecha.getFullYear()}-${dos(fecha.getMonth() + 1)}-${dos(fecha.getDate())}`;
  const hora = `${dos(fecha.getHours())}:${dos(fecha.getMinutes())}`;
  // getTimezoneOffset counts minutes west of UTC.
  const desfase = -fecha.getTimezoneOffset();
  const signo = desfase < 0 ? "-" : "+";
  const absoluto = Math.abs(desfase);
  return `${dia} ${hora} ${signo}${dos(Math.floor(absoluto / 60))}:${dos(absoluto % 60)}`;
}

export const lineasApariencia = (nombre: string, ahora: Date, t: Traducir): string[] => [
  `${t("digital.firmadoPor")} ${nombre}`,
  horaLocal(ahora),
];

/**
 * Now lies between the certificate's dates, both ends included. The instants are compared, not the texts:
 * with milliseconds written and the dates without, a text comparison would hold the whole first second
 * as not yet valid and part of the second after the end as still valid. Dates that do not read are not valid.
 */
export function certificadoVigente(info: Pick<CertificadoInfo, "desde" | "hasta">, ahora: Date): boolean {
  const momento = ahora.getTime();
  return Date.parse(info.desde) <= momento && momento <= Date.parse(info.hasta);
}

/** "{nombre} · emitido por {emisor} · válido hasta {fecha}". */
export const textoCertificado = (info: CertificadoInfo, t: Traducir) =>
  t("digital.certificado", { nombre: info.nombre, emisor: info.emisor, hasta: info.hasta.slice(0, 10) });

/** Which servers signing will reach with these stored settings; none while they are not loaded. */
export function usoDeRed(ajustes: AjustesFirmas | null): UsoDeRed {
  if (!ajustes) return "ninguna";
  const tsa = ajustes.tsa.trim() !== "";
  if (tsa) return ajustes.ltv ? "tsaLtv" : "tsa";
  return ajustes.ltv ? "ltv" : "ninguna";
}

const textosRed: Record<UsoDeRed, string> = {
  ninguna: "digital.redNinguna",
  ltv: "digital.redLtv",
  tsa: "digital.redTsa",
  tsaLtv: "digital.redTsaLtv",
};

export const textoRed = (ajustes: AjustesFirmas | null, t: Traducir) =>
  t(textosRed[usoDeRed(ajustes)], { url: ajustes?.tsa.trim() ?? "" });

/** The key sources in the order they are offered; the key ring only where the platform has one. */
export const origenesDisponibles = (c: Pick<Capacidades, "llavero">): FuenteClave[] =>
  c.llavero ? ["p12", "llavero", "token"] : ["p12", "token"];

/** The open dialog's filters for a PKCS#11 module; none where the platform names no extension. */
export const filtrosModulo = (c: Pick<Capacidades, "extensionesPkcs11">) =>
  c.extensionesPkcs11.length === 0 ? [] : [{ nombre: "PKCS#11", extensiones: [...c.extensionesPkcs11] }];

/** A token certificate is named by its slot, a colon and its id. */
export const claveCertificadoToken = (c: Pick<CertificadoToken, "ranura" | "id">) => `${c.ranura}:${c.id}`;

/** What the dialog holds while it is open; the password and the PIN live here and nowhere else. */
export interface EstadoDialogo {
  fuente: FuenteClave;
  archivo: string | null;
  contrasena: string;
  /** The certificate of `archivo` opened with `contrasena`; null again as soon as either changes. */
  certificado: CertificadoInfo | null;
  sugerencias: readonly string[];
  sugerenciasPedidas: boolean;
  modulo: string;
  tokens: readonly TokenPkcs11[] | null;
  ranura: number | null;
  pin: string;
  certificadosToken: readonly CertificadoToken[] | null;
  elegido: string | null;
  /** Null until the key ring answers. */
  identidades: readonly IdentidadLlavero[] | null;
  identidadesPedidas: boolean;
  huella: string | null;
  apariencia: Apariencia;
  /** The settings as the back end has them; null until they are loaded. */
  guardados: AjustesFirmas | null;
  editados: AjustesFirmas;
  estadoAjustes: string;
  error: string;
  /** The field the error is about, shown beside it and given the focus; null for an error of the dialog. */
  campoError: "contrasena" | "pin" | null;
  ocupado: boolean;
}

export function dialogoInicial(conEstampa: boolean): EstadoDialogo {
  return {
    fuente: "p12",
    archivo: null,
    contrasena: "",
    certificado: null,
    sugerencias: [],
    sugerenciasPedidas: false,
    modulo: "",
    tokens: null,
    ranura: null,
    pin: "",
    certificadosToken: null,
    elegido: null,
    identidades: null,
    identidadesPedidas: false,
    huella: null,
    apariencia: conEstampa ? "visible" : "invisible",
    guardados: null,
    editados: ajustesVacios,
    estadoAjustes: "",
    error: "",
    campoError: null,
    ocupado: false,
  };
}

export const certificadoElegido = (s: EstadoDialogo) =>
  s.certificadosToken?.find((c) => claveCertificadoToken(c) === s.elegido);
export const identidadElegida = (s: EstadoDialogo) => s.identidades?.find((i) => i.huella === s.huella);

/** "Firmar y guardar…" is enabled. */
export function puedeFirmar(s: EstadoDialogo): boolean {
  if (s.ocupado) return false;
  switch (s.fuente) {
    case "p12":
      return s.archivo !== null && s.contrasena !== "";
    case "token":
      return certificadoElegido(s) !== undefined && s.pin !== "";
    case "llavero":
      return identidadElegida(s) !== undefined;
  }
}

/** The wire form of the chosen key source, or null while it is incomplete. */
export function origenDe(s: EstadoDialogo): Origen | null {
  switch (s.fuente) {
    case "p12":
      return s.archivo === null ? null : { tipo: "p12", ruta: s.archivo, contrasena: s.contrasena };
    case "token": {
      const c = certificadoElegido(s);
      return c ? { tipo: "token", modulo: s.modulo, ranura: c.ranura, id: c.id, pin: s.pin } : null;
    }
    case "llavero":
      return s.huella === null ? null : { tipo: "llavero", huella: s.huella };
  }
}

const nombres = (detalle: unknown) => (Array.isArray(detalle) ? detalle.map(String).join(", ") : "");

export function textoAviso(aviso: Aviso, t: Traducir): string {
  switch (aviso.tipo) {
    // The cause is worded here (an error without one names its kind, which has no language); the detail is the
    // back end's text, kept for a back end that sends no cause.
    case "TsaFallo":
      return t("digital.avisoTsaFallo", { detalle: aviso.causa ? textoCausaFirma(aviso.causa, t) : aviso.detalle });
    case "LtvSinSello":
      return t("digital.avisoLtvSinSello");
    case "LtvIncompleto":
      return t("digital.avisoLtvIncompleto", { nombres: nombres(aviso.detalle) });
    // Any other warning is the revocation server's.
    default:
      return t("digital.avisoRevocado", { nombres: nombres((aviso as { detalle?: unknown }).detalle) });
  }
}

/**
 * A token search that found none names the library it asked: the list may have proposed that library, the user
 * need not have chosen it.
 */
export const textoSinTokens = (modulo: string, t: Traducir) =>
  t("digital.tokensNinguno", { biblioteca: nombreDeRuta(modulo) });

/** The saved message, then one text per warning, each after a blank. */
export const mensajeGuardado = (ruta: string, r: Pick<ResultadoFirma, "nivel" | "avisos">, t: Traducir) =>
  [t("digital.guardado", { ruta, nivel: r.nivel }), ...r.avisos.map((a) => textoAviso(a, t))].join(" ");

/** A certified document speaks of its certification; anything else is the signing family's text. */
export function textoErrorGuardar(error: unknown, t: Traducir): string {
  const e = normalizarError(error);
  // Any other engine error, CertificadoSoloCampos among them, is the engine's own text.
  if (e.tipo === "Motor" && normalizarError(e.detalle).tipo === "Certificado") return t("digital.certificadoDocumento");
  return textoErrorFirma(error, t);
}

export const nombreFirmadoDigital = (titulo: string, t: Traducir) => nombreConSufijo(titulo, t("digital.sufijo"));
