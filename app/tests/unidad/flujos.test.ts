// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Pestana } from "../../src/tienda/pestana";
import { ventanaInicial } from "../../src/tienda/estado";
import { buscarPestana, crearMarco } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { infoDe } from "./documentos";
import {
  emitir,
  esperando,
  fallar,
  hechas,
  llamadasDe,
  pausa,
  pendientes,
  reiniciarPuente,
  responder,
  responderGuardar,
  responderTodas,
} from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
// The texts are the Spanish ones.
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const { confirmar } = await import("../../src/flujos/confirmar");
const d = await import("../../src/flujos/documentos");
const { pedirDestino, confirmarSobrescribir, elegirDestino } = await import("../../src/flujos/destino");
const { manejarSalida, pedirCierre, seguirCambios } = await import("../../src/flujos/salida");
const { abrirPendientes, abrirSoltados } = await import("../../src/flujos/entrada");
const { abrirReciente } = await import("../../src/flujos/recientes");
const { iniciarVentana } = await import("../../src/arranque");

/** A window whose tabs hold unsaved work when their key is in `conCambios`. */
function marco(conCambios: Set<string> = new Set()) {
  return crearMarco(crearTienda(ventanaInicial([], "inicio")), (p: Pestana) => conCambios.has(p.clave));
}
type M = ReturnType<typeof marco>;

const pestanas = (m: M) => m.tienda.obtener().pestanas.pestanas;
const respuesta = (m: M) => m.tienda.obtener().confirmacion;

/** Opens a path and answers its calls: open, describe, outline. */
async function abrirLista(m: M, ruta: string, id: number, paginas = 3): Promise<string> {
  const clave = d.abrirRuta(m, ruta);
  await pausa();
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", infoDe(paginas));
  await responder("indice", []);
  return clave;
}

beforeEach(reiniciarPuente);

