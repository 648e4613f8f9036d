import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

// Outside text (file names, outline titles, certificate names, error details) reaches the DOM only as text.
const raizFuentes = join(import.meta.dirname, "../../src");
const prohibidos = [
  "innerHTML",
  "outerHTML",
  "insertAdjacentHTML",
  "dangerouslySetInnerHTML",
  "document.write",
  "createContextualFragment",
  "DOMParser",
  "parseFromString",
  "srcdoc",
  "setHTMLUnsafe",
  "parseHTMLUnsafe",
];

function fuentes(carpeta: string): string[] {
  return readdirSync(carpeta).flatMap((nombre) => {
    const ruta = join(carpeta, nombre);
    return statSync(ruta).isDirectory() ? fuentes(ruta) : [ruta];
  });
}

describe("the interface's sources", () => {
  it("never write markup into the page", () => {
    const hallados = fuentes(raizFuentes).flatMap((ruta) => {
      const texto = readFileSync(ruta, "utf8");
      return prohibidos.filter((p) => texto.includes(p)).map((p) => `${relative(raizFuentes, ruta)}: ${p}`);
    });
    expect(hallados).toEqual([]);
  });
});
