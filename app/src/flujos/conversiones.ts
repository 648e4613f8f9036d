// The window's conversions: each one a flow of questions and dialogs around one command, one flow at a time.
// Every step after an await reads the window again: the tab or its document may have gone meanwhile.
import {
  archivosExistentes,
  cancelarConversion,
  convertirAImagenes,
  convertirAPdf,
  convertirATexto,
  convertirAWord,
  estadoLibreOffice,
} from "../base/cliente/comandos";
import { esCancelacion, textoErrorConversion } from "../base/cliente/errores";
import { abrirDireccion, dialogoAbrir } from "../base/cliente/shell";
import type { Avance, DocumentId } from "../base/cliente/tipos";
import { capacidadesEnUso, traducir as t } from "../base/idioma/traduccion";
import {
  extensionesAPdf,
  mostrarCadaIntervalo,
  nombreArchivo,
  nombreSinExtension,
  nombresImagenes,
  planAPdf,
} from "../modelos/conversiones/plan";
import type { Marco } from "../tienda/marco";
import type { Pestana } from "../tienda/pestana";
import { crearTienda, type Tienda } from "../tienda/tienda";
import { avisar, confirmar } from "./confirmar";
import { carpetaInicial, confirmarSobrescribir, pedirDestino } from "./destino";
import { abrirPdf, conAviso } from "./documentos";
import { enTrabajoDe } from "./trabajos";

/** Where the office suite is offered for download. */
export const paginaLibreOffice = "https://www.libreoffice.org/download/download-libreoffice/";

export interface DocumentoAConvertir {
  id: DocumentId;
  ruta: string;
  total: number;
  conCambios: boolean;
}

/** The document of a ready tab that has one; null otherwise. */
export function documentoAConvertir(m: Marco, pestana: Pestana | undefined): DocumentoAConvertir | null {
  if (!pestana || pestana.estado !== "lista" || pestana.id === null || !pestana.info) return null;
  return { id: pestana.id, ruta: pestana.ruta, total: pestana.info.page_count, conCambios: m.tieneCambios(pestana) };
}

export type Unidad = "paginas" | "archivos" | "indeterminada";

export interface EstadoProgreso {
  titulo: string;
  unidad: Unidad;
  texto: string;
  avance: Avance | null;
  cancelando: boolean;
}

export interface EleccionImagenes {
  formato: "png" | "jpg";
  ppp: 72 | 150 | 300;
  /** Empty for every page. */
  paginas: number[];
}

/** A dialog of a flow that waits for its answer; `responder` is given once, when it closes. */
export interface Pregunta<T> {
  responder(valor: T): void;
}

export interface PreguntaImagenes extends Pregunta<EleccionImagenes | null> {
  total: number;
}

export interface DialogosConversion {
  imagenes: PreguntaImagenes | null;
  /** Answered true when the user goes to the suite's site. */
  libreoffice: Pregunta<boolean> | null;
  progreso: EstadoProgreso | null;
}

export interface EstadoConversiones {
  ocupado: boolean;
  dialogos: DialogosConversion;
}

const sinDialogos: DialogosConversion = { imagenes: null, libreoffice: null, progreso: null };

type Clave = keyof DialogosConversion;

export class ControladorConversiones {
  readonly tienda: Tienda<EstadoConversiones> = crearTienda<EstadoConversiones>({
    ocupado: false,
    dialogos: sinDialogos,
  });

  constructor(private readonly m: Marco) {}

  get ocupado(): boolean {
    return this.tienda.obtener().ocupado;
  }

  get dialogos(): DialogosConversion {
    return this.tienda.obtener().dialogos;
  }

  private ponerDialogo<K extends Clave>(clave: K, valor: DialogosConversion[K]): void {
    this.tienda.cambiar((e) =>
      e.dialogos[clave] === valor ? e : { ...e, dialogos: { ...e.dialogos, [clave]: valor } },
    );
  }

  /** Shows a dialog that answers once; its closing ends the wait. */
  private preguntar<K extends "imagenes" | "libreoffice", T>(
    clave: K,
    hacer: (responder: (valor: T) => void) => NonNullable<DialogosConversion[K]>,
  ): Promise<T> {
    return new Promise<T>((resolver) => {
      let respondida = false;
      const pregunta = hacer((valor) => {
        if (respondida) return;
        respondida = true;
        if (this.dialogos[clave] === pregunta) this.ponerDialogo(clave, null);
        resolver(valor);
      });
      this.ponerDialogo(clave, pregunta);
    });
  }