describe("opening a document", () => {
  it("opens, describes, puts the path first among the recent files, then asks for the outline", async () => {
    const m = marco();
    m.tienda.cambiar((v) => ({ ...v, recientes: ["/otro.pdf", "/a/informe.pdf"] }));
    const abierta = d.abrirRuta(m, "/a/informe.pdf");
    expect(pestanas(m)).toMatchObject([{ ruta: "/a/informe.pdf", titulo: "informe.pdf", estado: "cargando" }]);
    expect(await responder("abrir_documento", { id: 7, locked: false })).toEqual({ ruta: "/a/informe.pdf" });
    expect(await responder("info_documento", infoDe(4))).toEqual({ id: 7 });
    const clave = await abierta;
    expect(buscarPestana(m, clave)).toMatchObject({ estado: "lista", id: 7, info: infoDe(4) });
    expect(m.tienda.obtener().recientes).toEqual(["/a/informe.pdf", "/otro.pdf"]);
    const indice = [{ title: "Uno", page: 0, children: [] }];
    expect(await responder("indice", indice)).toEqual({ id: 7 });
    expect(m.tienda.obtener().indices.get(clave)).toEqual(indice);
  });

  it.each([
    [null, "a.pdf está dañado: se abrió reparado y puede estar incompleto."],
    ["La ventana volvió.", "La ventana volvió. a.pdf está dañado: se abrió reparado y puede estar incompleto."],
  ])("a file MuPDF repaired says so once, after the message shown (%s)", async (antes, texto) => {
    const m = marco();
    if (antes !== null) m.tienda.cambiar((v) => ({ ...v, aviso: { texto: antes, ruta: null }, avisoDe: null }));
    const abierta = d.abrirRuta(m, "/a.pdf");
    await responder("abrir_documento", { id: 7, locked: false });
    await responder("info_documento", { ...infoDe(3), reparado: true });
    await abierta;
    expect(m.tienda.obtener().aviso?.texto).toBe(texto);
  });

  it.each([
    [false, "a.pdf está dañado: algunas de sus partes no se pudieron leer y puede estar incompleto."],
    [true, "a.pdf está dañado: se abrió reparado y puede estar incompleto."],
  ])("a document drawn without parts it could not read says so once (opened repaired: %s)", async (reparado, texto) => {
    const m = marco();
    const abierta = d.abrirRuta(m, "/a.pdf");
    await responder("abrir_documento", { id: 7, locked: false });
    await responder("info_documento", { ...infoDe(3), reparado });
    await abierta;
    d.documentoDanado(m, 7);
    d.documentoDanado(m, 7);
    expect(m.tienda.obtener().aviso?.texto).toBe(texto);
    // Another document's, or one no tab shows, says nothing.
    m.tienda.cambiar((v) => ({ ...v, aviso: null, avisoDe: null }));
    d.documentoDanado(m, 8);
    expect(m.tienda.obtener().aviso).toBeNull();
  });

  it("a path already open activates its tab; one whose tab shows an error opens a second tab", async () => {
    const m = marco();
    const primera = await abrirLista(m, "/a.pdf", 1);
    const otra = await abrirLista(m, "/b.pdf", 2);
    expect(m.tienda.obtener().pestanas.activa).toBe(otra);
    expect(await d.abrirRuta(m, "/a.pdf")).toBe(primera);
    expect(m.tienda.obtener().pestanas.activa).toBe(primera);
    expect(esperando("abrir_documento")).toEqual([]);

    const rota = d.abrirRuta(m, "/c.pdf");
    await fallar("abrir_documento", { tipo: "NotAPdf" });
    const claveRota = await rota;
    expect(buscarPestana(m, claveRota)).toMatchObject({ estado: "error", error: { tipo: "NotAPdf" } });
    void d.abrirRuta(m, "/c.pdf");
    expect(pestanas(m).filter((p) => p.ruta === "/c.pdf")).toHaveLength(2);
  });

  it("a bridge rejection text becomes an internal error", async () => {
    const m = marco();
    const abierta = d.abrirRuta(m, "/a.pdf");
    await fallar("abrir_documento", "invalid args `ruta`");
    expect(buscarPestana(m, await abierta)?.error).toEqual({ tipo: "Internal", detalle: "invalid args `ruta`" });
  });

  it("a document that cannot be described is closed and its tab shows the error", async () => {
    const m = marco();
    const abierta = d.abrirRuta(m, "/a.pdf");
    await responder("abrir_documento", { id: 5, locked: false });
    await fallar("info_documento", { tipo: "Corrupt", detalle: "x" });
    expect(buscarPestana(m, await abierta)).toMatchObject({ estado: "error", error: { tipo: "Corrupt" } });
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 5 }]);
  });

  it.each(["abrir_documento", "info_documento"])(
    "a tab closed while %s runs closes that id and never shows up",
    async (paso) => {
      const m = marco();
      const abierta = d.abrirRuta(m, "/a.pdf");
      const clave = pestanas(m)[0]!.clave;
      if (paso === "info_documento") await responder("abrir_documento", { id: 9, locked: false });
      await d.cerrarPestana(m, clave);
      expect(pestanas(m)).toEqual([]);
      if (paso === "abrir_documento") await responder("abrir_documento", { id: 9, locked: false });
      else await responder("info_documento", infoDe(2));
      await abierta;
      expect(pestanas(m)).toEqual([]);
      expect(llamadasDe("cerrar_documento")).toEqual([{ id: 9 }]);
      expect(esperando("indice")).toEqual([]);
    },
  );

  it("each document is closed once, however often it is released", async () => {
    const m = marco();
    const clave = await abrirLista(m, "/a.pdf", 3);
    d.liberarDocumentos(m, [3, null, 3, 4]);
    await d.cerrarPestana(m, clave);
    d.liberarDocumentos(m, [4]);
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 3 }, { id: 4 }]);
    expect(m.tienda.obtener().indices.has(clave)).toBe(false);
  });

  it("queued files are opened together", async () => {
    const m = marco();
    const abriendo = abrirPendientes(m);
    await responder("archivos_pendientes", ["/a.pdf", "/b.pdf", "/a.pdf"]);
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/a.pdf" }, { ruta: "/b.pdf" }]);
    await responder("abrir_documento", { id: 2, locked: false });
    await responder("abrir_documento", { id: 1, locked: false });
    await responderTodas("info_documento", infoDe(1));
    await responderTodas("indice", []);
    await abriendo;
    expect(pestanas(m).map((p) => [p.ruta, p.id])).toEqual([
      ["/a.pdf", 2],
      ["/b.pdf", 1],
    ]);
  });

  it("the open dialog's files open one after another", async () => {
    const m = marco();
    const abriendo = d.elegirYAbrir(m);
    await pausa();
    expect(await responder("shell:dialogo.abrir", ["/a.pdf", "/b.pdf"])).toEqual({
      multiple: true,
      filtros: [{ nombre: "PDF", extensiones: ["pdf"] }],
    });
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/a.pdf" }]);
    await responder("abrir_documento", { id: 1, locked: false });
    await responder("info_documento", infoDe(1));
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/b.pdf" }]);
    await fallar("abrir_documento", { tipo: "NotFound" });
    await abriendo;
    expect(pestanas(m).map((p) => p.estado)).toEqual(["lista", "error"]);
  });

  it("the open dialog starts in the active file's folder, and where the shell says when it cannot tell that folder", async () => {
    const m = marco();
    const primero = d.elegirYAbrir(m);
    await pausa();
    await responder("shell:dialogo.abrir", ["/d/informes/a.pdf"]);
    await responder("abrir_documento", { id: 1, locked: false });
    await responder("info_documento", infoDe(1));
    await responder("indice", []);
    await primero;
    const segundo = d.elegirYAbrir(m);
    expect(await responder("shell:rutas.carpeta", "/d/informes")).toEqual({ ruta: "/d/informes/a.pdf" });
    expect(await responder("shell:dialogo.abrir", [])).toMatchObject({ carpeta: "/d/informes" });
    await segundo;
    const tercero = d.elegirYAbrir(m);
    await fallar("shell:rutas.carpeta", "no folder");
    expect(await responder("shell:dialogo.abrir", [])).not.toHaveProperty("carpeta");
    await tercero;
  });

  it.each([
    [
      "a PDF among pictures",
      ["/f/foto.png", "/f/Informe.PDF", "/f/.pdf", "/f.pdf/notas.txt"],
      [{ ruta: "/f/Informe.PDF" }],
    ],
    ["only pictures and texts", ["/f/foto.png", "/f/notas.txt"], []],
  ])("dropping %s opens only the PDFs", async (_caso, rutas, abiertas) => {
    const m = marco();
    void abrirSoltados(m, rutas);
    expect(esperando("abrir_documento")).toEqual(abiertas);
  });
});

