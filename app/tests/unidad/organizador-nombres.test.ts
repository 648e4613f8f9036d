import { describe, expect, it } from "vitest";
import type { InfoDocumento } from "../../src/base/cliente/tipos";
import { motivosAviso, type Fuente } from "../../src/modelos/organizador/aviso";
import { nombreSugerido } from "../../src/modelos/comun/nombres";
import { infoDe } from "./documentos";

const textos = {
  sufijo: "organizado",
  sufijoPaginas: "paginas",
  sufijoExtracto: "extracto",
  nombreCombinado: "combinado",
};

describe("suggested names", () => {
  it.each([
    ["an extract of positions 3 to 5", "informe.pdf", "/d/informe.pdf", [2, 3, 4], "informe-paginas-3-5.pdf"],
    ["an extract of positions 2 and 4", "informe.pdf", "/d/informe.pdf", [1, 3], "informe-extracto.pdf"],
    ["an extract of one page", "Informe.PDF", "/d/Informe.PDF", [0], "Informe-paginas-1-1.pdf"],
    ["an organised save", "informe.pdf", "/d/informe.pdf", null, "informe-organizado.pdf"],
    ["a title without extension", "notas", "/d/notas", null, "notas-organizado.pdf"],
    ["a merge tab", "Sin título", "", null, "combinado.pdf"],
    ["an extract from a merge tab", "Sin título", "", [4, 5], "combinado-paginas-5-6.pdf"],
  ])("%s", (_caso, titulo, ruta, seleccion, nombre) =>
    expect(nombreSugerido(titulo, ruta, seleccion, textos)).toBe(nombre),
  );
});

describe("warnings before composing", () => {
  const fuente = (cambios: Partial<InfoDocumento> = {}, cifrado = false): Fuente => ({
    info: { ...infoDe(2), ...cambios },
    titulo: "x.pdf",
    cifrado,
  });
  it.each([
    ["one signed document", [fuente({ firmado: true })], ["firmas"]],
    ["two documents, one encrypted", [fuente(), fuente({}, true)], ["contrasena"]],
    ["two documents, one that forbids editing", [fuente({ permite_editar: false }), fuente()], ["contrasena"]],
    ["a signed and an encrypted document", [fuente({ firmado: true }), fuente({}, true)], ["firmas", "contrasena"]],
    ["one encrypted document alone", [fuente({}, true)], []],
    ["one plain document", [fuente()], []],
  ])("%s", (_caso, fuentes, motivos) => expect(motivosAviso(fuentes)).toEqual(motivos));
});
