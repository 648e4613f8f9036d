import { describe, expect, it } from "vitest";
import { agregarReciente, partesRuta, quitarReciente } from "../../src/modelos/inicio/recientes";

const ocho = Array.from({ length: 8 }, (_, i) => `/d/${i}.pdf`);

describe("the recent list", () => {
  it.each([
    ["a new path goes first", ["/a.pdf"], "/b.pdf", ["/b.pdf", "/a.pdf"]],
    ["a ninth path drops the oldest", ocho, "/nuevo.pdf", ["/nuevo.pdf", ...ocho.slice(0, 7)]],
    ["a listed path moves to the top, once", ocho, "/d/5.pdf", ["/d/5.pdf", ...ocho.filter((r) => r !== "/d/5.pdf")]],
    ["two spellings of one file are two entries", ["C:\\a\\x.pdf"], "c:/a/x.pdf", ["c:/a/x.pdf", "C:\\a\\x.pdf"]],
  ])("%s", (_caso, lista, ruta, esperada) => expect(agregarReciente(lista, ruta)).toEqual(esperada));

  it("removes a path", () => expect(quitarReciente(["/a", "/b"], "/a")).toEqual(["/b"]));
});

describe("partesRuta", () => {
  it.each([
    ["/Users/ana/Documentos/informe.pdf", "informe.pdf", "~/Documentos"],
    ["/Users/ana/informe.pdf", "informe.pdf", "~"],
    ["/home/ana/informe.pdf", "informe.pdf", "/home/ana"],
    ["C:\\Users\\ana\\carta.pdf", "carta.pdf", "C:\\Users\\ana"],
    ["suelto.pdf", "suelto.pdf", ""],
  ])("%s", (ruta, nombre, carpeta) => expect(partesRuta(ruta)).toEqual({ nombre, carpeta }));
});
