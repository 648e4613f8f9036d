import { describe, expect, it } from "vitest";
import {
  cintaMostrada,
  definicionCinta,
  estadoHerramienta,
  type IdHerramienta,
} from "../../src/pantallas/cinta/definicion";
import { en } from "../../src/base/idioma/en";
import { es } from "../../src/base/idioma/es";
import { aplanar } from "../../src/base/idioma/catalogo";
import { borrarSeleccion, recetaInicial, seleccionarPagina } from "../../src/modelos/organizador/receta";
import { agregarElemento, edicionVacia } from "../../src/modelos/editar/modelo";
import { pestanaNueva } from "../../src/tienda/pestana";
import { infoDe } from "./documentos";

const lista = { ...pestanaNueva("p1", "/a.pdf"), estado: "lista" as const, id: 3 };
const compuesta = { ...lista, id: null };

describe("organiser tool states", () => {
  const conReceta = (organizar: ReturnType<typeof recetaInicial> | null) => ({
    ...lista,
    modo: "organizar" as const,
    organizar,
  });
  const seleccionada = seleccionarPagina(recetaInicial(3, 4), 1, "solo");
  const vacia = borrarSeleccion(seleccionarPagina(recetaInicial(3, 1), 0, "solo"));
  it.each([
    ["rotarDer", null, true],
    ["rotarDer", recetaInicial(3, 4), true],
    ["rotarIzq", seleccionada, false],
    ["borrar", seleccionada, false],
    ["extraer", recetaInicial(3, 4), true],
    ["separar", recetaInicial(3, 4), false],
    ["separar", vacia, true],
    ["guardar", vacia, true],
    ["guardar", null, true],
    ["deshacer", recetaInicial(3, 4), true],
    ["deshacer", vacia, false],
    ["rehacer", vacia, true],
  ] as const)("%s, case %#", (id, organizar, deshabilitada) =>
    expect(estadoHerramienta(id, { pestana: conReceta(organizar), lateralVisible: true })).toEqual({
      deshabilitada,
      pulsada: null,
    }),
  );
});

describe("tool states", () => {
  it.each([
    ["miniaturas", lista, true, { deshabilitada: false, pulsada: true }],
    ["miniaturas", lista, false, { deshabilitada: false, pulsada: false }],
    ["buscar", lista, true, { deshabilitada: false, pulsada: null }],
    ["buscar", compuesta, true, { deshabilitada: true, pulsada: null }],
    ["acercar", compuesta, true, { deshabilitada: false, pulsada: null }],
  ] as const)("%s", (id, pestana, lateralVisible, esperado) =>
    expect(estadoHerramienta(id, { pestana, lateralVisible })).toEqual(esperado),
  );
});

describe("digital signature tool states", () => {
  it.each([
    ["verificarFirmas", lista, true, { deshabilitada: false, pulsada: true }],
    ["verificarFirmas", lista, false, { deshabilitada: false, pulsada: false }],
    ["firmaDigital", lista, false, { deshabilitada: false, pulsada: null }],
    ["firmaDigital", compuesta, false, { deshabilitada: true, pulsada: null }],
  ] as const)("%s, case %#", (id, pestana, panelFirmas, esperado) =>
    expect(estadoHerramienta(id, { pestana, lateralVisible: true, panelFirmas })).toEqual(esperado),
  );
});

describe("conversion tool states", () => {
  it.each([
    ["aWord", lista, false, false],
    ["aWord", lista, true, true],
    ["aTexto", compuesta, false, true],
    ["aImagenes", compuesta, false, true],
    ["aImagenes", lista, true, true],
    ["aPdf", compuesta, false, false],
    ["aPdf", lista, true, true],
  ] as const)("%s, case %#", (id, pestana, convirtiendo, deshabilitada) =>
    expect(estadoHerramienta(id, { pestana, lateralVisible: true, convirtiendo })).toEqual({
      deshabilitada,
      pulsada: null,
    }),
  );
});

describe("the ribbon tab shown", () => {
  it.each([
    ["leer", "inicio", "inicio"],
    ["leer", "convertir", "convertir"],
    ["leer", "firmar", "inicio"],
    ["organizar", "convertir", "organizar"],
    ["firmar", "inicio", "firmar"],
    ["editar", "inicio", "editar"],
  ] as const)("mode %s with %s remembered shows %s", (modo, recordada, esperada) =>
    expect(cintaMostrada(modo, recordada)).toBe(esperada),
  );
});

describe("the ribbon's definition", () => {
  const herramientas: IdHerramienta[] = definicionCinta.flatMap((c) => c.herramientas.map((h) => h.id));
  it("names each tool once, in both languages, with its tooltip", () => {
    expect(new Set(herramientas).size).toBe(herramientas.length);
    for (const catalogo of [aplanar(es), aplanar(en)]) {
      for (const id of herramientas) {
        expect(catalogo.has(`cinta.herramientas.${id}.nombre`), id).toBe(true);
        expect(catalogo.has(`cinta.herramientas.${id}.ayuda`), id).toBe(true);
      }
    }
  });
});

describe("edit tool states", () => {
  const info = (otros: object) => ({ ...infoDe(1), ...otros });
  const editando = (otros: object | null, editar = edicionVacia()) => ({
    ...lista,
    modo: "editar" as const,
    info: otros === null ? null : info(otros),
    editar,
  });
  const conTapa = agregarElemento(edicionVacia(), {
    clave: "c",
    tipo: "tapa",
    pagina: 0,
    rect: { x0: 0, y0: 0, x1: 9, y1: 9 },
    color: [0, 0, 0],
    borrar: true,
  });
  it.each([
    ["tapar", {}, "tapar", edicionVacia(), { deshabilitada: false, pulsada: true }],
    ["tapar", { firmas_digitales: true }, "tapar", edicionVacia(), { deshabilitada: true, pulsada: false }],
    ["lapiz", { firmas_digitales: true }, "lapiz", edicionVacia(), { deshabilitada: false, pulsada: true }],
    ["lapiz", { docmdp: 1 }, null, edicionVacia(), { deshabilitada: true, pulsada: false }],
    ["nota", null, null, edicionVacia(), { deshabilitada: true, pulsada: false }],
    ["resaltar", {}, "nota", edicionVacia(), { deshabilitada: false, pulsada: false }],
    ["guardarEditado", {}, null, edicionVacia(), { deshabilitada: true, pulsada: null }],
    ["guardarEditado", {}, null, conTapa, { deshabilitada: false, pulsada: null }],
    ["deshacerEdicion", {}, null, conTapa, { deshabilitada: false, pulsada: null }],
    ["rehacerEdicion", {}, null, conTapa, { deshabilitada: true, pulsada: null }],
  ] as const)("%s on %o with %s active, case %#", (id, otros, activa, editar, esperado) =>
    expect(
      estadoHerramienta(id, { pestana: editando(otros, editar), lateralVisible: true, herramientaEdicion: activa }),
    ).toEqual(esperado),
  );
});