describe("the password prompt", () => {
  async function bloqueada(m: M): Promise<string> {
    const abierta = d.abrirRuta(m, "/cifrado.pdf");
    await responder("abrir_documento", { id: 2, locked: true });
    return abierta;
  }

  it("a wrong password keeps the prompt; the right one makes the tab ready", async () => {
    const m = marco();
    const clave = await bloqueada(m);
    expect(buscarPestana(m, clave)).toMatchObject({ estado: "bloqueada", id: 2 });
    const mal = d.probarContrasena(m, clave, "otra");
    expect(await responder("desbloquear", false)).toEqual({ id: 2, contrasena: "otra" });
    expect(await mal).toBe(false);
    expect(buscarPestana(m, clave)?.estado).toBe("bloqueada");
    const bien = d.probarContrasena(m, clave, "clave de prueba");
    await responder("desbloquear", true);
    await responder("info_documento", infoDe(2));
    expect(await bien).toBe(true);
    expect(buscarPestana(m, clave)).toMatchObject({ estado: "lista", id: 2 });
  });

  it("a failure shows the tab's error instead of the wrong-password line", async () => {
    const m = marco();
    const clave = await bloqueada(m);
    const probando = d.probarContrasena(m, clave, "x");
    await fallar("desbloquear", { tipo: "NoSuchDoc" });
    expect(await probando).toBe(true);
    expect(buscarPestana(m, clave)).toMatchObject({ estado: "error", error: { tipo: "NoSuchDoc" } });
  });

  it("cancelling closes the tab and its document", async () => {
    const m = marco();
    const clave = await bloqueada(m);
    await d.cerrarPestana(m, clave);
    expect(pestanas(m)).toEqual([]);
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 2 }]);
  });

  it("a tab closed while the password is tried does not come back", async () => {
    const m = marco();
    const clave = await bloqueada(m);
    const probando = d.probarContrasena(m, clave, "clave de prueba");
    await d.cerrarPestana(m, clave);
    await responder("desbloquear", true);
    await probando;
    expect(pestanas(m)).toEqual([]);
    expect(esperando("info_documento")).toEqual([]);
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 2 }]);
  });
});

