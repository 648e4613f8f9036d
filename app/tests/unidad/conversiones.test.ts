import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  extensionesAPdf,
  mostrarCadaIntervalo,
  nombresImagenes,
  paginasElegidas,
  planAPdf,
  porcentajeAvance,
  tipoDeArchivo,
} from "../../src/modelos/conversiones/plan";

describe("plan of a conversion to PDF", () => {
  it.each([
    [["/a/f.png", "/a/g.JPG"], false, { tipo: "imagenes", rutas: ["/a/f.png", "/a/g.JPG"] }],
    [["/a/foto.HEIC", "/a/x.txt"], false, { tipo: "error", error: "heic", nombre: "foto.HEIC" }],
    [["/a/foto.heif"], true, { tipo: "imagenes", rutas: ["/a/foto.heif"] }],
    [["/a/f.png", "/a/notas.txt"], false, { tipo: "error", error: "noAdmitido", nombre: "notas.txt" }],
    [["/a/.png"], false, { tipo: "error", error: "noAdmitido", nombre: ".png" }],
    [["/a/f.png", "/a/c.docx"], false, { tipo: "error", error: "mezcla", nombre: "" }],
    [["/a/c.docx", "/a/d.odt"], false, { tipo: "error", error: "variasOficina", nombre: "" }],
    [["C:\\b\\Hoja.XLSX"], false, { tipo: "oficina", ruta: "C:\\b\\Hoja.XLSX" }],
  ] as const)("case %#", (rutas, heic, plan) => expect(planAPdf(rutas, heic)).toEqual(plan));

  it("offers HEIC only with the capability, and the office kinds after the pictures", () => {
    expect(extensionesAPdf(false)).toEqual([
      "png",
      "jpg",
      "jpeg",
      "tif",
      "tiff",
      "doc",
      "docx",
      "odt",
      "rtf",
      "xls",
      "xlsx",
      "ods",
      "ppt",
      "pptx",
      "odp",
    ]);
    expect(extensionesAPdf(true)).toContain("heif");
    expect(["/x/a.pdf", "/x/a.tar.gz", "/x/Makefile"].map(tipoDeArchivo)).toEqual(["pdf", "otro", "otro"]);
  });
});

describe("names of the written pictures", () => {
  it.each([
    ["informe", 12, [], "png", ["informe-01.png", "informe-02.png"], "informe-12.png", 12],
    ["base", 1, [], "png", ["base-1.png"], "base-1.png", 1],
    ["base", 100, [0], "jpg", ["base-001.jpg"], "base-001.jpg", 1],
    ["b", 9, [8, 2], "png", ["b-9.png", "b-3.png"], "b-3.png", 2],
  ] as const)("%s with %i pages", (base, total, paginas, formato, primeras, ultima, n) => {
    const nombres = nombresImagenes(base, total, paginas, formato);
    expect(nombres.slice(0, primeras.length)).toEqual(primeras);
    expect(nombres.at(-1)).toBe(ultima);
    expect(nombres).toHaveLength(n);
  });
});

describe("pages chosen by ranges", () => {
  it.each([
    ["3-4, 2", 10, { paginas: [1, 2, 3] }],
    ["1-3, 2-5", 10, { paginas: [0, 1, 2, 3, 4] }],
    ["8-", 9, { paginas: [7, 8] }],
    ["", 9, { error: "vacio", detalle: "" }],
    ["2-x", 9, { error: "formato", detalle: "2-x" }],
    ["12", 9, { error: "fuera", detalle: "12" }],
  ] as const)("%j of %i", (texto, total, esperado) => expect(paginasElegidas(texto, total)).toEqual(esperado));
});

describe("progress", () => {
  it.each([
    [{ hecho: 0, total: 4 }, 0],
    [{ hecho: 1, total: 3 }, 33],
    [{ hecho: 5, total: 4 }, 100],
    [{ hecho: -1, total: 4 }, 0],
    [{ hecho: 2, total: 0 }, 0],
  ])("%j is %i %", (avance, porcentaje) => expect(porcentajeAvance(avance)).toBe(porcentaje));

  describe("on the clock", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it("shows the newest record at most every 100 ms, and nothing after it stops", () => {
      const vistos: number[] = [];
      const m = mostrarCadaIntervalo<number>((n) => vistos.push(n));
      m.recibir(1);
      m.recibir(2);
      vi.advanceTimersByTime(99);
      expect(vistos).toEqual([]);
      m.recibir(3);
      vi.advanceTimersByTime(1);
      expect(vistos).toEqual([3]);
      m.recibir(4);
      vi.advanceTimersByTime(50);
      m.parar();
      vi.advanceTimersByTime(200);
      expect(vistos).toEqual([3]);
    });
  });
});
