// The stamps a tab places before it saves a signed copy: their boxes in PDF points (top-left based page
// space), the selection, an undo history of whole snapshots, the geometry that keeps each stamp on its page,
// the date line, and the arguments of the `firmar` command. Every operation gives a new state, or the very
// same object when nothing changes.
import type { EstampaUi, RectPt, TamanoPagina, TextoFecha } from "../../base/cliente/tipos";
import type { Idioma } from "../../base/idioma/eleccion";
import type { FormatoFecha, LadoFecha } from "../../base/preferencias/firma";
import { mismoValor } from "../comun/valores";

export interface CajaEstampa {
  x: number;
  y: number;
  ancho: number;
  alto: number;
}

export interface EstampaColocada {
  clave: string;
  /** Id of the saved signature picture. */
  firma: string;
  pagina: number;
  /** The unrotated box; a turned stamp turns about its centre. */
  caja: CajaEstampa;
  fecha: boolean;
  /** Whole degrees clockwise, 0 to 359. */
  rotacion: number;
}

export interface AjustesFecha {
  formato: FormatoFecha;
  lado: LadoFecha;
}

export interface Instantanea {
  colocadas: readonly EstampaColocada[];
  fecha?: AjustesFecha;
}

export interface EstadoFirmar {
  colocadas: readonly EstampaColocada[];
  seleccion: string | null;
  pasado: readonly Instantanea[];
  futuro: readonly Instantanea[];
  grupo: string | null;
  /** Absent until the tab sets its own; the preferences apply meanwhile. */
  fecha?: AjustesFecha;
}

export type Tamano = Pick<TamanoPagina, "width" | "height">;

export const limiteHistoria = 100;
export const anchoMinimo = 20;
export const tamanoFecha = 9;
export const pasoGiro = 15;
const huecoFecha = 6;
const margenFecha = 4;
const subidaFecha = 2;

export const estadoFirmarInicial: EstadoFirmar = {
  colocadas: [],
  seleccion: null,
  pasado: [],
  futuro: [],
  grupo: null,
};

let siguienteEstampa = 1;

/** "f1", "f2", ...: one counter for every tab, never reused while the page runs. */
export function nuevaClaveEstampa(): string {
  return `f${siguienteEstampa++}`;
}

// Geometry

export function normalizarGiro(a: number): number {
  if (typeof a !== "number" || !Number.isFinite(a)) return 0;
  const decima = Math.floor(a * 10 + 0.5) / 10;
  const t = ((decima % 360) + 360) % 360;
  return t >= 359.5 ? 0 : Math.round(t);
}

export function cajaGirada(caja: CajaEstampa, rotacion: number): CajaEstampa {
  const n = normalizarGiro(rotacion);
  if (n === 0 || n === 180) return caja;
  const recto = n === 90 || n === 270;
  const c = recto ? 0 : Math.abs(Math.cos((n * Math.PI) / 180));
  const s = recto ? 1 : Math.abs(Math.sin((n * Math.PI) / 180));
  const ancho = caja.ancho * c + caja.alto * s;
  const alto = caja.ancho * s + caja.alto * c;
  const cx = caja.x + caja.ancho / 2;
  const cy = caja.y + caja.alto / 2;
  return { x: cx - ancho / 2, y: cy - alto / 2, ancho, alto };
}

/** The lower bound wins when the range is empty. */
const acotar = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

export function mantenerEnPagina(caja: CajaEstampa, pagina: Tamano, rotacion = 0): CajaEstampa {
  const r = cajaGirada(caja, rotacion);
  const dx = acotar(r.x, 0, pagina.width - r.ancho) - r.x;
  const dy = acotar(r.y, 0, pagina.height - r.alto) - r.y;
  return dx === 0 && dy === 0 ? caja : { ...caja, x: caja.x + dx, y: caja.y + dy };
}

const anchoMayor = (aspecto: number, pagina: Tamano) => Math.min(pagina.width, pagina.height * aspecto);

