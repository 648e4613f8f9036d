// What a tab adds to or changes in its document in edit mode before it is saved: new texts, rewritten
// blocks, covers and marks, in PDF points of the top-left based page space, with the selection, the element
// being typed into and an undo history of whole element lists. Every operation gives the next state, or the
// very same object when nothing changes; the save flow turns a state into the `editar` command's edits.
import type {
  BloqueTexto,
  Color,
  Ediciones,
  EstiloTexto,
  InfoDocumento,
  Marca,
  Punto,
  Quad,
  RectPt,
  TamanoPagina,
} from "../../base/cliente/tipos";
import { herramientasMarca, type HerramientaMarca, type PreferenciasEdicion } from "../../base/preferencias/editar";
import { mismoValor } from "../comun/valores";

export interface ElementoTexto {
  clave: string;
  tipo: "texto";
  pagina: number;
  x: number;
  y: number;
  ancho: number;
  texto: string;
  estilo: EstiloTexto;
}

export interface ElementoBloque {
  clave: string;
  tipo: "bloque";
  pagina: number;
  /** As the back end read it; never changed. */
  bloque: BloqueTexto;
  texto: string;
  estilo: EstiloTexto;
}

export interface ElementoTapa {
  clave: string;
  tipo: "tapa";
  pagina: number;
  rect: RectPt;
  color: Color;
  /** False only covers what lies under it; true removes it from the file. */
  borrar: boolean;
}

export interface ElementoMarca {
  clave: string;
  tipo: "marca";
  marca: Marca;
}

export type ElementoEdicion = ElementoTexto | ElementoBloque | ElementoTapa | ElementoMarca;

export interface EstadoEdicion {
  elementos: readonly ElementoEdicion[];
  seleccion: string | null;
  editando: string | null;
  pasado: readonly (readonly ElementoEdicion[])[];
  futuro: readonly (readonly ElementoEdicion[])[];
  grupo: string | null;
}

export interface Caja {
  x: number;
  y: number;
  ancho: number;
  alto: number;
}

export type Tamano = Pick<TamanoPagina, "width" | "height">;

export const herramientasContenido = ["agregarTexto", "editarTexto", "tapar"] as const;
export type HerramientaContenido = (typeof herramientasContenido)[number];
export type HerramientaEdicion = HerramientaContenido | HerramientaMarca;
/** The eleven tools in the ribbon's order. */
export const herramientasEdicion: readonly HerramientaEdicion[] = [...herramientasContenido, ...herramientasMarca];

export interface RestriccionesEdicion {
  contenido: null | "firmado" | "restringido";
  marcas: null | "certificado" | "restringido";
  incremental: boolean;
}

export const limiteHistoria = 100;
export const anchoMinimoTexto = 20;
export const ladoMinimo = 3;
export const ladoNota = 20;

let siguienteElemento = 1;

/** "e1", "e2", ... for the page's life, shared by every tab, so a key is never reused. */
export function nuevaClaveElemento(): string {
  return `e${siguienteElemento++}`;
}

export const edicionVacia = (): EstadoEdicion => ({
  elementos: [],
  seleccion: null,
  editando: null,
  pasado: [],
  futuro: [],
  grupo: null,
});

export const grupoEscritura = (clave: string) => `escribir-${clave}`;

/** Rounded to two decimals, as the edits keep points and sizes. */
export const redondear2 = (v: number) => Math.round(v * 100) / 100;
const existe = (lista: readonly ElementoEdicion[], clave: string | null) =>
  clave !== null && lista.some((e) => e.clave === clave);

/** One history step, or merged into the last one when both carry the same group. */
export function registrarPaso(
  s: EstadoEdicion,
  elementos: readonly ElementoEdicion[],
  grupo: string | null = null,
  seleccion: string | null = s.seleccion,
  editando: string | null = s.editando,
): EstadoEdicion {
  const unir = grupo !== null && grupo === s.grupo;
  return {
    elementos,
    seleccion: existe(elementos, seleccion) ? seleccion : null,
    editando: existe(elementos, editando) ? editando : null,
    pasado: unir ? s.pasado : [...s.pasado, s.elementos].slice(-limiteHistoria),
    futuro: unir ? s.futuro : [],
    grupo,
  };
}

