// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { InfoDocumento } from "../../src/base/cliente/tipos";
import type { IdCinta } from "../../src/base/preferencias/cinta";
import { tieneCambios } from "../../src/tienda/cambios";
import { pestanaActiva, ventanaInicial } from "../../src/tienda/estado";
import { crearMarco } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { infoDe } from "./documentos";
import { emitir, hechas, pausa, reiniciarPuente, responder } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const d = await import("../../src/flujos/documentos");
const { cambiarModo } = await import("../../src/flujos/modo");
const { accionesVentana } = await import("../../src/flujos/acciones");
const { accionesMenu } = await import("../../src/flujos/menu");
const { atenderMenu } = await import("../../src/flujos/menuShell");
const { accionesCinta, estadoHerramienta } = await import("../../src/pantallas/cinta/definicion");
type IdHerramienta = Parameters<typeof estadoHerramienta>[0];

type M = ReturnType<typeof crearMarco>;

/** A window with one ready tab in the ribbon tab's mode, its menu listening to the shell's events. */
async function ventana(cinta: IdCinta, info: InfoDocumento): Promise<M> {
  reiniciarPuente();
  const m = crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
  await atenderMenu(() => accionesMenu(m, () => undefined));
  const clave = d.abrirRuta(m, "/docs/a.pdf");
  await pausa();
  await responder("abrir_documento", { id: 1, locked: false });
  await responder("info_documento", info);
  await responder("indice", []);
  cambiarModo(m, await clave, cinta);
  hechas.length = 0;
  return m;
}

/** What a user could tell apart after an action, and what it asked of the back end and the shell. */
function huella(m: M) {
  const v = m.tienda.obtener();
  const p = pestanaActiva(v);
  return {
    modo: p?.modo,
    zoom: p?.zoom,
    lateral: v.lateral.visible,
    busqueda: v.busqueda.abierta,
    panel: v.digital.panel,
    dialogo: v.digital.dialogo !== null,
    herramienta: v.edicion.herramienta,
    aviso: v.aviso?.texto ?? null,
    llamadas: hechas.map((h) => h.nombre),
  };
}

const desdeCinta = (m: M, id: IdHerramienta) => accionesCinta(accionesVentana({ m }, "cinta"))[id]!();
const desdeMenu = (id: string) => emitir("kiv:menu", { id });

beforeEach(reiniciarPuente);

describe("the ribbon and the menu", () => {
  it.each([
    ["abrir", "abrir", "inicio"],
    ["guardarComo", "guardarComo", "inicio"],
    ["imprimir", "imprimir", "inicio"],
    ["buscar", "buscar", "inicio"],
    ["acercar", "acercar", "inicio"],
    ["miniaturas", "lateral", "inicio"],
    ["juntar", "juntar", "organizar"],
    ["verificarFirmas", "verificarFirmas", "firmar"],
    ["firmaDigital", "firmaDigital", "firmar"],
    ["resaltar", "resaltar", "editar"],
    ["agregarTexto", "agregarTexto", "editar"],
  ] as const)("the tool %s and the item %s do the same in the %s ribbon", async (herramienta, item, cinta) => {
    const a = await ventana(cinta, infoDe(1));
    const antes = huella(a);
    desdeCinta(a, herramienta);
    await pausa();
    const porCinta = huella(a);
    expect(porCinta).not.toEqual(antes);
    const b = await ventana(cinta, infoDe(1));
    desdeMenu(item);
    await pausa();
    expect(huella(b)).toEqual(porCinta);
  });

  it.each([
    ["guardarFirmado", "firmar", infoDe(1), "Coloque al menos una firma antes de guardar."],
    ["guardarEditado", "editar", infoDe(1), "Escriba, edite, tape o marque algo antes de guardar."],
    [
      "resaltar",
      "inicio",
      { ...infoDe(1), permite_anotar: false },
      "El autor del PDF no permite agregarle marcas (resaltados, dibujos o notas).",
    ],
    // Searching is for reading: the organiser's view keeps its mode.
    ["buscar", "organizar", infoDe(1), null],
  ] as const)("%s in the %s ribbon is disabled, and refused alike from both", async (id, cinta, info, aviso) => {
    const a = await ventana(cinta, info);
    const antes = huella(a);
    const v = a.tienda.obtener();
    expect(estadoHerramienta(id, { pestana: pestanaActiva(v)!, lateralVisible: v.lateral.visible }).deshabilitada).toBe(
      true,
    );
    desdeCinta(a, id);
    await pausa();
    expect(huella(a)).toEqual({ ...antes, aviso });
    const b = await ventana(cinta, info);
    desdeMenu(id);
    await pausa();
    expect(huella(b)).toEqual({ ...antes, aviso });
  });
});