export function cajaEnPunto(aspecto: number, ancho: number, x: number, y: number, pagina: Tamano): CajaEstampa {
  const a = Math.min(ancho, anchoMayor(aspecto, pagina));
  const alto = a / aspecto;
  return mantenerEnPagina({ x: x - a / 2, y: y - alto / 2, ancho: a, alto }, pagina);
}

/** Centred across the place and standing on its bottom edge; not held to the page. */
export function cajaEnLugar(aspecto: number, rect: RectPt): CajaEstampa {
  const rw = rect.x1 - rect.x0;
  const rh = rect.y1 - rect.y0;
  const ancho = Math.min(rw, rh * aspecto);
  const alto = ancho / aspecto;
  return { x: rect.x0 + (rw - ancho) / 2, y: rect.y1 - alto, ancho, alto };
}

export function moverCaja(caja: CajaEstampa, dx: number, dy: number, pagina: Tamano, rotacion: number): CajaEstampa {
  return mantenerEnPagina({ ...caja, x: caja.x + dx, y: caja.y + dy }, pagina, rotacion);
}

/** The top-left corner stays; the aspect ratio is kept. */
export function escalarCaja(caja: CajaEstampa, ancho: number, pagina: Tamano, rotacion: number): CajaEstampa {
  const aspecto = caja.ancho / caja.alto;
  const a = acotar(ancho, anchoMinimo, anchoMayor(aspecto, pagina));
  return mantenerEnPagina({ ...caja, ancho: a, alto: a / aspecto }, pagina, rotacion);
}

/** 0 with the pointer straight above the centre, growing clockwise on the screen. */
export function anguloDesdePuntero(cx: number, cy: number, px: number, py: number, ajustar: boolean): number {
  const angulo = (Math.atan2(px - cx, cy - py) * 180) / Math.PI;
  return normalizarGiro(ajustar ? Math.round(angulo / pasoGiro) * pasoGiro : angulo);
}

export const cajaARect = (c: CajaEstampa): RectPt => ({ x0: c.x, y0: c.y, x1: c.x + c.ancho, y1: c.y + c.alto });

// The date line

const meses = {
  es: [
    "enero",
    "febrero",
    "marzo",
    "abril",
    "mayo",
    "junio",
    "julio",
    "agosto",
    "septiembre",
    "octubre",
    "noviembre",
    "diciembre",
  ],
  en: [
    "January",
    "February",
    "March",
    "April",
    "May",
    "June",
    "July",
    "August",
    "September",
    "October",
    "November",
    "December",
  ],
} as const;

const dos = (n: number) => String(n).padStart(2, "0");

/** In local time, in the interface's language. */
export function formatearFecha(fecha: Date, formato: FormatoFecha, idioma: Idioma): string {
  const d = fecha.getDate();
  const m = fecha.getMonth();
  const a = fecha.getFullYear();
  switch (formato) {
    case "dd-mm-aaaa":
      return `${dos(d)}-${dos(m + 1)}-${a}`;
    case "aaaa-mm-dd":
      return `${a}-${dos(m + 1)}-${dos(d)}`;
    case "d de mes de aaaa":
      return idioma === "es" ? `${d} de ${meses.es[m]} de ${a}` : `${meses.en[m]} ${d}, ${a}`;
  }
}

function anchoCaracter(c: string): number {
  if (c >= "0" && c <= "9") return 0.556;
  if (c === " " || c === "," || c === ".") return 0.278;
  if (c === "-") return 0.333;
  if ((c >= "A" && c <= "Z") || "ÁÉÍÓÚÑ".includes(c)) return 0.68;
  return 0.53;
}

/** An estimate of the width in points, of a sans-serif face at this size. */
export function anchoTexto(texto: string, tamano: number): number {
  let suma = 0;
  for (const c of texto) suma += anchoCaracter(c);
  return suma * tamano * 1.1;
}

/** The baseline start of the date line beside the turned box `r`: to its right when it fits, else below it. */
export function posicionFecha(
  r: CajaEstampa,
  tamano: number,
  lado: LadoFecha,
  texto: string,
  pagina: Tamano,
): { x: number; y: number } {
  if (lado === "derecha") {
    const x = r.x + r.ancho + huecoFecha;
    if (x + anchoTexto(texto, tamano) <= pagina.width - margenFecha) return { x, y: r.y + r.alto - subidaFecha };
  }
  return { x: r.x, y: r.y + r.alto + tamano };
}

