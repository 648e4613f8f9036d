import { describe, expect, it } from "vitest";
import { aplanar, catalogoEnUso, traducirCon } from "../../src/base/idioma/catalogo";
import { en } from "../../src/base/idioma/en";
import { es } from "../../src/base/idioma/es";

const espanol = aplanar(es);
const ingles = aplanar(en);
const marcadores = (texto: string) => new Set([...texto.matchAll(/\{(\w+)\}/g)].map((m) => m[1]));

describe("the catalogue", () => {
  it("holds the same 791 keys in Spanish and English", () => {
    expect(espanol.size).toBe(792);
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

  it('has a plural base key for each singular @uno variant, and no count written as "(s)"', () => {
    const singulares = [...espanol.keys()].filter((k) => k.endsWith("@uno"));
    expect(singulares.length).toBeGreaterThan(0);
    for (const v of singulares) expect(espanol.has(v.slice(0, -"@uno".length)), v).toBe(true);
    for (const [clave, texto] of [...espanol, ...ingles]) expect(texto, clave).not.toMatch(/\((s|es)\)/);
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
    const motor = [
      "NotFound",
      "NotAPdf",
      "Corrupt",
      "Locked",
      "NoSuchDoc",
      "PageOutOfRange",
      "SinPaginas",
      "Escritura",
      "Certificado",
      "ReservaChica",
      "CampoFirma",
      "CertificadoSoloCampos",
      "ImagenGrande",
      "Firmado",
      "Restringido",
      "BloqueCambio",
      "Cancelado",
      "FormatoNoAdmitido",
      "TextoNoCabe",
      "PaginaGrande",
      "SinMemoria",
      "Internal",
    ];
    const firma = [
      "Contrasena",
      "SinClave",
      "Formato",
      "Algoritmo",
      "Cancelado",
      "Pin",
      "PinBloqueado",
      "Dispositivo",
      "Red",
      "SelloInvalido",
      "Interno",
      "Revocado",
    ];
    const conversion = [
      "Ocupado",
      "SinLibreOffice",
      "LibreOffice",
      "TiempoAgotado",
      "NoDisponible",
      "Descarga",
      "Verificacion",
    ];
    const claves = [
      ...motor.map((c) => `errores.${c}`),
      ...firma.map((c) => `errorFirma.${c}`),
      ...conversion.map((c) => `convertir.error.${c}`),
    ];
    expect(claves.filter((c) => !espanol.has(c))).toEqual([]);
  });
});

describe("a count agrees in number in both languages", () => {
  const enUso = { es: catalogoEnUso("es", es, en), en: catalogoEnUso("en", es, en) };
  const imagenes = {
    es: ["Se guardaron 0 imágenes en /f.", "Se guardó 1 imagen en /f.", "Se guardaron 2 imágenes en /f."],
    en: ["Saved 0 images to /f.", "Saved 1 image to /f.", "Saved 2 images to /f."],
  };
  it.each([
    ["es", "convertir.imagenesGuardadas", { carpeta: "/f" }, imagenes.es],
    ["en", "convertir.imagenesGuardadas", { carpeta: "/f" }, imagenes.en],
    [
      "es",
      "digital.firmasDespues",
      {},
      ["Después se agregaron 0 firmas.", "Después se agregó 1 firma.", "Después se agregaron 2 firmas."],
    ],
    [
      "en",
      "digital.firmasDespues",
      {},
      ["0 signatures were added later.", "1 signature was added later.", "2 signatures were added later."],
    ],
    [
      "es",
      "digital.banda",
      {},
      [
        "Este documento tiene 0 firmas digitales.",
        "Este documento tiene 1 firma digital.",
        "Este documento tiene 2 firmas digitales.",
      ],
    ],
    [
      "en",
      "digital.banda",
      {},
      [
        "This document has 0 digital signatures.",
        "This document has 1 digital signature.",
        "This document has 2 digital signatures.",
      ],
    ],
    [
      "es",
      "separar.listo",
      { carpeta: "/f" },
      ["Se guardaron 0 archivos en /f.", "Se guardó 1 archivo en /f.", "Se guardaron 2 archivos en /f."],
    ],
    ["en", "separar.listo", { carpeta: "/f" }, ["Saved 0 files to /f.", "Saved 1 file to /f.", "Saved 2 files to /f."]],
    [
      "es",
      "editar.soloCubrenTitulo",
      {},
      ["Algunas tapas solo cubren", "Una tapa solo cubre", "Algunas tapas solo cubren"],
    ],
    [
      "en",
      "editar.soloCubrenTitulo",
      {},
      ["Some redactions only cover", "A redaction only covers", "Some redactions only cover"],
    ],
    [
      "es",
      "convertir.imagenes.resumen",
      {},
      ["Se van a crear 0 imágenes.", "Se va a crear 1 imagen.", "Se van a crear 2 imágenes."],
    ],
    [
      "en",
      "firmar.iniciales.resumen",
      {},
      ["0 signatures will be placed.", "1 signature will be placed.", "2 signatures will be placed."],
    ],
  ] as const)("%s %s", (idioma, clave, valores, esperados) => {
    expect([0, 1, 2].map((n) => traducirCon(enUso[idioma], clave, true, { ...valores, n }))).toEqual(esperados);
  });

  it.each([
    ["es", "organizar.total", ["0 páginas", "1 página", "2 páginas"]],
    ["en", "organizar.total", ["0 pages", "1 page", "2 pages"]],
  ] as const)("%s %s, counted by its total", (idioma, clave, esperados) => {
    expect([0, 1, 2].map((total) => traducirCon(enUso[idioma], clave, true, { total }))).toEqual(esperados);
  });

  it("a count of one in another value does not make a text singular", () => {
    expect(traducirCon(enUso.es, "organizar.seleccionadas", true, { n: 2, total: 1 })).toBe("2 de 1 seleccionadas");
    expect(traducirCon(enUso.es, "separar.listo", true, { n: 3, carpeta: 1 })).toBe("Se guardaron 3 archivos en 1.");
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
