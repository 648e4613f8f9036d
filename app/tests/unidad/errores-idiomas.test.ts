// The back end's failures as each language words them: the page words kinds and causes, never the back end's text.
import { describe, expect, it } from "vitest";
import {
  motivoError,
  textoError,
  textoErrorConversion,
  textoErrorFirma,
  textoErrorImpresion,
} from "../../src/base/cliente/errores";
import { textoAviso } from "../../src/modelos/digital/modelo";
import { catalogoEnUso, traducirCon } from "../../src/base/idioma/catalogo";
import { en } from "../../src/base/idioma/en";
import { es } from "../../src/base/idioma/es";

const lookup = (idioma: "es" | "en") => {
  const textos = catalogoEnUso(idioma, es, en);
  return (clave: string, valores?: Record<string, unknown>) => traducirCon(textos, clave, true, valores, true);
};
const t = { es: lookup("es"), en: lookup("en") };

// Words that only a Spanish text holds.
const espanol = /\b(no se pudo|carpeta|permiso|escribir|archivo|disco|impresora|hojas)\b/i;
const espanolFirma =
  /\b(no se pudo|no es|dirección|válid[ao]|llavero|solo existe|terminó|generar|archivo|contraseña|servidor|firma|sello|clave|biblioteca|rechazó|respuesta|perfil)\b/i;

describe("a failed write in each language", () => {
  it.each([
    [
      "a system error the catalogue knows",
      { tipo: "Escritura", detalle: "Permiso denegado", causa: "EACCES" },
      "No se pudo escribir el archivo. Revise que la carpeta exista y que tenga permiso. (no hay permiso para escribir ahí)",
      "Couldn't write the file. Check that the folder exists and that you have permission to write to it. (you don't have permission to write there)",
    ],
    [
      "a read-only disk",
      { tipo: "Escritura", detalle: "Sistema de ficheros de solo lectura", causa: "EROFS" },
      "No se pudo escribir el archivo. Revise que la carpeta exista y que tenga permiso. (la carpeta es de solo lectura)",
      "Couldn't write the file. Check that the folder exists and that you have permission to write to it. (the folder is read-only)",
    ],
    [
      "a limit of the writer's own",
      { tipo: "Escritura", detalle: "el documento de Word pasa de 4 GB (no se admite)", causa: "WordGrande" },
      "No se pudo escribir el archivo. Revise que la carpeta exista y que tenga permiso. (el documento de Word pasaría de 4 GB)",
      "Couldn't write the file. Check that the folder exists and that you have permission to write to it. (the Word document would be larger than 4 GB)",
    ],
    [
      "a cause the catalogue does not know is shown by its name",
      { tipo: "Escritura", detalle: "Error de E/S raro", causa: "ENOLINK" },
      "No se pudo escribir el archivo. Revise que la carpeta exista y que tenga permiso. (ENOLINK)",
      "Couldn't write the file. Check that the folder exists and that you have permission to write to it. (ENOLINK)",
    ],
  ])("%s", (_caso, error, enEspanol, enIngles) => {
    expect(textoError(error, t.es)).toBe(enEspanol);
    expect(textoError(error, t.en)).toBe(enIngles);
    expect(textoError(error, t.en)).not.toContain(error.detalle);
  });

  it("every cause the page words has a text in both languages, and the English one has no Spanish", () => {
    for (const causa of Object.keys(es.causasEscritura as Record<string, string>)) {
      const error = { tipo: "Escritura", causa };
      expect(textoError(error, t.es)).not.toContain(`(${causa})`);
      expect(textoError(error, t.en)).not.toContain(`(${causa})`);
      expect(textoError(error, t.en)).not.toMatch(espanol);
    }
  });
});

