// The update controller: automatic checks at start and every hour (at most once a day), the manual
// check, the offer of a newer version, its install with progress and the restart.
import type { Actualizacion, EventoDescarga } from "../base/cliente/actualizador";
import type { AjustesActualizar } from "../base/preferencias/actualizar";
import { crearTienda, type Tienda } from "../tienda/tienda";

export const unDia = 86_400_000;
export const unaHora = 3_600_000;
export const limiteBusqueda = 30_000;

export type VistaActualizar =
  | { tipo: "buscando" }
  | { tipo: "mensaje"; texto: string }
  | {
      tipo: "nueva";
      version: string;
      fecha?: string | undefined;
      notas?: string | undefined;
      fase: "ofrecida" | "bajando" | "error";
      bajado: number;
      total?: number | undefined;
      error?: string | undefined;
    };

export interface EstadoActualizar {
  ajustes: AjustesActualizar;
  vista: VistaActualizar | null;
  oferta: Actualizacion | null;
  buscando: boolean;
  manual: boolean;
  instalada: boolean;
}

/** What the controller needs of the shell, the clock, the catalogue and the window. */
export interface DepsActualizar {
  buscar(limite: number): Promise<Actualizacion | null>;
  instalar(oferta: Actualizacion, alEvento: (e: EventoDescarga) => void): Promise<void>;
  cerrar(oferta: Actualizacion): Promise<void>;
  version(): Promise<string>;
  /** The restart with confirmation; null when there is no restart controller. */
  reiniciar: (() => Promise<boolean>) | null;
  ahora(): number;
  guardar(ajustes: AjustesActualizar): void;
  t(clave: string, valores?: Record<string, unknown>): string;
}

/** Automatic checks run when due: a day after the last one, or at once when the clock went back. */
export const debeBuscar = (a: AjustesActualizar, t: number) => a.automatica && (a.ultima > t || t - a.ultima >= unDia);

export type AccionManual = "alSalir" | "ofrecida" | "marcar" | "buscar";

export function accionManual(e: Pick<EstadoActualizar, "instalada" | "oferta" | "buscando">): AccionManual {
  if (e.instalada) return "alSalir";
  if (e.oferta) return "ofrecida";
  return e.buscando ? "marcar" : "buscar";
}

const tiposFallo = new Set(["Configuracion", "Red", "Paquete", "Oferta"]);

/**
 * The reason in the page's language: the updater gives the kind of its failure and the page words it; any
 * other failure (the bridge's own, an unexpected value) is the catalogue's unexpected error.
 */
const motivo = (error: unknown, t: (clave: string) => string) => {
  const tipo = typeof error === "object" && error !== null && "tipo" in error ? String(error.tipo) : "";
  return t(tiposFallo.has(tipo) ? `actualizar.errores.${tipo}` : "actualizar.errores.Interno");
};

/** Progress of a download: the total from "Started", the bytes from "Progress", all of it at the end. */
export function conEvento(
  bajado: number,
  total: number | undefined,
  e: EventoDescarga,
): { bajado: number; total?: number | undefined } {
  if (e.evento === "Started") return e.contentLength === undefined ? { bajado } : { bajado, total: e.contentLength };
  if (e.evento === "Progress")
    return total === undefined ? { bajado: bajado + e.chunkLength } : { bajado: bajado + e.chunkLength, total };
  return total === undefined ? { bajado } : { bajado: total, total };
}

export class ControlActualizaciones {
  readonly tienda: Tienda<EstadoActualizar>;
  private temporizador: ReturnType<typeof setInterval> | undefined;

  constructor(
    ajustes: AjustesActualizar,
    private readonly deps: DepsActualizar,
  ) {
    this.tienda = crearTienda<EstadoActualizar>({
      ajustes,
      vista: null,
      oferta: null,
      buscando: false,
      manual: false,
      instalada: false,
    });
  }

  private cambiar(cambio: Partial<EstadoActualizar>): void {
    this.tienda.cambiar((e) => ({ ...e, ...cambio }));
  }

  /** The check at once, then every hour; gives the function that stops it. */
  iniciar(): () => void {
    void this.buscar("automatica");
    this.temporizador = setInterval(() => void this.buscar("automatica"), unaHora);
    return () => clearInterval(this.temporizador);
  }

