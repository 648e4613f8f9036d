import { describe, expect, it } from "vitest";
import type { BloqueTexto, EstiloTexto, InfoDocumento, Marca } from "../../src/base/cliente/tipos";
import {
  abrirBloque,
  agregarElemento,
  armarEdiciones,
  avisoHerramienta,
  cambiarEstilo,
  cambiarMarca,
  cambiarTapa,
  cambiarTexto,
  cajaElemento,
  contarSoloCubren,
  crearMarca,
  deshacerPaso,
  edicionVacia,
  empezarEdicion,
  hayEdiciones,
  moverElemento,
  nuevaClaveElemento,
  quitarElemento,
  redimensionarElemento,
  rehacerPaso,
  restricciones,
  seleccionar,
  terminarEdicion,
  type ElementoEdicion,
  type ElementoTapa,
  type ElementoTexto,
  type EstadoEdicion,
} from "../../src/modelos/editar/modelo";
import { preferenciasEdicionIniciales } from "../../src/base/preferencias/editar";
import { infoDe } from "./documentos";

const pagina = { width: 150, height: 200 };
const estiloNuevo: EstiloTexto = {
  familia: "helvetica",
  negrita: false,
  cursiva: false,
  tamano: 10,
  color: [0, 0, 0],
  alineacion: "izquierda",
};
const texto = (clave: string, otros: Partial<ElementoTexto> = {}): ElementoTexto => ({
  clave,
  tipo: "texto",
  pagina: 0,
  x: 10,
  y: 10,
  ancho: 100,
  texto: "",
  estilo: estiloNuevo,
  ...otros,
});
const tapa = (clave: string, borrar = true): ElementoTapa => ({
  clave,
  tipo: "tapa",
  pagina: 0,
  rect: { x0: 10, y0: 10, x1: 50, y1: 30 },
  color: [255, 255, 255],
  borrar,
});
const bloque = (otros: Partial<BloqueTexto> = {}): BloqueTexto => ({
  pagina: 0,
  indice: 2,
  rect: { x0: 20, y0: 40, x1: 120, y1: 64 },
  lineas: [{ rect: { x0: 20, y0: 40, x1: 120, y1: 52 }, base: 50, texto: "Hola mundo" }],
  texto: "Hola mundo",
  fuente: "ABCDEF+Arial-BoldMT",
  familia: "helvetica",
  negrita: true,
  cursiva: false,
  tamano: 11,
  color: [10, 20, 30],
  alineacion: "izquierda",
  interlineado: 13.2,
  disponibles: "Hola mund",
  fondo: [255, 255, 255],
  ...otros,
});
const nota = (clave: string, t = ""): ElementoEdicion => ({
  clave,
  tipo: "marca",
  marca: { tipo: "nota", pagina: 0, x: 5, y: 5, texto: t, color: [255, 196, 0] },
});

const con = (...elementos: ElementoEdicion[]) =>
  elementos.reduce<EstadoEdicion>((s, e) => agregarElemento(s, e), edicionVacia());
const elemento = (s: EstadoEdicion, clave: string) => s.elementos.find((e) => e.clave === clave);

