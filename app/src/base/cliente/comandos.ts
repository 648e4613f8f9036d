// One thin function per command of the back end. Keys are the back end's parameter names in camel case,
// written in the order of the command table; arguments the back end takes from its own state are never sent.
// Every function passes a rejection on unchanged: the caller turns it into text (errores.ts).
import type {
  AjustesFirmas,
  AparienciaUi,
  Avance,
  BloqueTexto,
  CertificadoInfo,
  CertificadoToken,
  Coincidencia,
  Color,
  DocumentId,
  DocumentoAbierto,
  Ediciones,
  EntradaIndice,
  EstadoLibreOffice,
  EstampaUi,
  FirmaGuardada,
  IdentidadLlavero,
  InfoDocumento,
  InformeEdicion,
  LugarFirma,
  ModoGuardado,
  OpcionesImagenes,
  Origen,
  PaginaRef,
  Punto,
  Quad,
  RectPt,
  ResultadoFirma,
  ResultadoSeparar,
  TextoFecha,
  TokenPkcs11,
  VerificacionFirma,
  VistaEdicion,
} from "./tipos";
import { crearCanal, invocar, type Canal } from "./transporte";

async function llamar<T>(nombre: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await invocar(nombre, args)) as T;
}

async function sinResultado(nombre: string, args: Record<string, unknown> = {}): Promise<void> {
  await invocar(nombre, args);
}

/** A progress channel that hands each `Avance` record to `alAvanzar`, in order. */
export function canalAvance(alAvanzar: (avance: Avance) => void): Canal {
  return crearCanal((registro) => alAvanzar(registro as Avance));
}

// Documents
export const abrirDocumento = (ruta: string) => llamar<DocumentoAbierto>("abrir_documento", { ruta });
export const desbloquear = (id: DocumentId, contrasena: string) => llamar<boolean>("desbloquear", { id, contrasena });
export const infoDocumento = (id: DocumentId) => llamar<InfoDocumento>("info_documento", { id });
export const buscar = (id: DocumentId, texto: string) => llamar<Coincidencia[]>("buscar", { id, texto });
export const indice = (id: DocumentId) => llamar<EntradaIndice[]>("indice", { id });
export const cerrarDocumento = (id: DocumentId) => sinResultado("cerrar_documento", { id });
/** Fails with a plain code text ("Documento", "NoDisponible", ...), not an error object. */
export const imprimir = (id: DocumentId, contrasena: string | null) => sinResultado("imprimir", { id, contrasena });
export const guardarCopia = (id: DocumentId, destino: string) => sinResultado("guardar_copia", { id, destino });
export const componer = (paginas: PaginaRef[], destino: string) => sinResultado("componer", { paginas, destino });
export const separar = (grupos: PaginaRef[][], carpeta: string, base: string) =>
  llamar<ResultadoSeparar>("separar", { grupos, carpeta, base });

// Application state and files
export const marcarCambios = (hay: boolean) => sinResultado("marcar_cambios", { hay });
export const existe = (ruta: string) => llamar<boolean>("existe", { ruta });
export const archivosPendientes = () => llamar<string[]>("archivos_pendientes");
export const archivosExistentes = (carpeta: string, nombres: string[]) =>
  llamar<string[]>("archivos_existentes", { carpeta, nombres });
export const plataforma = () => llamar<string>("plataforma");

// Signature pictures and stamps
export const lugaresFirma = (id: DocumentId, desde: number, hasta: number) =>
  llamar<LugarFirma[]>("lugares_firma", { id, desde, hasta });
export const firmasListar = () => llamar<FirmaGuardada[]>("firmas_listar");
/** The PNG travels as a JSON array of byte values, not as a string. */
export const firmasGuardarDibujo = (nombre: string, png: Uint8Array) =>
  llamar<FirmaGuardada>("firmas_guardar_dibujo", { nombre, png: Array.from(png) });
export const firmasImportar = (ruta: string, nombre: string, quitarFondo: boolean) =>
  llamar<FirmaGuardada>("firmas_importar", { ruta, nombre, quitarFondo });
