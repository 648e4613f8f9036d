// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { tieneCambios } from "../../src/tienda/cambios";
import { ventanaInicial } from "../../src/tienda/estado";
import { crearMarco } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { infoDe } from "./documentos";
import { esperando, fallar, llamadasDe, pausa, reiniciarPuente, responder } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
// The view's print is Windows' own; each test says which path its platform takes.
const nativa = vi.hoisted(() => ({ si: false }));
vi.mock(import("../../src/base/idioma/traduccion"), async (original) => {
  const m = await original();
  return { ...m, capacidadesEnUso: () => ({ ...m.capacidadesEnUso(), imprimirNativo: nativa.si }) };
});
// The texts are the Spanish ones.
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const d = await import("../../src/flujos/documentos");
const { imprimirPestana } = await import("../../src/flujos/imprimir");
const { herramientaInicio, seguirPendiente } = await import("../../src/flujos/pendiente");

const marco = () => crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
type M = ReturnType<typeof marco>;
const aviso = (m: M) => m.tienda.obtener().aviso?.texto ?? null;
const bloque = () => document.getElementById("impresion");
const direcciones = () => [...document.querySelectorAll("#impresion img")].map((i) => i.getAttribute("src"));

/** Each picture's decoding waits until the test settles it, so a print can be caught while it prepares. */
const decodificando: { resolver: () => void; rechazar: () => void }[] = [];
beforeEach(() => {
  nativa.si = false;
  reiniciarPuente();
  decodificando.length = 0;
  vi.spyOn(HTMLImageElement.prototype, "decode").mockImplementation(
    () =>
      new Promise<void>((resolver, rechazar) =>
        decodificando.push({ resolver, rechazar: () => rechazar(new Error("decode")) }),
      ),
  );
});
afterEach(() => vi.mocked(HTMLImageElement.prototype.decode).mockRestore());

/** Decodes every picture asked so far and whatever that lets start. */
async function decodificarTodas(): Promise<void> {
  while (decodificando.length > 0) {
    decodificando.shift()!.resolver();
    await pausa();
  }
}

async function abrirLista(m: M, id: number, info = infoDe(2)): Promise<string> {
  const clave = d.abrirRuta(m, `/d/${id}.pdf`);
  await pausa();
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", info);
  await responder("indice", []);
  return clave;
}

describe("the home screen's print tile", () => {
  it("asks for one PDF and prints it once its tab is ready, landscape pages at 200 dpi", async () => {
    const m = marco();
    const dejar = seguirPendiente(m);
    const hecho = herramientaInicio(m, "imprimir");
    expect(await responder("shell:dialogo.abrir", ["/d/apaisado.pdf"])).toEqual({
      filtros: [{ nombre: "PDF", extensiones: ["pdf"] }],
    });
    await responder("abrir_documento", { id: 7, locked: false });
    await responder("info_documento", infoDe(3, 792, 612));
    await responder("indice", []);
    await hecho;
    expect(m.tienda.obtener().accionPendiente).toBeNull();
    // The print reads the document's description again.
    await responder("info_documento", infoDe(3, 792, 612));
    expect(aviso(m)).toBe("Preparando la impresión…");
    expect(direcciones().map((u) => u && new URL(u).pathname + new URL(u).search)).toEqual([
      "/pagina/7/0?escala=2.78",
      "/pagina/7/1?escala=2.78",
      "/pagina/7/2?escala=2.78",
    ]);
    expect(bloque()!.getAttribute("aria-hidden")).toBe("true");
    expect(bloque()!.querySelector("style")!.textContent).toContain("@page { size: landscape; }");
    await decodificarTodas();
    await vi.waitFor(() => expect(esperando("shell:vista.imprimir")).toEqual([{ orientacion: "landscape" }]));
    expect(aviso(m)).toBeNull();
    await responder("shell:vista.imprimir", null);
    expect(bloque()).toBeNull();
    dejar();
  });

  it("a cancelled dialog or a file that fails to open prints nothing", async () => {
    const m = marco();
    const dejar = seguirPendiente(m);
    const cancelado = herramientaInicio(m, "imprimir");
    await responder("shell:dialogo.abrir", []);
    await cancelado;
    const fallido = herramientaInicio(m, "imprimir");
    await responder("shell:dialogo.abrir", ["/d/roto.pdf"]);
    await fallar("abrir_documento", { tipo: "Ilegible" });
    await fallido;
    await pausa();
    expect(m.tienda.obtener().accionPendiente).toBeNull();
    expect(llamadasDe("info_documento")).toEqual([]);
    expect(esperando("shell:vista.imprimir")).toEqual([]);
    dejar();
  });
});

