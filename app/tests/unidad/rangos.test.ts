import { describe, expect, it } from "vitest";
import { catalogoEnUso, traducirCon } from "../../src/base/idioma/catalogo";
import { en } from "../../src/base/idioma/en";
import { es } from "../../src/base/idioma/es";
import { gruposCada, gruposSeparar, gruposUnaPorPagina, leerRangos } from "../../src/base/rangos/rangos";

const espanol = catalogoEnUso("es", es, en);
const traducir = (clave: string, valores?: Record<string, unknown>) => traducirCon(espanol, clave, false, valores);

describe("reading page ranges", () => {
  it.each([
    ["1-3, 5, 8-", [[0, 1, 2], [4], [7, 8, 9]]],
    ["1–3", [[0, 1, 2]]],
    ["1—3;4", [[0, 1, 2], [3]]],
    ["1 - 3", [[0, 1, 2]]],
    ["1 0", [[9]]],
    ["2, 2", [[1], [1]]],
    ["10-10", [[9]]],
    ["  7-  ", [[6, 7, 8, 9]]],
  ])("%s on ten pages", (texto, grupos) => expect(leerRangos(texto, 10)).toEqual({ grupos }));

  it.each([
    ["", "vacio", ""],
    ["  ", "vacio", ""],
    ["5-3", "formato", "5-3"],
    ["-3", "formato", "-3"],
    ["1-3,", "formato", ""],
    ["1,,2", "formato", ""],
    ["a", "formato", "a"],
    ["1-2-3", "formato", "1-2-3"],
    ["0", "fuera", "0"],
    ["11", "fuera", "11"],
    ["8-12", "fuera", "8-12"],
  ])("%j on ten pages is an error", (texto, error, detalle) =>
    expect(leerRangos(texto, 10)).toEqual({ error, detalle }),
  );
});

describe("even groups", () => {
  it("every 4 of 10 gives 4, 4 and 2", () =>
    expect(gruposCada(10, 4)).toEqual([
      [0, 1, 2, 3],
      [4, 5, 6, 7],
      [8, 9],
    ]));
  it("one per page", () => expect(gruposUnaPorPagina(3)).toEqual([[0], [1], [2]]));
  it.each([0, -2, 2.5, Number.NaN])("every %s gives none", (n) => expect(gruposCada(10, n)).toEqual([]));
});

describe("the split dialog's groups", () => {
  it.each([["0"], [""], ["2.5"], ["dos"]])("every %j pages asks for a number above zero", (n) =>
    expect(gruposSeparar("cadaN", n, "", 10, traducir)).toEqual({
      error: "Escriba un número de páginas mayor que cero.",
    }),
  );

  it.each([
    ["", "Escriba al menos un rango."],
    ["5-3", "No se entiende «5-3». Use números y guiones, por ejemplo 1-3, 5, 8-."],
    ["11", "«11» se pasa de las 10 páginas."],
  ])("ranges %j show %s", (rangos, error) =>
    expect(gruposSeparar("rangos", "10", rangos, 10, traducir)).toEqual({ error }),
  );

  it.each([
    ["cada", "x", "x", 3],
    ["cadaN", " 4 ", "x", 3],
    ["rangos", "x", "1-3, 5", 2],
  ] as const)("%s makes its groups", (modo, n, rangos, cuantos) => {
    const r = gruposSeparar(modo, n, rangos, 10, traducir);
    expect("grupos" in r && r.grupos.length).toBe(modo === "cada" ? 10 : cuantos);
  });
});