export function cambiarElemento(
  s: EstadoEdicion,
  clave: string,
  cambio: (e: ElementoEdicion) => ElementoEdicion,
  grupo: string | null = null,
): EstadoEdicion {
  const viejo = s.elementos.find((e) => e.clave === clave);
  if (!viejo) return s;
  const nuevo = cambio(viejo);
  if (mismoValor(nuevo, viejo)) return s;
  return registrarPaso(
    s,
    s.elementos.map((e) => (e === viejo ? nuevo : e)),
    grupo,
  );
}

export function agregarElemento(
  s: EstadoEdicion,
  elemento: ElementoEdicion,
  opciones: { editar?: boolean; grupo?: string | null } = {},
): EstadoEdicion {
  const editar = opciones.editar === true;
  const base = editar ? terminarEdicion(s) : s;
  const grupo = opciones.grupo ?? (editar ? grupoEscritura(elemento.clave) : null);
  return registrarPaso(base, [...base.elementos, elemento], grupo, elemento.clave, editar ? elemento.clave : null);
}

export const estiloDeBloque = (b: BloqueTexto): EstiloTexto => {
  const estilo: EstiloTexto = {
    familia: "original",
    negrita: b.negrita,
    cursiva: b.cursiva,
    tamano: b.tamano,
    color: b.color,
    alineacion: b.alineacion,
  };
  if (b.interlineado !== null) estilo.interlineado = b.interlineado;
  return estilo;
};

/** Text blank after trimming; a block back to its own text and style. Covers and marks always count. */
export function sinCambios(e: ElementoEdicion): boolean {
  if (e.tipo === "texto") return e.texto.trim() === "";
  if (e.tipo === "bloque") return e.texto === e.bloque.texto && mismoValor(e.estilo, estiloDeBloque(e.bloque));
  return false;
}

export const notaVacia = (e: ElementoEdicion) =>
  e.tipo === "marca" && e.marca.tipo === "nota" && e.marca.texto.trim() === "";

export function quitarElemento(s: EstadoEdicion, clave: string): EstadoEdicion {
  if (!existe(s.elementos, clave)) return s;
  return registrarPaso(
    s,
    s.elementos.filter((e) => e.clave !== clave),
  );
}

export function terminarEdicion(s: EstadoEdicion): EstadoEdicion {
  const e = s.elementos.find((x) => x.clave === s.editando);
  if (!e) return s.editando === null ? s : { ...s, editando: null };
  if (!sinCambios(e)) return { ...s, editando: null, grupo: null };
  const ultimo = s.pasado[s.pasado.length - 1];
  if (s.grupo === grupoEscritura(e.clave) && ultimo) {
    const seleccion = s.seleccion === e.clave ? null : s.seleccion;
    // Created in this typing step: going back to the list before it leaves no trace in the history.
    if (!ultimo.some((x) => x.clave === e.clave)) {
      return { ...s, elementos: ultimo, pasado: s.pasado.slice(0, -1), seleccion, editando: null, grupo: null };
    }
    return { ...s, elementos: s.elementos.filter((x) => x !== e), seleccion, editando: null, grupo: null };
  }
  const sin = quitarElemento(s, e.clave);
  return { ...sin, editando: null };
}

export function seleccionar(s: EstadoEdicion, clave: string | null): EstadoEdicion {
  const base = s.editando !== null && s.editando !== clave ? terminarEdicion(s) : s;
  const seleccion = existe(base.elementos, clave) ? clave : null;
  if (seleccion === base.seleccion) return base;
  return { ...base, seleccion, grupo: null };
}