describe("printing a tab", () => {
  const casos: [string, (m: M) => Promise<unknown>, string][] = [
    [
      "the document's description cannot be read",
      () => fallar("info_documento", { tipo: "DocumentoNoEncontrado" }),
      "No se pudo imprimir: El documento se cerró. Vuelva a abrirlo.",
    ],
    [
      "the author forbids printing",
      () => responder("info_documento", { ...infoDe(2), permite_imprimir: false }),
      "No se pudo imprimir: El autor del PDF no permite imprimirlo.",
    ],
    [
      "a page picture fails to decode",
      async () => {
        await responder("info_documento", infoDe(6));
        decodificando[1]!.rechazar();
        await pausa();
        await decodificarTodas();
      },
      "No se pudo imprimir: El PDF no se pudo leer.",
    ],
  ];
  it.each(casos)("when %s, says why and leaves no block and a free guard", async (_n, suceso, texto) => {
    const m = marco();
    const clave = await abrirLista(m, 3);
    const impresion = imprimirPestana(m, clave);
    await pausa();
    await suceso(m);
    await impresion;
    expect(aviso(m)).toBe(texto);
    expect(bloque()).toBeNull();
    expect(esperando("shell:vista.imprimir")).toEqual([]);
    // The guard is free: the next print reaches the print dialog.
    const otra = imprimirPestana(m, clave);
    await pausa();
    await responder("info_documento", infoDe(1));
    await decodificarTodas();
    await vi.waitFor(() => expect(esperando("shell:vista.imprimir")).toHaveLength(1));
    await responder("shell:vista.imprimir", null);
    await otra;
  });

  it("a print the view fails to make says so with the view's reason", async () => {
    const m = marco();
    const clave = await abrirLista(m, 3);
    const impresion = imprimirPestana(m, clave);
    await pausa();
    await responder("info_documento", infoDe(1));
    await decodificarTodas();
    await vi.waitFor(() => expect(esperando("shell:vista.imprimir")).toHaveLength(1));
    await fallar("shell:vista.imprimir", "Error writing to the file");
    await impresion;
    expect(aviso(m)).toBe("No se pudo imprimir: Ocurrió un error inesperado. (Error writing to the file)");
    expect(bloque()).toBeNull();
  });

  it("says how many pages are ready while it prepares, and keeps the pictures until the view has printed", async () => {
    const m = marco();
    const clave = await abrirLista(m, 3);
    const impresion = imprimirPestana(m, clave);
    await pausa();
    await responder("info_documento", infoDe(3));
    expect(aviso(m)).toBe("Preparando la impresión…");
    const vistos: (string | null)[] = [];
    while (decodificando.length > 0) {
      decodificando.shift()!.resolver();
      await pausa();
      vistos.push(aviso(m));
    }
    expect(vistos).toEqual(
      expect.arrayContaining(["Preparando la impresión: página 1 de 3…", "Preparando la impresión: página 2 de 3…"]),
    );
    await vi.waitFor(() => expect(esperando("shell:vista.imprimir")).toHaveLength(1));
    // The dialog's focus coming back is no end of the print.
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("afterprint"));
    await pausa();
    expect(direcciones().filter((u) => u !== null)).toHaveLength(3);
    await responder("shell:vista.imprimir", null);
    await impresion;
    expect(bloque()).toBeNull();
  });

  it("a forbidden print loads no page picture", async () => {
    const m = marco();
    const clave = await abrirLista(m, 3);
    const impresion = imprimirPestana(m, clave);
    await pausa();
    await responder("info_documento", { ...infoDe(2), permite_imprimir: false });
    await impresion;
    expect(decodificando).toEqual([]);
  });

  it("a second print while the first prepares is refused, and the first goes on to the dialog", async () => {
    const m = marco();
    const primera = await abrirLista(m, 3);
    const segunda = await abrirLista(m, 5);
    const impresion = imprimirPestana(m, primera);
    await pausa();
    await responder("info_documento", infoDe(2));
    expect(decodificando).toHaveLength(2);
    const rechazada = imprimirPestana(m, segunda);
    await pausa();
    await responder("info_documento", infoDe(1));
    await rechazada;
    expect(aviso(m)).toBe("No se pudo imprimir: Ya hay una impresión en curso.");
    expect(direcciones()).toHaveLength(2);
    await decodificarTodas();
    await vi.waitFor(() => expect(esperando("shell:vista.imprimir")).toHaveLength(1));
    await responder("shell:vista.imprimir", null);
    await impresion;
    expect(bloque()).toBeNull();
  });

  it("does nothing for a tab that is not ready", async () => {
    const m = marco();
    const abierta = d.abrirRuta(m, "/d/lento.pdf");
    await pausa();
    const clave = m.tienda.obtener().pestanas.activa!;
    await imprimirPestana(m, clave);
    expect(llamadasDe("info_documento")).toEqual([]);
    await responder("abrir_documento", { id: 9, locked: false });
    await responder("info_documento", infoDe(1));
    await responder("indice", []);
    await abierta;
  });
});

