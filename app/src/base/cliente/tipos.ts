// The JSON records that pass between the page and the back end, in their wire form.

export type DocumentId = number;
export type Color = [number, number, number];
export type Punto = [number, number];
/** Upper-left, upper-right, lower-left and lower-right corners as x, y pairs. */
export type Quad = [number, number, number, number, number, number, number, number];

export interface RectPt {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface PaginaRef {
  doc: DocumentId;
  page: number;
  rotacion: number;
}

export interface DocumentoAbierto {
  id: DocumentId;
  locked: boolean;
}

export interface TamanoPagina {
  width: number;
  height: number;
  rotacion: number;
}

export interface InfoDocumento {
  page_count: number;
  pages: TamanoPagina[];
  title: string | null;
  path: string;
  firmado: boolean;
  anotaciones: boolean;
  cifrado: boolean;
  firmas_digitales: boolean;
  permite_editar: boolean;
  permite_anotar: boolean;
  permite_imprimir: boolean;
  docmdp: number | null;
  /** The file was damaged: MuPDF rebuilt it to open it, and some of it may be missing. */
  reparado: boolean;
}

export interface Coincidencia {
  page: number;
  rects: RectPt[];
}

export interface EntradaIndice {
  title: string;
  page: number | null;
  children: EntradaIndice[];
}

export interface FirmaGuardada {
  id: string;
  nombre: string;
  tipo: "dibujada" | "imagen";
  ancho: number;
  alto: number;
}

export interface EstampaUi {
  firma: string;
  pagina: number;
  rect: RectPt;
  rotacion: number;
}

export interface TextoFecha {
  pagina: number;
  x: number;
  y: number;
  tamano: number;
  texto: string;
}

/** "incremental" when the copy extends the document by an incremental update, else "contenido". */
export type ModoGuardado = string;

export interface LugarFirma {
  pagina: number;
  rect: RectPt;
  tipo: "campo" | "texto" | "linea";
  etiqueta: string;
  campo: string | null;
}

export interface ResultadoSeparar {
  rutas: string[];
  error: EngineError | null;
}

export type Familia = "original" | "helvetica" | "times" | "courier" | "notosans" | "notoserif";
export type Alineacion = "izquierda" | "centro" | "derecha" | "justificada";

export interface EstiloTexto {
  familia: Familia;
  negrita: boolean;
  cursiva: boolean;
  tamano: number;
  color: Color;
  alineacion: Alineacion;
  interlineado?: number;
}

export interface TextoNuevo {
  pagina: number;
  rect: RectPt;
  texto: string;
  estilo: EstiloTexto;
}

export interface BloqueEditado {
  pagina: number;
  indice: number;
  rect: RectPt;
  texto: string;
  estilo: EstiloTexto;
}

export interface Tapa {
  pagina: number;
  rect: RectPt;
  color: Color;
  borrar: boolean;
}

export type Marca =
  | { tipo: "resaltado" | "subrayado" | "tachado"; pagina: number; quads: Quad[]; color: Color; opacidad: number }
  | { tipo: "rectangulo"; pagina: number; rect: RectPt; color: Color; grosor: number; opacidad: number }
  | {
      tipo: "linea";
      pagina: number;
      a: Punto;
      b: Punto;
      flecha: boolean;
      color: Color;
      grosor: number;
      opacidad: number;
    }
  | { tipo: "trazo"; pagina: number; trazos: Punto[][]; color: Color; grosor: number; opacidad: number }
  | { tipo: "nota"; pagina: number; x: number; y: number; texto: string; color: Color };

export interface Ediciones {
  textos: TextoNuevo[];
  bloques: BloqueEditado[];
  tapas: Tapa[];
  marcas: Marca[];
}

/** A rewritten paragraph set smaller than asked so that it fits its room, at `escala` times its size. */
export interface BloqueReducido {
  pagina: number;
  indice: number;
  escala: number;
}

/** A rewritten block written with a standard font because its own could not write its text. */
export interface BloqueSustituido {
  pagina: number;
  indice: number;
}

export interface InformeEdicion {
  modo: "contenido" | "incremental";
  sustituidas: number;
  sin_letra: boolean;
  reducidos?: BloqueReducido[];
  sustituidos?: BloqueSustituido[];
}

/** A page drawn as the save would leave it: its picture's number for the kivpdf scheme, and the run's report. */
export interface VistaEdicion {
  imagen: number;
  informe: InformeEdicion;
}

export interface LineaBloque {
  rect: RectPt;
  base: number;
  texto: string;
}

export interface BloqueTexto {
  pagina: number;
  indice: number;
  rect: RectPt;
  lineas: LineaBloque[];
  texto: string;
  fuente: string;
  familia: Familia;
  negrita: boolean;
  cursiva: boolean;
  tamano: number;
  color: Color;
  alineacion: Alineacion;
  interlineado: number | null;
  disponibles: string | null;
  fondo: Color;
  /** Why the paragraph is listed but cannot be rewritten: its text is not drawn visibly (a scan's OCR layer). */
  retenido?: "invisible" | null;
}

export type Origen =
  | { tipo: "p12"; ruta: string; contrasena: string }
  | { tipo: "token"; modulo: string; ranura: number; id: string; pin: string }
  | { tipo: "llavero"; huella: string };

export interface AparienciaUi {
  pagina: number;
  rect: RectPt;
  firma: string | null;
  lineas: string[];
}

export interface AjustesFirmas {
  tsa: string;
  ltv: boolean;
  pkcs11: string;
}

export interface CertificadoInfo {
  nombre: string;
  emisor: string;
  identificador: string | null;
  serie: string;
  desde: string;
  hasta: string;
  huella: string;
  uso_firma: boolean;
}

export interface TokenPkcs11 {
  ranura: number;
  nombre: string;
}

export interface CertificadoToken {
  ranura: number;
  token: string;
  id: string;
  info: CertificadoInfo;
}

export interface IdentidadLlavero {
  huella: string;
  info: CertificadoInfo;
}

export type Aviso =
  | { tipo: "TsaFallo"; detalle: string; causa?: string }
  | { tipo: "LtvSinSello" }
  | { tipo: "LtvIncompleto" | "Revocado"; detalle: string[] };

export interface ResultadoFirma {
  nivel: "B-B" | "B-T" | "B-LT";
  avisos: Aviso[];
  firmante: CertificadoInfo;
}

export interface VerificacionFirma {
  campo: string;
  firmante: CertificadoInfo | null;
  nombre_declarado: string | null;
  hora_declarada: string | null;
  hora_sello: string | null;
  sello_valido: boolean | null;
  sello_confiable: boolean | null;
  integridad: "intacta" | "alterada" | "ilegible";
  cubre_todo: boolean;
  firmas_despues: number;
  validacion_despues: number;
  otros_cambios_despues: number;
  confianza: { estado: "confiable" | "no_confiable" | "no_comprobada"; detalle?: string };
  nivel: string | null;
  sub_filter: string;
  pagina: number | null;
  visible: boolean;
  sello_documento: boolean;
  /** The byte range no longer fits the file: it was rewritten or changed after signing. */
  rango_desplazado: boolean;
  /** Why the signature is not intact or could not be checked, when the back end knows. */
  motivo: string | null;
}

export interface OpcionesImagenes {
  formato: "png" | "jpg";
  ppp: number;
  paginas: number[];
  carpeta: string;
  base: string;
}

export interface EstadoLibreOffice {
  disponible: boolean;
  origen: string | null;
  puedeDescargar: boolean;
  tamanoMb: number;
}

export interface Avance {
  hecho: number;
  total: number;
}

/** An error value as it arrives: tagged by `tipo`, with `detalle` for the cases that carry one. */
export interface ErrorEtiquetado {
  tipo: string;
  detalle?: unknown;
  /**
   * Why it failed, in words of no language: for a write the system error's name ("EACCES") or the writer's own limit;
   * for a signing or a LibreOffice failure the back end's short code ("Conexion", "SinPdf").
   */
  causa?: unknown;
}

export interface EngineError extends ErrorEtiquetado {
  detalle?: string;
  page?: number;
  count?: number;
}
