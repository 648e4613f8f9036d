// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { tieneCambios } from "../../src/tienda/cambios";
import { ventanaInicial } from "../../src/tienda/estado";
import { crearMarco, despachar } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { infoDe } from "./documentos";
import { esperando, pausa, reiniciarPuente, responder } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
// The texts are the Spanish ones.
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const d = await import("../../src/flujos/documentos");
const { cambiarModo } = await import("../../src/flujos/modo");
const o = await import("../../src/flujos/organizar");
const rec = await import("../../src/flujos/recuperar");
const r = await import("../../src/modelos/organizador/receta");

const marco = () => crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
type M = ReturnType<typeof marco>;

/** An in-memory session storage. */
const almacen = () => {
  const datos = new Map<string, string>();
  return { getItem: (k: string) => datos.get(k) ?? null, setItem: (k: string, v: string) => void datos.set(k, v) };
};

async function abrir(m: M, ruta: string, id: number, paginas: number, al?: typeof d.conAviso): Promise<string> {
  const abierta = d.abrirRuta(m, ruta, al);
  await pausa();
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", infoDe(paginas));
  await responder("indice", []);
  return abierta;
}

beforeEach(reiniciarPuente);

describe("the tabs of a page whose process ended", () => {
  it("are noted as they change, and a page that finds no note is the view's first", async () => {
    const guardado = almacen();
    expect(rec.notaAnterior(guardado)).toBeNull();
    const m = marco();
    const dejar = rec.notarPestanas(m, guardado);
    expect(rec.notaAnterior(guardado)).toEqual([]);
    const a = await abrir(m, "/d/a.pdf", 1, 3);
    cambiarModo(m, a, "organizar");
    o.cambiarReceta(m, a, (x) => r.borrarSeleccion(r.seleccionarPagina(x, 0, "solo")));
    cambiarModo(m, a, "inicio");
    const b = await abrir(m, "/d/b.pdf", 2, 5);
    despachar(m, { tipo: "irAPagina", clave: b, pagina: 3, saltar: true });
    expect(rec.notaAnterior(guardado)).toEqual([
      { ruta: "/d/a.pdf", titulo: "a.pdf", pagina: 0, cambios: true, activa: false },
      { ruta: "/d/b.pdf", titulo: "b.pdf", pagina: 3, cambios: false, activa: true },
    ]);
    dejar();
  });

  it("open again in order at their pages, the active one active, and the message names the work lost", async () => {
    const m = marco();
    const hecho = rec.recuperarPestanas(m, [
      { ruta: "/d/a.pdf", titulo: "a.pdf", pagina: 0, cambios: true, activa: false },
      { ruta: "", titulo: "combinado", pagina: 0, cambios: true, activa: false },
      { ruta: "/d/b.pdf", titulo: "b.pdf", pagina: 3, cambios: false, activa: true },
    ]);
    await pausa();
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/d/a.pdf" }, { ruta: "/d/b.pdf" }]);
    for (const [id, paginas] of [
      [1, 3],
      [2, 5],
    ] as const) {
      await responder("abrir_documento", { id, locked: false });
      await responder("info_documento", infoDe(paginas));
    }
    await responder("indice", []);
    await responder("indice", []);
    await hecho;
    const { pestanas, activa } = m.tienda.obtener().pestanas;
    expect(pestanas.map((p) => [p.ruta, p.estado, p.pagina])).toEqual([
      ["/d/a.pdf", "lista", 0],
      ["/d/b.pdf", "lista", 3],
    ]);
    expect(activa).toBe(pestanas[1]!.clave);
    expect(m.tienda.obtener().aviso?.texto).toBe(
      "La vista de la ventana terminó de forma inesperada y se volvió a abrir; sus pestañas se recuperaron. " +
        "Se perdieron los cambios sin guardar de: a.pdf, combinado.",
    );
  });

  it.each([
    ["no note", null, null],
    ["not a list", "{}", null],
    [
      "entries without a path are dropped, a bad page is the first",
      '[{"titulo":"x"},{"ruta":"/a.pdf","titulo":"a.pdf","pagina":-3}]',
      [{ ruta: "/a.pdf", titulo: "a.pdf", pagina: 0, cambios: false, activa: false }],
    ],
  ])("a note read back: %s", (_caso, texto, esperado) => {
    expect(rec.leerNota(texto)).toEqual(esperado);
  });
});

describe("the message bar", () => {
  it("a message about a tab goes when another tab becomes active; one of the window, or a flow's new tab, keeps it", async () => {
    const { avisar, cambiarDePestana } = await import("../../src/flujos/confirmar");
    const m = marco();
    const a = await abrir(m, "/d/a.pdf", 1, 1);
    const b = await abrir(m, "/d/b.pdf", 2, 1);
    avisar(m, "Guardado en /d/b.pdf");
    cambiarDePestana(m, a);
    expect(m.tienda.obtener().pestanas.activa).toBe(a);
    expect(m.tienda.obtener().aviso).toBeNull();
    cambiarDePestana(m, null);
    avisar(m, "de la ventana");
    cambiarDePestana(m, b);
    expect(m.tienda.obtener().aviso?.texto).toBe("de la ventana");
    // A flow that opens its result in a new tab: the message stays with it.
    avisar(m, "Firma digital guardada en /d/c.pdf");
    const c = await abrir(m, "/d/c.pdf", 3, 1, d.conAviso);
    expect(m.tienda.obtener().aviso?.texto).toBe("Firma digital guardada en /d/c.pdf");
    cambiarDePestana(m, a);
    expect(m.tienda.obtener().aviso).toBeNull();
    // A file the user opens into a new tab, or a tab a flow activates, does not take another tab's message.
    cambiarDePestana(m, c);
    avisar(m, "Firma digital guardada en /d/c.pdf");
    await abrir(m, "/d/otro.pdf", 4, 1);
    expect(m.tienda.obtener().aviso).toBeNull();
    avisar(m, "Guardado en /d/otro.pdf");
    await d.abrirRuta(m, "/d/a.pdf");
    expect(m.tienda.obtener().pestanas.activa).toBe(a);
    expect(m.tienda.obtener().aviso).toBeNull();
  });
});
