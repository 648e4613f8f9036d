import { afterEach, describe, expect, it } from "vitest";
import type { CertificadoInfo, CertificadoToken, LugarFirma } from "../../src/base/cliente/tipos";
import {
  campoDeEstampa,
  certificadoVigente,
  dialogoInicial,
  estampaDada,
  filtrosModulo,
  horaLocal,
  lineasApariencia,
  mensajeGuardado,
  nombreFirmadoDigital,
  origenDe,
  origenesDisponibles,
  puedeFirmar,
  rectApariencia,
  textoCertificado,
  textoErrorGuardar,
  textoRed,
  textoSinTokens,
  usoDeRed,
  type EstadoDialogo,
} from "../../src/modelos/digital/modelo";
import { estadoFirmarInicial, type EstampaColocada } from "../../src/modelos/estampar/modelo";
import { catalogoEnUso, traducirCon } from "../../src/base/idioma/catalogo";
import { en } from "../../src/base/idioma/en";
import { es } from "../../src/base/idioma/es";
import { capacidades } from "../../src/base/idioma/plataforma";

const textos = catalogoEnUso("es", es, en);
const t = (clave: string, valores?: Record<string, unknown>) => traducirCon(textos, clave, true, valores);

const info = (desde: string, hasta: string): CertificadoInfo => ({
  nombre: "ANA PÉREZ",
  emisor: "AC Raíz",
  identificador: null,
  serie: "01",
  desde,
  hasta,
  huella: "ab",
  uso_firma: true,
});

describe("rectApariencia", () => {
  it.each([
    // The 40-point stamp at the bottom edge: 60 high, moved up so that it ends on the edge.
    ["a stamp on the bottom edge", { x: 100, y: 752, ancho: 120, alto: 40 }, 2, { x0: 100, y0: 732, x1: 220, y1: 792 }],
    [
      "room below: grown downwards only",
      { x: 50, y: 100, ancho: 90, alto: 30 },
      2,
      { x0: 50, y0: 100, x1: 140, y1: 150 },
    ],
    ["no lines: the box itself", { x: 50, y: 770, ancho: 90, alto: 22 }, 0, { x0: 50, y0: 770, x1: 140, y1: 792 }],
    [
      "taller than the page: pinned to the top",
      { x: 0, y: 10, ancho: 90, alto: 780 },
      2,
      { x0: 0, y0: 0, x1: 90, y1: 800 },
    ],
  ])("%s", (_caso, caja, lineas, esperado) => {
    expect(rectApariencia(caja, { height: 792 }, lineas)).toEqual(esperado);
  });
});

describe("horaLocal", () => {
  const antes = process.env["TZ"];
  afterEach(() => {
    if (antes === undefined) delete process.env["TZ"];
    else process.env["TZ"] = antes;
  });

  it.each([
    ["UTC", "2026-12-15T23:40:00Z", "2026-12-15 23:40 +00:00"],
    ["Asia/Kolkata", "2026-12-15T23:40:00Z", "2026-12-16 05:10 +05:30"],
    ["America/Argentina/Buenos_Aires", "2026-01-01T01:05:00Z", "2025-12-31 22:05 -03:00"],
  ])("under TZ %s", (zona, momento, esperado) => {
    process.env["TZ"] = zona;
    expect(horaLocal(new Date(momento))).toBe(esperado);
  });

  it("is the second line under the signer's", () => {
    process.env["TZ"] = "UTC";
    expect(lineasApariencia("ANA PÉREZ", new Date("2026-03-04T05:06:00Z"), t)).toEqual([
      "Firmado digitalmente por ANA PÉREZ",
      "2026-03-04 05:06 +00:00",
    ]);
  });
});

