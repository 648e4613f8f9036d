import { describe, expect, it } from "vitest";
import type { LugarFirma } from "../../src/base/cliente/tipos";
import { cajasIniciales, paginasIniciales } from "../../src/modelos/estampar/iniciales";
import {
  guardarLugares,
  lugaresDePagina,
  lugaresNuevos,
  paginasBuscadas,
  seSolapan,
  siguienteTramo,
  todoBuscado,
  todosLosLugares,
  type LugaresPorPagina,
  type Tramo,
} from "../../src/modelos/estampar/lugares";
import { recorteTrazo } from "../../src/modelos/estampar/recorte";

const lugar = (pagina: number, x0 = 10): LugarFirma => ({
  pagina,
  rect: { x0, y0: 10, x1: x0 + 100, y1: 40 },
  tipo: "linea",
  etiqueta: "",
  campo: null,
});

/** The windows a search asks for, in order, while the current page is what `actual` says at each turn. */
function tramos(n: number, actual: (turno: number) => number): Tramo[] {
  let l: LugaresPorPagina = lugaresNuevos(n);
  const pedidos: Tramo[] = [];
  for (let turno = 0; ; turno++) {
    const t = siguienteTramo(l, actual(turno));
    if (!t) return pedidos;
    pedidos.push(t);
    l = guardarLugares(l, t.desde, t.hasta, []);
  }
}

describe("the order pages are searched in", () => {
  it("a 30-page document read at page 10 goes around the page, then forward in eights and round", () => {
    expect(tramos(30, () => 9)).toEqual([
      { desde: 8, hasta: 12 },
      { desde: 12, hasta: 20 },
      { desde: 20, hasta: 28 },
      { desde: 28, hasta: 30 },
      { desde: 0, hasta: 8 },
    ]);
  });

  it("moving to page 25 after the first window starts the next at the first unsearched page from 23", () => {
    const pedidos = tramos(30, (turno) => (turno === 0 ? 9 : 24));
    expect(pedidos[1]).toEqual({ desde: 23, hasta: 27 });
    expect(pedidos.slice(2, 4)).toEqual([
      { desde: 27, hasta: 30 },
      { desde: 0, hasta: 8 },
    ]);
  });

  it.each([
    ["a one-page document", 1, 0, [{ desde: 0, hasta: 1 }]],
    [
      "a current page past the end",
      3,
      99,
      [
        { desde: 2, hasta: 3 },
        { desde: 0, hasta: 2 },
      ],
    ],
    [
      "a current page before the start",
      5,
      -4,
      [
        { desde: 0, hasta: 3 },
        { desde: 3, hasta: 5 },
      ],
    ],
    ["no pages", 0, 0, []],
  ])("%s", (_caso, n, actual, esperado) => expect(tramos(n, () => actual)).toEqual(esperado));

  it("a window runs only over unsearched pages", () => {
    let l = guardarLugares(lugaresNuevos(20), 10, 11, []);
    expect(siguienteTramo(l, 9)).toEqual({ desde: 8, hasta: 10 });
    l = guardarLugares(l, 8, 10, []);
    expect(siguienteTramo(l, 9)).toEqual({ desde: 11, hasta: 12 });
    l = guardarLugares(l, 11, 12, []);
    expect(siguienteTramo(l, 9)).toEqual({ desde: 12, hasta: 20 });
  });
});

describe("the places recorded", () => {
  it("keep the answer's order within a page, page order across pages, and drop places outside the window", () => {
    let l = guardarLugares(lugaresNuevos(4), 2, 4, [lugar(3, 1), lugar(2, 2), lugar(3, 3), lugar(0, 4)]);
    l = guardarLugares(l, 0, 1, [lugar(0, 5)]);
    expect(todosLosLugares(l).map((p) => p.rect.x0)).toEqual([5, 2, 1, 3]);
    expect(lugaresDePagina(l, 1)).toEqual([]);
    expect(paginasBuscadas(l)).toBe(3);
    expect(todoBuscado(l)).toBe(false);
    expect(todoBuscado(guardarLugares(l, 1, 2, []))).toBe(true);
  });

  it.each([
    ["overlapping", { x: 50, y: 20, ancho: 10, alto: 10 }, true],
    ["only touching on the right", { x: 110, y: 10, ancho: 10, alto: 10 }, false],
    ["only touching at the bottom", { x: 20, y: 40, ancho: 10, alto: 10 }, false],
    ["apart", { x: 300, y: 300, ancho: 10, alto: 10 }, false],
  ])("a stamp %s", (_caso, c, esperado) => expect(seSolapan(lugar(0).rect, c)).toBe(esperado));
});