  ponerAutomatica(automatica: boolean): void {
    const ajustes = { ...this.tienda.obtener().ajustes, automatica };
    this.deps.guardar(ajustes);
    this.cambiar({ ajustes });
  }

  private mensaje(texto: string): void {
    this.cambiar({ vista: { tipo: "mensaje", texto } });
  }

  async buscar(modo: "automatica" | "manual"): Promise<void> {
    const e = this.tienda.obtener();
    if (modo === "manual") {
      const accion = accionManual(e);
      if (accion === "alSalir") return this.mensaje(this.deps.t("actualizar.alSalir"));
      if (accion === "ofrecida") return;
      this.cambiar({ vista: { tipo: "buscando" } });
      if (accion === "marcar") return this.cambiar({ manual: true });
    } else if (e.buscando || e.instalada || e.oferta) {
      return;
    }
    this.cambiar({ buscando: true, manual: modo === "manual" });
    try {
      await this.buscarActualizacion(modo);
    } finally {
      this.tienda.cambiar((s) => ({
        ...s,
        buscando: false,
        manual: false,
        vista: s.vista?.tipo === "buscando" ? null : s.vista,
      }));
    }
  }

  private guardarUltima(ultima: number): void {
    const ajustes = { ...this.tienda.obtener().ajustes, ultima };
    this.deps.guardar(ajustes);
    this.cambiar({ ajustes });
  }

  private async buscarActualizacion(modo: "automatica" | "manual"): Promise<void> {
    const ahora = this.deps.ahora();
    if (modo === "automatica" && !debeBuscar(this.tienda.obtener().ajustes, ahora)) return;
    let oferta: Actualizacion | null;
    try {
      oferta = await this.deps.buscar(limiteBusqueda);
    } catch (error) {
      this.guardarUltima(ahora);
      if (this.tienda.obtener().manual)
        this.mensaje(this.deps.t("actualizar.error", { motivo: motivo(error, (c) => this.deps.t(c)) }));
      return;
    }
    this.guardarUltima(ahora);
    if (oferta) {
      const anterior = this.tienda.obtener().oferta;
      if (anterior) await this.deps.cerrar(anterior).catch(() => undefined);
      this.cambiar({
        oferta,
        vista: {
          tipo: "nueva",
          version: oferta.version,
          fecha: oferta.date,
          notas: oferta.body,
          fase: "ofrecida",
          bajado: 0,
        },
      });
    } else if (this.tienda.obtener().manual) {
      const version = await this.deps.version().catch(() => "?");
      this.mensaje(this.deps.t("actualizar.alDia", { version }));
    }
  }

  private ponerNueva(cambio: Partial<Extract<VistaActualizar, { tipo: "nueva" }>>): void {
    this.tienda.cambiar((s) => (s.vista?.tipo === "nueva" ? { ...s, vista: { ...s.vista, ...cambio } } : s));
  }

  async instalar(): Promise<void> {
    const oferta = this.tienda.obtener().oferta;
    if (!oferta) return;
    this.ponerNueva({ fase: "bajando", bajado: 0, total: undefined, error: undefined });
    let bajado = 0;
    let total: number | undefined;
    try {
      await this.deps.instalar(oferta, (evento) => {
        ({ bajado, total } = conEvento(bajado, total, evento));
        this.ponerNueva({ bajado, total });
      });
    } catch (error) {
      this.ponerNueva({
        fase: "error",
        error: this.deps.t("actualizar.errorInstalar", { motivo: motivo(error, (c) => this.deps.t(c)) }),
      });
      return;
    }
    let resultado: "reiniciando" | "alSalir" = "alSalir";
    try {
      if (this.deps.reiniciar && (await this.deps.reiniciar())) resultado = "reiniciando";
    } catch {
      resultado = "alSalir";
    }
    this.cambiar({
      instalada: true,
      oferta: null,
      vista: resultado === "alSalir" ? { tipo: "mensaje", texto: this.deps.t("actualizar.alSalir") } : null,
    });
  }

  masTarde(): void {
    const oferta = this.tienda.obtener().oferta;
    if (oferta) void this.deps.cerrar(oferta).catch(() => undefined);
    this.cambiar({ oferta: null, vista: null });
  }

  cerrarMensaje(): void {
    this.tienda.cambiar((s) =>
      s.vista?.tipo === "mensaje" || s.vista?.tipo === "buscando" ? { ...s, vista: null } : s,
    );
  }
}