describe("campoDeEstampa", () => {
  const campo = (pagina: number, nombre: string | null, etiqueta = "Firma1"): LugarFirma => ({
    pagina,
    rect: { x0: 100, y0: 100, x1: 300, y1: 160 },
    tipo: "campo",
    etiqueta,
    campo: nombre,
  });
  // Centre (200, 130) unless moved.
  const estampa = (pagina: number, x = 150, y = 115) => ({ pagina, caja: { x, y, ancho: 100, alto: 30 } });

  it.each([
    ["centre inside", [campo(0, "Firma del cliente")], estampa(0), "Firma del cliente"],
    ["centre on the left edge counts", [campo(0, "F")], estampa(0, 50), "F"],
    ["centre on the bottom edge counts", [campo(0, "F")], estampa(0, 150, 145), "F"],
    ["centre just outside", [campo(0, "F")], estampa(0, 49.5), null],
    ["no name: its label", [campo(0, null, "Firma del testigo")], estampa(0), "Firma del testigo"],
    ["a field of another page", [campo(1, "F")], estampa(0), null],
    ["a line place is no field", [{ ...campo(0, "F"), tipo: "linea" as const }], estampa(0), null],
    ["the first field that holds it", [campo(0, "A"), campo(0, "B")], estampa(0), "A"],
  ])("%s", (_caso, lugares, e, esperado) => {
    expect(campoDeEstampa(e, lugares)).toBe(esperado);
  });

  it("uses the unrotated box", () => {
    // Turned 90°, the box would cover the field's middle; unrotated its centre lies right of it.
    const turned: Pick<EstampaColocada, "pagina" | "caja"> = {
      pagina: 0,
      caja: { x: 280, y: 40, ancho: 60, alto: 200 },
    };
    expect(campoDeEstampa(turned, [campo(0, "F")])).toBeNull();
  });
});

describe("estampaDada", () => {
  const e = (clave: string): EstampaColocada => ({
    clave,
    firma: "g",
    pagina: 0,
    caja: { x: 0, y: 0, ancho: 10, alto: 10 },
    fecha: false,
    rotacion: 0,
  });
  it.each([
    ["nothing placed", [], null, null],
    ["one placed, none selected: that one", [e("a")], null, { clave: "a", varias: false }],
    ["two placed, none selected: none", [e("a"), e("b")], null, null],
    ["two placed, one selected", [e("a"), e("b")], "b", { clave: "b", varias: true }],
  ])("%s", (_caso, colocadas, seleccion, esperado) => {
    const dada = estampaDada({ ...estadoFirmarInicial, colocadas, seleccion });
    expect(dada && { clave: dada.estampa.clave, varias: dada.varias }).toEqual(esperado);
  });
});

describe("certificadoVigente", () => {
  const c = info("2025-01-01T00:00:00Z", "2026-01-01T00:00:00Z");
  it.each([
    ["the first instant", "2025-01-01T00:00:00.000Z", true],
    ["within the first second", "2025-01-01T00:00:00.500Z", true],
    ["a moment before it", "2024-12-31T23:59:59.999Z", false],
    ["the last instant", "2026-01-01T00:00:00.000Z", true],
    ["a moment after it", "2026-01-01T00:00:00.001Z", false],
  ])("%s", (_caso, ahora, esperado) => {
    expect(certificadoVigente(c, new Date(ahora))).toBe(esperado);
  });

  it("holds dates that do not read as not valid", () => {
    expect(certificadoVigente(info("", "2100-01-01T00:00:00Z"), new Date("2025-01-01T00:00:00Z"))).toBe(false);
  });

  it("describes the certificate with the date of its end only", () => {
    expect(textoCertificado(c, t)).toBe("ANA PÉREZ · emitido por AC Raíz · válido hasta 2026-01-01");
  });
});