describe("ending the typing into an element", () => {
  it.each([
    ["a new text left empty leaves no element and no step", (s: EstadoEdicion) => s, 0, 0],
    ["a new text typed into keeps the element as one step", (s: EstadoEdicion) => cambiarTexto(s, "t1", "Hola"), 1, 1],
    [
      "a new text typed into and emptied again leaves no trace",
      (s: EstadoEdicion) => cambiarTexto(cambiarTexto(s, "t1", "Hola"), "t1", "  "),
      0,
      0,
    ],
  ])("%s", (_caso, escribir, elementos, pasos) => {
    const s = terminarEdicion(escribir(agregarElemento(edicionVacia(), texto("t1"), { editar: true })));
    expect(s.elementos).toHaveLength(elementos);
    expect(s.pasado).toHaveLength(pasos);
    expect(s).toMatchObject({ editando: null, grupo: null });
  });

  it("a text typed into and undone once is gone entirely", () => {
    const s = deshacerPaso(cambiarTexto(agregarElemento(edicionVacia(), texto("t1"), { editar: true }), "t1", "Hola"));
    expect(s.elementos).toEqual([]);
    expect(s.pasado).toEqual([]);
    expect(s.futuro).toHaveLength(1);
  });

  it("an existing text emptied in a later session goes, and one undo brings it back with its text", () => {
    let s = terminarEdicion(cambiarTexto(agregarElemento(edicionVacia(), texto("t1"), { editar: true }), "t1", "Hola"));
    s = terminarEdicion(cambiarTexto(empezarEdicion(s, "t1"), "t1", ""));
    expect(s.elementos).toEqual([]);
    expect(deshacerPaso(s).elementos).toMatchObject([{ clave: "t1", texto: "Hola" }]);
    expect(deshacerPaso(deshacerPaso(s)).elementos).toEqual([]);
  });

  it("an element selected but emptied by another route is removed as a recorded step", () => {
    const s = { ...con(texto("t1", { texto: "x" })), editando: "t1" };
    const vacio = { ...s, elementos: [texto("t1")] };
    const fin = terminarEdicion(vacio);
    expect(fin.elementos).toEqual([]);
    expect(fin.pasado).toHaveLength(vacio.pasado.length + 1);
  });

  it("a block opened and closed without a change leaves nothing; opened again it is the same element", () => {
    const b = bloque();
    let s = abrirBloque(edicionVacia(), b, "b1");
    expect(s).toMatchObject({ seleccion: "b1", editando: "b1" });
    expect(terminarEdicion(s)).toEqual(edicionVacia());
    s = terminarEdicion(cambiarTexto(s, "b1", "Hola gente"));
    const otra = abrirBloque(s, b, "b2");
    expect(otra.elementos.map((e) => e.clave)).toEqual(["b1"]);
    expect(otra).toMatchObject({ seleccion: "b1", editando: "b1" });
  });
});

describe("history", () => {
  it("changes of one group merge into one step; another group or none starts a new one", () => {
    let s = con(tapa("c1"));
    const base = s.pasado.length;
    s = cambiarTapa(s, "c1", { color: [1, 1, 1] }, "color-1");
    s = cambiarTapa(s, "c1", { color: [2, 2, 2] }, "color-1");
    expect(s.pasado).toHaveLength(base + 1);
    s = cambiarTapa(s, "c1", { color: [3, 3, 3] }, "color-2");
    s = cambiarTapa(s, "c1", { borrar: false });
    expect(s.pasado).toHaveLength(base + 3);
    // Selecting ends the run: the same group again is a new step.
    s = cambiarTapa(seleccionar(seleccionar(s, null), "c1"), "c1", { color: [4, 4, 4] }, "color-2");
    expect(s.pasado).toHaveLength(base + 4);
  });

  it("a change that changes nothing gives the very same state", () => {
    const s = con(tapa("c1"), texto("t1", { texto: "a" }));
    expect(cambiarTapa(s, "c1", { borrar: true })).toBe(s);
    expect(cambiarTapa(s, "t1", { borrar: false })).toBe(s);
    expect(cambiarEstilo(s, "c1", { tamano: 30 })).toBe(s);
    expect(cambiarMarca(s, "t1", { color: [1, 2, 3] })).toBe(s);
    expect(quitarElemento(s, "zz")).toBe(s);
    expect(moverElemento(s, "zz", 1, 1, pagina)).toBe(s);
    expect(seleccionar(s, "t1")).toBe(s);
    expect(deshacerPaso(edicionVacia())).toEqual(edicionVacia());
  });

  it("keeps 100 steps: the oldest goes, and undo stops there", () => {
    let s = con(tapa("c1"));
    for (let i = 0; i < 120; i++) s = cambiarTapa(s, "c1", { color: [i, 0, 0] });
    expect(s.pasado).toHaveLength(100);
    for (let i = 0; i < 150; i++) s = deshacerPaso(s);
    expect(s.pasado).toHaveLength(0);
    expect(s.futuro).toHaveLength(100);
    expect((elemento(s, "c1") as ElementoTapa).color).toEqual([19, 0, 0]);
  });

  it("undo right after a redo restores the same list; a new step after undos empties the future", () => {
    let s = con(tapa("c1"), tapa("c2"));
    s = deshacerPaso(s);
    const deshecho = s.elementos;
    s = deshacerPaso(rehacerPaso(s));
    expect(s.elementos).toBe(deshecho);
    expect(s.futuro).toHaveLength(1);
    s = agregarElemento(s, tapa("c3"));
    expect(s.futuro).toEqual([]);
    expect(rehacerPaso(s)).toBe(s);
  });

  it("undo keeps the selection while its element is still there", () => {
    const s = cambiarTapa(con(tapa("c1")), "c1", { borrar: false });
    expect(deshacerPaso(s).seleccion).toBe("c1");
    expect(deshacerPaso(deshacerPaso(s)).seleccion).toBeNull();
  });

  it("new keys are never reused", () => {
    const claves = Array.from({ length: 5 }, nuevaClaveElemento);
    expect(new Set(claves).size).toBe(5);
    expect(claves.every((c) => /^e\d+$/.test(c))).toBe(true);
  });
});