  /** Runs a flow unless one runs; a failure that is not a cancellation is told in the message bar. */
  private async enExclusiva(flujo: () => Promise<void>): Promise<void> {
    if (this.ocupado) {
      avisar(this.m, t("convertir.error.Ocupado"));
      return;
    }
    this.tienda.cambiar((e) => ({ ...e, ocupado: true }));
    try {
      await flujo();
    } catch (error) {
      this.contarFallo(error);
    } finally {
      this.tienda.cambiar((e) => ({ ...e, ocupado: false }));
    }
  }

  /** A cancelled conversion says so; any other failure says why. */
  private contarFallo(error: unknown): void {
    avisar(
      this.m,
      esCancelacion(error)
        ? t("convertir.cancelada")
        : t("convertir.fallo", { motivo: textoErrorConversion(error, t) }),
    );
  }

  /**
   * The conversion proper of a tab's document, up to what it says: closing the tab waits for it, so the
   * document stays open until the file is written.
   */
  private escribir(d: DocumentoAConvertir, hacer: () => Promise<void>): Promise<void> {
    return enTrabajoDe(this.m, d.id, async () => {
      try {
        await hacer();
      } catch (error) {
        this.contarFallo(error);
      }
    });
  }

  /** The progress dialog around one command call, updated with the newest record at most every 100 ms. */
  private async conProgreso<T>(
    campos: Pick<EstadoProgreso, "titulo" | "unidad" | "texto">,
    llamada: (alAvanzar: (a: Avance) => void) => Promise<T>,
  ): Promise<T> {
    this.ponerDialogo("progreso", { ...campos, avance: null, cancelando: false });
    const cada = mostrarCadaIntervalo<Avance>((avance) => {
      const p = this.dialogos.progreso;
      if (p) this.ponerDialogo("progreso", { ...p, avance });
    });
    try {
      return await llamada((a) => cada.recibir(a));
    } finally {
      cada.parar();
      this.ponerDialogo("progreso", null);
    }
  }

  /** Asks the running conversion to stop; the call then ends as cancelled. */
  cancelar(): void {
    const p = this.dialogos.progreso;
    if (!p || p.cancelando) return;
    this.ponerDialogo("progreso", { ...p, cancelando: true });
    cancelarConversion().catch(() => undefined);
  }

  /** False when the user would rather not convert the saved file without the tab's unsaved work. */
  private async seguirConCambios(d: DocumentoAConvertir): Promise<boolean> {
    if (!d.conCambios) return true;
    return confirmar(this.m, {
      titulo: t("convertir.cambiosTitulo"),
      texto: t("convertir.cambiosTexto"),
      confirmar: t("convertir.cambiosSeguir"),
      cancelar: t("organizar.cancelar"),
      peligro: false,
    });
  }

  /** The document may have been closed while a question was open: nothing is converted then. */
  private abierto(d: DocumentoAConvertir): boolean {
    return !this.m.tienda.obtener().cerrados.has(d.id);
  }

  aWord(d: DocumentoAConvertir): Promise<void> {
    return this.enExclusiva(() => this.aDocumento(d, "word"));
  }

  aTexto(d: DocumentoAConvertir): Promise<void> {
    return this.enExclusiva(() => this.aDocumento(d, "texto"));
  }

  private async aDocumento(d: DocumentoAConvertir, tipo: "word" | "texto"): Promise<void> {
    if (!(await this.seguirConCambios(d))) return;
    const extension = tipo === "word" ? "docx" : "txt";
    const filtro = tipo === "word" ? "Word" : t("convertir.filtroTexto");
    const destino = await pedirDestino(
      this.m,
      await carpetaInicial(d.ruta),
      `${nombreSinExtension(d.ruta)}.${extension}`,
      extension,
      filtro,
      { id: d.id },
    );
    if (destino === null || !this.abierto(d)) return;
    const campos = { titulo: t(`convertir.titulo.${tipo}`), unidad: "paginas" as const, texto: "" };
    await this.escribir(d, async () => {
      if (tipo === "word") {
        await this.conProgreso(campos, (avance) => convertirAWord(d.id, destino, avance));
        avisar(this.m, t("convertir.guardado", { nombre: nombreArchivo(destino) }), destino);
        return;
      }
      const visibles = await this.conProgreso(campos, (avance) => convertirATexto(d.id, destino, avance));
      avisar(
        this.m,
        visibles === 0 ? t("convertir.sinTexto") : t("convertir.guardado", { nombre: nombreArchivo(destino) }),
        destino,
      );
    });
  }