describe("the network note", () => {
  it.each([
    ["not loaded", null, "ninguna", "No se contactará ningún servidor"],
    ["blank address, no LTV", { tsa: "   ", ltv: false, pkcs11: "" }, "ninguna", "No se contactará ningún servidor"],
    [
      "blank address with LTV",
      { tsa: " \t", ltv: true, pkcs11: "" },
      "ltv",
      "Se contactarán los servidores de revocación",
    ],
    [
      "an address, trimmed",
      { tsa: "  https://tsa.example/tsr ", ltv: false, pkcs11: "" },
      "tsa",
      "Se contactará https://tsa.example/tsr para el sello de tiempo (solo",
    ],
    [
      "an address with LTV",
      { tsa: "http://t.example", ltv: true, pkcs11: "" },
      "tsaLtv",
      "Se contactará http://t.example para el sello de tiempo y los servidores",
    ],
  ])("%s", (_caso, ajustes, uso, comienzo) => {
    expect(usoDeRed(ajustes)).toBe(uso);
    expect(textoRed(ajustes, t).startsWith(comienzo)).toBe(true);
  });
});

describe("the key sources", () => {
  it.each([
    ["windows", ["p12", "token"], [{ nombre: "PKCS#11", extensiones: ["dll"] }]],
    ["macos", ["p12", "llavero", "token"], [{ nombre: "PKCS#11", extensiones: ["dylib", "so"] }]],
    // Modules on Linux carry no fixed extension: the chooser shows every file.
    ["linux", ["p12", "token"], []],
  ] as const)("on %s", (plataforma, fuentes, filtros) => {
    expect(origenesDisponibles(capacidades(plataforma))).toEqual(fuentes);
    expect(filtrosModulo(capacidades(plataforma))).toEqual(filtros);
  });
});

describe("the origen sent and when signing is possible", () => {
  const certificado: CertificadoToken = {
    ranura: 3,
    token: "DNI",
    id: "a1b2",
    info: info("2000-01-01T00:00:00Z", "2100-01-01T00:00:00Z"),
  };
  const base = dialogoInicial(false);
  const casos: [string, Partial<EstadoDialogo>, unknown, boolean][] = [
    ["p12 without a file", { contrasena: "x" }, null, false],
    ["p12 without a password", { archivo: "/c.p12" }, { tipo: "p12", ruta: "/c.p12", contrasena: "" }, false],
    ["p12", { archivo: "/c.p12", contrasena: "clave" }, { tipo: "p12", ruta: "/c.p12", contrasena: "clave" }, true],
    ["token without a chosen certificate", { fuente: "token", modulo: "/m.so", pin: "1234" }, null, false],
    [
      "token",
      { fuente: "token", modulo: "/m.so", pin: "1234", certificadosToken: [certificado], elegido: "3:a1b2" },
      { tipo: "token", modulo: "/m.so", ranura: 3, id: "a1b2", pin: "1234" },
      true,
    ],
    [
      "token without a PIN",
      { fuente: "token", modulo: "/m.so", certificadosToken: [certificado], elegido: "3:a1b2" },
      { tipo: "token", modulo: "/m.so", ranura: 3, id: "a1b2", pin: "" },
      false,
    ],
    [
      "key ring",
      { fuente: "llavero", identidades: [{ huella: "ff", info: certificado.info }], huella: "ff" },
      { tipo: "llavero", huella: "ff" },
      true,
    ],
    [
      "busy",
      { archivo: "/c.p12", contrasena: "clave", ocupado: true },
      { tipo: "p12", ruta: "/c.p12", contrasena: "clave" },
      false,
    ],
  ];
  it.each(casos)("%s", (_caso, cambio, origen, puede) => {
    const s = { ...base, ...cambio };
    expect(origenDe(s)).toEqual(origen);
    expect(puedeFirmar(s)).toBe(puede);
  });

  it("starts visible only with a stamp to show", () => {
    expect(dialogoInicial(true).apariencia).toBe("visible");
    expect(dialogoInicial(false).apariencia).toBe("invisible");
  });
});