/** Null when the id is no longer in the library. */
export const firmasRenombrar = (id: string, nombre: string) =>
  llamar<FirmaGuardada | null>("firmas_renombrar", { id, nombre });
export const firmasBorrar = (id: string) => sinResultado("firmas_borrar", { id });
export const firmar = (id: DocumentId, estampas: EstampaUi[], textos: TextoFecha[], destino: string) =>
  llamar<ModoGuardado>("firmar", { id, estampas, textos, destino });

// Editing
export const bloquesTexto = (id: DocumentId, pagina: number) => llamar<BloqueTexto[]>("bloques_texto", { id, pagina });
export const colorFondo = (id: DocumentId, pagina: number, rect: RectPt) =>
  llamar<Color>("color_fondo", { id, pagina, rect });
export const seleccionTexto = (id: DocumentId, pagina: number, a: Punto, b: Punto) =>
  llamar<Quad[]>("seleccion_texto", { id, pagina, a, b });
export const editar = (id: DocumentId, ediciones: Ediciones, destino: string) =>
  llamar<InformeEdicion>("editar", { id, ediciones, destino });
/** The page as the save would leave it with these edits, at the page image's scale: a picture of the kivpdf scheme. */
export const vistaEdicion = (id: DocumentId, pagina: number, ediciones: Ediciones, escala: number) =>
  llamar<VistaEdicion>("vista_edicion", { id, pagina, ediciones, escala });

// Conversions
export const convertirAWord = async (id: DocumentId, destino: string, alAvanzar: (a: Avance) => void) =>
  sinResultado("convertir_a_word", { id, destino, avance: canalAvance(alAvanzar) });
/** The number of characters other than white space; 0 means the document had no text. */
export const convertirATexto = async (id: DocumentId, destino: string, alAvanzar: (a: Avance) => void) =>
  llamar<number>("convertir_a_texto", { id, destino, avance: canalAvance(alAvanzar) });
export const convertirAImagenes = async (id: DocumentId, opciones: OpcionesImagenes, alAvanzar: (a: Avance) => void) =>
  llamar<string[]>("convertir_a_imagenes", { id, opciones, avance: canalAvance(alAvanzar) });
export const convertirAPdf = async (rutas: string[], destino: string, alAvanzar: (a: Avance) => void) =>
  sinResultado("convertir_a_pdf", { rutas, destino, avance: canalAvance(alAvanzar) });
export const cancelarConversion = () => sinResultado("cancelar_conversion");
export const estadoLibreOffice = () => llamar<EstadoLibreOffice>("estado_libreoffice");
export const descargarLibreOffice = async (alAvanzar: (a: Avance) => void) =>
  sinResultado("descargar_libreoffice", { avance: canalAvance(alAvanzar) });

// Digital signatures
export const firmaAjustes = () => llamar<AjustesFirmas>("firma_ajustes");
export const firmaGuardarAjustes = (nuevos: AjustesFirmas) =>
  llamar<AjustesFirmas>("firma_guardar_ajustes", { nuevos });
export const certificadoP12 = (ruta: string, contrasena: string) =>
  llamar<CertificadoInfo>("certificado_p12", { ruta, contrasena });
export const llaveroIdentidades = () => llamar<IdentidadLlavero[]>("llavero_identidades");
export const pkcs11Bibliotecas = () => llamar<string[]>("pkcs11_bibliotecas");
export const pkcs11Tokens = (modulo: string) => llamar<TokenPkcs11[]>("pkcs11_tokens", { modulo });
export const pkcs11Certificados = (modulo: string, ranura: number, pin: string) =>
  llamar<CertificadoToken[]>("pkcs11_certificados", { modulo, ranura, pin });
export const firmarDigital = (
  id: DocumentId,
  origen: Origen,
  campo: string | null,
  apariencia: AparienciaUi | null,
  destino: string,
) => llamar<ResultadoFirma>("firmar_digital", { id, origen, campo, apariencia, destino });
export const verificarFirmas = (id: DocumentId) => llamar<VerificacionFirma[]>("verificar_firmas", { id });
