// @vitest-environment happy-dom
import { render } from "preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { VerificacionFirma } from "../../src/base/cliente/tipos";
import { firmaVerificada } from "./documentos";

vi.mock("../../src/base/cliente/transporte", () => ({
  invocar: () => Promise.reject("sin puente"),
  crearCanal: () => ({}),
  escuchar: () => Promise.reject("sin puente"),
}));
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");
const { FichaFirmaDigital } = await import("../../src/pantallas/digital/PanelFirmasDigitales");

/** A report whose signer and issuer names carry what a file may put in them. */
const firma = (nombre: string, emisor: string): VerificacionFirma =>
  firmaVerificada({
    firmante: { ...firmaVerificada().firmante!, nombre, emisor },
    nombre_declarado: null,
    hora_declarada: null,
  });

let raiz: HTMLElement;

beforeEach(() => {
  document.body.replaceChildren();
  raiz = document.createElement("div");
  document.body.append(raiz);
});

describe("a signature's entry in the panel", () => {
  it.each([
    ["a right-to-left override", "\u202EetnamriF anA", "<U+202E>etnamriF anA"],
    ["a line feed", "Ana\nFirmante", "Ana<U+000A>Firmante"],
    ["a NUL", "Ana Firmante\u0000 (Beto RSA)", "Ana Firmante<U+0000> (Beto RSA)"],
    ["two common names", "Ana Firmante / Beto RSA", "Ana Firmante / Beto RSA"],
  ])("shows a name with %s as it is, isolated from what is around it", (_caso, nombre, visto) => {
    render(<FichaFirmaDigital firma={firma(nombre, `AC ${nombre}`)} onIr={() => undefined} />, raiz);
    const titulo = raiz.querySelector("header strong bdi");
    expect(titulo?.textContent).toBe(visto);
    const emisor = raiz.querySelector("li bdi");
    expect(emisor?.textContent).toBe(`AC ${visto}`);
    expect(emisor?.parentElement?.textContent).toBe(`Emitido por: AC ${visto}`);
    // eslint-disable-next-line no-control-regex -- the controls are what is looked for
    expect(raiz.textContent).not.toMatch(/[\u0000-\u001F\u200E\u200F\u202A-\u202E\u2066-\u2069]/);
  });
});