describe("the saved message", () => {
  it("follows the level with one text per warning, each after a blank", () => {
    const texto = mensajeGuardado(
      "/d/a-firmado.pdf",
      {
        nivel: "B-B",
        avisos: [
          { tipo: "TsaFallo", detalle: "tiempo agotado" },
          { tipo: "LtvIncompleto", detalle: ["AC Uno", "AC Dos"] },
        ],
      },
      t,
    );
    expect(texto).toBe(
      "Firma digital guardada en /d/a-firmado.pdf (nivel PAdES B-B). " +
        "No se pudo obtener el sello de tiempo (tiempo agotado): la firma quedó sin sello. " +
        "No se consiguió la información de revocación de: AC Uno, AC Dos. La firma queda sin LTV completo.",
    );
  });

  it.each([
    [
      { tipo: "LtvSinSello" },
      "Se agregó la información de revocación, pero sin sello de tiempo la firma queda en nivel B-B.",
    ],
    [
      { tipo: "Revocado", detalle: ["ANA", "AC"] },
      "¡Atención! El servidor de revocación indica que este certificado está revocado: ANA, AC.",
    ],
    // A warning this page does not know is the revocation server's.
    [
      { tipo: "Otro", detalle: ["X"] },
      "¡Atención! El servidor de revocación indica que este certificado está revocado: X.",
    ],
  ] as const)("the warning %j", (aviso, texto) => {
    expect(mensajeGuardado("/f.pdf", { nivel: "B-T", avisos: [aviso as never] }, t)).toBe(
      `Firma digital guardada en /f.pdf (nivel PAdES B-T). ${texto}`,
    );
  });
});

describe("a token search that finds none", () => {
  const tEn = (clave: string, valores?: Record<string, unknown>) =>
    traducirCon(catalogoEnUso("en", es, en), clave, true, valores);
  it.each([
    ["/usr/lib/softhsm/libsofthsm2.so", "libsofthsm2.so"],
    ["C:\\Windows\\System32\\eTPKCS11.dll", "eTPKCS11.dll"],
  ])("names the library it asked, %s", (modulo, nombre) => {
    expect(textoSinTokens(modulo, t)).toBe(
      `No hay tokens conectados con la biblioteca ${nombre}. Conecte el token y vuelva a buscar.`,
    );
    expect(textoSinTokens(modulo, tEn)).toBe(
      `No tokens are connected for the library ${nombre}. Connect the token and search again.`,
    );
  });
});

describe("textoErrorGuardar", () => {
  it.each([
    [
      "a certified document",
      { tipo: "Motor", detalle: { tipo: "Certificado" } },
      "Este documento está certificado por su autor y no admite más cambios: firmarlo invalidaría la certificación.",
    ],
    [
      "only its fields may be signed",
      { tipo: "Motor", detalle: { tipo: "CertificadoSoloCampos" } },
      "El PDF está certificado y su autor solo permite firmar en los campos de firma que ya tiene. Coloque la firma sobre uno de ellos.",
    ],
    [
      "another engine error",
      { tipo: "Motor", detalle: { tipo: "Escritura", detalle: "disco lleno" } },
      `${t("errores.Escritura")} (disco lleno)`,
    ],
    ["a wrong password", { tipo: "Contrasena" }, "La contraseña no es correcta."],
    [
      "revoked, with the names",
      { tipo: "Revocado", detalle: ["ANA PÉREZ", "AC Raíz"] },
      "El certificado está revocado (ANA PÉREZ, AC Raíz): no se firmó el documento.",
    ],
    [
      "a network failure with its detail",
      { tipo: "Red", detalle: "sin conexión" },
      "No se pudo conectar (sin conexión)",
    ],
    ["a bridge rejection", "invalid args `origen`", "Error interno (invalid args `origen`)"],
  ])("%s", (_caso, error, texto) => {
    expect(textoErrorGuardar(error, t)).toBe(texto);
  });
});

it.each([
  ["contrato.pdf", "contrato-firmado.pdf"],
  ["CONTRATO.PDF", "CONTRATO-firmado.pdf"],
  ["notas", "notas-firmado.pdf"],
  ["a.pdf.pdf", "a.pdf-firmado.pdf"],
])("the proposed name for %s is %s", (titulo, nombre) => {
  expect(nombreFirmadoDigital(titulo, t)).toBe(nombre);
});