describe("reloading a path", () => {
  it("loads every tab of the path again, keeping its zoom and dropping the old document", async () => {
    const m = marco();
    const clave = await abrirLista(m, "/a.pdf", 1, 5);
    m.tienda.cambiar((v) => ({
      ...v,
      pestanas: { ...v.pestanas, pestanas: v.pestanas.pestanas.map((p) => ({ ...p, zoom: 2, pagina: 3 })) },
    }));
    const recargando = d.recargarRuta(m, "/a.pdf");
    expect(buscarPestana(m, clave)).toMatchObject({ estado: "cargando", id: null, zoom: 2, pagina: 0 });
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 1 }]);
    await responder("abrir_documento", { id: 8, locked: false });
    await responder("info_documento", infoDe(2));
    await recargando;
    expect(buscarPestana(m, clave)).toMatchObject({ estado: "lista", id: 8, zoom: 2 });
  });

  it("an open still under way when the tab reloads is dropped and its document closed", async () => {
    const m = marco();
    const primera = d.abrirRuta(m, "/a.pdf");
    const clave = pestanas(m)[0]!.clave;
    await responder("abrir_documento", { id: 4, locked: false });
    const recargando = d.recargarRuta(m, "/a.pdf");
    await responder("abrir_documento", { id: 5, locked: false });
    // The old load's description arrives after the reload started.
    await responder("info_documento", infoDe(9));
    await responder("info_documento", infoDe(2));
    await Promise.all([primera, recargando]);
    expect(buscarPestana(m, clave)).toMatchObject({ estado: "lista", id: 5, info: infoDe(2) });
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 4 }]);
  });
});

describe("confirmations", () => {
  it("a new request answers the pending one with false", async () => {
    const m = marco();
    const peticion = { titulo: "T", texto: "X", confirmar: "Sí", cancelar: "No", peligro: true };
    const primera = confirmar(m, peticion);
    const segunda = confirmar(m, { ...peticion, titulo: "Otra" });
    expect(await primera).toBe(false);
    expect(respuesta(m)?.peticion.titulo).toBe("Otra");
    respuesta(m)!.responder(true);
    expect(await segunda).toBe(true);
    expect(respuesta(m)).toBeNull();
  });

  it("closing a tab with unsaved work asks first; a refusal keeps it", async () => {
    const conCambios = new Set<string>();
    const m = marco(conCambios);
    const clave = await abrirLista(m, "/a/informe.pdf", 1);
    conCambios.add(clave);
    const cerrando = d.cerrarPestana(m, clave);
    expect(respuesta(m)?.peticion).toEqual({
      titulo: "¿Descartar los cambios?",
      texto: "Los cambios en informe.pdf no se guardaron. Si cierra, se pierden.",
      confirmar: "Descartar",
      cancelar: "Cancelar",
      peligro: true,
    });
    respuesta(m)!.responder(false);
    await cerrando;
    expect(pestanas(m)).toHaveLength(1);
    const otraVez = d.cerrarPestana(m, clave);
    respuesta(m)!.responder(true);
    await otraVez;
    expect(pestanas(m)).toEqual([]);
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 1 }]);
  });
});

