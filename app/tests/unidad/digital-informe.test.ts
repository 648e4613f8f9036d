import { describe, expect, it } from "vitest";
import type { VerificacionFirma } from "../../src/base/cliente/tipos";
import {
  aLaVista,
  estadoVerificacion,
  hayFirmasVigentes,
  lineasFicha,
  nombreFicha,
  paginaDeFicha,
  peorEstado,
  textoHora,
  veredictoBanda,
} from "../../src/modelos/digital/informe";
import { catalogoEnUso, traducirCon } from "../../src/base/idioma/catalogo";
import { en } from "../../src/base/idioma/en";
import { es } from "../../src/base/idioma/es";
import { firmaVerificada as firma } from "./documentos";

const textos = catalogoEnUso("es", es, en);
const t = (clave: string, valores?: Record<string, unknown>) => traducirCon(textos, clave, true, valores);

const confiable = { confianza: { estado: "confiable" as const } };

describe("estadoVerificacion", () => {
  it.each([
    ["intact but trust not checked", {}, "advertencia"],
    ["intact and trusted", confiable, "valida"],
    // A signed revision left intact under later changes is a changed document, not a mild warning.
    ["trusted, with a later change", { ...confiable, otros_cambios_despues: 1 }, "cambiada"],
    ["a later change comes before unreadable", { integridad: "ilegible", otros_cambios_despues: 1 }, "ilegible"],
    ["trusted, with an invalid time stamp", { ...confiable, sello_valido: false }, "advertencia"],
    [
      "trusted, with an untrusted time stamp",
      { ...confiable, sello_valido: true, sello_confiable: false },
      "advertencia",
    ],
    [
      "trusted, later signatures and validation data only",
      { ...confiable, firmas_despues: 2, validacion_despues: 1 },
      "valida",
    ],
    ["altered comes before unreadable and warnings", { integridad: "alterada", otros_cambios_despues: 3 }, "invalida"],
    ["unreadable comes before warnings", { integridad: "ilegible", sello_valido: false }, "ilegible"],
  ] as const)("%s", (_caso, cambio, estado) => {
    expect(estadoVerificacion(firma(cambio))).toBe(estado);
  });
});

describe("peorEstado", () => {
  const valida = firma(confiable);
  it.each([
    ["none", [], "valida"],
    ["all valid", [valida, valida], "valida"],
    ["one with warnings", [valida, firma()], "advertencia"],
    ["one unreadable among warnings", [firma(), firma({ integridad: "ilegible" }), valida], "ilegible"],
    [
      "one changed among warnings and unreadable",
      [firma(), firma({ otros_cambios_despues: 1 }), firma({ integridad: "ilegible" })],
      "cambiada",
    ],
    [
      "one altered anywhere",
      [firma({ integridad: "ilegible" }), valida, firma({ integridad: "alterada" })],
      "invalida",
    ],
  ] as const)("%s", (_caso, lista, estado) => {
    expect(peorEstado(lista)).toBe(estado);
  });
});

// Whether "to keep those signatures valid" can be said of the document.
describe("hayFirmasVigentes", () => {
  it.each([
    ["not checked yet", undefined, null],
    ["the check failed", "error", null],
    ["an empty answer", [], null],
    ["one intact, trust not checked", [firma()], true],
    ["one trusted", [firma(confiable)], true],
    ["only altered", [firma({ integridad: "alterada" })], false],
    ["only changed after signing", [firma({ otros_cambios_despues: 2 })], false],
    ["only unreadable", [firma({ integridad: "ilegible" })], false],
    ["an altered one beside an intact one", [firma({ integridad: "alterada" }), firma()], true],
  ] as const)("%s", (_caso, resultado, esperado) => {
    expect(hayFirmasVigentes(resultado)).toBe(esperado);
  });
});

describe("the band's verdict", () => {
  it.each([
    ["pending", undefined, "Este documento tiene 1 firma digital. Comprobando firmas…", null],
    [
      "an empty answer keeps the count 1 and waits",
      [],
      "Este documento tiene 1 firma digital. Comprobando firmas…",
      null,
    ],
    [
      "a failed check",
      "error",
      "Este documento tiene 1 firma digital. No se pudieron comprobar las firmas de este documento.",
      null,
    ],
    // What the back end gives today: intact signatures are never said to be valid.
    [
      "two intact",
      [firma(), firma()],
      "Este documento tiene 2 firmas digitales. Hay firmas con advertencias.",
      "advertencia",
    ],
    [
      "one unreadable",
      [firma(confiable), firma({ integridad: "ilegible" })],
      "Este documento tiene 2 firmas digitales. Hay firmas que no se pudieron leer (formato dañado o no soportado).",
      "ilegible",
    ],
    [
      "one altered",
      [firma(confiable), firma({ integridad: "alterada" })],
      "Este documento tiene 2 firmas digitales. Hay firmas no válidas: el documento cambió después de firmarse.",
      "invalida",
    ],
    [
      "one changed after signing",
      [firma(confiable), firma({ otros_cambios_despues: 1 })],
      "Este documento tiene 2 firmas digitales. El documento se cambió después de firmarse: lo firmado sigue intacto, pero lo que ve no es solo lo firmado.",
      "cambiada",
    ],
    [
      "all trusted",
      [firma(confiable)],
      "Este documento tiene 1 firma digital. Todas las firmas son válidas.",
      "valida",
    ],
  ] as const)("%s", (_caso, resultado, texto, estado) => {
    expect(veredictoBanda(resultado, t)).toEqual({ texto, estado });
  });
});

