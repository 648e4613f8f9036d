import { describe, expect, it } from "vitest";
import { leerAjustesActualizar } from "../../src/base/preferencias/actualizar";
import { cargar, guardar, type Almacen } from "../../src/base/preferencias/almacen";
import { entradaCinta, validarCinta } from "../../src/base/preferencias/cinta";
import {
  entradaPreferenciasEditar,
  leerPreferenciasEditar,
  preferenciasEdicionIniciales,
} from "../../src/base/preferencias/editar";
import { entradaFirmaActiva, leerPreferenciasFirma } from "../../src/base/preferencias/firma";
import { leerRecientes } from "../../src/base/preferencias/recientes";
import { entradaIdioma } from "../../src/base/idioma/eleccion";

const texto = (valor: unknown) => JSON.stringify(valor);

describe("kiv-pdf.cinta", () => {
  it.each([
    ["firmar", "firmar"],
    ["convertir", "convertir"],
    ["leer", "inicio"],
    ["Firmar", "inicio"],
    [null, "inicio"],
  ])("%s reads as %s", (guardado, esperado) => expect(validarCinta(guardado)).toBe(esperado));
});

describe("kiv-pdf.recientes", () => {
  const diez = Array.from({ length: 10 }, (_, i) => `/d/${i}.pdf`);
  it.each([
    ["no value", null, []],
    ["text that is not JSON", "[/a.pdf", []],
    ["an object", texto({ a: "/a.pdf" }), []],
    ["an empty text, a number and ten paths", texto(["", 3, ...diez]), diez.slice(0, 8)],
    ["paths in order", texto(["/b.pdf", "/a.pdf"]), ["/b.pdf", "/a.pdf"]],
  ])("%s", (_caso, guardado, esperado) => expect(leerRecientes(guardado)).toEqual(esperado));
});

describe("kiv-pdf.actualizar", () => {
  it.each([
    ["no value", null, { automatica: true, ultima: 0 }],
    ["text that is not JSON", "{", { automatica: true, ultima: 0 }],
    ["null", "null", { automatica: true, ultima: 0 }],
    ["an array", "[false, 5]", { automatica: true, ultima: 0 }],
    ["a number", "5", { automatica: true, ultima: 0 }],
    [
      "a negative ultima, so a check is due at once",
      texto({ automatica: false, ultima: -5 }),
      { automatica: false, ultima: 0 },
    ],
    ["a text automatica", texto({ automatica: "no", ultima: 1000 }), { automatica: true, ultima: 1000 }],
    ["valid fields", texto({ automatica: false, ultima: 1.7e12 }), { automatica: false, ultima: 1.7e12 }],
  ])("%s", (_caso, guardado, esperado) => expect(leerAjustesActualizar(guardado)).toEqual(esperado));
});

describe("kiv-pdf.firma-preferencias", () => {
  const iniciales = { ancho: 150, fecha: false, formato: "dd-mm-aaaa", lado: "derecha" };
  it.each([
    ["no value", null, iniciales],
    ["text that is not JSON", "ancho=200", iniciales],
    ["a JSON number", "7", iniciales],
    [
      "ancho 700 and lado in capitals keep the other fields",
      texto({ ancho: 700, fecha: true, formato: "aaaa-mm-dd", lado: "DEBAJO" }),
      { ancho: 150, fecha: true, formato: "aaaa-mm-dd", lado: "derecha" },
    ],
    ["the limits of ancho", texto({ ancho: 20 }), { ...iniciales, ancho: 20 }],
    ["ancho 600", texto({ ancho: 600, lado: "debajo" }), { ...iniciales, ancho: 600, lado: "debajo" }],
    ["ancho as a text", texto({ ancho: "200", fecha: "true", formato: "dd/mm/aaaa" }), iniciales],
    ["the long format", texto({ formato: "d de mes de aaaa" }), { ...iniciales, formato: "d de mes de aaaa" }],
  ])("%s", (_caso, guardado, esperado) => expect(leerPreferenciasFirma(guardado)).toEqual(esperado));
});