describe("choosing a destination", () => {
  async function pedir(m: M, elegida: string | null) {
    const pedido = pedirDestino(m, "/docs", "informe-organizado.pdf");
    expect(await responder("shell:rutas.unir", "/docs/informe-organizado.pdf")).toEqual({
      partes: ["/docs", "informe-organizado.pdf"],
    });
    expect(await responder("shell:dialogo.guardar", elegida)).toEqual({
      ruta: "/docs/informe-organizado.pdf",
      filtro: { nombre: "PDF", extensiones: ["pdf"] },
    });
    return pedido;
  }

  it("a cancelled dialog gives null", async () => expect(await pedir(marco(), null)).toBeNull());

  it("a name with the extension in any case is taken as it is, asked about only when it exists", async () => {
    const m = marco();
    const nueva = pedir(m, "/docs/informe.PDF");
    await pausa();
    expect(await responder("existe", false)).toEqual({ ruta: "/docs/informe.PDF" });
    expect(await nueva).toBe("/docs/informe.PDF");
    expect(respuesta(m)).toBeNull();
    const existente = pedir(m, "/docs/carta.pdf");
    await pausa();
    expect(await responder("existe", true)).toEqual({ ruta: "/docs/carta.pdf" });
    expect(respuesta(m)?.peticion).toMatchObject({ titulo: "¿Reemplazar «carta.pdf»?", peligro: true });
    respuesta(m)!.responder(false);
    expect(await existente).toBeNull();
  });

  it("a name without it gets .pdf when no such file exists, or when asking fails", async () => {
    const m = marco();
    const pedido = pedir(m, "/docs/informe");
    await pausa();
    expect(await responder("existe", false)).toEqual({ ruta: "/docs/informe.pdf" });
    expect(await pedido).toBe("/docs/informe.pdf");
    const otro = pedir(m, "/docs/carta");
    await pausa();
    await fallar("existe", { tipo: "Internal" });
    expect(await otro).toBe("/docs/carta.pdf");
  });

  it.each([
    [true, "/docs/informe.pdf"],
    [false, null],
  ])("replacing an existing file, answered %s, gives %s", async (si, esperada) => {
    const m = marco();
    const pedido = pedir(m, "/docs/informe");
    await pausa();
    await responder("existe", true);
    expect(respuesta(m)?.peticion).toMatchObject({
      titulo: "¿Reemplazar «informe.pdf»?",
      confirmar: "Reemplazar",
      peligro: true,
    });
    respuesta(m)!.responder(si);
    expect(await pedido).toBe(esperada);
  });

  it("writing over a path whose other tab has unsaved work asks, naming that tab", async () => {
    const conCambios = new Set<string>();
    const m = marco(conCambios);
    const a = await abrirLista(m, "/a.pdf", 1);
    expect(await confirmarSobrescribir(m, "/a.pdf")).toBe(true);
    conCambios.add(a);
    expect(await confirmarSobrescribir(m, "/a.pdf", a)).toBe(true);
    const pidiendo = confirmarSobrescribir(m, "/a.pdf");
    expect(respuesta(m)?.peticion.texto).toBe(
      "a.pdf tiene cambios sin guardar en otra pestaña. Si guarda encima, esos cambios se pierden.",
    );
    respuesta(m)!.responder(false);
    expect(await pidiendo).toBe(false);
  });
});

