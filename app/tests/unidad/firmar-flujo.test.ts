// @vitest-environment happy-dom
import { h, render } from "preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FirmaGuardada, VerificacionFirma } from "../../src/base/cliente/tipos";
import { agregarEstampa, estadoFirmarInicial, type EstampaColocada } from "../../src/modelos/estampar/modelo";
import { tieneCambios } from "../../src/tienda/cambios";
import { ventanaInicial } from "../../src/tienda/estado";
import { buscarPestana, crearMarco } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { firmaVerificada, infoDe } from "./documentos";
import { esperando, fallar, llamadasDe, pausa, reiniciarPuente, responder, responderGuardar } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const d = await import("../../src/flujos/documentos");
const f = await import("../../src/flujos/estampar");
const { cambiarModo } = await import("../../src/flujos/modo");
const { herramientaInicio, seguirPendiente } = await import("../../src/flujos/pendiente");
const { BarrasFirmar } = await import("../../src/pantallas/estampar/PantallaFirmar");

const marco = () => crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
type M = ReturnType<typeof marco>;

const firma: FirmaGuardada = { id: "g1", nombre: "Mi firma", tipo: "dibujada", ancho: 300, alto: 100 };

async function abrirFirmando(m: M, ruta: string, id: number, info = infoDe(3)): Promise<string> {
  const clave = d.abrirRuta(m, ruta);
  await pausa();
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", info);
  await responder("indice", []);
  cambiarModo(m, await clave, "firmar");
  return clave;
}

const estampa = (clave: string, otros: Partial<EstampaColocada> = {}): EstampaColocada => ({
  clave,
  firma: "g1",
  pagina: 0,
  caja: { x: 10, y: 10, ancho: 90, alto: 30 },
  fecha: false,
  rotacion: 0,
  ...otros,
});

function conEstampa(m: M, clave: string, e = estampa("e1")) {
  f.cambiarFirmar(m, clave, (s) => agregarEstampa(s, e));
}

const aviso = (m: M) => m.tienda.obtener().aviso;
const confirmacion = (m: M) => m.tienda.obtener().confirmacion;

beforeEach(reiniciarPuente);

describe("signing mode of a tab", () => {
  it("keeps its stamps across a change of mode; placed stamps are unsaved work", async () => {
    const m = marco();
    const clave = await abrirFirmando(m, "/a.pdf", 1);
    expect(buscarPestana(m, clave)).toMatchObject({ modo: "firmar", firmar: estadoFirmarInicial });
    expect(tieneCambios(buscarPestana(m, clave)!)).toBe(false);
    conEstampa(m, clave);
    expect(tieneCambios(buscarPestana(m, clave)!)).toBe(true);
    m.tienda.cambiar((v) => ({ ...v, firmas: { ...v.firmas, colocando: true } }));
    cambiarModo(m, clave, "inicio");
    expect(m.tienda.obtener().firmas.colocando).toBe(false);
    cambiarModo(m, clave, "firmar");
    expect(buscarPestana(m, clave)!.firmar!.colocadas).toHaveLength(1);
  });

  it("with an empty library placing and initials open the draw dialog; with one, placing mode toggles", async () => {
    const m = marco();
    const clave = await abrirFirmando(m, "/a.pdf", 1);
    f.herramientaIniciales(m, clave);
    expect(m.tienda.obtener().firmas.dialogo).toEqual({ tipo: "dibujo" });
    f.cerrarDialogoFirma(m, true);
    f.herramientaColocar(m);
    expect(m.tienda.obtener().firmas).toMatchObject({ dialogo: { tipo: "dibujo" }, colocando: false });
    f.cerrarDialogoFirma(m, true);
    f.firmaAgregada(m, firma);
    f.herramientaColocar(m);
    expect(m.tienda.obtener().firmas.colocando).toBe(true);
    // One press places one stamp of the preference width and ends placing mode.
    f.pulsarPagina(m, clave, 1, 300, 400);
    expect(m.tienda.obtener().firmas.colocando).toBe(false);
    expect(buscarPestana(m, clave)!.firmar!.colocadas).toMatchObject([
      { firma: "g1", pagina: 1, caja: { x: 225, y: 375, ancho: 150, alto: 50 }, rotacion: 0, fecha: false },
    ]);
  });

  it("a place clicked with an empty library waits for the first drawing, which goes into it", async () => {
    const m = marco();
    const clave = await abrirFirmando(m, "/a.pdf", 1);
    const lugar = {
      pagina: 2,
      rect: { x0: 100, y0: 100, x1: 300, y1: 150 },
      tipo: "campo" as const,
      etiqueta: "",
      campo: "F",
    };
    f.firmarEnLugar(m, clave, lugar);
    expect(m.tienda.obtener().firmas.dialogo).toEqual({ tipo: "dibujo" });
    const guardado = f.guardarDibujo(m, "Nueva", new Uint8Array([1, 2]));
    expect(await responder("firmas_guardar_dibujo", firma)).toEqual({ nombre: "Nueva", png: [1, 2] });
    expect(await guardado).toBeNull();
    const { firmas } = m.tienda.obtener();
    expect(firmas).toMatchObject({ activa: "g1", pendiente: null, dialogo: null });
    // 3:1 in a 200 × 50 place: 150 wide, centred, standing on the bottom edge.
    expect(buscarPestana(m, clave)!.firmar!.colocadas).toMatchObject([
      { pagina: 2, caja: { x: 125, y: 100, ancho: 150, alto: 50 } },
    ]);
  });

  it("cancelling the draw dialog forgets the waiting place", async () => {
    const m = marco();
    const clave = await abrirFirmando(m, "/a.pdf", 1);
    f.firmarEnLugar(m, clave, {
      pagina: 0,
      rect: { x0: 0, y0: 0, x1: 10, y1: 10 },
      tipo: "linea",
      etiqueta: "",
      campo: null,
    });
    f.cerrarDialogoFirma(m, true);
    expect(m.tienda.obtener().firmas).toMatchObject({ pendiente: null, dialogo: null });
  });
});

