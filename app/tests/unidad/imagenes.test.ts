import { describe, expect, it } from "vitest";
import { direcciones, origenPara } from "../../src/base/cliente/imagenes";

describe("image origin", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0", "http://kivpdf.localhost"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "kivpdf://localhost"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "kivpdf://localhost"],
    ["", "kivpdf://localhost"],
  ])("%s", (agente, origen) => {
    expect(origenPara(agente)).toBe(origen);
  });
});

describe("image addresses", () => {
  const linux = direcciones("kivpdf://localhost");

  it.each([
    [1, "1.00"],
    [0.5, "0.50"],
    [1.5, "1.50"],
    [1.875, "1.88"],
    [2.7777, "2.78"],
  ])("scale %s is written %s", (escala, texto) => {
    expect(linux.urlPagina(1, 0, escala)).toBe(`kivpdf://localhost/pagina/1/0?escala=${texto}`);
  });

  it("page 0 of document 3 at scale 1.5 on Windows", () => {
    expect(direcciones("http://kivpdf.localhost").urlPagina(3, 0, 1.5)).toBe(
      "http://kivpdf.localhost/pagina/3/0?escala=1.50",
    );
  });

  it("an edit preview's picture, by its document and number", () => {
    expect(linux.urlEdicion(3, 12)).toBe("kivpdf://localhost/edicion/3/12");
  });

  it("a saved signature", () => {
    expect(linux.urlFirma("a1b2")).toBe("kivpdf://localhost/firma/a1b2");
  });

  it.each([
    ["C:\\Mis documentos\\firma escaneada.jpg", true, "C%3A%5CMis%20documentos%5Cfirma%20escaneada.jpg", "1"],
    ["/home/ana/Imágenes/sello (1).png", false, "%2Fhome%2Fana%2FIm%C3%A1genes%2Fsello%20(1).png", "0"],
    ["/tmp/a&fondo=1#x?.png", false, "%2Ftmp%2Fa%26fondo%3D1%23x%3F.png", "0"],
  ])("a preview of %s encodes the path as a URI component", (ruta, fondo, codificada, bandera) => {
    const url = linux.urlVista(ruta, fondo);
    expect(url).toBe(`kivpdf://localhost/vista?ruta=${codificada}&fondo=${bandera}`);
    expect(url).not.toMatch(/[ \\]/);
    expect(new URL(url).searchParams.get("ruta")).toBe(ruta);
  });
});