const editable = (e: ElementoEdicion) =>
  e.tipo === "texto" || e.tipo === "bloque" || (e.tipo === "marca" && e.marca.tipo === "nota");

export function empezarEdicion(s: EstadoEdicion, clave: string | null): EstadoEdicion {
  if (clave === null) return terminarEdicion(s);
  const e = s.elementos.find((x) => x.clave === clave);
  if (!e || !editable(e)) return s;
  const elegido = seleccionar(s, clave);
  if (elegido.editando === clave) return elegido;
  return { ...elegido, editando: clave, grupo: null };
}

export function abrirBloque(s: EstadoEdicion, bloque: BloqueTexto, clave: string): EstadoEdicion {
  const abierto = s.elementos.find(
    (e) => e.tipo === "bloque" && e.pagina === bloque.pagina && e.bloque.indice === bloque.indice,
  );
  if (abierto) return empezarEdicion(s, abierto.clave);
  const elemento: ElementoBloque = {
    clave,
    tipo: "bloque",
    pagina: bloque.pagina,
    bloque,
    texto: bloque.texto,
    estilo: estiloDeBloque(bloque),
  };
  return agregarElemento(s, elemento, { editar: true });
}

export function cambiarTexto(s: EstadoEdicion, clave: string, texto: string): EstadoEdicion {
  return cambiarElemento(
    s,
    clave,
    (e) => {
      if (e.tipo === "texto" || e.tipo === "bloque") return { ...e, texto };
      if (e.tipo === "marca" && e.marca.tipo === "nota") return { ...e, marca: { ...e.marca, texto } };
      return e;
    },
    grupoEscritura(clave),
  );
}

export function cambiarEstilo(
  s: EstadoEdicion,
  clave: string,
  parcial: Partial<EstiloTexto>,
  grupo: string | null = null,
): EstadoEdicion {
  return cambiarElemento(
    s,
    clave,
    (e) => {
      if (e.tipo !== "texto" && e.tipo !== "bloque") return e;
      const viejo = e.estilo;
      const estilo: EstiloTexto = { ...viejo, ...parcial };
      if (parcial.tamano && viejo.interlineado && parcial.interlineado === undefined) {
        estilo.interlineado = redondear2((viejo.interlineado * parcial.tamano) / viejo.tamano);
      }
      if (estilo.familia === "original") {
        if (e.tipo === "texto") estilo.familia = "helvetica";
        else {
          estilo.negrita = e.bloque.negrita;
          estilo.cursiva = e.bloque.cursiva;
        }
      }
      return { ...e, estilo };
    },
    grupo,
  );
}

export function cambiarTapa(
  s: EstadoEdicion,
  clave: string,
  parcial: Partial<{ color: Color; borrar: boolean }>,
  grupo: string | null = null,
): EstadoEdicion {
  return cambiarElemento(s, clave, (e) => (e.tipo === "tapa" ? { ...e, ...parcial } : e), grupo);
}

export interface CamposMarca {
  color?: Color | undefined;
  grosor?: number | undefined;
  opacidad?: number | undefined;
  flecha?: boolean | undefined;
}

export function cambiarMarca(
  s: EstadoEdicion,
  clave: string,
  parcial: CamposMarca,
  grupo: string | null = null,
): EstadoEdicion {
  return cambiarElemento(
    s,
    clave,
    (e) => {
      if (e.tipo !== "marca") return e;
      const marca: Record<string, unknown> = { ...e.marca };
      for (const [campo, valor] of Object.entries(parcial)) {
        if (campo in marca && valor !== undefined) marca[campo] = valor;
      }
      return { ...e, marca: marca as unknown as Marca };
    },
    grupo,
  );
}

export function deshacerPaso(s: EstadoEdicion): EstadoEdicion {
  const base = terminarEdicion(s);
  const anterior = base.pasado[base.pasado.length - 1];
  if (!anterior) return base;
  return {
    elementos: anterior,
    seleccion: existe(anterior, base.seleccion) ? base.seleccion : null,
    editando: null,
    pasado: base.pasado.slice(0, -1),
    futuro: [...base.futuro, base.elementos],
    grupo: null,
  };
}

