import { describe, expect, it } from "vitest";
import type { BloqueTexto, EstiloTexto, InformeEdicion, Punto, Quad } from "../../src/base/cliente/tipos";
import { agregarElemento, edicionVacia, restricciones, type ElementoEdicion } from "../../src/modelos/editar/modelo";
import {
  agregarPunto,
  anchoRaya,
  avisoLetraOriginal,
  avisosDeLetra,
  avisosEdicion,
  colorDeHex,
  hexDeColor,
  herramientaActiva,
  nombreLetra,
  numeroTecleado,
  objetivoPropiedades,
  pilaLetras,
  puntaFlecha,
  puntoEditar,
  signosDudosos,
  signosSinLetra,
  textoEnPagina,
  type AvisoLetra,
} from "../../src/modelos/editar/pantalla";
import { infoDe } from "./documentos";

const estilo: EstiloTexto = {
  familia: "helvetica",
  negrita: false,
  cursiva: false,
  tamano: 10,
  color: [0, 0, 0],
  alineacion: "izquierda",
};
const bloque = (otros: Partial<BloqueTexto> = {}): BloqueTexto => ({
  pagina: 0,
  indice: 0,
  rect: { x0: 20, y0: 40, x1: 120, y1: 64 },
  lineas: [{ rect: { x0: 20, y0: 40, x1: 120, y1: 52 }, base: 50, texto: "x" }],
  texto: "x",
  fuente: "ABCDEF+Arial-BoldMT",
  familia: "times",
  negrita: false,
  cursiva: false,
  tamano: 10,
  color: [0, 0, 0],
  alineacion: "izquierda",
  interlineado: 12,
  disponibles: "x",
  fondo: [255, 255, 255],
  ...otros,
});
const elementoBloque = (b: BloqueTexto, texto = b.texto): ElementoEdicion => ({
  clave: "b",
  tipo: "bloque",
  pagina: 0,
  bloque: b,
  texto,
  estilo: { ...estilo, familia: "original", interlineado: 12 },
});

describe("the pointer on a page", () => {
  it.each([
    [
      [150, 260],
      [25, 80],
    ],
    [
      [149.335, 100.005],
      [24.67, 0],
    ],
    [
      [1000, -5],
      [200, 0],
    ],
  ])("client %o at zoom 2 over a page at (100, 100) is %o", ([x, y], esperado) => {
    expect(puntoEditar(x!, y!, 100, 100, 2, { width: 200, height: 300 })).toEqual(esperado);
  });
});

describe("font names from the file", () => {
  it.each([
    ["ABCDEF+Arial-BoldMT", "Arial"],
    ["TimesNewRomanPSMT", "TimesNewRoman"],
    ["Garamond,Italic", "Garamond"],
    ["ABCDEF+Courier", "Courier"],
    ["Helvetica", "Helvetica"],
    ['Bad"Name\\', "BadName"],
    ["Evil\n}body{color:red\u2028\u0000", "Evil}body{color:red"],
    ["abcdef+Lower", "abcdef+Lower"],
  ])("%j is %j", (fuente, nombre) => expect(nombreLetra(fuente)).toBe(nombre));

  it.each([
    ["times", undefined, '"Times New Roman", Times, "Liberation Serif", serif'],
    ["original", undefined, 'Helvetica, Arial, "Liberation Sans", sans-serif'],
    ["original", bloque(), '"Arial", "Times New Roman", Times, "Liberation Serif", serif'],
    ["original", bloque({ disponibles: null }), '"Times New Roman", Times, "Liberation Serif", serif'],
    [
      "original",
      bloque({ familia: "original", fuente: 'X"); color: red; ("' }),
      '"X); color: red; (", Helvetica, Arial, "Liberation Sans", sans-serif',
    ],
  ] as const)("%s over %o", (familia, b, pila) => expect(pilaLetras(familia, b)).toBe(pila));
});

