import { describe, expect, it } from "vitest";
import { agregarElemento, edicionVacia } from "../../src/modelos/editar/modelo";
import { nombreDeRuta } from "../../src/modelos/comun/nombres";
import { pestanaNueva, type Pestana } from "../../src/tienda/pestana";
import {
  documentoVecino,
  pestanasIniciales,
  reducirPestanas,
  type AccionPestanas,
  type EstadoPestanas,
} from "../../src/tienda/reductor";
import { infoDe } from "./documentos";

const aplicar = (acciones: AccionPestanas[], inicial: EstadoPestanas = pestanasIniciales) =>
  acciones.reduce(reducirPestanas, inicial);

const tres = aplicar([
  { tipo: "abrir", clave: "p1", ruta: "/a.pdf" },
  { tipo: "abrir", clave: "p2", ruta: "/b.pdf" },
  { tipo: "abrir", clave: "p3", ruta: "/c.pdf" },
]);
const claves = (e: EstadoPestanas) => e.pestanas.map((p) => p.clave);
const pestana = (e: EstadoPestanas, clave: string) => e.pestanas.find((p) => p.clave === clave)!;

describe("tab names", () => {
  it.each([
    ["/home/ana/informe.pdf", "informe.pdf"],
    ["C:\\Users\\ana\\carta.pdf", "carta.pdf"],
    ["C:\\docs/mixto\\final.pdf", "final.pdf"],
    ["/carpeta/", "/carpeta/"],
    ["suelto.pdf", "suelto.pdf"],
  ])("%s is shown as %s", (ruta, nombre) => expect(nombreDeRuta(ruta)).toBe(nombre));
});

describe("closing a tab", () => {
  it.each([
    ["the active middle tab activates the one on its left", "p2", "p2", ["p1", "p3"], "p1"],
    ["the active first tab activates the new first tab", "p1", "p1", ["p2", "p3"], "p2"],
    ["the active last tab activates the one on its left", "p3", "p3", ["p1", "p2"], "p2"],
    ["a tab that is not active keeps the active one", "p3", "p1", ["p2", "p3"], "p3"],
  ])("%s", (_caso, activa, cerrada, quedan, nuevaActiva) => {
    const e = aplicar(
      [
        { tipo: "activar", clave: activa },
        { tipo: "cerrar", clave: cerrada },
      ],
      tres,
    );
    expect(claves(e)).toEqual(quedan);
    expect(e.activa).toBe(nuevaActiva);
  });

  it("closing the last tab leaves the home tab active", () => {
    const e = aplicar([
      { tipo: "abrir", clave: "p1", ruta: "/a.pdf" },
      { tipo: "cerrar", clave: "p1" },
    ]);
    expect(e).toEqual({ pestanas: [], activa: null });
  });
});

describe("jumps to a page", () => {
  const lista = (paginas: number) => aplicar([{ tipo: "lista", clave: "p1", id: 1, info: infoDe(paginas) }], tres);
  it.each([
    ["beyond the last page goes to the last", 12, 40, 11],
    ["a negative page goes to the first", 12, -3, 0],
    ["a fraction is rounded", 12, 1.6, 2],
    ["not a number goes to the first", 12, Number.NaN, 0],
    ["a document with no pages stays at the first", 0, 5, 0],
  ])("%s", (_caso, paginas, pedida, esperada) => {
    const e = reducirPestanas(lista(paginas), { tipo: "irAPagina", clave: "p1", pagina: pedida, saltar: true });
    expect(pestana(e, "p1")).toMatchObject({ pagina: esperada, salto: 1 });
  });

  it("a jump keeps the area it must show until the next jump, which shows its page's top unless it names one", () => {
    const area = { x0: 10, y0: 700, x1: 40, y1: 712 };
    const e = reducirPestanas(lista(12), { tipo: "irAPagina", clave: "p1", pagina: 4, saltar: true, foco: area });
    expect(pestana(e, "p1")).toMatchObject({ pagina: 4, salto: 1, foco: area });
    const visto = reducirPestanas(e, { tipo: "irAPagina", clave: "p1", pagina: 5, saltar: false });
    expect(pestana(visto, "p1")).toMatchObject({ pagina: 5, salto: 1, foco: area });
    const otro = reducirPestanas(visto, { tipo: "irAPagina", clave: "p1", pagina: 5, saltar: true });
    expect(pestana(otro, "p1")).toMatchObject({ pagina: 5, salto: 2, foco: null });
  });

  it("without info the tab counts as one page", () => {
    const e = reducirPestanas(tres, { tipo: "irAPagina", clave: "p2", pagina: 3, saltar: false });
    expect(e).toBe(tres);
  });

  it("a page reported by scrolling raises no jump, and the same page changes nothing", () => {
    const antes = lista(5);
    const e = reducirPestanas(antes, { tipo: "irAPagina", clave: "p1", pagina: 3, saltar: false });
    expect(pestana(e, "p1")).toMatchObject({ pagina: 3, salto: 0 });
    expect(reducirPestanas(e, { tipo: "irAPagina", clave: "p1", pagina: 3, saltar: false })).toBe(e);
  });
});

