// @vitest-environment happy-dom
import { render } from "preact";
import { beforeEach, describe, expect, it } from "vitest";
import { PaginaVisor } from "../../src/pantallas/visor/PaginaVisor";

let raiz: HTMLElement;

beforeEach(() => {
  document.body.replaceChildren();
  raiz = document.createElement("div");
  document.body.append(raiz);
});

describe("a page box of the viewer", () => {
  it("empties its image when it leaves, so that the web view can let the picture go", () => {
    render(<PaginaVisor id={4} indice={7} ancho={612} alto={792} zoom={1} estilo={{ top: 0 }} />, raiz);
    const img = raiz.querySelector("img")!;
    expect(img.getAttribute("src")).toContain("/pagina/4/7?escala=");
    // Something (a test, an extension, a detached reference) may still hold the element.
    render(null, raiz);
    expect(raiz.querySelector("img")).toBeNull();
    expect(img.hasAttribute("src")).toBe(false);
  });

  it("keeps its image while it stays, across a zoom", () => {
    render(<PaginaVisor id={4} indice={7} ancho={612} alto={792} zoom={1} estilo={{ top: 0 }} />, raiz);
    render(<PaginaVisor id={4} indice={7} ancho={765} alto={990} zoom={1.25} estilo={{ top: 0 }} />, raiz);
    expect(raiz.querySelector("img")!.getAttribute("src")).toContain("escala=1.25");
  });
});