describe("the home screen's signing tiles", () => {
  it.each(["firmaDibujada", "timbre"] as const)(
    "%s opens a PDF, then signs it and opens its dialog",
    async (accion) => {
      const m = marco();
      const dejar = seguirPendiente(m);
      const hecho = herramientaInicio(m, accion);
      await responder("shell:dialogo.abrir", ["/a.pdf"]);
      await responder("abrir_documento", { id: 3, locked: false });
      await responder("info_documento", infoDe(1));
      await responder("indice", []);
      await hecho;
      expect(m.tienda.obtener().pestanas.pestanas[0]).toMatchObject({ modo: "firmar" });
      if (accion === "timbre") {
        // The picture choice comes next, with its one filter.
        expect(esperando("shell:dialogo.abrir")).toEqual([
          { filtros: [{ nombre: "Imágenes", extensiones: ["png", "jpg", "jpeg"] }] },
        ]);
        await responder("shell:dialogo.abrir", ["/s.png"]);
        expect(m.tienda.obtener().firmas.dialogo).toEqual({ tipo: "importar", ruta: "/s.png" });
      } else {
        expect(m.tienda.obtener().firmas.dialogo).toEqual({ tipo: "dibujo" });
      }
      dejar();
    },
  );
});

describe("the library's failures", () => {
  it.each([
    [{ tipo: "Corrupt" }, "No se pudo leer la imagen. Use un archivo PNG o JPG."],
    [{ tipo: "NotFound" }, "No se pudo leer la imagen. Use un archivo PNG o JPG."],
    [
      { tipo: "ImagenGrande" },
      "No se pudo guardar la firma: La imagen es demasiado grande. Use una de menos de 50 megapíxeles.",
    ],
  ])("an import failing with %o shows its text and keeps the dialog", async (error, texto) => {
    const m = marco();
    m.tienda.cambiar((v) => ({ ...v, firmas: { ...v.firmas, dialogo: { tipo: "importar", ruta: "/s.jpg" } } }));
    const importado = f.importarFirma(m, "/s.jpg", "S", true);
    await fallar("firmas_importar", error);
    expect(await importado).toBe(texto);
    expect(m.tienda.obtener().firmas.dialogo).toEqual({ tipo: "importar", ruta: "/s.jpg" });
  });

  it("a rename answered with null lists the library again", async () => {
    const m = marco();
    f.firmaAgregada(m, firma);
    const hecho = f.renombrarFirma(m, "g1", "Otra");
    await responder("firmas_renombrar", null);
    await responder("firmas_listar", [{ ...firma, id: "g2" }]);
    await hecho;
    expect(m.tienda.obtener().firmas.biblioteca.map((g) => g.id)).toEqual(["g2"]);
  });
});

