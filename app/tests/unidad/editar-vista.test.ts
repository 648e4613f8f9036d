import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BloqueTexto, Ediciones } from "../../src/base/cliente/tipos";
import {
  agregarElemento,
  edicionVacia,
  estiloDeBloque,
  type ElementoEdicion,
  type EstadoEdicion,
} from "../../src/modelos/editar/modelo";
import {
  controlVista,
  edicionesDePagina,
  falloVista,
  hayQuePedir,
  imagenMostrada,
  informeMostrado,
  llegoVista,
  pausaVista,
  pedirVista,
  vistaInicial,
  type EstadoVista,
  type Piezas,
  type Vista,
} from "../../src/modelos/editar/vista";

const estilo = {
  familia: "helvetica" as const,
  negrita: false,
  cursiva: false,
  tamano: 10,
  color: [0, 0, 0] as [number, number, number],
  alineacion: "izquierda" as const,
};
const bloque: BloqueTexto = {
  pagina: 0,
  indice: 3,
  rect: { x0: 72, y0: 90, x1: 300, y1: 104 },
  lineas: [{ rect: { x0: 72, y0: 90, x1: 300, y1: 104 }, base: 101, texto: "Hola" }],
  texto: "Hola",
  fuente: "Helvetica",
  familia: "helvetica",
  negrita: false,
  cursiva: false,
  tamano: 10,
  color: [0, 0, 0],
  interlineado: 12,
  alineacion: "izquierda",
  disponibles: null,
  fondo: [255, 255, 255],
};
const tapa = (clave: string, pagina = 0, x0 = 10): ElementoEdicion => ({
  clave,
  tipo: "tapa",
  pagina,
  rect: { x0, y0: 10, x1: 50, y1: 30 },
  color: [255, 255, 255],
  borrar: true,
});
const reescrito = (clave: string, texto: string): ElementoEdicion => ({
  clave,
  tipo: "bloque",
  pagina: 0,
  bloque,
  texto,
  estilo: { ...estilo, interlineado: 12 },
});
const nota: ElementoEdicion = {
  clave: "n",
  tipo: "marca",
  marca: { tipo: "nota", pagina: 0, x: 1, y: 1, texto: "x", color: [0, 0, 0] },
};

const informe = { modo: "contenido" as const, sustituidas: 0, sin_letra: false };
const dib = (url: string, i = informe): Vista => ({ url, informe: i });

const con = (...elementos: ElementoEdicion[]): EstadoEdicion =>
  elementos.reduce<EstadoEdicion>((s, e) => agregarElemento(s, e), edicionVacia());
const piezasDe = (...elementos: ElementoEdicion[]) => edicionesDePagina(con(...elementos), 0).piezas;

describe("the edits a page's picture draws", () => {
  it("are the page's texts, rewritten blocks and covers as the save sends them, never its marks", () => {
    const { ediciones, piezas } = edicionesDePagina(con(tapa("t"), tapa("otra", 1), reescrito("b", "Adiós"), nota), 0);
    expect(ediciones).toEqual({
      textos: [],
      marcas: [],
      tapas: [{ pagina: 0, rect: { x0: 10, y0: 10, x1: 50, y1: 30 }, color: [255, 255, 255], borrar: true }],
      bloques: [{ pagina: 0, indice: 3, rect: bloque.rect, texto: "Adiós", estilo: { ...estilo, interlineado: 12 } }],
    } satisfies Ediciones);
    expect([...piezas.keys()]).toEqual(["t", "b"]);
  });

  it("leave out a block back to its own text, and keep the element being typed into as the save would write it", () => {
    const igual: ElementoEdicion = {
      clave: "b",
      tipo: "bloque",
      pagina: 0,
      bloque,
      texto: "Hola",
      estilo: estiloDeBloque(bloque),
    };
    expect(edicionesDePagina(con(igual), 0).piezas.size).toBe(0);
    const s = { ...con(tapa("t"), reescrito("b", "Adiós")), editando: "b" };
    expect([...edicionesDePagina(s, 0).piezas.keys()]).toEqual(["t", "b"]);
  });
});

