import { describe, expect, it } from "vitest";
import { aplanar, catalogoEnUso, traducirCon } from "../../src/base/idioma/catalogo";
import { en } from "../../src/base/idioma/en";
import { es } from "../../src/base/idioma/es";
import {
  aceleradorGtk,
  adaptarMenuPc,
  conAcciones,
  definicionMenu,
  paraShell,
  type NodoMenu,
} from "../../src/modelos/menu/definicion";

const textos = catalogoEnUso("es", es, en);
const t = (clave: string, valores?: Record<string, unknown>) => traducirCon(textos, clave, true, valores);

/** A compact picture of a tree: submenus as [text, children], separators "—", the rest by id or kind. */
const forma = (nodos: readonly NodoMenu[]): unknown[] =>
  nodos.map((n) => {
    if (n.tipo === "submenu") return [n.texto, forma(n.nodos)];
    if (n.tipo === "predefinido") return n.clase === "Separator" ? "—" : n.clase;
    return n.id;
  });

const sep: NodoMenu = { tipo: "predefinido", clase: "Separator", texto: "" };
const pre = (clase: "Hide" | "Cut" | "Fullscreen"): NodoMenu => ({ tipo: "predefinido", clase, texto: clase });
const item = (id: string): NodoMenu => ({ tipo: "item", id, texto: id });

describe("menu for pc platforms", () => {
  it("the first menu keeps About, the languages, the update check, one separator and Quit", () => {
    const menu = adaptarMenuPc(definicionMenu(t, "sistema"));
    expect(menu).toHaveLength(7);
    expect(forma(menu)[0]).toEqual([
      "Kiv PDF",
      ["acerca", ["Idioma", ["idiomaSistema", "idiomaEs", "idiomaEn"]], "buscarActualizaciones", "—", "salir"],
    ]);
    const ver = forma(menu)[3] as [string, string[]];
    expect(ver[1].at(-1)).toBe("cintaConvertir");
  });

  it.each([
    ["leading separators and mac items go", [sep, pre("Hide"), sep, item("a")], ["a"]],
    ["doubled separators become one", [item("a"), sep, pre("Fullscreen"), sep, item("b")], ["a", "—", "b"]],
    ["a trailing separator goes", [item("a"), sep, pre("Hide")], ["a"]],
    ["editing items stay", [pre("Cut"), sep, item("a")], ["Cut", "—", "a"]],
    [
      "nested submenus are adapted too",
      [{ tipo: "submenu", texto: "S", nodos: [sep, item("a"), sep] } as NodoMenu],
      [["S", ["a"]]],
    ],
  ] as const)("%s", (_nombre, nodos, esperado) => expect(forma(adaptarMenuPc(nodos))).toEqual(esperado));

  it("check marks follow the stored choice", () => {
    const idioma = (eleccion: "es" | "en" | "sistema") => {
      const app = definicionMenu(t, eleccion)[0] as Extract<NodoMenu, { tipo: "submenu" }>;
      const sub = app.nodos[1] as Extract<NodoMenu, { tipo: "submenu" }>;
      return sub.nodos.map((n) => n.tipo === "check" && n.marcado);
    };
    expect(idioma("sistema")).toEqual([true, false, false]);
    expect(idioma("en")).toEqual([false, false, true]);
  });

  it("the system items take their texts from the catalogue, with the program's name filled in", () => {
    const menu = definicionMenu(t, "es");
    const app = menu[0] as Extract<NodoMenu, { tipo: "submenu" }>;
    expect(app.nodos.find((n) => n.tipo === "predefinido" && n.clase === "Hide")?.texto).toBe("Ocultar Kiv PDF");
    const enIngles = definicionMenu((c, v) => traducirCon(catalogoEnUso("en", es, en), c, true, v), "en");
    expect(forma(enIngles).map((n) => (n as [string])[0])).toEqual([
      "Kiv PDF",
      "File",
      "Edit",
      "View",
      "Sign",
      "Edit PDF",
      "Window",
    ]);
  });

  it("every item id has a text in both languages", () => {
    const claves = [aplanar(es), aplanar(en)];
    const ids = (nodos: readonly NodoMenu[]): string[] =>
      nodos.flatMap((n) => (n.tipo === "submenu" ? ids(n.nodos) : n.tipo === "predefinido" ? [] : [n.id]));
    for (const id of ids(definicionMenu(t, "es"))) for (const c of claves) expect(c.has(`menu.${id}`), id).toBe(true);
  });
});

describe("items whose screen has not landed", () => {
  it("are left out, and a submenu left empty goes with its separators", () => {
    const nodos: NodoMenu[] = [
      { tipo: "submenu", texto: "A", nodos: [item("x"), sep, item("y"), sep, pre("Cut")] },
      { tipo: "submenu", texto: "B", nodos: [item("z")] },
    ];
    expect(forma(conAcciones(nodos, (id) => id === "x"))).toEqual([["A", ["x", "—", "Cut"]]]);
  });
});

describe("accelerators in GTK's notation", () => {
  it.each([
    ["CmdOrCtrl+Q", "<Control>q"],
    ["CmdOrCtrl+Shift+S", "<Control><Shift>s"],
    ["CmdOrCtrl+Alt+1", "<Control><Alt>1"],
    ["CmdOrCtrl+Plus", "<Control>plus"],
    ["CmdOrCtrl+-", "<Control>minus"],
    ["CmdOrCtrl+0", "<Control>0"],
    ["CmdOrCtrl+Alt+O", "<Control><Alt>o"],
    ["Hyper+Q", undefined],
    ["CmdOrCtrl+", undefined],
    ["CmdOrCtrl+Enter", undefined],
  ])("%s gives %s", (entrada, esperado) => expect(aceleradorGtk(entrada)).toBe(esperado));

  it("the tree sent to the shell carries them rewritten and drops the unreadable", () => {
    const nodos: NodoMenu[] = [
      {
        tipo: "submenu",
        texto: "A",
        nodos: [
          { tipo: "item", id: "a", texto: "a", acelerador: "CmdOrCtrl+Shift+Z" },
          { tipo: "item", id: "b", texto: "b", acelerador: "Meta+Z" },
        ],
      },
    ];
    expect(paraShell(nodos)).toEqual([
      {
        tipo: "submenu",
        texto: "A",
        nodos: [
          { tipo: "item", id: "a", texto: "a", acelerador: "<Control><Shift>z" },
          { tipo: "item", id: "b", texto: "b" },
        ],
      },
    ]);
  });
});