describe("kiv-pdf.editar-preferencias", () => {
  const inicial = preferenciasEdicionIniciales();
  const estilo = {
    familia: "times",
    negrita: true,
    cursiva: false,
    tamano: 18,
    color: [10, 20, 30],
    alineacion: "centro",
  };

  it.each([
    ["no value", null],
    ["text that is not JSON", "{estilo"],
    ["an array", "[]"],
    ["null", "null"],
  ])("%s gives the defaults", (_caso, guardado) => expect(leerPreferenciasEditar(guardado)).toEqual(inicial));

  it("defaults as listed", () => {
    expect(inicial.estilo).toEqual({
      familia: "helvetica",
      negrita: false,
      cursiva: false,
      tamano: 12,
      color: [0, 0, 0],
      alineacion: "izquierda",
    });
    expect(inicial.tapa).toEqual({ color: null, borrar: true });
    expect(inicial.marcas.resaltar).toEqual({ color: [255, 221, 0], grosor: 1, opacidad: 1 });
    expect(inicial.marcas.subrayar.color).toEqual([37, 99, 235]);
    expect(inicial.marcas.lapiz).toEqual({ color: [220, 38, 38], grosor: 2, opacidad: 1 });
    expect(inicial.marcas.nota.color).toEqual([255, 196, 0]);
  });

  it.each([
    ["a valid style is taken", { estilo }, estilo],
    [
      "familia arial drops the whole style, valid colour included",
      { estilo: { ...estilo, familia: "arial" } },
      inicial.estilo,
    ],
    ["familia original is not a style for new text", { estilo: { ...estilo, familia: "original" } }, inicial.estilo],
    ["a size of 201 drops the style", { estilo: { ...estilo, tamano: 201 } }, inicial.estilo],
    [
      "a colour of (255, 0, 256) falls back to black alone",
      { estilo: { ...estilo, color: [255, 0, 256] } },
      { ...estilo, color: [0, 0, 0] },
    ],
    ["a colour of four components", { estilo: { ...estilo, color: [1, 2, 3, 4] } }, { ...estilo, color: [0, 0, 0] }],
    ["a fractional component", { estilo: { ...estilo, color: [1.5, 2, 3] } }, { ...estilo, color: [0, 0, 0] }],
    [
      "bold only when exactly true",
      { estilo: { ...estilo, negrita: "true", cursiva: 1 } },
      { ...estilo, negrita: false, cursiva: false },
    ],
    ["an unknown alignment", { estilo: { ...estilo, alineacion: "center" } }, { ...estilo, alineacion: "izquierda" }],
  ])("%s", (_caso, guardado, esperado) => {
    expect(leerPreferenciasEditar(texto(guardado)).estilo).toEqual(esperado);
  });

  it.each([
    [
      "a cover of null colour that only covers reads as null and erasing",
      { color: null, borrar: false },
      { color: null, borrar: true },
    ],
    ["a valid colour", { color: [1, 2, 3], borrar: false }, { color: [1, 2, 3], borrar: true }],
    ["an invalid colour", { color: "#fff" }, { color: null, borrar: true }],
  ])("%s", (_caso, tapa, esperado) => {
    expect(leerPreferenciasEditar(texto({ tapa })).tapa).toEqual(esperado);
  });

  it("reads each mark tool field by field and ignores unknown tools", () => {
    const leidas = leerPreferenciasEditar(
      texto({
        marcas: {
          resaltar: { color: [1, 2, 3], grosor: 25, opacidad: 0.5 },
          linea: { color: [1, 2], grosor: 0.5, opacidad: 0.05 },
          flecha: "roja",
          goma: { color: [9, 9, 9], grosor: 1, opacidad: 1 },
        },
      }),
    ).marcas;
    expect(leidas.resaltar).toEqual({ color: [1, 2, 3], grosor: 1, opacidad: 0.5 });
    expect(leidas.linea).toEqual({ color: [220, 38, 38], grosor: 0.5, opacidad: 1 });
    expect(leidas.flecha).toEqual(inicial.marcas.flecha);
    expect(Object.keys(leidas)).toEqual([
      "resaltar",
      "subrayar",
      "tachar",
      "rectangulo",
      "linea",
      "flecha",
      "lapiz",
      "nota",
    ]);
  });
});

function memoria(inicial: Record<string, string> = {}): Almacen & { datos: Record<string, string> } {
  const datos = { ...inicial };
  return {
    datos,
    getItem: (clave) => datos[clave] ?? null,
    setItem: (clave, valor) => {
      datos[clave] = valor;
    },
  };
}

describe("storage", () => {
  const roto: Almacen = {
    getItem: () => {
      throw new Error("SecurityError");
    },
    setItem: () => {
      throw new Error("QuotaExceededError");
    },
  };

  it("a storage that cannot be read counts as holding nothing", () => {
    expect(cargar(entradaIdioma, roto)).toBe("sistema");
    expect(cargar(entradaCinta, roto)).toBe("inicio");
    expect(cargar(entradaIdioma, null)).toBe("sistema");
  });

  it("a storage that refuses a write is no failure", () => {
    expect(() => guardar(entradaCinta, "firmar", roto)).not.toThrow();
  });

  it("reads and writes under the kiv-pdf keys", () => {
    const almacen = memoria({ "kiv-pdf.idioma": "en" });
    expect(cargar(entradaIdioma, almacen)).toBe("en");
    guardar(entradaCinta, "editar", almacen);
    expect(almacen.datos["kiv-pdf.cinta"]).toBe("editar");
  });

  it("writes the edit preferences with erasing covers whatever the current choice", () => {
    const almacen = memoria();
    const actuales = preferenciasEdicionIniciales();
    guardar(entradaPreferenciasEditar, { ...actuales, tapa: { color: [1, 2, 3], borrar: false } }, almacen);
    expect(JSON.parse(almacen.datos["kiv-pdf.editar-preferencias"]!).tapa).toEqual({ color: [1, 2, 3], borrar: true });
  });

  it("writes the active signature only for a non-empty id", () => {
    const almacen = memoria({ "kiv-pdf.firma-activa": "f1" });
    guardar(entradaFirmaActiva, "", almacen);
    expect(cargar(entradaFirmaActiva, almacen)).toBe("f1");
    guardar(entradaFirmaActiva, "f2", almacen);
    expect(almacen.datos["kiv-pdf.firma-activa"]).toBe("f2");
  });
});