  aImagenes(d: DocumentoAConvertir): Promise<void> {
    return this.enExclusiva(() => this.aImagenesFlujo(d));
  }

  private async aImagenesFlujo(d: DocumentoAConvertir): Promise<void> {
    if (!(await this.seguirConCambios(d))) return;
    const eleccion = await this.preguntar<"imagenes", EleccionImagenes | null>("imagenes", (responder) => ({
      total: d.total,
      responder,
    }));
    if (eleccion === null) return;
    const carpeta = (
      await dialogoAbrir({
        directorio: true,
        carpeta: await carpetaInicial(d.ruta),
        aceptar: t("dialogo.elegir"),
      })
    )[0];
    if (carpeta === undefined) return;
    const base = nombreSinExtension(d.ruta);
    const existentes = await archivosExistentes(
      carpeta,
      nombresImagenes(base, d.total, eleccion.paginas, eleccion.formato),
    );
    if (existentes.length > 0 && !(await this.reemplazar(existentes))) return;
    if (!this.abierto(d)) return;
    const opciones = { ...eleccion, carpeta, base };
    await this.escribir(d, async () => {
      const rutas = await this.conProgreso(
        { titulo: t("convertir.titulo.imagenes"), unidad: "paginas", texto: "" },
        (avance) => convertirAImagenes(d.id, opciones, avance),
      );
      avisar(this.m, t("convertir.imagenesGuardadas", { n: rutas.length, carpeta }), rutas[0] ?? null);
    });
  }

  private reemplazar(existentes: readonly string[]): Promise<boolean> {
    const [primero = ""] = existentes;
    const una = existentes.length === 1;
    return confirmar(this.m, {
      titulo: una
        ? t("organizar.reemplazarTitulo", { nombre: primero })
        : t("convertir.imagenes.existen", { n: existentes.length }),
      texto: una ? t("organizar.reemplazarTexto") : t("convertir.imagenes.existenTexto", { nombre: primero }),
      confirmar: t("convertir.imagenes.reemplazar"),
      cancelar: t("convertir.imagenes.cancelar"),
      peligro: true,
    });
  }

  /** Pictures, or one office document, to a PDF; without paths the user chooses the files. */
  aPdf(rutas?: readonly string[]): Promise<void> {
    return this.enExclusiva(() => this.aPdfFlujo(rutas));
  }

  private async aPdfFlujo(dadas: readonly string[] | undefined): Promise<void> {
    const { heic } = capacidadesEnUso();
    const rutas =
      dadas ??
      (await dialogoAbrir({
        multiple: true,
        filtros: [{ nombre: t("convertir.filtro"), extensiones: extensionesAPdf(heic) }],
      }));
    if (rutas.length === 0) return;
    const plan = planAPdf(rutas, heic);
    if (plan.tipo === "error") {
      avisar(this.m, t(`convertir.plan.${plan.error}`, { nombre: plan.nombre }));
      return;
    }
    if (plan.tipo === "oficina" && !(await estadoLibreOffice()).disponible) {
      const irAlSitio = await this.preguntar<"libreoffice", boolean>("libreoffice", (responder) => ({ responder }));
      if (irAlSitio) abrirDireccion(paginaLibreOffice).catch(() => undefined);
      return;
    }
    const fuentes = plan.tipo === "oficina" ? [plan.ruta] : plan.rutas;
    const primera = fuentes[0]!;
    const destino = await pedirDestino(this.m, await carpetaInicial(primera), `${nombreSinExtension(primera)}.pdf`);
    if (destino === null || !(await confirmarSobrescribir(this.m, destino))) return;
    const campos =
      plan.tipo === "oficina"
        ? {
            unidad: "indeterminada" as const,
            texto: t("convertir.progreso.convirtiendo", { nombre: nombreArchivo(primera) }),
          }
        : { unidad: "archivos" as const, texto: "" };
    await this.conProgreso({ titulo: t("convertir.titulo.pdf"), ...campos }, (avance) =>
      convertirAPdf(fuentes, destino, avance),
    );
    avisar(this.m, t("convertir.guardado", { nombre: nombreArchivo(destino) }), destino);
    await abrirPdf(this.m, destino, conAviso);
  }
}

export const controladorConversiones = (m: Marco) => new ControladorConversiones(m);
