import { describe, expect, it } from "vitest";
import type { PaginaRef } from "../../src/base/cliente/tipos";
import {
  borrarSeleccion,
  deshacerReceta,
  insertarPaginas,
  moverSeleccion,
  recetaDistinta,
  recetaInicial,
  rehacerReceta,
  rotarSeleccion,
  seleccionarPagina,
  seleccionarTodas,
  soltarArrastre,
  type RecetaPaginas,
} from "../../src/modelos/organizador/receta";

const conSeleccion = (n: number, seleccion: number[]): RecetaPaginas => ({
  ...recetaInicial(1, n),
  seleccion,
  ancla: seleccion[0] ?? null,
});
const orden = (r: RecetaPaginas) => r.paginas.map((p) => p.page);
const letras = (r: RecetaPaginas) => r.paginas.map((p) => "ABCDEFGH"[p.page]).join(" ");

describe("selecting pages", () => {
  it("a Shift click extends from the anchor and a Ctrl click toggles one page and moves the anchor", () => {
    const tres = seleccionarPagina(recetaInicial(1, 10), 3, "solo");
    const rango = seleccionarPagina(tres, 7, "rango");
    expect(rango).toMatchObject({ seleccion: [3, 4, 5, 6, 7], ancla: 3 });
    expect(seleccionarPagina(rango, 5, "alternar")).toMatchObject({ seleccion: [3, 4, 6, 7], ancla: 5 });
  });

  it.each([
    ["a range without anchor selects one page", "rango", [], null, 4, [4], 4],
    ["a Ctrl click adds in order", "alternar", [1, 6], 1, 3, [1, 3, 6], 3],
    ["a plain click selects one page", "solo", [1, 2, 3], 1, 5, [5], 5],
  ] as const)("%s", (_caso, modo, seleccion, ancla, i, esperada, anclaEsperada) => {
    const r = seleccionarPagina({ ...recetaInicial(1, 8), seleccion, ancla }, i, modo);
    expect(r).toMatchObject({ seleccion: esperada, ancla: anclaEsperada, pasado: [] });
  });

  it.each([-1, 8, 2.5])("position %s outside the pages changes nothing", (i) => {
    const r = conSeleccion(8, [2]);
    expect(seleccionarPagina(r, i, "solo")).toBe(r);
  });

  it("select all keeps the anchor and adds no step", () => {
    expect(seleccionarTodas(conSeleccion(4, [2]))).toMatchObject({ seleccion: [0, 1, 2, 3], ancla: 2, pasado: [] });
  });
});

describe("rotating", () => {
  it.each([
    [0, -90, 270],
    [270, 90, 0],
    [90, 90, 180],
  ])("a page at %s turned by %s is at %s, with the selection and anchor kept", (antes, grados, despues) => {
    const base = conSeleccion(3, [1]);
    const r = { ...base, paginas: base.paginas.map((p) => ({ ...p, rotacion: antes })), ancla: 0 };
    const rotada = rotarSeleccion(r, grados);
    expect(rotada.paginas.map((p) => p.rotacion)).toEqual([antes, despues, antes]);
    expect(rotada).toMatchObject({ seleccion: [1], ancla: 0, pasado: [r.paginas] });
  });
});

