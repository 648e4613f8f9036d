import { describe, expect, it } from "vitest";
import { leerAvisos } from "../../src/pantallas/actualizar/avisos";

describe("the notice of included components", () => {
  it("reads headings, tables and paragraphs, keeping a paragraph's own line breaks", () => {
    const texto =
      "# Third-party components\n\nKiv PDF 1.0 includes:\n\n## Native components\n\n" +
      "| Component | Version |\n|---|---|\n| MuPDF | 1.21 |\n| GTK 3 | 3.24 |\n\n" +
      "Copyright (c) 2012\nwith Reserved Font Name\n\n| not a table\nafter it\n";
    expect(leerAvisos(texto)).toEqual([
      { tipo: "titulo", nivel: 1, texto: "Third-party components" },
      { tipo: "parrafo", texto: "Kiv PDF 1.0 includes:" },
      { tipo: "titulo", nivel: 2, texto: "Native components" },
      {
        tipo: "tabla",
        cabecera: ["Component", "Version"],
        filas: [
          ["MuPDF", "1.21"],
          ["GTK 3", "3.24"],
        ],
      },
      { tipo: "parrafo", texto: "Copyright (c) 2012\nwith Reserved Font Name" },
      { tipo: "parrafo", texto: "| not a table\nafter it" },
    ]);
  });

  it("an empty notice has no blocks", () => expect(leerAvisos("")).toEqual([]));
});
