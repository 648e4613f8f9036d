import { describe, expect, it, vi } from "vitest";
import type { Actualizacion } from "../../src/base/cliente/actualizador";
import {
  accionManual,
  conEvento,
  ControlActualizaciones,
  debeBuscar,
  unDia,
  type DepsActualizar,
} from "../../src/flujos/actualizar";

const ahora = 10 * unDia;

describe("when to check automatically", () => {
  it.each([
    [true, 0, true],
    [true, ahora - unDia, true],
    [true, ahora - unDia + 1, false],
    [true, ahora + 1, true],
    [false, 0, false],
    [false, ahora + 1, false],
  ])("automatica %s, last check %i", (automatica, ultima, esperado) =>
    expect(debeBuscar({ automatica, ultima }, ahora)).toBe(esperado),
  );
});

describe("what a manual check does first", () => {
  const oferta = { version: "2", handle: 1 };
  it.each([
    [{ instalada: true, oferta, buscando: true }, "alSalir"],
    [{ instalada: false, oferta, buscando: true }, "ofrecida"],
    [{ instalada: false, oferta: null, buscando: true }, "marcar"],
    [{ instalada: false, oferta: null, buscando: false }, "buscar"],
  ] as const)("case %#", (estado, accion) => expect(accionManual(estado)).toBe(accion));
});

describe("download progress", () => {
  it("takes the total from the start, adds chunks and ends at the total", () => {
    let p = conEvento(0, undefined, { evento: "Started", contentLength: 100 });
    p = conEvento(p.bajado, p.total, { evento: "Progress", chunkLength: 30 });
    expect(p).toEqual({ bajado: 30, total: 100 });
    expect(conEvento(p.bajado, p.total, { evento: "Finished" })).toEqual({ bajado: 100, total: 100 });
    expect(conEvento(30, undefined, { evento: "Finished" })).toEqual({ bajado: 30 });
  });
});

function montar(buscar: DepsActualizar["buscar"], ajustes = { automatica: true, ultima: 0 }) {
  const guardados: unknown[] = [];
  const deps: DepsActualizar = {
    buscar,
    instalar: vi.fn(async () => undefined),
    cerrar: vi.fn(async () => undefined),
    version: async () => "1.0.0",
    reiniciar: null,
    ahora: () => ahora,
    guardar: (a) => guardados.push(a),
    t: (clave, valores) => (valores ? `${clave} ${JSON.stringify(valores)}` : clave),
  };
  return { control: new ControlActualizaciones(ajustes, deps), deps, guardados };
}

describe("the update controller", () => {
  it("two manual requests while a check runs give one check and one up-to-date message", async () => {
    let responder: (v: Actualizacion | null) => void = () => undefined;
    const buscar = vi.fn(() => new Promise<Actualizacion | null>((r) => (responder = r)));
    const { control } = montar(buscar);
    const primera = control.buscar("manual");
    const segunda = control.buscar("manual");
    responder(null);
    await Promise.all([primera, segunda]);
    expect(buscar).toHaveBeenCalledTimes(1);
    expect(control.tienda.obtener().vista).toEqual({ tipo: "mensaje", texto: 'actualizar.alDia {"version":"1.0.0"}' });
  });

  it("an automatic check that finds nothing shows nothing, unless asked for manually meanwhile", async () => {
    const respuestas: ((v: Actualizacion | null) => void)[] = [];
    const buscar = vi.fn(() => new Promise<Actualizacion | null>((r) => respuestas.push(r)));
    const { control } = montar(buscar);
    const auto = control.buscar("automatica");
    respuestas[0]!(null);
    await auto;
    expect(control.tienda.obtener().vista).toBeNull();
    // The clock went back a day: due again; a manual request joins the running check.
    const { control: otro } = montar(buscar, { automatica: true, ultima: ahora + unDia });
    const segunda = otro.buscar("automatica");
    await otro.buscar("manual");
    expect(otro.tienda.obtener().vista).toEqual({ tipo: "buscando" });
    respuestas[1]!(null);
    await segunda;
    expect(buscar).toHaveBeenCalledTimes(2);
    expect(otro.tienda.obtener().vista).toEqual({ tipo: "mensaje", texto: 'actualizar.alDia {"version":"1.0.0"}' });
  });

  it("a failing check stores the time and is silent unless manual", async () => {
    // The updater gives the kind; its detail is the back end's and is not shown.
    const { control, guardados } = montar(async () => Promise.reject({ tipo: "Red", detalle: "sin red" }));
    await control.buscar("automatica");
    expect(control.tienda.obtener().vista).toBeNull();
    expect(guardados).toEqual([{ automatica: true, ultima: ahora }]);
    await control.buscar("manual");
    expect(control.tienda.obtener().vista).toEqual({
      tipo: "mensaje",
      texto: 'actualizar.error {"motivo":"actualizar.errores.Red"}',
    });
  });

  it.each([
    ["a kind the page does not know", { tipo: "Otro", detalle: "x" }],
    ["a text in the back end's words", "no hay una dirección de actualizaciones configurada"],
    ["an error of the page", new Error("se agotó el tiempo")],
  ])("%s is worded as unexpected, never shown as it came", async (_caso, fallo) => {
    const { control } = montar(async () => Promise.reject(fallo));
    await control.buscar("manual");
    expect(control.tienda.obtener().vista).toEqual({
      tipo: "mensaje",
      texto: 'actualizar.error {"motivo":"actualizar.errores.Interno"}',
    });
  });

  it("later, then a manual check, offers the same version again; after an install it only repeats the message", async () => {
    const oferta = { version: "2.0.0", date: "2026-12-01", handle: 7 };
    const { control, deps } = montar(async () => oferta);
    await control.buscar("manual");
    expect(control.tienda.obtener().vista).toMatchObject({ tipo: "nueva", version: "2.0.0", fase: "ofrecida" });
    control.masTarde();
    expect(deps.cerrar).toHaveBeenCalledWith(oferta);
    await control.buscar("manual");
    expect(control.tienda.obtener().oferta).toBe(oferta);
    await control.instalar();
    expect(control.tienda.obtener().vista).toEqual({ tipo: "mensaje", texto: "actualizar.alSalir" });
    await control.buscar("manual");
    expect(control.tienda.obtener().vista).toEqual({ tipo: "mensaje", texto: "actualizar.alSalir" });
  });

  it("a failed install keeps the offer with the reason", async () => {
    const oferta = { version: "2.0.0", handle: 1 };
    const { control, deps } = montar(async () => oferta);
    deps.instalar = async () =>
      Promise.reject({ tipo: "Paquete", detalle: "la firma del paquete no corresponde a su contenido" });
    await control.buscar("manual");
    await control.instalar();
    expect(control.tienda.obtener().oferta).toBe(oferta);
    expect(control.tienda.obtener().vista).toMatchObject({
      fase: "error",
      error: 'actualizar.errorInstalar {"motivo":"actualizar.errores.Paquete"}',
    });
  });
});