describe("paginasIniciales", () => {
  it.each([
    ["every page", "todas", "3-1", 4, { paginas: [0, 1, 2, 3] }],
    ["a page named twice, once alone and once in a range", "rango", "2, 2-3", 5, { paginas: [1, 2] }],
    ["groups out of order come out ascending", "rango", "5-, 1", 6, { paginas: [0, 4, 5] }],
    ["a range the wrong way round", "rango", "3-1", 5, { error: "formato", detalle: "3-1" }],
    ["a page past the end", "rango", "2, 9", 5, { error: "fuera", detalle: "9" }],
    ["a blank range", "rango", "  ", 5, { error: "vacio", detalle: "" }],
  ] as const)("%s", (_caso, eleccion, texto, total, esperado) =>
    expect(paginasIniciales(eleccion, texto, total)).toEqual(esperado),
  );
});

describe("cajasIniciales", () => {
  it("puts 25 mm of a 2:1 picture 28 points from the bottom-right corner of an A4 page", () => {
    const [una] = cajasIniciales([{ width: 595, height: 842 }], [0], 2, (25 * 72) / 25.4, "abajoDerecha");
    expect(una!.pagina).toBe(0);
    expect(una!.caja.ancho).toBeCloseTo(70.87, 2);
    expect(una!.caja.alto).toBeCloseTo(35.43, 2);
    expect(una!.caja.x).toBeCloseTo(496.13, 2);
    expect(una!.caja.y).toBeCloseTo(778.57, 2);
  });

  it.each([
    ["abajoIzquierda", 6, 60 - 6 - 48],
    ["abajoDerecha", 100 - 6 - 48, 60 - 6 - 48],
    ["arribaDerecha", 100 - 6 - 48, 6],
    ["arribaIzquierda", 6, 6],
  ] as const)("shrinks 200 mm to fit a 100 × 60 page with a margin of 6, at %s", (esquina, x, y) => {
    const [una] = cajasIniciales([{ width: 100, height: 60 }], [0], 1, (200 * 72) / 25.4, esquina);
    // min(566.93, 88, 48 × 1)
    expect(una!.caja).toEqual({ x, y, ancho: 48, alto: 48 });
  });

  it("skips pages without a size and keeps the order given", () => {
    const paginas = [
      { width: 200, height: 200 },
      { width: 300, height: 300 },
    ];
    expect(cajasIniciales(paginas, [1, 5, 0], 1, 10, "abajoDerecha").map((c) => c.pagina)).toEqual([1, 0]);
  });
});

describe("recorteTrazo", () => {
  /** An RGBA buffer with these pixels painted. */
  const buffer = (ancho: number, alto: number, pintados: [number, number][]) => {
    const datos = new Uint8ClampedArray(ancho * alto * 4);
    for (const [x, y] of pintados) datos[(y * ancho + x) * 4 + 3] = 200;
    return datos;
  };

  it.each([
    ["one dot with the margin on each side", 20, 10, [[10, 5]], 2, { x: 8, y: 3, ancho: 5, alto: 5 }],
    [
      "a stroke touching the left and top edges, clipped there",
      20,
      10,
      [
        [0, 0],
        [3, 1],
      ],
      2,
      { x: 0, y: 0, ancho: 6, alto: 4 },
    ],
    [
      "a stroke touching the right and bottom edges",
      8,
      6,
      [
        [4, 3],
        [7, 5],
      ],
      3,
      { x: 1, y: 0, ancho: 7, alto: 6 },
    ],
  ] as const)("%s", (_caso, ancho, alto, pintados, margen, esperado) =>
    expect(
      recorteTrazo(
        buffer(
          ancho,
          alto,
          pintados.map((p) => [...p] as [number, number]),
        ),
        ancho,
        alto,
        margen,
      ),
    ).toEqual(esperado),
  );

  it("nothing painted gives none; colour without alpha does not count", () => {
    const datos = buffer(4, 4, []);
    datos[0] = 255;
    expect(recorteTrazo(datos, 4, 4, 1)).toBeNull();
  });
});