describe("style of texts and blocks", () => {
  const conBloque = () => terminarEdicion(cambiarTexto(abrirBloque(edicionVacia(), bloque(), "b1"), "b1", "Otro"));
  const estiloDe = (s: EstadoEdicion, clave: string) => (elemento(s, clave) as { estilo: EstiloTexto }).estilo;

  it.each([
    [{ tamano: 22 }, 26.4],
    [{ tamano: 12.5 }, 15],
    [{ tamano: 7 }, 8.4],
    [{ tamano: 10.3 }, 12.36],
    [{ tamano: 22, interlineado: 30 }, 30],
  ])("the line spacing follows %o to %s", (parcial, interlineado) => {
    expect(estiloDe(cambiarEstilo(conBloque(), "b1", parcial), "b1").interlineado).toBe(interlineado);
  });

  it("a size there and back may leave a rounded spacing that counts as a change", () => {
    let s = abrirBloque(edicionVacia(), bloque({ interlineado: 13.13 }), "b1");
    s = cambiarEstilo(cambiarEstilo(s, "b1", { tamano: 7 }), "b1", { tamano: 11 });
    expect(estiloDe(s, "b1").interlineado).toBe(13.14);
    expect(hayEdiciones(s)).toBe(true);
  });

  it("original brings back the block's bold and italic; a new text never holds original", () => {
    let s = cambiarEstilo(conBloque(), "b1", { familia: "times", negrita: false, cursiva: true });
    s = cambiarEstilo(s, "b1", { familia: "original" });
    expect(estiloDe(s, "b1")).toMatchObject({ familia: "original", negrita: true, cursiva: false });
    const t = cambiarEstilo(con(texto("t1", { texto: "a" })), "t1", { familia: "original", negrita: true });
    expect(estiloDe(t, "t1")).toMatchObject({ familia: "helvetica", negrita: true });
  });

  it("a block's text changed and changed back counts as unchanged", () => {
    let s = abrirBloque(edicionVacia(), bloque(), "b1");
    s = cambiarTexto(cambiarTexto(s, "b1", "Hola"), "b1", "Hola mundo");
    expect(hayEdiciones(s)).toBe(false);
  });
});

describe("mark fields", () => {
  it("only fields the mark has are taken", () => {
    const linea: Marca = {
      tipo: "linea",
      pagina: 0,
      a: [0, 0],
      b: [10, 10],
      flecha: false,
      color: [0, 0, 0],
      grosor: 2,
      opacidad: 1,
    };
    let s = con({ clave: "m1", tipo: "marca", marca: linea }, nota("n1", "hola"));
    s = cambiarMarca(s, "m1", { flecha: true, grosor: 4, opacidad: undefined });
    s = cambiarMarca(s, "n1", { grosor: 4, opacidad: 0.5, flecha: true, color: [1, 1, 1] });
    expect(elemento(s, "m1")).toMatchObject({ marca: { flecha: true, grosor: 4, opacidad: 1 } });
    expect((elemento(s, "n1") as { marca: object }).marca).toEqual({
      tipo: "nota",
      pagina: 0,
      x: 5,
      y: 5,
      texto: "hola",
      color: [1, 1, 1],
    });
  });
});

