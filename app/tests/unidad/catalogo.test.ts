import { describe, expect, it } from "vitest";
import { atajosPc } from "../../src/base/idioma/atajos";
import { aplanar, catalogoEnUso, traducirCon } from "../../src/base/idioma/catalogo";

describe("atajosPc", () => {
  it.each([
    ["Juntar varios PDF en uno (⇧⌘J)", "Juntar varios PDF en uno (Ctrl+Shift+J)"],
    ["Abrir un PDF (⌘O)", "Abrir un PDF (Ctrl+O)"],
    ["Acercar (⌘+)", "Acercar (Ctrl++)"],
    ["Alejar (⌘−)", "Alejar (Ctrl+−)"],
    ["Agregar texto (⌥⌘T)", "Agregar texto (Ctrl+Alt+T)"],
    ["⌥⇧⌘K", "Ctrl+Alt+Shift+K"],
    ["Seleccione las páginas (⌘ o ⇧ y clic)", "Seleccione las páginas (Ctrl o Shift y clic)"],
    ["Select pages (⌘-click or ⇧-click)", "Select pages (Ctrl+click or Shift+click)"],
    ["Arrastre para girar (⇧: de a 15°)", "Arrastre para girar (Shift+: de a 15°)"],
    ["Girar 90° a la izquierda (⇧R)", "Girar 90° a la izquierda (Shift+R)"],
    ["Anterior (⇧↩)", "Anterior (Shift+↩)"],
    ["⌥ + flechas para mover, ⌫ para borrar, ↩", "⌥ + flechas para mover, ⌫ para borrar, ↩"],
    ["Deshaga (⌘Z)", "Deshaga (Ctrl+Z)"],
    ["⌘", "Ctrl"],
  ])("%s", (texto, esperado) => {
    expect(atajosPc(texto)).toBe(esperado);
  });
});

describe("aplanar and the catalogue in use", () => {
  const es = { a: { b: "uno", "b@pc": "uno pc", c: { d: "dos" } }, e: "tres" };
  const en = { a: { b: "one", c: { d: "two" } } };

  it("flattens sections into dotted keys", () => {
    expect([...aplanar(es)]).toEqual([
      ["a.b", "uno"],
      ["a.b@pc", "uno pc"],
      ["a.c.d", "dos"],
      ["e", "tres"],
    ]);
  });

  it("English overlays Spanish; a key missing in English shows the Spanish text", () => {
    const textos = catalogoEnUso("en", es, en);
    expect(textos.get("a.b")).toBe("one");
    expect(textos.get("e")).toBe("tres");
    expect(catalogoEnUso("es", es, en).get("a.b")).toBe("uno");
  });
});

describe("traducirCon", () => {
  const textos = new Map([
    ["lateral.paginaN", "Página {n}"],
    ["separar.mostrar", "Mostrar en el Finder"],
    ["separar.mostrar@pc", "Mostrar en la carpeta"],
    ["ayuda", "Instálelo desde el sitio"],
    ["ayuda@pc", "Instálelo desde el sitio, en Windows"],
    ["ayuda@linux", "Instálelo con el programa de software del sistema"],
    ["cargando", "Abriendo {nombre}… (⌘.)"],
    ["raro", "{a} {b_2} {c-d} {}"],
  ]);

  it.each([
    ["a placeholder without values keeps its braces", "lateral.paginaN", false, undefined, "Página {n}"],
    ["a placeholder is filled", "lateral.paginaN", false, { n: 3 }, "Página 3"],
    ["a value for another name leaves the placeholder", "lateral.paginaN", false, { m: 3 }, "Página {n}"],
    [
      "only names of letters, digits and underscores are placeholders",
      "raro",
      false,
      { a: 1, b_2: 2, "c-d": 3 },
      "1 2 {c-d} {}",
    ],
    ["a missing key shows the key", "no.existe", true, undefined, "no.existe"],
    ["a pc platform takes the @pc variant", "separar.mostrar", true, undefined, "Mostrar en la carpeta"],
    ["macOS takes the base text", "separar.mostrar", false, undefined, "Mostrar en el Finder"],
    ["a key without variant on a pc platform", "lateral.paginaN", true, { n: 1 }, "Página 1"],
  ])("%s", (_caso, clave, pc, valores, esperado) => {
    expect(traducirCon(textos, clave, pc, valores)).toBe(esperado);
  });

  it.each([
    [false, false, "Instálelo desde el sitio"],
    [true, false, "Instálelo desde el sitio, en Windows"],
    [true, true, "Instálelo con el programa de software del sistema"],
  ])("on pc %s, Linux %s, the platform's own variant wins", (pc, linux, esperado) => {
    expect(traducirCon(textos, "ayuda", pc, undefined, linux)).toBe(esperado);
    expect(traducirCon(textos, "lateral.paginaN", pc, { n: 2 }, linux)).toBe("Página 2");
  });

  it("rewrites the glyphs of the catalogue's text, never those of a filled-in name", () => {
    expect(traducirCon(textos, "cargando", true, { nombre: "⇧⌘J notas.pdf" })).toBe("Abriendo ⇧⌘J notas.pdf… (Ctrl+.)");
  });

  it("leaves glyphs alone on macOS", () => {
    expect(traducirCon(textos, "cargando", false, { nombre: "a.pdf" })).toBe("Abriendo a.pdf… (⌘.)");
  });
});
