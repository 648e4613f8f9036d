// The back end's failures as each language words them: the page words kinds and causes, never the back end's text.
import { describe, expect, it } from "vitest";
import { textoError, textoErrorImpresion } from "../../src/cliente/errores";
import { catalogoEnUso, traducirCon } from "../../src/idioma/catalogo";
import { en } from "../../src/idioma/en";
import { es } from "../../src/idioma/es";

const lookup = (idioma: "es" | "en") => {
  const textos = catalogoEnUso(idioma, es, en);
  return (clave: string, valores?: Record<string, unknown>) => traducirCon(textos, clave, true, valores, true);
};
const t = { es: lookup("es"), en: lookup("en") };

// Words that only a Spanish text holds.
const espanol = /\b(no se pudo|carpeta|permiso|escribir|archivo|disco|impresora|hojas)\b/i;

describe("a failed write in each language", () => {
  it.each([
    ["a system error the catalogue knows", { tipo: "Escritura", detalle: "Permiso denegado", causa: "EACCES" },
      "No se pudo escribir el archivo. Revise que la carpeta exista y que tenga permiso. (no hay permiso para escribir ahí)",
      "Couldn't write the file. Check that the folder exists and that you have permission to write to it. (you don't have permission to write there)"],
    ["a read-only disk", { tipo: "Escritura", detalle: "Sistema de ficheros de solo lectura", causa: "EROFS" },
      "No se pudo escribir el archivo. Revise que la carpeta exista y que tenga permiso. (la carpeta es de solo lectura)",
      "Couldn't write the file. Check that the folder exists and that you have permission to write to it. (the folder is read-only)"],
    ["a limit of the writer's own", { tipo: "Escritura", detalle: "el documento de Word pasa de 4 GB (no se admite)", causa: "WordGrande" },
      "No se pudo escribir el archivo. Revise que la carpeta exista y que tenga permiso. (el documento de Word pasaría de 4 GB)",
      "Couldn't write the file. Check that the folder exists and that you have permission to write to it. (the Word document would be larger than 4 GB)"],
    ["a cause the catalogue does not know is shown by its name", { tipo: "Escritura", detalle: "Error de E/S raro", causa: "ENOLINK" },
      "No se pudo escribir el archivo. Revise que la carpeta exista y que tenga permiso. (ENOLINK)",
      "Couldn't write the file. Check that the folder exists and that you have permission to write to it. (ENOLINK)"],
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

describe("a print refusal in each language", () => {
  it.each([
    ["DemasiadasHojas", "Son demasiadas hojas para imprimir de una vez. Elija menos páginas o copias.",
      "That's too many sheets to print at once. Choose fewer pages or copies."],
    ["Impresora", "La impresora no aceptó el trabajo.", "The printer didn't accept the job."],
    ["Escritura", "No se pudo preparar el archivo para la impresora.", "The file for the printer couldn't be prepared."],
    ["Restringido", "El autor del PDF no permite imprimirlo.", "The PDF's author doesn't allow printing."],
    ["Internal", "Ocurrió un error inesperado. (Internal)", "Something unexpected went wrong. (Internal)"],
  ])("%s", (codigo, enEspanol, enIngles) => {
    expect(textoErrorImpresion(codigo, t.es)).toBe(enEspanol);
    expect(textoErrorImpresion(codigo, t.en)).toBe(enIngles);
    expect(textoErrorImpresion(codigo, t.en)).not.toMatch(espanol);
  });
});