describe("geometry inside the page", () => {
  it.each([
    ["past the right edge stops touching it", texto("t1", { x: 10, ancho: 100 }), 200, 0, { x: 50, y: 10 }],
    ["past the top and left stops at 0", texto("t1", { x: 10, y: 10 }), -50, -50, { x: 0, y: 0 }],
    ["wider than the page stays at x 0", texto("t1", { x: 5, ancho: 400 }), 30, 0, { x: 0, y: 10 }],
    ["a cover keeps its size", tapa("t1"), 500, 500, { x: 110, y: 180, ancho: 40, alto: 20 }],
  ])("a move %s", (_caso, e, dx, dy, esperado) => {
    const s = moverElemento(con(e), "t1", dx, dy, pagina);
    expect(cajaElemento(elemento(s, "t1")!)).toMatchObject(esperado);
  });

  it("arrow moves of one element merge into one undo step; a block never moves", () => {
    let s = con(tapa("c1"));
    const pasos = s.pasado.length;
    for (let i = 0; i < 5; i++) s = moverElemento(s, "c1", 1, 0, pagina, "teclas-c1");
    expect(s.pasado).toHaveLength(pasos + 1);
    expect(cajaElemento(deshacerPaso(s).elementos[0]!).x).toBe(10);
    const b = abrirBloque(edicionVacia(), bloque(), "b1");
    expect(moverElemento(b, "b1", 5, 5, pagina)).toBe(b);
  });

  it.each([
    ["a text keeps 20 points of width", texto("k"), { x: 1, y: 2, ancho: 5, alto: 0 }, { x: 1, y: 2, ancho: 20 }],
    ["a cover keeps 3 by 3", tapa("k"), { x: 1, y: 2, ancho: 1, alto: 0 }, { x: 1, y: 2, ancho: 3, alto: 3 }],
  ])("a resize: %s", (_caso, e, caja, esperado) => {
    expect(cajaElemento(elemento(redimensionarElemento(con(e), "k", caja), "k")!)).toMatchObject(esperado);
  });
});

describe("marks from gestures", () => {
  const prefs = preferenciasEdicionIniciales();
  it.each([
    [
      "rectangulo",
      { rect: { x0: 50, y0: 40, x1: 10, y1: 10 } },
      { tipo: "rectangulo", rect: { x0: 10, y0: 10, x1: 50, y1: 40 } },
    ],
    ["rectangulo", { rect: { x0: 10, y0: 10, x1: 12.9, y1: 50 } }, undefined],
    ["linea", { a: [0, 0], b: [2, 2] }, undefined],
    ["linea", { a: [0, 0], b: [3, 0] }, { tipo: "linea", flecha: false }],
    ["flecha", { a: [0, 0], b: [30, 0] }, { tipo: "linea", flecha: true }],
    ["lapiz", { puntos: [[1, 1]] }, undefined],
    [
      "lapiz",
      {
        puntos: [
          [1, 1],
          [1, 1],
        ],
      },
      {
        tipo: "trazo",
        trazos: [
          [
            [1, 1],
            [1, 1],
          ],
        ],
      },
    ],
    ["resaltar", { quads: [] }, undefined],
    [
      "subrayar",
      { quads: [[0, 0, 9, 0, 0, 9, 9, 9]] },
      { tipo: "subrayado", quads: [[0, 0, 9, 0, 0, 9, 9, 9]], opacidad: 1 },
    ],
    ["nota", { x: 4, y: 5 }, { tipo: "nota", x: 4, y: 5, texto: "" }],
    ["nota", {}, undefined],
  ] as const)("%s from %o", (herramienta, gesto, esperado) => {
    const marca = crearMarca(herramienta, 3, gesto as never, prefs);
    if (esperado === undefined) expect(marca).toBeUndefined();
    else expect(marca).toMatchObject({ ...esperado, pagina: 3, color: prefs.marcas[herramienta].color });
  });
});

