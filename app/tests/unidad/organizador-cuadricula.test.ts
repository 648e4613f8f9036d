import { describe, expect, it } from "vitest";
import {
  columnasCuadricula,
  desplazamientoConFoco,
  destinoSoltar,
  filasMontadas,
  medidaMiniatura,
  posicionMarcador,
} from "../../src/modelos/organizador/cuadricula";

describe("grid columns and rows", () => {
  it.each([
    [0, 1],
    [359, 1],
    [360, 2],
    [800, 4],
    [1400, 8],
  ])("a width of %s holds %s columns", (ancho, columnas) => expect(columnasCuadricula(ancho)).toBe(columnas));

  it.each([
    ["the top of a long grid", 0, 600, 100, 0, 5],
    ["the middle", 1980, 600, 100, 9, 15],
    ["the end", 19000, 600, 100, 94, 99],
    ["a grid with no rows", 0, 600, 0, 0, -1],
  ])("%s mounts the rows in view and one more each side", (_caso, top, alto, filas, desde, hasta) =>
    expect(filasMontadas(top, alto, filas)).toEqual({ desde, hasta }),
  );
});

describe("keeping the focus cell in view", () => {
  it.each([
    ["a cell in view keeps the offset", 8, 400, 400],
    ["a cell above scrolls up to it", 0, 400, 0],
    ["a cell below scrolls until its row ends in view", 20, 0, 8 + 5 * 198 + 198 - 600 + 8],
  ])("%s", (_caso, foco, desplazamiento, esperado) =>
    expect(desplazamientoConFoco(foco, 4, desplazamiento, 600)).toBe(esperado),
  );
});

describe("where a drop lands", () => {
  it.each([
    ["no pages", 500, 500, 4, 0, { indice: 0, fila: 0, borde: 0 }],
    ["the left half of the second cell", 8 + 172 + 40, 50, 4, 10, { indice: 1, fila: 0, borde: 1 }],
    ["the right half of the second cell", 8 + 172 + 100, 50, 4, 10, { indice: 2, fila: 0, borde: 2 }],
    ["the right half of a row's last cell", 8 + 3 * 172 + 150, 8 + 198 + 10, 4, 10, { indice: 8, fila: 1, borde: 4 }],
    ["past the last cell", 700, 2000, 4, 10, { indice: 10, fila: 2, borde: 2 }],
    ["left of the grid", -50, -50, 4, 10, { indice: 0, fila: 0, borde: 0 }],
  ])("%s", (_caso, x, y, columnas, cantidad, destino) =>
    expect(destinoSoltar(x, y, columnas, cantidad)).toEqual(destino),
  );

  it("the marker stands 2 pixels left of the cell edge", () =>
    expect(posicionMarcador({ indice: 5, fila: 1, borde: 1 })).toEqual({ left: 178, top: 206 }));
});

describe("thumbnail size", () => {
  it.each([
    ["a portrait page", 612, 792, 0, (140 * 612) / 792, 140],
    ["a landscape page turned 90 fits its height to the box", 792, 612, 90, 140, (140 * 612) / 792],
    ["a landscape page upright", 792, 612, 0, 140, (140 * 612) / 792],
    ["a page of no size", 0, 0, 0, 0, 0],
  ])("%s", (_caso, ancho, alto, rotacion, dibujado, alzado) => {
    const m = medidaMiniatura(ancho, alto, rotacion);
    expect(m.ancho).toBeCloseTo(dibujado);
    expect(m.alto).toBeCloseTo(alzado);
  });
});