export function rehacerPaso(s: EstadoEdicion): EstadoEdicion {
  const base = terminarEdicion(s);
  const siguiente = base.futuro[base.futuro.length - 1];
  if (!siguiente) return base;
  return {
    elementos: siguiente,
    seleccion: existe(siguiente, base.seleccion) ? base.seleccion : null,
    editando: null,
    pasado: [...base.pasado, base.elementos],
    futuro: base.futuro.slice(0, -1),
    grupo: null,
  };
}

// Geometry

export const paginaDeElemento = (e: ElementoEdicion): number => (e.tipo === "marca" ? e.marca.pagina : e.pagina);

export const altoLinea = (estilo: Pick<EstiloTexto, "tamano" | "interlineado">): number =>
  estilo.interlineado !== undefined && estilo.interlineado > 0 ? estilo.interlineado : 1.2 * estilo.tamano;

export const altoTexto = (texto: string, estilo: Pick<EstiloTexto, "tamano" | "interlineado">): number =>
  redondear2(texto.split("\n").length * altoLinea(estilo));

export const cajaDeRect = (r: RectPt): Caja => ({
  x: Math.min(r.x0, r.x1),
  y: Math.min(r.y0, r.y1),
  ancho: Math.abs(r.x1 - r.x0),
  alto: Math.abs(r.y1 - r.y0),
});

export const rectDeCaja = (c: Caja): RectPt => ({ x0: c.x, y0: c.y, x1: c.x + c.ancho, y1: c.y + c.alto });

export function cajaDePuntos(puntos: readonly Punto[]): Caja {
  const xs = puntos.map((p) => p[0]);
  const ys = puntos.map((p) => p[1]);
  if (xs.length === 0) return { x: 0, y: 0, ancho: 0, alto: 0 };
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, ancho: Math.max(...xs) - x, alto: Math.max(...ys) - y };
}

const esquinasQuad = (q: Quad): Punto[] => [
  [q[0], q[1]],
  [q[2], q[3]],
  [q[4], q[5]],
  [q[6], q[7]],
];

function cajaMarca(m: Marca): Caja {
  switch (m.tipo) {
    case "rectangulo":
      return cajaDeRect(m.rect);
    case "linea":
      return cajaDePuntos([m.a, m.b]);
    case "trazo":
      return cajaDePuntos(m.trazos.flat());
    case "nota":
      return { x: m.x, y: m.y, ancho: ladoNota, alto: ladoNota };
    default:
      return cajaDePuntos(m.quads.flatMap(esquinasQuad));
  }
}

export function cajaElemento(e: ElementoEdicion): Caja {
  switch (e.tipo) {
    case "texto":
      return { x: e.x, y: e.y, ancho: e.ancho, alto: altoTexto(e.texto, e.estilo) };
    case "bloque":
      return cajaDeRect(e.bloque.rect);
    case "tapa":
      return cajaDeRect(e.rect);
    case "marca":
      return cajaMarca(e.marca);
  }
}

const moverRect = (r: RectPt, dx: number, dy: number): RectPt => ({
  x0: r.x0 + dx,
  y0: r.y0 + dy,
  x1: r.x1 + dx,
  y1: r.y1 + dy,
});
const moverPunto = (p: Punto, dx: number, dy: number): Punto => [p[0] + dx, p[1] + dy];

function desplazarMarca(m: Marca, dx: number, dy: number): Marca {
  switch (m.tipo) {
    case "rectangulo":
      return { ...m, rect: moverRect(m.rect, dx, dy) };
    case "linea":
      return { ...m, a: moverPunto(m.a, dx, dy), b: moverPunto(m.b, dx, dy) };
    case "trazo":
      return { ...m, trazos: m.trazos.map((t) => t.map((p) => moverPunto(p, dx, dy))) };
    case "nota":
      return { ...m, x: m.x + dx, y: m.y + dy };
    default:
      return { ...m, quads: m.quads.map((q) => q.map((v, i) => v + (i % 2 === 0 ? dx : dy)) as Quad) };
  }
}