describe("the destination of a save-as", () => {
  const organizar =
    "Los cambios de páginas de este documento todavía no se guardaron y se perderán al reemplazar el archivo.";
  const ediciones =
    "Lo escrito y editado en este documento todavía no se guardó y se perderá al reemplazar el archivo.";
  const otraPestana = "a.pdf tiene cambios sin guardar en otra pestaña. Si guarda encima, esos cambios se pierden.";

  it.each([
    // elegida, suyaAparte, answers, questions asked, result
    ["/a.pdf", undefined, [true, true], [organizar, ediciones], { destino: "/a.pdf", propia: true }],
    ["/a.pdf", undefined, [false], [organizar], null],
    ["/a.pdf", undefined, [true, false], [organizar, ediciones], null],
    ["/docs/b.pdf", undefined, [], [], { destino: "/docs/b.pdf", propia: false }],
    // The save takes none of the tab's work along: that work is asked about as another tab's would be.
    ["/a.pdf", false, [true, true, true], [organizar, ediciones, otraPestana], { destino: "/a.pdf", propia: true }],
    ["/a.pdf", false, [true, true, false], [organizar, ediciones, otraPestana], null],
  ] as const)(
    "to %s (own work apart: %s), answered %j, asks %j and gives %j",
    async (elegida, suyaAparte, respuestas, preguntas, esperado) => {
      const conCambios = new Set<string>();
      const m = marco(conCambios);
      const clave = await abrirLista(m, "/a.pdf", 1);
      conCambios.add(clave);
      const vistas: Pestana[] = [];
      const pedido = elegirDestino(m, clave, {
        carpeta: async () => "/docs",
        nombre: "a-copia.pdf",
        perdidas: (p) => {
          vistas.push(p);
          return ["firmar.perderOrganizar", null, "editar.perderEdiciones"];
        },
        ...(suyaAparte === undefined ? {} : { suyaAparte }),
      });
      await pausa();
      expect(await responder("shell:rutas.unir", "/docs/a-copia.pdf")).toEqual({ partes: ["/docs", "a-copia.pdf"] });
      await responderGuardar(elegida);
      const preguntadas: string[] = [];
      for (const si of respuestas) {
        await pausa();
        preguntadas.push(respuesta(m)!.peticion.texto);
        respuesta(m)!.responder(si);
      }
      expect(await pedido).toEqual(esperado);
      expect(preguntadas).toEqual(preguntas);
      expect(respuesta(m)).toBeNull();
      // What is lost is asked of the tab as it stands once the dialog has closed, and only for its own file.
      expect(vistas.map((p) => p.clave)).toEqual(elegida === "/a.pdf" ? [clave] : []);
    },
  );

  it("a folder that cannot be told, or a cancelled dialog, chooses nothing and asks nothing", async () => {
    const m = marco();
    const clave = await abrirLista(m, "/a.pdf", 1);
    const perdidas = () => ["editar.perderEdiciones"];
    expect(
      await elegirDestino(m, clave, { carpeta: () => Promise.reject(new Error("x")), nombre: "a.pdf", perdidas }),
    ).toBeNull();
    expect(llamadasDe("shell:dialogo.guardar")).toEqual([]);
    const cancelado = elegirDestino(m, clave, { carpeta: async () => "/docs", nombre: "a.pdf", perdidas });
    await pausa();
    await responder("shell:rutas.unir", "/docs/a.pdf");
    await responder("shell:dialogo.guardar", null);
    expect(await cancelado).toBeNull();
    expect(respuesta(m)).toBeNull();
    expect(
      await elegirDestino(m, "no-such-tab", { carpeta: async () => "/docs", nombre: "a.pdf", perdidas }),
    ).toBeNull();
  });
});