describe("a failed save in each language says that it failed once, then why", () => {
  const mensajes = ["organizar.errorGuardar", "firmar.error", "editar.error", "firmar.errorBiblioteca"] as const;
  it.each([
    [
      "a cause the catalogue words",
      { tipo: "Escritura", detalle: "Permiso denegado", causa: "EACCES" },
      "No se pudo guardar: no hay permiso para escribir ahí",
      "Couldn't save: you don't have permission to write there",
    ],
    [
      "no cause: what to check",
      { tipo: "Escritura" },
      "No se pudo guardar: revise que la carpeta exista y que tenga permiso",
      "Couldn't save: check that the folder exists and that you have permission to write to it",
    ],
    [
      "no cause but the system's text",
      { tipo: "Escritura", detalle: "disco raro" },
      "No se pudo guardar: revise que la carpeta exista y que tenga permiso (disco raro)",
      "Couldn't save: check that the folder exists and that you have permission to write to it (disco raro)",
    ],
    [
      "another failure is its own sentence",
      { tipo: "NoSuchDoc", detalle: "x" },
      "No se pudo guardar: El documento ya no está abierto. Vuelva a abrirlo.",
      "Couldn't save: The document is no longer open. Open it again.",
    ],
  ])("%s", (_caso, error, enEspanol, enIngles) => {
    expect(t.es("organizar.errorGuardar", { motivo: motivoError(error, t.es) })).toBe(enEspanol);
    expect(t.en("organizar.errorGuardar", { motivo: motivoError(error, t.en) })).toBe(enIngles);
    for (const clave of mensajes) {
      expect(t.es(clave, { motivo: motivoError(error, t.es) }).match(/no se pudo/gi)).toHaveLength(1);
      expect(t.en(clave, { motivo: motivoError(error, t.en) }).match(/couldn't/gi)).toHaveLength(1);
    }
  });
});

describe("a print refusal in each language", () => {
  it.each([
    [
      "DemasiadasHojas",
      "Son demasiadas hojas para imprimir de una vez. Elija menos páginas o copias.",
      "That's too many sheets to print at once. Choose fewer pages or copies.",
    ],
    ["Impresora", "La impresora no aceptó el trabajo.", "The printer didn't accept the job."],
    [
      "Escritura",
      "No se pudo preparar el archivo para la impresora.",
      "The file for the printer couldn't be prepared.",
    ],
    ["Restringido", "El autor del PDF no permite imprimirlo.", "The PDF's author doesn't allow printing."],
    ["Internal", "Ocurrió un error inesperado. (Internal)", "Something unexpected went wrong. (Internal)"],
  ])("%s", (codigo, enEspanol, enIngles) => {
    expect(textoErrorImpresion(codigo, t.es)).toBe(enEspanol);
    expect(textoErrorImpresion(codigo, t.en)).toBe(enIngles);
    expect(textoErrorImpresion(codigo, t.en)).not.toMatch(espanol);
  });
});

describe("a failed signing in each language", () => {
  it.each([
    [
      "the Keychain on this system",
      { tipo: "Dispositivo", detalle: "el Llavero solo existe en macOS", causa: "SoloMacos" },
      "Error del token (el Llavero solo existe en macOS)",
      "Token error (the Keychain only exists on macOS)",
    ],
    [
      "a time-stamp address that is not http",
      { tipo: "Red", detalle: "dirección no válida: ftp://tsa", causa: "Direccion" },
      "No se pudo conectar (la dirección no es válida: debe empezar por http:// o https://)",
      "Couldn't connect (the address isn't valid: it must start with http:// or https://)",
    ],
    [
      "libcurl's text stays out",
      { tipo: "Red", detalle: "Failed to connect to 127.0.0.1 port 9: Connection refused", causa: "Conexion" },
      "No se pudo conectar (el servidor no acepta la conexión)",
      "Couldn't connect (the server refused the connection)",
    ],
    [
      "a file that is not a .p12",
      { tipo: "Formato", detalle: "no es un archivo .p12/.pfx", causa: "NoP12" },
      "El archivo no es un certificado .p12/.pfx válido (no es un archivo .p12/.pfx)",
      "The file isn't a valid .p12/.pfx certificate (it isn't a .p12/.pfx file)",
    ],
    [
      "a time-stamp server's own refusal text stays out",
      { tipo: "SelloInvalido", detalle: 'la TSA rechazó el pedido (2) [Utf8String("mal pedido")]', causa: "Rechazado" },
      "El sello de tiempo no es válido (el servidor rechazó el pedido)",
      "The timestamp isn't valid (the server refused the request)",
    ],
    [
      "an unknown curve",
      { tipo: "Algoritmo", detalle: "curva None", causa: "Curva" },
      "El certificado usa un algoritmo no soportado (curva elíptica)",
      "The certificate uses an unsupported algorithm (elliptic curve)",
    ],
    [
      "OpenSSL's text stays out",
      { tipo: "Interno", detalle: "firma RSA: error:0480006C:PEM routines::no start line", causa: "OpenSsl" },
      "Error interno (falló la biblioteca criptográfica)",
      "Internal error (the cryptography library failed)",
    ],
    [
      "a cause the catalogue does not know is shown by its name",
      { tipo: "Red", detalle: "algo nuevo", causa: "Nueva" },
      "No se pudo conectar (Nueva)",
      "Couldn't connect (Nueva)",
    ],
  ])("%s", (_caso, error, enEspanol, enIngles) => {
    expect(textoErrorFirma(error, t.es)).toBe(enEspanol);
    expect(textoErrorFirma(error, t.en)).toBe(enIngles);
    expect(textoErrorFirma(error, t.en)).not.toContain(error.detalle);
  });

  it("every cause the page words has a text in both languages, and the English one has no Spanish", () => {
    const causas = Object.keys(es.causasFirma as Record<string, string>);
    expect(causas).toEqual(Object.keys(en.causasFirma as Record<string, string>));
    for (const causa of causas) {
      const error = { tipo: "Red", detalle: "texto del servidor", causa };
      expect(textoErrorFirma(error, t.es)).not.toContain(`(${causa})`);
      expect(textoErrorFirma(error, t.en)).not.toContain(`(${causa})`);
      expect(textoErrorFirma(error, t.en)).not.toContain(error.detalle);
      expect(textoErrorFirma(error, t.en)).not.toMatch(espanolFirma);
    }
  });

  it.each([
    [
      "a server that is not there",
      { tipo: "TsaFallo" as const, detalle: "error de red: Failed to connect", causa: "Conexion" },
      "No se pudo obtener el sello de tiempo (el servidor no acepta la conexión): la firma quedó sin sello.",
      "Couldn't get the timestamp (the server refused the connection): the signature has no timestamp.",
    ],
    [
      "a server that refused",
      {
        tipo: "TsaFallo" as const,
        detalle: "el sello de tiempo no es válido: la TSA rechazó el pedido (2) ",
        causa: "Rechazado",
      },
      "No se pudo obtener el sello de tiempo (el servidor rechazó el pedido): la firma quedó sin sello.",
      "Couldn't get the timestamp (the server refused the request): the signature has no timestamp.",
    ],
  ])("a failed time stamp: %s", (_caso, aviso, enEspanol, enIngles) => {
    expect(textoAviso(aviso, t.es)).toBe(enEspanol);
    expect(textoAviso(aviso, t.en)).toBe(enIngles);
  });
});

describe("a failed conversion in each language", () => {
  it.each([
    [
      "LibreOffice ended without the PDF",
      { tipo: "LibreOffice", detalle: "LibreOffice terminó (exit code: 1) sin generar el PDF", causa: "SinPdf" },
      "LibreOffice no pudo convertir el documento. (terminó sin generar el PDF)",
      "LibreOffice couldn't convert the document. (it ended without producing the PDF)",
    ],
    [
      "LibreOffice could not start",
      { tipo: "LibreOffice", detalle: "no se pudo iniciar LibreOffice: Permission denied", causa: "Inicio" },
      "LibreOffice no pudo convertir el documento. (no se pudo iniciar)",
      "LibreOffice couldn't convert the document. (it couldn't be started)",
    ],
    [
      "its PDF does not open",
      {
        tipo: "LibreOffice",
        detalle: "el PDF generado no abre: el PDF está dañado: sin páginas",
        causa: "PdfIlegible",
      },
      "LibreOffice no pudo convertir el documento. (el PDF que generó no se puede abrir)",
      "LibreOffice couldn't convert the document. (the PDF it produced can't be opened)",
    ],
  ])("%s", (_caso, error, enEspanol, enIngles) => {
    expect(textoErrorConversion(error, t.es)).toBe(enEspanol);
    expect(textoErrorConversion(error, t.en)).toBe(enIngles);
    expect(textoErrorConversion(error, t.en)).not.toMatch(espanolFirma);
  });

  it("every cause has a text in both languages, and the English one has no Spanish", () => {
    const causas = Object.keys(es.causasConversion as Record<string, string>);
    expect(causas).toEqual(Object.keys(en.causasConversion as Record<string, string>));
    for (const causa of causas) {
      const error = { tipo: "LibreOffice", detalle: "texto de LibreOffice", causa };
      expect(textoErrorConversion(error, t.en)).not.toContain(`(${causa})`);
      expect(textoErrorConversion(error, t.en)).not.toContain(error.detalle);
      expect(textoErrorConversion(error, t.en)).not.toMatch(espanolFirma);
    }
  });
});