export function desplazarElemento(e: ElementoEdicion, dx: number, dy: number): ElementoEdicion {
  switch (e.tipo) {
    case "texto":
      return { ...e, x: e.x + dx, y: e.y + dy };
    case "bloque":
      return e;
    case "tapa":
      return { ...e, rect: moverRect(e.rect, dx, dy) };
    case "marca":
      return { ...e, marca: desplazarMarca(e.marca, dx, dy) };
  }
}

/** Within lo .. hi, and lo when hi is below it: an element wider than the page stays at 0. */
const limite = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

function dentroDePagina(e: ElementoEdicion, dx: number, dy: number, tam: Tamano): ElementoEdicion {
  const c = cajaElemento(e);
  const x = limite(c.x + dx, 0, tam.width - c.ancho) - c.x;
  const y = limite(c.y + dy, 0, tam.height - c.alto) - c.y;
  return desplazarElemento(e, x, y);
}

export function moverElemento(
  s: EstadoEdicion,
  clave: string,
  dx: number,
  dy: number,
  tam: Tamano,
  grupo: string | null = null,
): EstadoEdicion {
  const e = s.elementos.find((x) => x.clave === clave);
  if (!e || e.tipo === "bloque") return s;
  return cambiarElemento(s, clave, (actual) => dentroDePagina(actual, dx, dy, tam), grupo);
}

/** The pointer's whole offset since the press decides: the element as it was then, moved by it. */
export function arrastrarElemento(
  s: EstadoEdicion,
  desde: ElementoEdicion,
  dx: number,
  dy: number,
  tam: Tamano,
  grupo: string | null = null,
): EstadoEdicion {
  if (desde.tipo === "bloque") return s;
  return cambiarElemento(s, desde.clave, () => dentroDePagina(desde, dx, dy, tam), grupo);
}

function rectMinimo(c: Caja): RectPt {
  return rectDeCaja({ ...c, ancho: Math.max(ladoMinimo, c.ancho), alto: Math.max(ladoMinimo, c.alto) });
}

export function redimensionarElemento(
  s: EstadoEdicion,
  clave: string,
  caja: Caja,
  grupo: string | null = null,
): EstadoEdicion {
  return cambiarElemento(
    s,
    clave,
    (e) => {
      if (e.tipo === "texto") return { ...e, x: caja.x, y: caja.y, ancho: Math.max(anchoMinimoTexto, caja.ancho) };
      if (e.tipo === "tapa") return { ...e, rect: rectMinimo(caja) };
      if (e.tipo === "marca" && e.marca.tipo === "rectangulo")
        return { ...e, marca: { ...e.marca, rect: rectMinimo(caja) } };
      return e;
    },
    grupo,
  );
}

// Marks from gestures

export interface Gesto {
  quads?: readonly Quad[];
  rect?: RectPt;
  a?: Punto;
  b?: Punto;
  puntos?: readonly Punto[];
  x?: number;
  y?: number;
}

const tiposTexto = { resaltar: "resaltado", subrayar: "subrayado", tachar: "tachado" } as const;