describe("the edits sent to the back end", () => {
  it("skip blank notes, blank texts and unchanged blocks; all four lists are there", () => {
    const s = con(nota("n1", "  "), texto("t1", { texto: " \n" }), {
      clave: "b1",
      tipo: "bloque",
      pagina: 0,
      bloque: bloque(),
      texto: "Hola mundo",
      estilo: {
        ...estiloNuevo,
        familia: "original",
        negrita: true,
        tamano: 11,
        color: [10, 20, 30],
        interlineado: 13.2,
      },
    });
    expect(armarEdiciones(s)).toEqual({ textos: [], bloques: [], tapas: [], marcas: [] });
    expect(hayEdiciones(s)).toBe(false);
  });

  it("send texts with their height, blocks with their read rectangle, covers and marks unchanged", () => {
    const b = bloque();
    let s = terminarEdicion(cambiarTexto(abrirBloque(edicionVacia(), b, "b1"), "b1", "Adiós mundo"));
    s = agregarElemento(s, texto("t1", { texto: "a\nb ", estilo: { ...estiloNuevo, tamano: 11 } }));
    s = agregarElemento(s, tapa("c1", false));
    s = agregarElemento(s, nota("n1", "ver"));
    expect(armarEdiciones(s)).toEqual({
      textos: [
        {
          pagina: 0,
          rect: { x0: 10, y0: 10, x1: 110, y1: 36.4 },
          texto: "a\nb ",
          estilo: { ...estiloNuevo, tamano: 11 },
        },
      ],
      bloques: [
        {
          pagina: 0,
          indice: 2,
          rect: b.rect,
          texto: "Adiós mundo",
          estilo: {
            familia: "original",
            negrita: true,
            cursiva: false,
            tamano: 11,
            color: [10, 20, 30],
            alineacion: "izquierda",
            interlineado: 13.2,
          },
        },
      ],
      tapas: [{ pagina: 0, rect: { x0: 10, y0: 10, x1: 50, y1: 30 }, color: [255, 255, 255], borrar: false }],
      marcas: [{ tipo: "nota", pagina: 0, x: 5, y: 5, texto: "ver", color: [255, 196, 0] }],
    });
    expect(contarSoloCubren(agregarElemento(s, tapa("c2", false)))).toBe(2);
  });
});

describe("what a document allows", () => {
  const info = (otros: Partial<InfoDocumento>) => ({ ...infoDe(1), ...otros });
  it.each([
    ["a plain document", {}, { contenido: null, marcas: null, incremental: false }, undefined, undefined],
    [
      "signed",
      { firmas_digitales: true },
      { contenido: "firmado", marcas: null, incremental: true },
      "editar.avisoFirmadoBreve",
      undefined,
    ],
    [
      "signed, no annotations",
      { firmas_digitales: true, permite_anotar: false },
      { contenido: "firmado", marcas: "restringido", incremental: true },
      "editar.avisoFirmadoBreve",
      "editar.avisoSinAnotar",
    ],
    [
      "certified at level 1",
      { docmdp: 1 },
      { contenido: "firmado", marcas: "certificado", incremental: true },
      "editar.avisoFirmadoSinMarcas",
      "editar.avisoFirmadoSinMarcas",
    ],
    [
      "certified at level 3",
      { docmdp: 3 },
      { contenido: "firmado", marcas: null, incremental: true },
      "editar.avisoFirmadoBreve",
      undefined,
    ],
    [
      "protected from editing",
      { permite_editar: false },
      { contenido: "restringido", marcas: null, incremental: false },
      "editar.avisoRestringido",
      undefined,
    ],
    [
      "protected from annotating",
      { permite_anotar: false },
      { contenido: null, marcas: "restringido", incremental: false },
      undefined,
      "editar.avisoSinAnotar",
    ],
  ] as const)("%s", (_caso, otros, esperadas, contenido, marcas) => {
    expect(restricciones(info(otros))).toEqual(esperadas);
    expect(avisoHerramienta(info(otros), "tapar")).toBe(contenido);
    expect(avisoHerramienta(info(otros), "lapiz")).toBe(marcas);
  });
});
