import { describe, expect, it } from "vitest";
import {
  esCancelacion,
  normalizarError,
  textoError,
  textoErrorConversion,
  textoErrorFirma,
  textoErrorImpresion,
} from "../../src/base/cliente/errores";

// A lookup that shows which key and values were asked for.
const t = (clave: string, valores?: Record<string, unknown>) =>
  valores ? `[${clave} ${JSON.stringify(valores)}]` : `[${clave}]`;

describe("normalizarError", () => {
  it.each([
    ["an error object stays as it is", { tipo: "NotFound" }, { tipo: "NotFound" }],
    ["a bridge text becomes Internal", "unknown command", { tipo: "Internal", detalle: "unknown command" }],
    ["null becomes Internal", null, { tipo: "Internal", detalle: "null" }],
    ["a number becomes Internal", 5, { tipo: "Internal", detalle: "5" }],
  ])("%s", (_caso, valor, esperado) => {
    expect(normalizarError(valor)).toEqual(esperado);
  });
});

describe("textoError", () => {
  it.each([
    [
      "a plain-text rejection shows errores.Internal, not the text",
      normalizarError("no such command"),
      "[errores.Internal]",
    ],
    ["Escritura without detail", { tipo: "Escritura", detalle: "" }, "[errores.Escritura]"],
    ["Escritura with detail", { tipo: "Escritura", detalle: "disco lleno" }, "[errores.Escritura] (disco lleno)"],
    ["other cases never show their detail", { tipo: "Internal", detalle: "pánico" }, "[errores.Internal]"],
    ["PageOutOfRange", { tipo: "PageOutOfRange", page: 9, count: 2 }, "[errores.PageOutOfRange]"],
  ])("%s", (_caso, error, esperado) => {
    expect(textoError(error, t)).toBe(esperado);
  });
});

describe("textoErrorImpresion", () => {
  it.each([
    ["a known code", "Ocupado", "[imprimir.errores.Ocupado]"],
    ["Documento", "Documento", "[imprimir.errores.Documento]"],
    ["an unknown code goes in parentheses", "Raro", "[imprimir.errores.Interno] (Raro)"],
    ["an empty text", "", "[imprimir.errores.Interno]"],
    ["null", null, "[imprimir.errores.Interno]"],
  ])("%s", (_caso, valor, esperado) => {
    expect(textoErrorImpresion(valor, t)).toBe(esperado);
  });
});

describe("esCancelacion", () => {
  it.each([
    [{ tipo: "Cancelado" }, true],
    [{ tipo: "Motor", detalle: { tipo: "Cancelado" } }, true],
    [{ tipo: "Motor", detalle: { tipo: "Internal", detalle: "x" } }, false],
    [{ tipo: "Motor", detalle: "Cancelado" }, false],
    ["Cancelado", false],
    [null, false],
  ])("%j gives %s", (valor, esperado) => {
    expect(esCancelacion(valor)).toBe(esperado);
  });
});

describe("textoErrorConversion", () => {
  const x200 = "x".repeat(200);
  it.each([
    [
      "a detail of 250 characters is cut to 200 and …",
      { tipo: "LibreOffice", detalle: "y".repeat(250) },
      `[convertir.error.LibreOffice] (${"y".repeat(200)}…)`,
    ],
    [
      "a detail of exactly 200 characters is shown whole",
      { tipo: "LibreOffice", detalle: x200 },
      `[convertir.error.LibreOffice] (${x200})`,
    ],
    [
      "the detail is trimmed",
      { tipo: "Descarga", detalle: "  red caída \n" },
      "[convertir.error.Descarga] (red caída)",
    ],
    ["a blank detail is not shown", { tipo: "LibreOffice", detalle: "   " }, "[convertir.error.LibreOffice]"],
    ["a case without detail", { tipo: "Ocupado" }, "[convertir.error.Ocupado]"],
    ["Motor with Restringido", { tipo: "Motor", detalle: { tipo: "Restringido" } }, "[convertir.error.Restringido]"],
    [
      "Motor with ImagenGrande words the conversion's limits",
      { tipo: "Motor", detalle: { tipo: "ImagenGrande" } },
      "[convertir.error.ImagenGrande]",
    ],
    ["Motor with another engine error", { tipo: "Motor", detalle: { tipo: "SinPaginas" } }, "[errores.SinPaginas]"],
    [
      "Motor with Escritura keeps its detail",
      { tipo: "Motor", detalle: { tipo: "Escritura", detalle: "sin permiso" } },
      "[errores.Escritura] (sin permiso)",
    ],
    ["Motor with a text inside", { tipo: "Motor", detalle: "raro" }, "[errores.Internal]"],
    ["a plain text", "fallo del puente", "[errores.Internal]"],
  ])("%s", (_caso, valor, esperado) => {
    expect(textoErrorConversion(valor, t)).toBe(esperado);
  });
});

describe("textoErrorFirma", () => {
  it.each([
    [
      "Revocado lists the names",
      { tipo: "Revocado", detalle: ["Ana", "Beto"] },
      '[errorFirma.Revocado {"nombres":"Ana, Beto"}]',
    ],
    ["Contrasena", { tipo: "Contrasena" }, "[errorFirma.Contrasena]"],
    ["Formato with detail", { tipo: "Formato", detalle: "no es PKCS#12" }, "[errorFirma.Formato] (no es PKCS#12)"],
    [
      "Red with detail",
      { tipo: "Red", detalle: "dirección no válida: ftp://x" },
      "[errorFirma.Red] (dirección no válida: ftp://x)",
    ],
    ["Dispositivo with an empty detail", { tipo: "Dispositivo", detalle: "" }, "[errorFirma.Dispositivo]"],
    ["Pin does not show a detail", { tipo: "Pin", detalle: "x" }, "[errorFirma.Pin]"],
    ["Motor nests an engine error", { tipo: "Motor", detalle: { tipo: "CampoFirma" } }, "[errores.CampoFirma]"],
    [
      "Motor with Escritura",
      { tipo: "Motor", detalle: { tipo: "Escritura", detalle: "lleno" } },
      "[errores.Escritura] (lleno)",
    ],
    ["Motor with a text inside is the engine's Internal", { tipo: "Motor", detalle: "x" }, "[errores.Internal]"],
    ["a plain text is the signing family's own Interno", "se cayó", "[errorFirma.Interno] (se cayó)"],
  ])("%s", (_caso, valor, esperado) => {
    expect(textoErrorFirma(valor, t)).toBe(esperado);
  });
});
