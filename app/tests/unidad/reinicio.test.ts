// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { tieneCambios } from "../../src/tienda/cambios";
import { ventanaInicial } from "../../src/tienda/estado";
import { crearMarco, despachar } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { infoDe } from "./documentos";
import { esperando, llamadasDe, pausa, reiniciarPuente, responder } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const d = await import("../../src/flujos/documentos");
const { cambiarModo } = await import("../../src/flujos/modo");
const o = await import("../../src/flujos/organizar");
const rec = await import("../../src/flujos/recuperar");
const { reiniciarConConfirmacion } = await import("../../src/flujos/reinicio");
const r = await import("../../src/modelos/organizador/receta");

const marco = () => crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
type M = ReturnType<typeof marco>;

async function abrir(m: M, ruta: string, id: number, paginas: number): Promise<string> {
  const abierta = d.abrirRuta(m, ruta);
  await pausa();
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", infoDe(paginas));
  await responder("indice", []);
  return abierta;
}

/** Two tabs: a.pdf at page 1 and b.pdf, active, at page 4. */
async function dosPestanas(m: M): Promise<[string, string]> {
  const a = await abrir(m, "/d/a.pdf", 1, 3);
  const b = await abrir(m, "/d/b.pdf", 2, 5);
  despachar(m, { tipo: "irAPagina", clave: b, pagina: 3, saltar: true });
  return [a, b];
}

const notaDeDos = [
  { ruta: "/d/a.pdf", titulo: "a.pdf", pagina: 0, cambios: false, activa: false },
  { ruta: "/d/b.pdf", titulo: "b.pdf", pagina: 3, cambios: false, activa: true },
];

beforeEach(reiniciarPuente);

describe("a restart of the program", () => {
  it("hands the shell the note of every tab at its page", async () => {
    const m = marco();
    await dosPestanas(m);
    const hecho = reiniciarConConfirmacion(m, "idioma");
    await responder("marcar_cambios", null);
    const args = await responder("shell:proceso.reiniciar", null);
    expect(await hecho).toBe(true);
    expect(rec.leerNota(args["pestanas"] as string)).toEqual(notaDeDos);
  });

  it("with unsaved work asks first; Cancelar restarts nothing, Reiniciar notes that tab too", async () => {
    const m = marco();
    const [a] = await dosPestanas(m);
    cambiarModo(m, a, "organizar");
    o.cambiarReceta(m, a, (x) => r.borrarSeleccion(r.seleccionarPagina(x, 0, "solo")));
    cambiarModo(m, a, "inicio");
    const primero = reiniciarConConfirmacion(m, "idioma");
    expect(m.tienda.obtener().confirmacion?.peticion).toMatchObject({ confirmar: "Reiniciar", peligro: true });
    m.tienda.obtener().confirmacion!.responder(false);
    expect(await primero).toBe(false);
    expect(llamadasDe("shell:proceso.reiniciar")).toEqual([]);

    const segundo = reiniciarConConfirmacion(m, "idioma");
    m.tienda.obtener().confirmacion!.responder(true);
    await pausa();
    await responder("marcar_cambios", null);
    const args = await responder("shell:proceso.reiniciar", null);
    expect(await segundo).toBe(true);
    expect(rec.leerNota(args["pestanas"] as string)?.map((p) => [p.ruta, p.cambios])).toEqual([
      ["/d/a.pdf", true],
      ["/d/b.pdf", false],
    ]);
  });

  it("opens the noted tabs again in the restarted page, at their pages, the active one active, with no message", async () => {
    const m = marco();
    const hecho = rec.recuperarTrasReinicio(m);
    await responder("shell:proceso.pestanas", JSON.stringify(notaDeDos));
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
    expect(m.tienda.obtener().aviso).toBeNull();
  });

  it.each([
    ["a plain start", null],
    ["a note that is no list", "{}"],
  ])("%s opens nothing", async (_caso, nota) => {
    const m = marco();
    const hecho = rec.recuperarTrasReinicio(m);
    await responder("shell:proceso.pestanas", nota);
    await hecho;
    expect(esperando("abrir_documento")).toEqual([]);
    expect(m.tienda.obtener().pestanas.pestanas).toEqual([]);
  });
});