it.each([
  [null, "—"],
  ["2025-05-15T10:20:30Z", "2025-05-15 10:20:30 UTC"],
  ["2025-05-15T10:20:30+02:00", "2025-05-15 10:20:30+02:00"],
  ["ZT", "Z "],
])("textoHora(%j) is %j", (hora, texto) => {
  expect(textoHora(hora)).toBe(texto);
});

describe("an entry", () => {
  it.each([
    ["the signer certificate", {}, "ANA PÉREZ"],
    ["the declared name without one", { firmante: null }, "Ana"],
    ["unknown without either", { firmante: null, nombre_declarado: null }, "Desconocido"],
    ["a document time stamp", { sello_documento: true }, "Sello de tiempo del documento"],
    [
      "a name that would turn: shown as it is",
      { firmante: null, nombre_declarado: "\u202EetnamriF anA" },
      "<U+202E>etnamriF anA",
    ],
  ])("is named by %s", (_caso, cambio, nombre) => {
    expect(nombreFicha(firma(cambio), t)).toBe(nombre);
  });

  // Nothing in a name from the file may turn, split or cut what is shown.
  it.each([
    ["a right-to-left override", "\u202EetnamriF anA", "<U+202E>etnamriF anA"],
    ["a line feed", "Ana\nFirmante", "Ana<U+000A>Firmante"],
    ["a NUL", "Ana Firmante\u0000 (Beto RSA)", "Ana Firmante<U+0000> (Beto RSA)"],
    ["marks, embeddings and isolates", "\u200E\u200F\u202A\u2066\u2069", "<U+200E><U+200F><U+202A><U+2066><U+2069>"],
    ["letters of any script stay", "Ana Pérez \u05D0\u05D1 \u0627", "Ana Pérez \u05D0\u05D1 \u0627"],
    ["neighbours of the controls stay", " \u2010\u2029\u202F\u2065\u206A", " \u2010\u2029\u202F\u2065\u206A"],
  ])("aLaVista: %s", (_caso, texto, visto) => {
    expect(aLaVista(texto)).toBe(visto);
  });

  it("shows the issuer's name apart from its label and escaped", () => {
    const emisor = { ...(firma().firmante as NonNullable<VerificacionFirma["firmante"]>), emisor: "AC\u202E Sur" };
    expect(lineasFicha(firma({ firmante: emisor }), t)[0]).toEqual({
      texto: "Emitido por: ",
      nombre: "AC<U+202E> Sur",
      tono: "normal",
    });
  });

  it("of an intact signature: issuer, declared time, integrity, whole document, no trust claimed, level", () => {
    expect(lineasFicha(firma(), t)).toEqual([
      { texto: "Emitido por: ", nombre: "AC Raíz", tono: "normal" },
      { texto: "Hora declarada por el firmante: 2026-12-15 10:20:30 UTC", tono: "normal" },
      { texto: "El documento no cambió desde que se firmó.", tono: "normal" },
      { texto: "La firma cubre todo el documento.", tono: "normal" },
      { texto: "No se pudo comprobar la confianza del certificado.", tono: "dudosa" },
      { texto: "Nivel PAdES: B-B", tono: "normal" },
    ]);
  });

  // Each line with the report that brings it, and the line's tone.
  it.each([
    ["no signer: no issuer line", { firmante: null }, "Emitido por", undefined],
    ["a document time stamp has no declared time", { sello_documento: true }, "Hora declarada", undefined],
    ["no declared time reads as a dash", { hora_declarada: null }, "Hora declarada por el firmante: —", "normal"],
    [
      "the time stamp's time",
      { hora_sello: "2026-12-15T10:20:31Z" },
      "Sello de tiempo: 2026-12-15 10:20:31 UTC",
      "normal",
    ],
    [
      "an invalid time stamp",
      { sello_valido: false, sello_confiable: false },
      "El sello de tiempo no es válido.",
      "mala",
    ],
    [
      "an untrusted time stamp",
      { sello_valido: true, sello_confiable: false },
      "La autoridad del sello de tiempo no es de confianza para este equipo: su hora no se usó para validar el certificado.",
      "dudosa",
    ],
    [
      "an invalid stamp is not also called untrusted",
      { sello_valido: false, sello_confiable: false },
      "La autoridad",
      undefined,
    ],
    [
      "altered",
      { integridad: "alterada" },
      "El documento cambió después de firmarse o la firma no corresponde: no es válida.",
      "mala",
    ],
    ["unreadable", { integridad: "ilegible" }, "No se pudo leer la firma (formato dañado o no soportado).", "mala"],
    ["not the whole document", { cubre_todo: false }, "La firma cubre todo", undefined],
    ["signatures after", { firmas_despues: 2 }, "Después se agregaron 2 firmas.", "normal"],
    ["one signature after", { firmas_despues: 1 }, "Después se agregó 1 firma.", "normal"],
    [
      "validation data after",
      { validacion_despues: 1 },
      "Después se agregó información de validación (LTV).",
      "normal",
    ],
    [
      "other changes after",
      { otros_cambios_despues: 3 },
      "Después de firmarse, el documento tuvo 3 cambios que no son firmas (anotaciones, formularios u otros).",
      "mala",
    ],
    [
      "one other change after",
      { otros_cambios_despues: 1 },
      "Después de firmarse, el documento tuvo 1 cambio que no es una firma (una anotación, un formulario u otro).",
      "mala",
    ],
    [
      "other changes after: the signed version intact, the document changed",
      { otros_cambios_despues: 1 },
      "La versión firmada está intacta, pero el documento se cambió después de firmarse.",
      "mala",
    ],
    ["other changes after: never called unchanged", { otros_cambios_despues: 1 }, "El documento no cambió", undefined],
    ["trusted", confiable, "El certificado es de confianza para este equipo.", "normal"],
    [
      "not trusted, with the reason",
      { confianza: { estado: "no_confiable" as const, detalle: "emisor desconocido" } },
      "El certificado no es de confianza para este equipo (emisor desconocido). Puede ser válido igual: verifique el emisor.",
      "dudosa",
    ],
    [
      "no level: the SubFilter in words",
      { nivel: null, sub_filter: "adbe.pkcs7.detached" },
      "Firma PKCS #7 separada (no es PAdES).",
      "normal",
    ],
    [
      "no level, a SHA-1 SubFilter",
      { nivel: null, sub_filter: "adbe.pkcs7.sha1" },
      "Firma PKCS #7 con SHA-1 (no es PAdES).",
      "normal",
    ],
    [
      "no level, the old RSA SubFilter",
      { nivel: null, sub_filter: "adbe.x509.rsa_sha1" },
      "Firma X.509 con RSA y SHA-1 (no es PAdES).",
      "normal",
    ],
    [
      "no level, an unknown SubFilter: never its dotted name",
      { nivel: null, sub_filter: "ACME.sig" },
      "Firma de un formato que Kiv PDF no conoce (no es PAdES).",
      "normal",
    ],
    [
      "no level and no SubFilter",
      { nivel: null, sub_filter: "" },
      "Firma sin formato declarado (no es PAdES).",
      "normal",
    ],
    [
      "no level, a PAdES SubFilter: named PAdES in words",
      { nivel: null, sub_filter: "ETSI.CAdES.detached" },
      "Firma PAdES, sin nivel comprobado.",
      "normal",
    ],
    [
      "no level, a PAdES SubFilter: never called not PAdES",
      { nivel: null, sub_filter: "ETSI.CAdES.detached" },
      "Firma ETSI",
      undefined,
    ],
    [
      "no level, a document time stamp: named as one",
      { nivel: null, sub_filter: "ETSI.RFC3161", sello_documento: true },
      "Sello de tiempo PAdES, sin nivel comprobado.",
      "normal",
    ],
    [
      "unreadable with a range that no longer fits: the file was rewritten",
      { integridad: "ilegible", rango_desplazado: true },
      "El archivo se reescribió o se cambió después de firmarse",
      "mala",
    ],
    [
      "unreadable with a range that no longer fits: not only unreadable",
      { integridad: "ilegible", rango_desplazado: true },
      "No se pudo leer la firma",
      undefined,
    ],
    [
      "unreadable, with the back end's reason",
      { integridad: "ilegible", motivo: "algoritmo débil: resumen SHA-1" },
      "Motivo: algoritmo débil: resumen SHA-1",
      "mala",
    ],
    [
      "altered, with the back end's reason",
      { integridad: "alterada", motivo: "la firma separada encierra un contenido propio" },
      "Motivo: la firma separada encierra un contenido propio",
      "mala",
    ],
  ] as const)("%s", (_caso, cambio, comienzo, tono) => {
    const linea = lineasFicha(firma(cambio as Partial<VerificacionFirma>), t).find((l) => l.texto.startsWith(comienzo));
    expect(linea?.tono).toBe(tono);
  });

  it.each([
    ["a visible widget", { pagina: 2, visible: true }, 2],
    ["an invisible one", { pagina: 2, visible: false }, null],
    ["no page", { pagina: null, visible: true }, null],
  ])("links to its page for %s", (_caso, cambio, pagina) => {
    expect(paginaDeFicha(firma(cambio))).toBe(pagina);
  });
});