describe("the reducer's other actions", () => {
  it("opens a tab loading, with its file name, and makes it active", () => {
    expect(pestana(tres, "p2")).toEqual({ ...pestanaNueva("p2", "/b.pdf"), titulo: "b.pdf", estado: "cargando" });
    expect(tres.activa).toBe("p3");
  });

  it("an action for a tab that is gone changes nothing", () => {
    const acciones: AccionPestanas[] = [
      { tipo: "bloqueada", clave: "p9", id: 1 },
      { tipo: "lista", clave: "p9", id: 1, info: infoDe(1) },
      { tipo: "error", clave: "p9", error: { tipo: "NotFound" } },
      { tipo: "activar", clave: "p9" },
      { tipo: "cerrar", clave: "p9" },
      { tipo: "irAPagina", clave: "p9", pagina: 1, saltar: true },
      { tipo: "zoom", clave: "p9", zoom: 2 },
      { tipo: "leer", clave: "p9" },
      { tipo: "recargar", clave: "p9" },
    ];
    for (const accion of acciones) expect(reducirPestanas(tres, accion), accion.tipo).toBe(tres);
  });

  it("a ready tab clears its error; an error keeps the id", () => {
    const e = aplicar(
      [
        { tipo: "bloqueada", clave: "p1", id: 4 },
        { tipo: "error", clave: "p1", error: { tipo: "Corrupt" } },
      ],
      tres,
    );
    expect(pestana(e, "p1")).toMatchObject({ estado: "error", id: 4, error: { tipo: "Corrupt" } });
    const lista = reducirPestanas(e, { tipo: "lista", clave: "p1", id: 4, info: infoDe(2) });
    expect(pestana(lista, "p1")).toMatchObject({ estado: "lista", error: null, info: infoDe(2) });
  });

  it("a reload starts over but keeps key, path, title and zoom", () => {
    const e = aplicar(
      [
        { tipo: "lista", clave: "p1", id: 4, info: infoDe(9) },
        { tipo: "zoom", clave: "p1", zoom: 1.5 },
        { tipo: "irAPagina", clave: "p1", pagina: 6, saltar: true },
        { tipo: "recargar", clave: "p1" },
      ],
      tres,
    );
    const p: Pestana = pestana(e, "p1");
    expect(p).toEqual({ ...pestanaNueva("p1", "/a.pdf"), zoom: 1.5 });
  });

  it("the home tab and activating", () => {
    const inicio = reducirPestanas(tres, { tipo: "inicio" });
    expect(inicio.activa).toBeNull();
    expect(reducirPestanas(inicio, { tipo: "inicio" })).toBe(inicio);
    expect(reducirPestanas(inicio, { tipo: "activar", clave: "p1" }).activa).toBe("p1");
  });
});

describe("edit mode of a tab", () => {
  const tapa = agregarElemento(edicionVacia(), {
    clave: "c",
    tipo: "tapa",
    pagina: 0,
    rect: { x0: 0, y0: 0, x1: 9, y1: 9 },
    color: [0, 0, 0],
    borrar: true,
  });
  const lista = aplicar([
    { tipo: "abrir", clave: "a", ruta: "/a.pdf" },
    { tipo: "lista", clave: "a", id: 1, info: infoDe(2) },
  ]);

  it("keeps its edits across modes; a save empties them and a reload drops them", () => {
    const conEdicion = aplicar(
      [
        { tipo: "editar", clave: "a" },
        { tipo: "ediciones", clave: "a", editar: tapa },
      ],
      lista,
    );
    const vuelta = aplicar(
      [
        { tipo: "leer", clave: "a" },
        { tipo: "editar", clave: "a" },
      ],
      conEdicion,
    );
    expect(pestana(vuelta, "a")).toMatchObject({ modo: "editar", editar: tapa });
    expect(pestana(aplicar([{ tipo: "editado", clave: "a" }], vuelta), "a").editar).toEqual(edicionVacia());
    expect(pestana(aplicar([{ tipo: "recargar", clave: "a" }], vuelta), "a")).toMatchObject({
      modo: "leer",
      editar: null,
    });
  });

  it("a tab still loading, or a state already stored, changes nothing", () => {
    const cargando = aplicar([{ tipo: "abrir", clave: "a", ruta: "/a.pdf" }]);
    expect(aplicar([{ tipo: "editar", clave: "a" }], cargando)).toBe(cargando);
    const conEdicion = aplicar(
      [
        { tipo: "editar", clave: "a" },
        { tipo: "ediciones", clave: "a", editar: tapa },
      ],
      lista,
    );
    expect(
      aplicar(
        [
          { tipo: "ediciones", clave: "a", editar: tapa },
          { tipo: "editar", clave: "a" },
        ],
        conEdicion,
      ),
    ).toBe(conEdicion);
    expect(aplicar([{ tipo: "editado", clave: "a" }], lista)).toBe(lista);
  });
});

describe("the next and previous document", () => {
  it.each([
    ["forwards from the middle", "p2", 1, "p3"],
    ["backwards from the middle", "p2", -1, "p1"],
    ["forwards from the last goes round to the first", "p3", 1, "p1"],
    ["backwards from the first goes round to the last", "p1", -1, "p3"],
    ["forwards from the home tab is the first", null, 1, "p1"],
    ["backwards from the home tab is the last", null, -1, "p3"],
  ] as const)("%s", (_caso, activa, paso, esperada) => {
    const e =
      activa === null ? aplicar([{ tipo: "inicio" }], tres) : aplicar([{ tipo: "activar", clave: activa }], tres);
    expect(documentoVecino(e, paso)).toBe(esperada);
  });

  it("is none with no document open", () => {
    expect(documentoVecino(pestanasIniciales, 1)).toBeNull();
  });
});