describe("the picture shown over the page", () => {
  const una = piezasDe(tapa("t"));
  const otra = piezasDe(tapa("t", 0, 20));

  it("is the last answer while it draws exactly the page's pieces", () => {
    const v = llegoVista(pedirVista(vistaInicial, una, 1), 1, dib("data:1"));
    expect(imagenMostrada(v, una)).toBe("data:1");
    expect(imagenMostrada(v, otra)).toBeNull();
    expect(imagenMostrada(v, new Map())).toBeNull();
  });

  it("stays while only the text being typed into runs ahead of it, and its report does not", () => {
    const antes = piezasDe(tapa("t"), reescrito("b", "Adiós"));
    const ahora = piezasDe(tapa("t"), reescrito("b", "Adiós a"));
    const v = llegoVista(pedirVista(vistaInicial, antes, 1), 1, dib("data:1"));
    expect(imagenMostrada(v, ahora, "b")).toBe("data:1");
    expect(imagenMostrada(v, ahora)).toBeNull();
    expect(imagenMostrada(v, piezasDe(tapa("t", 0, 20), reescrito("b", "Adiós a")), "b")).toBeNull();
    expect(informeMostrado(v, ahora)).toBeNull();
  });

  it("says the report of the run that drew it, and none while it is not shown", () => {
    const sustituido = { ...informe, sustituidas: 1, sustituidos: [{ pagina: 0, indice: 3 }] };
    const v = llegoVista(pedirVista(vistaInicial, una, 1), 1, dib("data:1", sustituido));
    expect(informeMostrado(v, una)).toEqual(sustituido);
    expect(informeMostrado(v, otra)).toBeNull();
    expect(informeMostrado(pedirVista(vistaInicial, una, 1), una)).toBeNull();
  });

  it("drops the answer of a request that a later one replaced, in whichever order they come", () => {
    let v = pedirVista(vistaInicial, una, 1);
    v = pedirVista(v, otra, 1);
    const tarde = llegoVista(v, 1, dib("data:vieja"));
    expect(tarde).toBe(v);
    expect(imagenMostrada(tarde, una)).toBeNull();
    v = llegoVista(v, 2, dib("data:nueva"));
    expect(imagenMostrada(v, otra)).toBe("data:nueva");
    expect(llegoVista(v, 1, dib("data:vieja"))).toBe(v);
    expect(falloVista(v, 1)).toBe(v);
  });

  it("after a failure leaves the layer's own drawing, and is not asked again until the pieces change", () => {
    let v = llegoVista(pedirVista(vistaInicial, una, 1), 1, dib("data:1"));
    v = falloVista(pedirVista(v, otra, 1), 2);
    expect(imagenMostrada(v, otra)).toBeNull();
    expect(hayQuePedir(v, otra, 1)).toBe(false);
    expect(hayQuePedir(v, piezasDe(tapa("t", 0, 30)), 1)).toBe(true);
    expect(imagenMostrada(v, una)).toBe("data:1");
  });

  it("is asked for pieces neither drawn, nor asked, at that scale", () => {
    const cases: [string, EstadoVista, Piezas, number, boolean][] = [
      ["no pieces", vistaInicial, new Map(), 1, false],
      ["new pieces", vistaInicial, una, 1, true],
      ["asked already", pedirVista(vistaInicial, una, 1), una, 1, false],
      ["drawn already", llegoVista(pedirVista(vistaInicial, una, 1), 1, dib("d")), una, 1, false],
      ["drawn at another scale", llegoVista(pedirVista(vistaInicial, una, 1), 1, dib("d")), una, 2, true],
    ];
    for (const [nombre, v, piezas, escala, pedir] of cases) expect(hayQuePedir(v, piezas, escala), nombre).toBe(pedir);
  });
});

describe("the requests of a page's picture", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const edicionesDe = (...e: ElementoEdicion[]) => edicionesDePagina(con(...e), 0);
  type Pendiente = { ediciones: Ediciones; si: (url: string) => void; no: (e: unknown) => void };

  function preparar() {
    const pedidos: Pendiente[] = [];
    const estados: EstadoVista[] = [];
    const control = controlVista(
      (ediciones) => new Promise<Vista>((si, no) => pedidos.push({ ediciones, si: (url) => si(dib(url)), no })),
      (v) => estados.push(v),
    );
    const ultima = (p: Piezas) => imagenMostrada(estados.at(-1) ?? vistaInicial, p);
    return { pedidos, control, ultima };
  }

  it("ask once a burst of changes rests, with the last edits", async () => {
    const { pedidos, control } = preparar();
    for (const x of [10, 11, 12]) {
      const { ediciones, piezas } = edicionesDe(tapa("t", 0, x));
      control.actualizar(ediciones, piezas, 1);
      await vi.advanceTimersByTimeAsync(pausaVista / 2);
    }
    expect(pedidos).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(pausaVista);
    expect(pedidos.map((p) => p.ediciones.tapas[0]!.rect.x0)).toEqual([12]);
  });

  it("show the answer of the last request only, however late the earlier one answers", async () => {
    const { pedidos, control, ultima } = preparar();
    const a = edicionesDe(tapa("t", 0, 10));
    const b = edicionesDe(tapa("t", 0, 20));
    control.actualizar(a.ediciones, a.piezas, 1);
    await vi.advanceTimersByTimeAsync(pausaVista);
    control.actualizar(b.ediciones, b.piezas, 1);
    await vi.advanceTimersByTimeAsync(pausaVista);
    expect(pedidos).toHaveLength(2);
    pedidos[1]!.si("data:b");
    await vi.advanceTimersByTimeAsync(0);
    pedidos[0]!.si("data:a");
    await vi.advanceTimersByTimeAsync(0);
    expect(ultima(b.piezas)).toBe("data:b");
    expect(ultima(a.piezas)).toBeNull();
  });

  it("fall back to the layer's drawing when the back end fails, and do not ask again for the same edits", async () => {
    const { pedidos, control, ultima } = preparar();
    const a = edicionesDe(tapa("t"));
    control.actualizar(a.ediciones, a.piezas, 1);
    await vi.advanceTimersByTimeAsync(pausaVista);
    pedidos[0]!.no({ tipo: "Internal", detalle: "x" });
    await vi.advanceTimersByTimeAsync(0);
    expect(ultima(a.piezas)).toBeNull();
    control.actualizar(a.ediciones, a.piezas, 1);
    await vi.advanceTimersByTimeAsync(pausaVista);
    expect(pedidos).toHaveLength(1);
  });

  it("stop when the page leaves the view: nothing is asked, and an answer due changes nothing", async () => {
    const { pedidos, control, ultima } = preparar();
    const a = edicionesDe(tapa("t"));
    control.actualizar(a.ediciones, a.piezas, 1);
    await vi.advanceTimersByTimeAsync(pausaVista);
    const b = edicionesDe(tapa("t", 0, 20));
    control.actualizar(b.ediciones, b.piezas, 1);
    control.terminar();
    pedidos[0]!.si("data:a");
    await vi.advanceTimersByTimeAsync(pausaVista * 2);
    expect(pedidos).toHaveLength(1);
    expect(ultima(a.piezas)).toBeNull();
  });
});
