import { describe, expect, it } from "vitest";
import { aplanar, catalogoEnUso, traducirCon } from "../../src/base/idioma/catalogo";
import { en } from "../../src/base/idioma/en";
import { es } from "../../src/base/idioma/es";

const espanol = aplanar(es);
const ingles = aplanar(en);
const marcadores = (texto: string) => new Set([...texto.matchAll(/\{(\w+)\}/g)].map((m) => m[1]));

describe("the catalogue", () => {
  it("holds the same 767 keys in Spanish and English", () => {
    expect(espanol.size).toBe(767);
    expect([...ingles.keys()].sort()).toEqual([...espanol.keys()].sort());
  });

  it("has a base key for each of its nine @pc variants and its one @linux variant", () => {
    const variantes = [...espanol.keys()].filter((k) => k.endsWith("@pc"));
    expect(variantes).toHaveLength(9);
    for (const v of variantes) expect(espanol.has(v.slice(0, -3)), v).toBe(true);
    const linux = [...espanol.keys()].filter((k) => k.endsWith("@linux"));
    expect(linux).toEqual(["convertir.libreoffice.manual@linux"]);
    for (const v of linux) expect(espanol.has(v.slice(0, -"@linux".length)), v).toBe(true);
  });

  it("has no empty text", () => {
    for (const [clave, texto] of [...espanol, ...ingles]) expect(texto.trim(), clave).not.toBe("");
  });

  it("has every placeholder of a Spanish text in its English text", () => {
    for (const [clave, texto] of espanol) {
      const faltan = [...marcadores(texto)].filter((m) => !marcadores(ingles.get(clave) ?? "").has(m));
      expect(faltan, clave).toEqual([]);
    }
  });

  it("has a text for each case of EngineError, ErrorFirma and ErrorConversion", () => {
    const motor = ["NotFound", "NotAPdf", "Corrupt", "Locked", "NoSuchDoc", "PageOutOfRange", "SinPaginas", "Escritura",
      "Certificado", "ReservaChica", "CampoFirma", "CertificadoSoloCampos", "ImagenGrande", "Firmado", "Restringido",
      "BloqueCambio", "Cancelado", "FormatoNoAdmitido", "TextoNoCabe", "Internal"];
    const firma = ["Contrasena", "SinClave", "Formato", "Algoritmo", "Cancelado", "Pin", "PinBloqueado", "Dispositivo",
      "Red", "SelloInvalido", "Interno", "Revocado"];
    const conversion = ["Ocupado", "SinLibreOffice", "LibreOffice", "TiempoAgotado", "NoDisponible", "Descarga", "Verificacion"];
    const claves = [...motor.map((c) => `errores.${c}`), ...firma.map((c) => `errorFirma.${c}`), ...conversion.map((c) => `convertir.error.${c}`)];
    expect(claves.filter((c) => !espanol.has(c))).toEqual([]);
  });
});

describe("telling rows", () => {
  const enUso = { es: catalogoEnUso("es", es, en), en: catalogoEnUso("en", es, en) };
  it.each([
    ["es", "barra.abrirAyuda", true, "Abrir un PDF (Ctrl+O)"],
    ["es", "barra.juntarAyuda", true, "Juntar varios PDF en uno (Ctrl+Shift+J)"],
    ["es", "separar.mostrar", true, "Mostrar en la carpeta"],
    ["es", "separar.mostrar", false, "Mostrar en el Finder"],
    ["en", "busqueda.contador", true, "{actual} of {total}"],
    ["es", "inicio.herramientas.imprimir.texto", true, "Con el diálogo de impresión del sistema."],
    ["en", "errorFirma.Dispositivo", true, "Token error"],
    ["en", "idioma.texto", true, "The new language takes effect the next time you open Kiv PDF."],
  ] as const)("%s %s (pc %s)", (idioma, clave, pc, esperado) => {
    expect(traducirCon(enUso[idioma], clave, pc)).toBe(esperado);
  });
});