describe("a text's box on the page", () => {
  const metricas = { asc: 0.9, desc: 0.25 };
  it("a new text puts its first baseline at y + 0.8 size", () => {
    const e: ElementoEdicion = { clave: "t", tipo: "texto", pagina: 0, x: 30, y: 100, ancho: 200, texto: "", estilo };
    // L 12, s 10: baseline 108; top = 108 - ((12 - 11.5) / 2 + 9) = 98.75.
    expect(textoEnPagina(e, 2, metricas)).toEqual({ left: 60, top: 197.5, width: 400, fontSize: 20, lineHeight: 24 });
  });

  it.each([
    ["its first line's baseline", bloque(), 40.75],
    ["its bottom when it has no lines", bloque({ lineas: [] }), 54.75],
  ])("a block sits on %s", (_caso, b, top) => {
    expect(textoEnPagina(elementoBloque(b), 1, metricas)).toEqual({
      left: 20,
      top,
      width: 101,
      fontSize: 10,
      lineHeight: 12,
    });
  });
});

describe("drawing marks", () => {
  it("an arrowhead points at b from a rightward line", () => {
    const [tip, c1, c2] = puntaFlecha([0, 0], [100, 0], 2);
    expect(tip).toEqual([100, 0]);
    expect(c1[0]).toBeCloseTo(100 - 8 * Math.cos(0.45), 9);
    expect(c1[1]).toBeCloseTo(-8 * Math.sin(0.45), 9);
    expect(c2[1]).toBeCloseTo(8 * Math.sin(0.45), 9);
    // Thin lines still get a head of 6.
    expect(Math.hypot(...(puntaFlecha([0, 0], [0, 50], 0.5)[1].map((v, i) => v - [0, 50][i]!) as Punto))).toBeCloseTo(
      6,
      9,
    );
  });

  it.each([
    [[0, 0, 50, 0, 0, 14, 50, 14], 1],
    [[0, 0, 50, 0, 0, 3, 50, 3], 0.5],
  ])("the underline of %o is %s wide", (q, w) => expect(anchoRaya(q as Quad)).toBe(w));

  it("the pencil keeps points 0.75 apart", () => {
    let p: readonly Punto[] = [[0, 0]];
    for (const punto of [
      [0.5, 0],
      [0.75, 0],
      [1, 0.5],
      [1.5, 0],
    ] as Punto[])
      p = agregarPunto(p, punto);
    expect(p).toEqual([
      [0, 0],
      [0.75, 0],
      [1.5, 0],
    ]);
  });

  it("colours go to hexadecimal and back", () => {
    expect(hexDeColor([255, 10, 0])).toBe("#ff0a00");
    expect(colorDeHex("#FF0a00")).toEqual([255, 10, 0]);
    expect(colorDeHex("red")).toBeUndefined();
  });
});

describe("the properties bar", () => {
  const s = agregarElemento(edicionVacia(), elementoBloque(bloque()));
  it.each([
    ["a selected block", s, null, { tipo: "texto" }],
    ["nothing, the new-text tool", edicionVacia(), "agregarTexto", { tipo: "textoProximo" }],
    ["nothing, the cover tool", edicionVacia(), "tapar", { tipo: "tapaProximo" }],
    ["nothing, a mark tool", edicionVacia(), "nota", { tipo: "marcaProximo", herramienta: "nota" }],
    ["nothing, editing text", edicionVacia(), "editarTexto", { tipo: "pista", clave: "editar.pistaEditarTexto" }],
    ["nothing at all", edicionVacia(), null, { tipo: "pista", clave: "editar.pista" }],
  ] as const)("shows %s", (_caso, estado, herramienta, esperado) => {
    expect(objetivoPropiedades(estado, herramienta)).toMatchObject(esperado);
  });

  it.each([
    ["12,5", 12.5],
    [" 7 ", 7],
    ["300", undefined],
    ["3.9", undefined],
    ["", undefined],
    ["12", undefined],
    ["abc", undefined],
    ["Infinity", undefined],
  ])("a size typed as %j gives %s", (texto, valor) => expect(numeroTecleado(texto, 4, 200, 12)).toBe(valor));
});