describe("saving the signed copy", () => {
  it("without stamps says so and asks nothing", async () => {
    const m = marco();
    const clave = await abrirFirmando(m, "/a.pdf", 1);
    await f.guardarCopiaFirmada(m, clave);
    expect(aviso(m)?.texto).toBe("Coloque al menos una firma antes de guardar.");
    expect(confirmacion(m)).toBeNull();
    expect(llamadasDe("shell:rutas.carpeta")).toEqual([]);
  });

  it.each([
    ["incremental", "Copia firmada guardada en /docs/a-firmado.pdf. Las firmas digitales anteriores se conservan."],
    ["contenido", "Copia firmada guardada en /docs/a-firmado.pdf."],
  ])("the answer %s gives its message, empties the stamps, and opens the copy", async (modo, texto) => {
    const m = marco();
    const clave = await abrirFirmando(m, "/docs/a.PDF", 4);
    conEstampa(m, clave);
    const guardado = f.guardarCopiaFirmada(m, clave);
    await responder("shell:rutas.carpeta", "/docs");
    expect(await responder("shell:rutas.unir", "/docs/a-firmado.pdf")).toEqual({ partes: ["/docs", "a-firmado.pdf"] });
    await responderGuardar("/docs/a-firmado.pdf");
    expect(await responder("firmar", modo)).toMatchObject({ id: 4, destino: "/docs/a-firmado.pdf" });
    expect(buscarPestana(m, clave)!.firmar).toBe(estadoFirmarInicial);
    expect(aviso(m)).toEqual({ texto, ruta: "/docs/a-firmado.pdf" });
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/docs/a-firmado.pdf" }]);
    await responder("abrir_documento", { id: 5, locked: false });
    await responder("info_documento", infoDe(1));
    await responder("indice", []);
    await guardado;
  });

  it("a failure says why and keeps every stamp and its history", async () => {
    const m = marco();
    const clave = await abrirFirmando(m, "/docs/a.pdf", 4);
    conEstampa(m, clave);
    const antes = buscarPestana(m, clave)!.firmar;
    const guardado = f.guardarCopiaFirmada(m, clave);
    await responder("shell:rutas.carpeta", "/docs");
    await responder("shell:rutas.unir", "/docs/a-firmado.pdf");
    await responderGuardar("/otra/x.pdf");
    await fallar("firmar", { tipo: "Escritura", detalle: "disco lleno" });
    await guardado;
    expect(aviso(m)?.texto).toBe(
      "No se pudo guardar la copia firmada: revise que la carpeta exista y que tenga permiso (disco lleno)",
    );
    expect(buscarPestana(m, clave)!.firmar).toBe(antes);
  });

  it("a tab closed while the destination is chosen sends nothing", async () => {
    const m = marco();
    const clave = await abrirFirmando(m, "/docs/a.pdf", 4);
    conEstampa(m, clave);
    const guardado = f.guardarCopiaFirmada(m, clave);
    await responder("shell:rutas.carpeta", "/docs");
    await responder("shell:rutas.unir", "/docs/a-firmado.pdf");
    m.tienda.cambiar((v) => ({ ...v, pestanas: { pestanas: [], activa: null } }));
    await responderGuardar("/docs/b.pdf");
    await guardado;
    expect(llamadasDe("firmar")).toEqual([]);
  });
});

// "Para que esas firmas sigan siendo válidas…" is said only where the report shows a sound signature.
describe("the note and the question about keeping digital signatures valid", () => {
  const firmado = { ...infoDe(1), firmas_digitales: true };
  const alterada = [firmaVerificada({ integridad: "alterada" })];
  const cambiada = [firmaVerificada({ otros_cambios_despues: 1 })];
  const casos: [string, typeof firmado, readonly VerificacionFirma[] | "error" | undefined, boolean, boolean][] = [
    ["no signatures", infoDe(1), undefined, false, false],
    ["signatures not yet checked: asked, not noted", firmado, undefined, false, true],
    ["a failed check: asked, not noted", firmado, "error", false, true],
    ["an intact signature", firmado, [firmaVerificada()], true, true],
    ["only an altered signature", firmado, alterada, false, false],
    ["only a signature whose document changed after it", firmado, cambiada, false, false],
  ];
  it.each(casos)("%s", async (_caso, info, verificacion, nota, pregunta) => {
    const m = marco();
    const clave = await abrirFirmando(m, "/a.pdf", 7, info);
    if (verificacion !== undefined) {
      m.tienda.cambiar((v) => ({ ...v, digital: { ...v.digital, verificaciones: new Map([[7, verificacion]]) } }));
    }
    const raiz = document.createElement("div");
    render(h(BarrasFirmar, { m, v: m.tienda.obtener(), pestana: buscarPestana(m, clave)! }), raiz);
    expect(raiz.textContent?.includes("Para que esas firmas sigan siendo válidas")).toBe(nota);
    expect(f.avisosFirmar(info, verificacion).includes("digital")).toBe(pregunta);
  });
});

describe("the search of places", () => {
  it("runs one loop per document, from the page being read, and stops when no tab signs the document", async () => {
    const m = marco();
    const clave = await abrirFirmando(m, "/a.pdf", 1, infoDe(20));
    const lugar = {
      pagina: 1,
      rect: { x0: 0, y0: 0, x1: 10, y1: 10 },
      tipo: "linea" as const,
      etiqueta: "",
      campo: null,
    };
    void f.buscarLugares(m, 1);
    void f.buscarLugares(m, 1);
    expect(esperando("lugares_firma")).toEqual([{ id: 1, desde: 0, hasta: 3 }]);
    await responder("lugares_firma", [lugar]);
    expect(esperando("lugares_firma")).toEqual([{ id: 1, desde: 3, hasta: 11 }]);
    // A failed window counts as searched without places.
    await fallar("lugares_firma", { tipo: "Internal" });
    const l = m.tienda.obtener().firmas.lugares.get(1)!;
    expect(l.porPagina.slice(0, 12).map((p) => p?.length ?? null)).toEqual([0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, null]);
    cambiarModo(m, clave, "inicio");
    await responder("lugares_firma", []);
    expect(esperando("lugares_firma")).toEqual([]);
  });
});