describe("leaving", () => {
  async function conTrabajo() {
    const conCambios = new Set<string>();
    const m = marco(conCambios);
    conCambios.add(await abrirLista(m, "/a.pdf", 1));
    hechas.length = 0;
    return m;
  }

  it("the close button without unsaved work closes at once", async () => {
    const cerrando = pedirCierre(marco());
    await responder("marcar_cambios", null);
    await responder("shell:ventana.destruir", null);
    await cerrando;
    expect(hechas.map((h) => h.nombre)).toEqual(["marcar_cambios", "shell:ventana.destruir"]);
  });

  it("the close button with unsaved work asks; Cancelar leaves the window and the flag alone", async () => {
    const m = await conTrabajo();
    const cerrando = pedirCierre(m);
    expect(respuesta(m)?.peticion.texto).toBe("Hay pestañas con cambios sin guardar. Si cierra Kiv PDF, se pierden.");
    respuesta(m)!.responder(false);
    await cerrando;
    expect(hechas).toEqual([]);
  });

  it("Descartar clears the flag and then destroys the window", async () => {
    const m = await conTrabajo();
    const cerrando = pedirCierre(m);
    respuesta(m)!.responder(true);
    await pausa();
    expect(await responder("marcar_cambios", null)).toEqual({ hay: false });
    await responder("shell:ventana.destruir", null);
    await cerrando;
  });

  it("an exit held back and refused flags the work again, so the next exit is guarded", async () => {
    const m = await conTrabajo();
    const saliendo = manejarSalida(m);
    respuesta(m)!.responder(false);
    await pausa();
    expect(await responder("marcar_cambios", null)).toEqual({ hay: true });
    await saliendo;
    expect(esperando("shell:ventana.destruir")).toEqual([]);
  });

  it("the flag is sent at start and each time its value changes", async () => {
    const conCambios = new Set<string>();
    const m = marco(conCambios);
    const dejar = seguirCambios(m);
    const clave = await abrirLista(m, "/a.pdf", 1);
    conCambios.add(clave);
    m.tienda.cambiar((v) => ({ ...v, aviso: { texto: "x", ruta: null } }));
    m.tienda.cambiar((v) => ({ ...v, aviso: null }));
    dejar();
    expect(llamadasDe("marcar_cambios")).toEqual([{ hay: false }, { hay: true }]);
  });
});

describe("recent files", () => {
  it("a file that is gone leaves the list with a message", async () => {
    const m = marco();
    m.tienda.cambiar((v) => ({ ...v, recientes: ["/x/viejo.pdf", "/y.pdf"] }));
    const abriendo = abrirReciente(m, "/x/viejo.pdf");
    await responder("existe", false);
    await abriendo;
    expect(m.tienda.obtener().recientes).toEqual(["/y.pdf"]);
    expect(m.tienda.obtener().aviso).toEqual({
      texto: "viejo.pdf ya no está en esa ubicación. Se quitó de recientes.",
      ruta: null,
    });
    expect(pestanas(m)).toEqual([]);
  });

  it("when asking fails the file is opened", async () => {
    const m = marco();
    void abrirReciente(m, "/y.pdf");
    await fallar("existe", "no");
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/y.pdf" }]);
  });
});

describe("the window's start", () => {
  it("listens before it takes the queued files, and opens what a second launch queues", async () => {
    localStorage.clear();
    const m = marco();
    const dejar = iniciarVentana(m);
    await pausa();
    // The menu carries the interface's language, for GTK's own dialogs.
    expect((await responder("shell:menu.establecer", null))["idioma"]).toBe("es");
    await responder("marcar_cambios", null);
    await responder("firmas_listar", []);
    await responder("shell:proceso.pestanas", null);
    await responder("archivos_pendientes", []);
    emitir("abrir-archivos", ["/ignorado.pdf"]);
    await responder("archivos_pendientes", ["/nuevo.pdf"]);
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/nuevo.pdf" }]);
    dejar();
    expect(pendientes.map((p) => p.nombre)).toEqual(["abrir_documento"]);
  });

  it.each([
    { automatizada: false, expuesto: false },
    { automatizada: true, expuesto: true },
  ])(
    "under automation $automatizada the driver's scripts reach the frame until the window stops",
    ({ automatizada, expuesto }) => {
      const webdriver = vi.spyOn(navigator, "webdriver", "get").mockReturnValue(automatizada);
      const m = marco();
      const dejar = iniciarVentana(m);
      expect(window.__kivMarco).toBe(expuesto ? m : undefined);
      dejar();
      expect(window.__kivMarco).toBeUndefined();
      webdriver.mockRestore();
    },
  );
});