// The state and its history

const conClave = (colocadas: readonly EstampaColocada[], clave: string | null) =>
  clave !== null && colocadas.some((e) => e.clave === clave);

const instantanea = (colocadas: readonly EstampaColocada[], fecha: AjustesFecha | undefined): Instantanea =>
  fecha ? { colocadas, fecha } : { colocadas };

function conFecha(base: Omit<EstadoFirmar, "fecha">, fecha: AjustesFecha | undefined): EstadoFirmar {
  return fecha ? { ...base, fecha } : base;
}

/** A change of stamps or date settings; a run of changes of one group is one undo step. */
export function registrarCambio(
  viejo: EstadoFirmar,
  colocadas: readonly EstampaColocada[],
  fecha: AjustesFecha | undefined,
  grupo: string | null,
  seleccion: string | null = viejo.seleccion,
): EstadoFirmar {
  const unir = grupo !== null && grupo === viejo.grupo;
  return conFecha(
    {
      colocadas,
      seleccion: conClave(colocadas, seleccion) ? seleccion : null,
      pasado: unir ? viejo.pasado : [...viejo.pasado, instantanea(viejo.colocadas, viejo.fecha)].slice(-limiteHistoria),
      futuro: unir ? viejo.futuro : [],
      grupo,
    },
    fecha,
  );
}

export function agregarEstampa(estado: EstadoFirmar, estampa: EstampaColocada): EstadoFirmar {
  return registrarCambio(estado, [...estado.colocadas, estampa], estado.fecha, null, estampa.clave);
}

export function agregarEstampas(estado: EstadoFirmar, estampas: readonly EstampaColocada[]): EstadoFirmar {
  const primera = estampas[0];
  if (!primera) return estado;
  return registrarCambio(estado, [...estado.colocadas, ...estampas], estado.fecha, null, primera.clave);
}

function cambiarUna(
  estado: EstadoFirmar,
  clave: string,
  cambio: (e: EstampaColocada) => EstampaColocada,
  grupo: string | null,
): EstadoFirmar {
  const vieja = estado.colocadas.find((e) => e.clave === clave);
  if (!vieja) return estado;
  const nueva = cambio(vieja);
  if (mismoValor(nueva, vieja)) return estado;
  return registrarCambio(
    estado,
    estado.colocadas.map((e) => (e === vieja ? nueva : e)),
    estado.fecha,
    grupo,
  );
}

export const cambiarCaja = (estado: EstadoFirmar, clave: string, caja: CajaEstampa, grupo: string | null = null) =>
  cambiarUna(estado, clave, (e) => ({ ...e, caja }), grupo);

export const cambiarGiro = (
  estado: EstadoFirmar,
  clave: string,
  angulo: number,
  caja?: CajaEstampa,
  grupo: string | null = null,
) => cambiarUna(estado, clave, (e) => ({ ...e, caja: caja ?? e.caja, rotacion: normalizarGiro(angulo) }), grupo);

export const cambiarFechaEstampa = (estado: EstadoFirmar, clave: string, fecha: boolean) =>
  cambiarUna(estado, clave, (e) => ({ ...e, fecha }), null);

export function quitarEstampa(estado: EstadoFirmar, clave: string): EstadoFirmar {
  if (!conClave(estado.colocadas, clave)) return estado;
  return registrarCambio(
    estado,
    estado.colocadas.filter((e) => e.clave !== clave),
    estado.fecha,
    null,
  );
}

export function vaciarColocadas(estado: EstadoFirmar): EstadoFirmar {
  if (estado.colocadas.length === 0) return estado;
  return registrarCambio(estado, [], estado.fecha, null, null);
}

/** Ends any run of merged changes. */
export function seleccionarEstampa(estado: EstadoFirmar, clave: string | null): EstadoFirmar {
  const seleccion = conClave(estado.colocadas, clave) ? clave : null;
  if (seleccion === estado.seleccion) return estado;
  return { ...estado, seleccion, grupo: null };
}

