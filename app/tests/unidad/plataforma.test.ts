import { describe, expect, it } from "vitest";
import { capacidades, detectarPlataforma, esPc } from "../../src/base/idioma/plataforma";
import { idiomaEfectivo, validarIdioma } from "../../src/base/idioma/eleccion";

describe("detectarPlataforma", () => {
  const linux = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";
  it.each([
    ["the back end's answer wins", "linux", "Mozilla/5.0 (Windows NT 10.0)", "linux"],
    ["windows", "windows", linux, "windows"],
    [
      "a candidate not exactly a name falls back to the user agent",
      "Linux",
      "Mozilla/5.0 (Windows NT 10.0)",
      "windows",
    ],
    ["a failed answer keeps the guess", undefined, linux, "linux"],
    ["Macintosh", undefined, "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macos"],
    ["Windows before Mac", undefined, "Windows Macintosh", "windows"],
    ["X11 alone", undefined, "Mozilla/5.0 (X11)", "linux"],
    ["an empty user agent", undefined, "", "macos"],
  ])("%s", (_caso, candidato, agente, esperado) => {
    expect(detectarPlataforma(candidato, agente)).toBe(esperado);
  });

  it("linux is a pc platform with the linux capabilities", () => {
    expect(esPc("linux")).toBe(true);
    expect(esPc("macos")).toBe(false);
    expect(capacidades("linux")).toEqual({ imprimirNativo: true, llavero: false, heic: false, extensionesPkcs11: [] });
    expect(capacidades("windows").extensionesPkcs11).toEqual(["dll"]);
    expect(capacidades("macos")).toEqual({
      imprimirNativo: true,
      llavero: true,
      heic: true,
      extensionesPkcs11: ["dylib", "so"],
    });
  });
});

describe("language choice", () => {
  it.each([
    ["es", "es"],
    ["en", "en"],
    ["sistema", "sistema"],
    ["fr", "sistema"],
    ["ES", "sistema"],
    [null, "sistema"],
  ])("stored %s reads as %s", (guardado, esperado) => {
    expect(validarIdioma(guardado)).toBe(esperado);
  });

  it.each([
    ["sistema", "en-AU", "en"],
    ["sistema", "EN-GB", "en"],
    ["sistema", "en", "en"],
    ["sistema", "eng", "es"],
    ["sistema", "en_US", "es"],
    ["sistema", "", "es"],
    ["sistema", "de-DE", "es"],
    ["es", "en-US", "es"],
    ["en", "es-AR", "en"],
  ] as const)("%s with the web view tag %s gives %s", (eleccion, etiqueta, esperado) => {
    expect(idiomaEfectivo(eleccion, etiqueta)).toBe(esperado);
  });
});
