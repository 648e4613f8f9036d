// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";

// The platform answer is held back, so the test sees the page before and after it.
let responderPlataforma: (valor: unknown) => void = () => undefined;
let rechazarPlataforma: (error: unknown) => void = () => undefined;
vi.mock("../../src/base/cliente/transporte", () => ({
  invocar: (nombre: string) =>
    nombre === "plataforma"
      ? new Promise((resolver, rechazar) => {
          responderPlataforma = resolver;
          rechazarPlataforma = rechazar;
        })
      : Promise.resolve(null),
  crearCanal: () => ({ __kivCanal: 1 }),
  escuchar: () => Promise.resolve(() => undefined),
}));

async function cargarPagina(etiqueta: string, agente: string) {
  vi.resetModules();
  vi.spyOn(navigator, "language", "get").mockReturnValue(etiqueta);
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(agente);
  document.body.replaceChildren();
  const raiz = document.createElement("div");
  raiz.id = "raiz";
  document.body.append(raiz);
  const traduccion = await import("../../src/base/idioma/traduccion");
  const { iniciarPagina } = await import("../../src/pagina");
  return { raiz, traduccion, iniciar: () => iniciarPagina(raiz) };
}

// Each test imports the whole page afresh, which on a loaded machine takes longer than the default allows.
describe("start of the page", { timeout: 30_000 }, () => {
  beforeEach(() => {
    localStorage.clear();
  });

  it("sets the language, waits for the platform answer, then renders", async () => {
    const { raiz, traduccion, iniciar } = await cargarPagina("en-AU", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
    const inicio = iniciar();
    expect(document.documentElement.lang).toBe("en");
    expect(raiz.querySelector(".app")).toBeNull();
    expect(traduccion.traducir("separar.mostrar")).toBe("Show in Finder");
    responderPlataforma("linux");
    await inicio;
    expect(raiz.querySelector(".app")).not.toBeNull();
    expect(traduccion.plataformaEnUso()).toBe("linux");
    expect(traduccion.traducir("separar.mostrar")).toBe("Show in folder");
    expect(traduccion.traducir("barra.juntarAyuda")).toBe("Merge several PDFs into one (Ctrl+Shift+J)");
    expect(traduccion.capacidadesEnUso().extensionesPkcs11).toEqual([]);
  });

  it("a failed platform call keeps the user agent's guess", async () => {
    const { raiz, traduccion, iniciar } = await cargarPagina("es-AR", "Mozilla/5.0 (X11; Linux x86_64)");
    const inicio = iniciar();
    rechazarPlataforma("unknown command `plataforma`");
    await inicio;
    expect(raiz.querySelector(".app")).not.toBeNull();
    expect(traduccion.plataformaEnUso()).toBe("linux");
    expect(traduccion.traducir("barra.abrirAyuda")).toBe("Abrir un PDF (Ctrl+O)");
  });

  it("the stored choice wins over the web view's language", async () => {
    localStorage.setItem("kiv-pdf.idioma", "es");
    const { traduccion } = await cargarPagina("en-US", "");
    expect(traduccion.idiomaEnUso).toBe("es");
    expect(traduccion.traducir("lateral.indice")).toBe("Índice");
  });

  it("a stored choice fr follows the system", async () => {
    localStorage.setItem("kiv-pdf.idioma", "fr");
    const { traduccion } = await cargarPagina("en-AU", "");
    expect(traduccion.idiomaEnUso).toBe("en");
  });
});
