import { describe, expect, it } from "vitest";
import {
  aplanarCoincidencias,
  busquedaVigente,
  lineaEstado,
  resultadoAnterior,
  resultadoSiguiente,
} from "../../src/modelos/busqueda/estado";

const rect = (x: number) => ({ x0: x, y0: 0, x1: x + 1, y1: 1 });

describe("hits", () => {
  it("one per rectangle, pages in order and rectangles as given", () => {
    expect(
      aplanarCoincidencias([
        { page: 0, rects: [rect(5), rect(1)] },
        { page: 3, rects: [rect(2)] },
      ]),
    ).toEqual([
      { page: 0, rect: rect(5) },
      { page: 0, rect: rect(1) },
      { page: 3, rect: rect(2) },
    ]);
  });

  it("never more than 1000", () => {
    const respuesta = Array.from({ length: 30 }, (_, page) => ({
      page,
      rects: Array.from({ length: 50 }, (_, i) => rect(i)),
    }));
    const aciertos = aplanarCoincidencias(respuesta);
    expect(aciertos).toHaveLength(1000);
    expect(aciertos.at(-1)?.page).toBe(19);
  });

  it.each([
    [0, 5, 1, 4],
    [4, 5, 0, 3],
    [0, 1, 0, 0],
  ])("from %d of %d the next is %d and the previous %d", (actual, n, sig, ant) => {
    expect(resultadoSiguiente(actual, n)).toBe(sig);
    expect(resultadoAnterior(actual, n)).toBe(ant);
  });

  it.each([
    ["the same tab and number", "p1", 4, true],
    ["another tab became active", "p2", 4, false],
    ["the home tab", null, 4, false],
    ["a search started or closed since", "p1", 5, false],
  ])("an answer with %s counts: %s", (_caso, activa, secuencia, vale) =>
    expect(busquedaVigente({ clave: "p1", secuencia: 4 }, activa, secuencia)).toBe(vale),
  );
});

describe("the status line", () => {
  it.each([
    ["searching wins", { buscando: true, buscado: true, total: 3, actual: 0 }, { clave: "busqueda.buscando" }],
    ["searched with no hits", { buscando: false, buscado: true, total: 0, actual: -1 }, { clave: "busqueda.ninguno" }],
    [
      "hits stay while the field changes",
      { buscando: false, buscado: false, total: 3, actual: 1 },
      { clave: "busqueda.contador", valores: { actual: 2, total: 3 } },
    ],
    ["nothing searched", { buscando: false, buscado: false, total: 0, actual: -1 }, null],
  ])("%s", (_caso, entrada, esperado) => expect(lineaEstado(entrada)).toEqual(esperado));
});