describe("notes of what a document forbids", () => {
  const info = (otros: object) => ({ ...infoDe(1), ...otros });
  it.each([
    [{}, false, []],
    [{}, true, ["editar.cifrado"]],
    [{ firmas_digitales: true }, false, ["editar.avisoFirmado"]],
    [{ firmas_digitales: true, permite_anotar: false }, false, ["editar.avisoFirmadoBreve", "editar.avisoSinAnotar"]],
    [{ docmdp: 2 }, true, ["editar.avisoFirmadoSinMarcas", "editar.cifrado"]],
    [{ permite_editar: false, permite_anotar: false }, false, ["editar.avisoRestringido", "editar.avisoSinAnotar"]],
  ])("%o, encrypted %s: %o", (otros, cifrado, avisos) => {
    expect(avisosEdicion(restricciones(info(otros)), cifrado)).toEqual(avisos);
  });

  it("a tool the document forbids is not active on it", () => {
    expect(herramientaActiva("tapar", info({ firmas_digitales: true }))).toBeNull();
    expect(herramientaActiva("resaltar", info({ firmas_digitales: true }))).toBe("resaltar");
    expect(herramientaActiva("resaltar", null)).toBeNull();
  });
});

describe("characters a font cannot write", () => {
  it("a block in its own font lacking ñ and ŋ: both are missing, only ŋ comes out as ?", () => {
    const e = elementoBloque(bloque({ disponibles: "Espa o" }), "España ŋ\n");
    expect(avisoLetraOriginal(e)).toEqual({ tipo: "faltan", letras: ["ñ", "ŋ"] });
    expect(signosSinLetra(e.tipo === "bloque" ? e.texto : "", "original", "Espa o")).toEqual(["ŋ"]);
    expect(avisoLetraOriginal(elementoBloque(bloque({ disponibles: null })))).toEqual({ tipo: "noSirve" });
    expect(avisoLetraOriginal(elementoBloque(bloque({ disponibles: "x" })))).toBeUndefined();
  });

  // A TeX paragraph reads a backslash its roman font has not, yet the save keeps that font for its words: the
  // screen says a font change or a "?" only when the run that drew the page did it.
  const sinCambio = { modo: "contenido" as const, sustituidas: 0, sin_letra: false };
  const cambiado = { ...sinCambio, sustituidas: 1, sustituidos: [{ pagina: 0, indice: 0 }] };
  it.each<[string, string, string | null, InformeEdicion | undefined, AvisoLetra | undefined, string[]]>([
    ["no picture shown", "\\verb ŋ", "Espa o", undefined, undefined, []],
    ["the run kept the paragraph's fonts", "\\verb ŋ", "Espa o", sinCambio, undefined, []],
    [
      "another paragraph of the page fell back",
      "\\verb",
      "Espa o",
      { ...cambiado, sustituidos: [{ pagina: 0, indice: 4 }] },
      undefined,
      [],
    ],
    [
      "the run wrote it in a standard font",
      "\\verb",
      "Espa o",
      cambiado,
      { tipo: "faltan", letras: ["\\", "v", "e", "r", "b"] },
      [],
    ],
    ["the run could not use the font at all", "x", null, cambiado, { tipo: "noSirve" }, []],
    [
      "the run found a character no font writes",
      "Espa ŋ",
      "Espa ",
      { ...sinCambio, sin_letra: true },
      undefined,
      ["ŋ"],
    ],
  ])("a block's warnings when %s", (_, texto, disponibles, informe, letra, signos) => {
    const e = elementoBloque(bloque({ disponibles }), texto);
    expect(avisosDeLetra(e, informe)).toEqual(letra ? { letra, signos } : { signos });
  });

  it.each([
    ["€ “quoted” — Ÿ ñ\t", "helvetica", null, []],
    ["Ωmega ŋ Ω →", "times", null, ["Ω", "ŋ", "→"]],
    ["Ω", "original", "Ω", []],
    ["ΩΣ", "original", "Ω", ["Ω", "Σ"]],
  ] as const)("%j in %s", (texto, familia, disponibles, signos) => {
    expect(signosSinLetra(texto, familia, disponibles)).toEqual(signos);
  });

  it("the save flow's doubtful characters come from texts and blocks, once each", () => {
    const texto: ElementoEdicion = { clave: "t", tipo: "texto", pagina: 0, x: 0, y: 0, ancho: 20, texto: "ŋ→", estilo };
    expect(signosDudosos([texto, elementoBloque(bloque({ disponibles: "a" }), "→Ω")])).toEqual(["ŋ", "→", "Ω"]);
  });
});