export function crearMarca(
  herramienta: HerramientaMarca,
  pagina: number,
  gesto: Gesto,
  preferencias: PreferenciasEdicion,
): Marca | undefined {
  const { color, grosor, opacidad } = preferencias.marcas[herramienta];
  switch (herramienta) {
    case "resaltar":
    case "subrayar":
    case "tachar":
      if (!gesto.quads || gesto.quads.length === 0) return undefined;
      return { tipo: tiposTexto[herramienta], pagina, quads: [...gesto.quads], color, opacidad };
    case "rectangulo": {
      if (!gesto.rect) return undefined;
      const c = cajaDeRect(gesto.rect);
      if (c.ancho < ladoMinimo || c.alto < ladoMinimo) return undefined;
      return { tipo: "rectangulo", pagina, rect: rectDeCaja(c), color, grosor, opacidad };
    }
    case "linea":
    case "flecha": {
      const { a, b } = gesto;
      if (!a || !b || Math.hypot(b[0] - a[0], b[1] - a[1]) < ladoMinimo) return undefined;
      return { tipo: "linea", pagina, a, b, flecha: herramienta === "flecha", color, grosor, opacidad };
    }
    case "lapiz":
      if (!gesto.puntos || gesto.puntos.length < 2) return undefined;
      return { tipo: "trazo", pagina, trazos: [[...gesto.puntos]], color, grosor, opacidad };
    case "nota":
      if (gesto.x === undefined || gesto.y === undefined) return undefined;
      return { tipo: "nota", pagina, x: gesto.x, y: gesto.y, texto: "", color };
  }
}

// Saving

export function armarEdiciones(s: EstadoEdicion): Ediciones {
  const ediciones: Ediciones = { textos: [], bloques: [], tapas: [], marcas: [] };
  for (const e of s.elementos) {
    if (notaVacia(e)) continue;
    switch (e.tipo) {
      case "texto":
        if (sinCambios(e)) break;
        ediciones.textos.push({
          pagina: e.pagina,
          rect: { x0: e.x, y0: e.y, x1: e.x + e.ancho, y1: e.y + altoTexto(e.texto, e.estilo) },
          texto: e.texto,
          estilo: e.estilo,
        });
        break;
      case "bloque":
        if (sinCambios(e)) break;
        ediciones.bloques.push({
          pagina: e.pagina,
          indice: e.bloque.indice,
          rect: e.bloque.rect,
          texto: e.texto,
          estilo: e.estilo,
        });
        break;
      case "tapa":
        ediciones.tapas.push({ pagina: e.pagina, rect: e.rect, color: e.color, borrar: e.borrar });
        break;
      case "marca":
        ediciones.marcas.push(e.marca);
        break;
    }
  }
  return ediciones;
}

export const hayEdiciones = (s: EstadoEdicion): boolean => s.elementos.some((e) => !sinCambios(e) && !notaVacia(e));

export const contarSoloCubren = (s: EstadoEdicion): number =>
  s.elementos.filter((e) => e.tipo === "tapa" && !e.borrar).length;

// What a document allows

type Permisos = Pick<InfoDocumento, "firmas_digitales" | "docmdp" | "permite_editar" | "permite_anotar">;

const firmado = (info: Permisos) => info.firmas_digitales || info.docmdp !== null;
const certificadoSinMarcas = (info: Permisos) => info.docmdp === 1 || info.docmdp === 2;

export function restricciones(info: Permisos): RestriccionesEdicion {
  const signed = firmado(info);
  return {
    contenido: signed ? "firmado" : info.permite_editar ? null : "restringido",
    marcas: certificadoSinMarcas(info) ? "certificado" : info.permite_anotar ? null : "restringido",
    incremental: signed,
  };
}

export const esContenido = (h: HerramientaEdicion): h is HerramientaContenido =>
  (herramientasContenido as readonly string[]).includes(h);

/** The catalogue key that says why the document forbids the tool, or none when it allows it. */
export function avisoHerramienta(info: Permisos, herramienta: HerramientaEdicion): string | undefined {
  if (esContenido(herramienta)) {
    if (firmado(info)) return certificadoSinMarcas(info) ? "editar.avisoFirmadoSinMarcas" : "editar.avisoFirmadoBreve";
    return info.permite_editar ? undefined : "editar.avisoRestringido";
  }
  if (certificadoSinMarcas(info)) return "editar.avisoFirmadoSinMarcas";
  return info.permite_anotar ? undefined : "editar.avisoSinAnotar";
}