/** `vigentes` are the settings in force while the tab has none of its own (the preferences). */
export function cambiarAjustesFecha(estado: EstadoFirmar, nuevos: AjustesFecha, vigentes: AjustesFecha): EstadoFirmar {
  const viejos = estado.fecha ?? vigentes;
  if (mismoValor(viejos, nuevos)) return estado;
  return registrarCambio({ ...estado, fecha: viejos }, estado.colocadas, nuevos, null);
}

function moverHistoria(estado: EstadoFirmar, atras: boolean): EstadoFirmar {
  const origen = atras ? estado.pasado : estado.futuro;
  const paso = origen[origen.length - 1];
  if (!paso) return estado;
  const actual = instantanea(estado.colocadas, estado.fecha);
  const resto = origen.slice(0, -1);
  return conFecha(
    {
      colocadas: paso.colocadas,
      seleccion: conClave(paso.colocadas, estado.seleccion) ? estado.seleccion : null,
      pasado: atras ? resto : [...estado.pasado, actual],
      futuro: atras ? [...estado.futuro, actual] : resto,
      grupo: null,
    },
    paso.fecha,
  );
}

export const deshacerColocadas = (estado: EstadoFirmar) => moverHistoria(estado, true);
export const rehacerColocadas = (estado: EstadoFirmar) => moverHistoria(estado, false);

/** A picture deleted from the library leaves no stamp behind, neither now nor in any undo or redo step. */
export function olvidarFirma(estado: EstadoFirmar, id: string): EstadoFirmar {
  const usa = (colocadas: readonly EstampaColocada[]) => colocadas.some((e) => e.firma === id);
  if (
    !usa(estado.colocadas) &&
    !estado.pasado.some((p) => usa(p.colocadas)) &&
    !estado.futuro.some((p) => usa(p.colocadas))
  ) {
    return estado;
  }
  const sin = (colocadas: readonly EstampaColocada[]) => colocadas.filter((e) => e.firma !== id);
  const limpiar = (p: Instantanea) => instantanea(sin(p.colocadas), p.fecha);
  const colocadas = sin(estado.colocadas);
  return conFecha(
    {
      colocadas,
      seleccion: conClave(colocadas, estado.seleccion) ? estado.seleccion : null,
      pasado: estado.pasado.map(limpiar),
      futuro: estado.futuro.map(limpiar),
      grupo: null,
    },
    estado.fecha,
  );
}

/** The tab's date settings, or the preferences' while it has none. */
export const ajustesFechaDe = (estado: EstadoFirmar, preferencias: AjustesFecha): AjustesFecha =>
  estado.fecha ?? { formato: preferencias.formato, lado: preferencias.lado };

export interface AjustesArgumentos extends AjustesFecha {
  idioma: Idioma;
  hoy: Date;
  tamano: number;
}

const sinTamano: Tamano = { width: Number.POSITIVE_INFINITY, height: Number.POSITIVE_INFINITY };

/** The `estampas` and `textos` of the `firmar` command, in placement order; the date is written once, for today. */
export function argumentosFirmar(
  estado: EstadoFirmar,
  ajustes: AjustesArgumentos,
  paginas: readonly Tamano[],
): { estampas: EstampaUi[]; textos: TextoFecha[] } {
  const texto = formatearFecha(ajustes.hoy, ajustes.formato, ajustes.idioma);
  const estampas = estado.colocadas.map((e) => ({
    pagina: e.pagina,
    firma: e.firma,
    rect: cajaARect(e.caja),
    rotacion: e.rotacion,
  }));
  const textos = estado.colocadas
    .filter((e) => e.fecha)
    .map((e) => {
      const { x, y } = posicionFecha(
        cajaGirada(e.caja, e.rotacion),
        ajustes.tamano,
        ajustes.lado,
        texto,
        paginas[e.pagina] ?? sinTamano,
      );
      return { pagina: e.pagina, x, y, tamano: ajustes.tamano, texto };
    });
  return { estampas, textos };
}
