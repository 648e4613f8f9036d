import { beforeEach, describe, expect, it, vi } from "vitest";
import { pestanaActiva, ventanaInicial } from "../../src/tienda/estado";
import { crearMarco, despachar } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { infoDe } from "./documentos";
import { esperando, fallar, reiniciarPuente, responder } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);

const b = await import("../../src/flujos/buscar");

const rect = { x0: 1, y0: 2, x1: 3, y1: 4 };
const respuesta = [
  { page: 1, rects: [rect, rect] },
  { page: 4, rects: [rect] },
];

/** Two ready tabs of ten pages, the second active, with the search bar open. */
function marco() {
  const m = crearMarco(crearTienda(ventanaInicial([], "inicio")), () => false);
  for (const [clave, id] of [
    ["p1", 1],
    ["p2", 2],
  ] as const) {
    despachar(m, { tipo: "abrir", clave, ruta: `/${clave}.pdf` });
    despachar(m, { tipo: "lista", clave, id, info: infoDe(10) });
  }
  b.abrirBusqueda(m);
  return m;
}
const busqueda = (m: ReturnType<typeof marco>) => m.tienda.obtener().busqueda;
const pagina = (m: ReturnType<typeof marco>) => pestanaActiva(m.tienda.obtener())!.pagina;

async function buscarYResponder(m: ReturnType<typeof marco>, texto: string, valor: unknown = respuesta) {
  b.escribirBusqueda(m, texto);
  const buscando = b.buscarEnPestana(m, false);
  await responder("buscar", valor);
  await buscando;
}

beforeEach(reiniciarPuente);

describe("searching the active tab", () => {
  it("a new query searches the trimmed text once and jumps to its first hit", async () => {
    const m = marco();
    b.escribirBusqueda(m, "  total ");
    const buscando = b.buscarEnPestana(m, true);
    expect(busqueda(m).buscando).toBe(true);
    expect(esperando("buscar")).toEqual([{ id: 2, texto: "total" }]);
    void b.buscarEnPestana(m, false);
    expect(esperando("buscar")).toHaveLength(1);
    await responder("buscar", respuesta);
    await buscando;
    expect(busqueda(m)).toMatchObject({
      buscando: false,
      buscado: "total",
      actual: 0,
      resultados: [{ page: 1 }, { page: 1 }, { page: 4 }],
    });
    expect(pagina(m)).toBe(1);
  });

  it("the same query steps through the hits and wraps round both ways", async () => {
    const m = marco();
    await buscarYResponder(m, "total");
    const pasos: [boolean, number, number][] = [
      [false, 1, 1],
      [false, 2, 4],
      [false, 0, 1],
      [true, 2, 4],
      [true, 1, 1],
    ];
    for (const [atras, actual, paginaHit] of pasos) {
      await b.buscarEnPestana(m, atras);
      expect([busqueda(m).actual, pagina(m)]).toEqual([actual, paginaHit]);
    }
    expect(esperando("buscar")).toEqual([]);
  });

  it("every jump to a hit names the hit's rectangle, so the viewer shows the hit and not only its page", async () => {
    const m = marco();
    const arriba = { x0: 72, y0: 90, x1: 110, y1: 102 };
    const pie = { x0: 300, y0: 740, x1: 340, y1: 752 };
    await buscarYResponder(m, "total", [{ page: 2, rects: [arriba, pie] }]);
    const foco = () => pestanaActiva(m.tienda.obtener())!.foco;
    expect(foco()).toEqual(arriba);
    await b.buscarEnPestana(m, false);
    expect([pagina(m), foco()]).toEqual([2, pie]);
  });

  it("blank text, or a query with no hits searched again, does nothing", async () => {
    const m = marco();
    b.escribirBusqueda(m, "   ");
    await b.buscarEnPestana(m, false);
    expect(esperando("buscar")).toEqual([]);
    await buscarYResponder(m, "nada", []);
    expect(busqueda(m)).toMatchObject({ buscado: "nada", actual: -1, resultados: [] });
    await b.buscarEnPestana(m, false);
    expect(esperando("buscar")).toEqual([]);
  });

  it("a new text keeps the old hits until it is searched", async () => {
    const m = marco();
    await buscarYResponder(m, "total");
    b.escribirBusqueda(m, "otro");
    expect(busqueda(m)).toMatchObject({ buscado: "total", actual: 0 });
    expect(busqueda(m).resultados).toHaveLength(3);
  });

  it.each([
    ["another tab is activated", (m: ReturnType<typeof marco>) => despachar(m, { tipo: "activar", clave: "p1" })],
    ["the bar is closed", (m: ReturnType<typeof marco>) => b.cerrarBusqueda(m)],
  ])("an answer that arrives after %s is dropped", async (_caso, mientras) => {
    const m = marco();
    b.escribirBusqueda(m, "total");
    const buscando = b.buscarEnPestana(m, false);
    mientras(m);
    expect(busqueda(m).abierta).toBe(false);
    await responder("buscar", respuesta);
    await buscando;
    expect(busqueda(m)).toMatchObject({ abierta: false, buscado: null, resultados: [], buscando: false });
  });

  it("a failure ends the search with the error's text and keeps the earlier hits", async () => {
    const m = marco();
    await buscarYResponder(m, "total");
    b.escribirBusqueda(m, "otro");
    const buscando = b.buscarEnPestana(m, false);
    await fallar("buscar", { tipo: "NoSuchDoc", detalle: "no se muestra" });
    await buscando;
    expect(busqueda(m)).toMatchObject({ buscando: false, buscado: "total", actual: 0 });
    expect(m.tienda.obtener().aviso).toEqual({
      texto: "El documento ya no está abierto. Vuelva a abrirlo.",
      ruta: null,
    });
  });

  it("the bar opens only for a ready tab in reading mode", () => {
    const m = marco();
    b.cerrarBusqueda(m);
    despachar(m, { tipo: "abrir", clave: "p3", ruta: "/p3.pdf" });
    b.abrirBusqueda(m);
    expect(busqueda(m).abierta).toBe(false);
  });
});