describe("moving pages", () => {
  it("Alt+Left on positions 2 and 5 of six pages moves both before position 1", () => {
    const r = moverSeleccion(conSeleccion(6, [2, 5]), 1);
    expect(orden(r)).toEqual([0, 2, 5, 1, 3, 4]);
    expect(r).toMatchObject({ seleccion: [1, 2], ancla: 1 });
    expect(r.pasado).toHaveLength(1);
  });

  it("B dropped before E gives A C D B E with position 3 selected", () => {
    const r = soltarArrastre(conSeleccion(5, [1]), 1, 4);
    expect(letras(r)).toBe("A C D B E");
    expect(r.seleccion).toEqual([3]);
  });

  it("dragging an unselected page adds it to the selection and moves it with the others", () => {
    const r = soltarArrastre(conSeleccion(5, [0]), 2, 5);
    expect(letras(r)).toBe("B D E A C");
    expect(r.seleccion).toEqual([3, 4]);
  });

  it("a drop past the end moves the selection to the end", () => {
    expect(letras(moverSeleccion(conSeleccion(5, [0]), 99))).toBe("B C D E A");
  });

  it.each([
    ["a drop in place", (r: RecetaPaginas) => soltarArrastre(r, 1, 2)],
    ["a drop just before itself", (r: RecetaPaginas) => soltarArrastre(r, 1, 1)],
    ["an unselected neighbour dragged onto the selection", (r: RecetaPaginas) => soltarArrastre(r, 2, 2)],
    ["a move in place", (r: RecetaPaginas) => moverSeleccion(r, 2)],
  ])("%s gives back the same state and no step", (_caso, cambio) => {
    const r = conSeleccion(5, [1]);
    expect(cambio(r)).toBe(r);
  });

  it.each([
    ["rotate", (r: RecetaPaginas) => rotarSeleccion(r, 90)],
    ["delete", borrarSeleccion],
    ["move", (r: RecetaPaginas) => moverSeleccion(r, 0)],
    ["undo", deshacerReceta],
    ["redo", rehacerReceta],
    ["insert nothing", (r: RecetaPaginas) => insertarPaginas(r, 0, [])],
  ])("%s with nothing to act on gives back the same state", (_caso, cambio) => {
    const r = recetaInicial(1, 4);
    expect(cambio(r)).toBe(r);
  });
});

describe("deleting and inserting", () => {
  it("deleting clears the selection and the anchor", () => {
    const r = borrarSeleccion(conSeleccion(5, [1, 3]));
    expect(orden(r)).toEqual([0, 2, 4]);
    expect(r).toMatchObject({ seleccion: [], ancla: null });
  });

  it("two pages inserted at 2 into five take positions 2 and 3, selected, anchor 2", () => {
    const nuevas: PaginaRef[] = [
      { doc: 2, page: 0, rotacion: 0 },
      { doc: 2, page: 1, rotacion: 0 },
    ];
    const r = insertarPaginas(recetaInicial(1, 5), 2, nuevas);
    expect(r.paginas.map((p) => `${p.doc}:${p.page}`)).toEqual(["1:0", "1:1", "2:0", "2:1", "1:2", "1:3", "1:4"]);
    expect(r).toMatchObject({ seleccion: [2, 3], ancla: 2 });
  });
});

describe("history", () => {
  it("after 101 changes undo reaches the second state, and redo comes back to the last", () => {
    let r = conSeleccion(3, [0]);
    const inicial = r.paginas;
    for (let k = 0; k < 101; k++) r = rotarSeleccion(r, 90);
    const ultima = r.paginas;
    expect(r.pasado).toHaveLength(100);
    let pasos = 0;
    for (let previo = r; (r = deshacerReceta(r)) !== previo; previo = r) pasos++;
    expect(pasos).toBe(100);
    expect(r.paginas).not.toBe(inicial);
    expect(r.paginas[0]!.rotacion).toBe(90);
    expect(r).toMatchObject({ seleccion: [], ancla: null });
    for (let k = 0; k < 100; k++) r = rehacerReceta(r);
    expect(r.paginas).toBe(ultima);
    expect(rehacerReceta(r)).toBe(r);
  });

  it("a new change after an undo drops the redo list", () => {
    const r = deshacerReceta(borrarSeleccion(conSeleccion(3, [0])));
    expect(r.futuro).toHaveLength(1);
    expect(seleccionarPagina(r, 0, "solo").futuro).toHaveLength(1);
    expect(rotarSeleccion(seleccionarPagina(r, 0, "solo"), 90).futuro).toEqual([]);
  });
});

describe("telling two page lists apart", () => {
  const p = (doc: number, page: number, rotacion: number): PaginaRef => ({ doc, page, rotacion });
  it.each([
    ["450 against 90 is the same turn", [p(1, 0, 450)], [p(1, 0, 90)], false],
    ["-90 against 270 is the same turn", [p(1, 0, -90)], [p(1, 0, 270)], false],
    ["another rotation", [p(1, 0, 180)], [p(1, 0, 90)], true],
    ["another page", [p(1, 1, 0)], [p(1, 0, 0)], true],
    ["another document", [p(2, 0, 0)], [p(1, 0, 0)], true],
    ["another length", [p(1, 0, 0)], [p(1, 0, 0), p(1, 1, 0)], true],
  ])("%s", (_caso, a, b, distinta) => expect(recetaDistinta(a, b)).toBe(distinta));
});