describe("printing a tab where the system's print dialog takes the document itself", () => {
  it("hands the document to the back end, which asks the printer and prints its pages; nothing is drawn", async () => {
    nativa.si = true;
    const m = marco();
    const clave = await abrirLista(m, 3);
    const impresion = imprimirPestana(m, clave);
    await pausa();
    expect(await responder("imprimir", null)).toEqual({ id: 3, contrasena: null });
    await impresion;
    expect(aviso(m)).toBeNull();
    expect(llamadasDe("info_documento")).toHaveLength(1);
    expect(esperando("shell:vista.imprimir")).toEqual([]);
    expect(decodificando).toEqual([]);
  });

  const casos: [string, string][] = [
    ["Restringido", "No se pudo imprimir: El autor del PDF no permite imprimirlo."],
    ["Documento", "No se pudo imprimir: El documento se cerró. Vuelva a abrirlo."],
    ["Contrasena", "No se pudo imprimir: El PDF pide contraseña."],
    ["Error writing to the file", "No se pudo imprimir: Ocurrió un error inesperado. (Error writing to the file)"],
  ];
  it.each(casos)("a refusal %s is said in the message bar", async (codigo, texto) => {
    nativa.si = true;
    const m = marco();
    const clave = await abrirLista(m, 3);
    const impresion = imprimirPestana(m, clave);
    await pausa();
    await fallar("imprimir", codigo);
    await impresion;
    expect(aviso(m)).toBe(texto);
    expect(llamadasDe("info_documento")).toHaveLength(1);
  });

  it("a printer that takes no PDF gets the page pictures through the view", async () => {
    nativa.si = true;
    const m = marco();
    const clave = await abrirLista(m, 3);
    const impresion = imprimirPestana(m, clave);
    await pausa();
    await fallar("imprimir", "SinPdf");
    await pausa();
    await responder("info_documento", infoDe(2));
    await decodificarTodas();
    await vi.waitFor(() => expect(esperando("shell:vista.imprimir")).toHaveLength(1));
    await responder("shell:vista.imprimir", null);
    await impresion;
    expect(aviso(m)).toBeNull();
    expect(bloque()).toBeNull();
  });
});
