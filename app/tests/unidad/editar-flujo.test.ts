// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { InfoDocumento } from "../../src/base/cliente/tipos";
import {
  agregarElemento,
  cambiarTexto,
  edicionVacia,
  herramientasEdicion,
  type ElementoEdicion,
  type EstadoEdicion,
} from "../../src/modelos/editar/modelo";
import { tieneCambios } from "../../src/tienda/cambios";
import { ventanaInicial } from "../../src/tienda/estado";
import { buscarPestana, crearMarco } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { infoDe } from "./documentos";
import { esperando, fallar, llamadasDe, pausa, reiniciarPuente, responder, responderGuardar } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const d = await import("../../src/flujos/documentos");
const f = await import("../../src/flujos/editar");
const { cambiarModo } = await import("../../src/flujos/modo");
const { deshacerRehacer } = await import("../../src/flujos/organizar");
const { accionesMenu } = await import("../../src/flujos/menu");
const { adaptarMenuPc, conAcciones, definicionMenu, paraShell } = await import("../../src/modelos/menu/definicion");
const { traducir } = await import("../../src/base/idioma/traduccion");
const { pedirCierre } = await import("../../src/flujos/salida");

const marco = () => crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
type M = ReturnType<typeof marco>;

async function abrirEditando(m: M, ruta: string, id: number, info: InfoDocumento = infoDe(2)): Promise<string> {
  const clave = d.abrirRuta(m, ruta);
  await pausa();
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", info);
  await responder("indice", []);
  cambiarModo(m, await clave, "editar");
  return clave;
}

const tapa = (clave: string, borrar = true): ElementoEdicion => ({
  clave,
  tipo: "tapa",
  pagina: 0,
  rect: { x0: 10, y0: 10, x1: 50, y1: 30 },
  color: [255, 255, 255],
  borrar,
});
const texto = (clave: string, t: string): ElementoEdicion => ({
  clave,
  tipo: "texto",
  pagina: 1,
  x: 5,
  y: 5,
  ancho: 100,
  texto: t,
  estilo: {
    familia: "helvetica",
    negrita: false,
    cursiva: false,
    tamano: 10,
    color: [0, 0, 0],
    alineacion: "izquierda",
  },
});
const resaltado: ElementoEdicion = {
  clave: "r1",
  tipo: "marca",
  marca: { tipo: "resaltado", pagina: 0, quads: [[0, 0, 9, 0, 0, 9, 9, 9]], color: [255, 221, 0], opacidad: 1 },
};

function con(m: M, clave: string, ...elementos: ElementoEdicion[]) {
  f.cambiarEdicion(m, clave, (s) => elementos.reduce<EstadoEdicion>((x, e) => agregarElemento(x, e), s));
}

const aviso = (m: M) => m.tienda.obtener().aviso;
const pregunta = (m: M) => m.tienda.obtener().confirmacion?.peticion.titulo;
const contestar = async (m: M, si: boolean) => {
  m.tienda.obtener().confirmacion!.responder(si);
  await pausa();
};

async function elegirDestino(destino: string) {
  await pausa();
  await responder("shell:rutas.carpeta", "/docs");
  const unir = await responder("shell:rutas.unir", "/docs/x.pdf");
  await responderGuardar(destino);
  return unir;
}

beforeEach(reiniciarPuente);

describe("edit mode of a tab", () => {
  it("keeps the edits across a change of mode, closing the text being written; edits are unsaved work", async () => {
    const m = marco();
    const clave = await abrirEditando(m, "/a.pdf", 1);
    expect(buscarPestana(m, clave)).toMatchObject({ modo: "editar", editar: edicionVacia() });
    f.cambiarEdicion(m, clave, (s) =>
      cambiarTexto(agregarElemento(s, texto("t1", ""), { editar: true }), "t1", "Hola"),
    );
    expect(tieneCambios(buscarPestana(m, clave)!)).toBe(true);
    cambiarModo(m, clave, "inicio");
    expect(buscarPestana(m, clave)!.editar).toMatchObject({ editando: null, elementos: [{ texto: "Hola" }] });
    cambiarModo(m, clave, "editar");
    expect(buscarPestana(m, clave)!.editar!.elementos).toHaveLength(1);
  });

  it("the ribbon toggles a tool, the menu keeps it; a forbidden tool only says why", async () => {
    const m = marco();
    const clave = await abrirEditando(m, "/a.pdf", 1, { ...infoDe(1), firmas_digitales: true });
    const herramienta = () => m.tienda.obtener().edicion.herramienta;
    f.elegirHerramienta(m, clave, "resaltar", true);
    f.elegirHerramienta(m, clave, "resaltar", true);
    expect(herramienta()).toBeNull();
    f.elegirHerramienta(m, clave, "resaltar", false);
    f.elegirHerramienta(m, clave, "resaltar", false);
    expect(herramienta()).toBe("resaltar");
    f.elegirHerramienta(m, clave, "agregarTexto", false);
    expect(herramienta()).toBe("resaltar");
    expect(aviso(m)?.texto).toBe(
      "Este PDF tiene firmas digitales: su contenido no se puede cambiar (las firmas dejarían de ser válidas).",
    );
  });

  it("a page's blocks are asked once; a failure leaves it without any", async () => {
    const m = marco();
    void f.pedirBloques(m, 7, 0);
    void f.pedirBloques(m, 7, 0);
    expect(esperando("bloques_texto")).toEqual([{ id: 7, pagina: 0 }]);
    await fallar("bloques_texto", { tipo: "Internal" });
    void f.pedirBloques(m, 7, 0);
    expect(esperando("bloques_texto")).toEqual([]);
    expect(m.tienda.obtener().edicion.bloques.get("7:0")).toEqual([]);
  });

  it("a sampled cover colour joins the creation step only while it is still the last one", async () => {
    const m = marco();
    const clave = await abrirEditando(m, "/a.pdf", 1);
    const rect = { x0: 10, y0: 10, x1: 50, y1: 30 };
    f.cambiarEdicion(m, clave, (s) => agregarElemento(s, tapa("c1"), { grupo: "crear-c1" }));
    void f.colorDeTapa(m, clave, 1, 0, rect, "c1");
    await responder("color_fondo", [200, 10, 10]);
    f.cambiarEdicion(m, clave, (s) => agregarElemento(s, tapa("c2"), { grupo: "crear-c2" }));
    void f.colorDeTapa(m, clave, 1, 0, rect, "c2");
    con(m, clave, tapa("c3"));
    await responder("color_fondo", [1, 2, 3]);
    const s = buscarPestana(m, clave)!.editar!;
    expect(s.elementos.map((e) => e.tipo === "tapa" && e.color)).toEqual([
      [200, 10, 10],
      [1, 2, 3],
      [255, 255, 255],
    ]);
    // c1 with its colour is one step; c2's late colour is a step of its own.
    expect(s.pasado).toHaveLength(4);
  });
});

describe("undo and redo of the window", () => {
  it("go to a focused text field first, else to the edit history", async () => {
    const m = marco();
    const clave = await abrirEditando(m, "/a.pdf", 1);
    con(m, clave, tapa("c1"), tapa("c2"));
    const cuantas = () => buscarPestana(m, clave)!.editar!.elementos.length;
    const area = document.createElement("textarea");
    document.body.append(area);
    area.focus();
    deshacerRehacer(m, false);
    expect(cuantas()).toBe(2);
    area.remove();
    deshacerRehacer(m, false);
    expect(cuantas()).toBe(1);
    deshacerRehacer(m, true);
    expect(cuantas()).toBe(2);
  });
});

describe("saving the edited copy", () => {
  it("with nothing to save says so and asks nothing", async () => {
    const m = marco();
    const clave = await abrirEditando(m, "/a.pdf", 1);
    con(m, clave, texto("t1", "  "));
    await f.guardarEditado(m, clave);
    expect(aviso(m)).toEqual({ texto: "Escriba, edite, tape o marque algo antes de guardar.", ruta: null });
    expect(pregunta(m)).toBeUndefined();
    expect(llamadasDe("shell:rutas.carpeta")).toEqual([]);
  });

  it("asks about cover-only covers, then signatures, then missing characters, in that order", async () => {
    const m = marco();
    const clave = await abrirEditando(m, "/docs/contrato.pdf", 3, { ...infoDe(2), firmas_digitales: true });
    con(m, clave, tapa("c1", false), tapa("c2", false), texto("t1", "ŋ y →"));
    const guardado = f.guardarEditado(m, clave);
    await pausa();
    expect(pregunta(m)).toBe("Algunas tapas solo cubren");
    expect(m.tienda.obtener().confirmacion!.peticion.texto).toMatch(/^2 tapas solo cubren/);
    await contestar(m, true);
    expect(pregunta(m)).toBe("Este PDF tiene firmas digitales");
    await contestar(m, true);
    expect(pregunta(m)).toBe("Algunos caracteres no se pueden escribir");
    expect(m.tienda.obtener().confirmacion!.peticion.texto).toContain("«?»: ŋ →.");
    await contestar(m, true);
    expect(await elegirDestino("/docs/contrato-editado.pdf")).toEqual({ partes: ["/docs", "contrato-editado.pdf"] });
    const args = await responder("editar", { modo: "incremental", sustituidas: 0, sin_letra: false });
    expect(args).toEqual({
      id: 3,
      destino: "/docs/contrato-editado.pdf",
      ediciones: {
        textos: [
          {
            pagina: 1,
            rect: { x0: 5, y0: 5, x1: 105, y1: 17 },
            texto: "ŋ y →",
            estilo: (texto("", "") as { estilo: object }).estilo,
          },
        ],
        bloques: [],
        tapas: [0, 1].map(() => ({
          pagina: 0,
          rect: { x0: 10, y0: 10, x1: 50, y1: 30 },
          color: [255, 255, 255],
          borrar: false,
        })),
        marcas: [],
      },
    });
    expect(aviso(m)?.texto).toBe(
      "Copia guardada en /docs/contrato-editado.pdf. Las marcas se agregaron en una actualización del archivo y las firmas digitales se conservan.",
    );
    await responder("abrir_documento", { id: 4, locked: false });
    await responder("info_documento", infoDe(1));
    await responder("indice", []);
    await guardado;
    expect(buscarPestana(m, clave)!.editar).toEqual(edicionVacia());
    const v = m.tienda.obtener();
    expect(v.pestanas.pestanas.find((p) => p.clave === v.pestanas.activa)?.ruta).toBe("/docs/contrato-editado.pdf");
  });

  it.each([
    ["a copy opens in its new tab", "/docs/b.pdf"],
    ["the tab's own file shows again", "/docs/a.pdf"],
  ])("%s at the page and zoom the reader was at", async (_caso, destino) => {
    const m = marco();
    const clave = await abrirEditando(m, "/docs/a.pdf", 3, infoDe(9));
    m.tienda.cambiar((v) => ({
      ...v,
      pestanas: { ...v.pestanas, pestanas: v.pestanas.pestanas.map((p) => ({ ...p, zoom: 2, pagina: 6 })) },
    }));
    con(m, clave, resaltado);
    const guardado = f.guardarEditado(m, clave);
    await elegirDestino(destino);
    await responder("editar", { modo: "contenido", sustituidas: 0, sin_letra: false });
    await responder("abrir_documento", { id: 4, locked: false });
    await responder("info_documento", infoDe(9));
    await responder("indice", []);
    await guardado;
    const v = m.tienda.obtener();
    expect(v.pestanas.pestanas.find((p) => p.clave === v.pestanas.activa)).toMatchObject({
      ruta: destino,
      zoom: 2,
      pagina: 6,
    });
  });

  /** A tab with an edit whose save dialog has just been answered "/docs/b.pdf"; the file's check is asked. */
  async function guardadoConfirmado() {
    const m = marco();
    const clave = await abrirEditando(m, "/docs/a.pdf", 3);
    con(m, clave, resaltado);
    const guardado = f.guardarEditado(m, clave);
    await pausa();
    await responder("shell:rutas.carpeta", "/docs");
    await responder("shell:rutas.unir", "/docs/x.pdf");
    await responder("shell:dialogo.guardar", "/docs/b.pdf");
    return { m, clave, guardado };
  }

  // The page hears of the dialog's answer, then checks the file before it writes: a close given meanwhile waits
  // for the write, says so, and is carried out once the copy is written.
  it.each([
    ["the window", "just after the save dialog was confirmed", "Se termina de guardar; después se cierra Kiv PDF."],
    ["the tab", "just after the save dialog was confirmed", "Se termina de guardar a.pdf; después se cierra."],
    ["the window", "while the back end writes", "Se termina de guardar; después se cierra Kiv PDF."],
    ["the tab", "while the back end writes", "Se termina de guardar a.pdf; después se cierra."],
  ])("%s closed %s waits for the write and says so", async (que, cuando, texto) => {
    const { m, clave, guardado } = await guardadoConfirmado();
    if (cuando === "while the back end writes") await responder("existe", false);
    expect(llamadasDe("editar")).toHaveLength(cuando === "while the back end writes" ? 1 : 0);
    const cierre = que === "the window" ? pedirCierre(m) : d.cerrarPestana(m, clave);
    await pausa();
    expect(aviso(m)?.texto).toBe(texto);
    expect(m.tienda.obtener().confirmacion).toBeNull();
    if (cuando !== "while the back end writes") await responder("existe", false);
    await responder("editar", { modo: "contenido", sustituidas: 0, sin_letra: false });
    await responder("abrir_documento", { id: 4, locked: false });
    await responder("info_documento", infoDe(2));
    await responder("indice", []);
    await guardado;
    await pausa();
    if (que === "the window") {
      await responder("marcar_cambios", null);
      await responder("shell:ventana.destruir", null);
    }
    await cierre;
    expect(m.tienda.obtener().confirmacion).toBeNull();
    expect(llamadasDe("editar")).toHaveLength(1);
    if (que === "the tab") expect(buscarPestana(m, clave)).toBeUndefined();
  });

  it("a close held by a confirmed dialog goes on once the flow ends without writing", async () => {
    const { m, clave, guardado } = await guardadoConfirmado();
    const cierre = d.cerrarPestana(m, clave);
    await responder("existe", true);
    // "Replace b.pdf?" refused: nothing is written, and the close asks about the unsaved edits as usual.
    expect(pregunta(m)).toBe("¿Reemplazar «b.pdf»?");
    await contestar(m, false);
    await guardado;
    await pausa();
    expect(m.tienda.obtener().confirmacion?.peticion.texto).toContain("a.pdf");
    await contestar(m, true);
    await cierre;
    expect(buscarPestana(m, clave)).toBeUndefined();
    expect(llamadasDe("editar")).toEqual([]);
  });

  it("a refusal of the first question ends the flow with no further question", async () => {
    const m = marco();
    const clave = await abrirEditando(m, "/docs/a.pdf", 3, { ...infoDe(2), firmas_digitales: true });
    con(m, clave, tapa("c1", false));
    const guardado = f.guardarEditado(m, clave);
    await pausa();
    await contestar(m, false);
    await guardado;
    expect(pregunta(m)).toBeUndefined();
    expect(llamadasDe("shell:rutas.carpeta")).toEqual([]);
  });

  it("the state sent is the one taken at the start, not what was typed while the dialog was open", async () => {
    const m = marco();
    const clave = await abrirEditando(m, "/docs/a.pdf", 3);
    con(m, clave, resaltado);
    const guardado = f.guardarEditado(m, clave);
    await pausa();
    await responder("shell:rutas.carpeta", "/docs");
    await responder("shell:rutas.unir", "/docs/a-editado.pdf");
    con(m, clave, tapa("tarde"));
    await responderGuardar("/docs/a-editado.pdf");
    const args = await responder("editar", { modo: "contenido", sustituidas: 0, sin_letra: false });
    expect(args["ediciones"] as { marcas: unknown[]; tapas: unknown[] }).toMatchObject({
      marcas: [resaltado.marca],
      tapas: [],
    });
    await fallar("abrir_documento", { tipo: "Internal" });
    await guardado;
  });

  it.each([
    [{ modo: "contenido", sustituidas: 0, sin_letra: false }, "Copia editada guardada en /docs/b.pdf."],
    [
      { modo: "contenido", sustituidas: 3, sin_letra: true },
      "Copia editada guardada en /docs/b.pdf. 3 párrafos se escribieron con una letra parecida porque la original no tenía todos los caracteres. Algunos caracteres no estaban en la letra y salieron como «?».",
    ],
    [
      {
        modo: "contenido",
        sustituidas: 0,
        sin_letra: false,
        reducidos: [
          { pagina: 0, indice: 2, escala: 0.9 },
          { pagina: 1, indice: 0, escala: 0.846 },
        ],
      },
      "Copia editada guardada en /docs/b.pdf. 2 párrafos se escribieron más pequeños para caber en su sitio, hasta el 85 % de su tamaño.",
    ],
    [{ modo: "contenido", sustituidas: 0, sin_letra: false, reducidos: [] }, "Copia editada guardada en /docs/b.pdf."],
  ])("the answer %o says %j", async (informe, texto) => {
    const m = marco();
    const clave = await abrirEditando(m, "/docs/a.pdf", 3);
    con(m, clave, resaltado);
    const guardado = f.guardarEditado(m, clave);
    await elegirDestino("/docs/b.pdf");
    await responder("editar", informe);
    expect(aviso(m)).toEqual({ texto, ruta: "/docs/b.pdf" });
    await fallar("abrir_documento", { tipo: "Internal" });
    await guardado;
  });

  it.each([
    [
      { tipo: "Certificado" },
      "No se pudo guardar la copia editada: El PDF está certificado y su autor no permite agregarle marcas.",
    ],
    [
      { tipo: "Escritura", detalle: "disco lleno" },
      "No se pudo guardar la copia editada: revise que la carpeta exista y que tenga permiso (disco lleno)",
    ],
  ])("a failure %o says why and keeps every element", async (error, texto) => {
    const m = marco();
    const clave = await abrirEditando(m, "/docs/a.pdf", 3);
    con(m, clave, resaltado, tapa("c1"));
    const antes = buscarPestana(m, clave)!.editar;
    const guardado = f.guardarEditado(m, clave);
    await elegirDestino("/docs/b.pdf");
    await fallar("editar", error);
    await guardado;
    expect(aviso(m)).toEqual({ texto, ruta: null });
    expect(buscarPestana(m, clave)!.editar).toBe(antes);
    expect(esperando("abrir_documento")).toEqual([]);
  });

  it("over its own file reloads the tab in edit mode and opens no second tab", async () => {
    const m = marco();
    m.tienda.cambiar((v) => ({ ...v, cinta: "editar" }));
    const clave = await abrirEditando(m, "/docs/a.pdf", 3);
    con(m, clave, resaltado);
    const guardado = f.guardarEditado(m, clave);
    await elegirDestino("/docs/a.pdf");
    await responder("editar", { modo: "contenido", sustituidas: 0, sin_letra: false });
    await responder("cerrar_documento", null);
    await responder("abrir_documento", { id: 9, locked: false });
    await responder("info_documento", infoDe(2));
    await responder("indice", []);
    await guardado;
    const v = m.tienda.obtener();
    expect(v.pestanas.pestanas).toHaveLength(1);
    expect(buscarPestana(m, clave)).toMatchObject({ id: 9, modo: "editar", editar: edicionVacia() });
  });
});

describe("closing a tab while its save runs", () => {
  it.each([
    ["the save ends well: the tab closes with no question, its document only after the write", true],
    ["the save fails: it says so, and only then the question about the work it did not keep", false],
  ])("%s", async (_caso, bien) => {
    const m = marco();
    const clave = await abrirEditando(m, "/docs/a.pdf", 3);
    con(m, clave, resaltado);
    const guardado = f.guardarEditado(m, clave);
    await elegirDestino("/docs/b.pdf");
    expect(esperando("editar")).toHaveLength(1);
    const cerrando = d.cerrarPestana(m, clave);
    await pausa();
    // Nothing is asked and the document stays open while the write runs.
    expect(pregunta(m)).toBeUndefined();
    expect(llamadasDe("cerrar_documento")).toEqual([]);
    expect(aviso(m)?.texto).toBe("Se termina de guardar a.pdf; después se cierra.");
    if (bien) {
      await responder("editar", { modo: "contenido", sustituidas: 0, sin_letra: false });
      await fallar("abrir_documento", { tipo: "Internal" });
      await guardado;
      await cerrando;
      expect(pregunta(m)).toBeUndefined();
      expect(buscarPestana(m, clave)).toBeUndefined();
      expect(llamadasDe("cerrar_documento")).toEqual([{ id: 3 }]);
      // What the save said stays once its tab has gone.
      expect(aviso(m)?.texto).toBe("Copia editada guardada en /docs/b.pdf.");
      return;
    }
    await fallar("editar", { tipo: "Escritura", detalle: "disco lleno" });
    await guardado;
    await pausa();
    expect(aviso(m)?.texto).toContain("No se pudo guardar la copia editada");
    expect(pregunta(m)).toBe("¿Descartar los cambios?");
    await contestar(m, false);
    await cerrando;
    expect(buscarPestana(m, clave)).toBeDefined();
  });
});

describe("the Editar PDF menu", () => {
  async function abrirLeyendo(m: M, info: InfoDocumento = infoDe(1)) {
    const clave = d.abrirRuta(m, "/docs/a.pdf");
    await pausa();
    await responder("abrir_documento", { id: 1, locked: false });
    await responder("info_documento", info);
    await responder("indice", []);
    return clave;
  }
  const herramienta = (m: M) => m.tienda.obtener().edicion.herramienta;

  it("holds every editing item, Ctrl+Alt+T adding text", () => {
    const acciones = accionesMenu(marco(), () => undefined);
    const menu = paraShell(
      conAcciones(adaptarMenuPc(definicionMenu(traducir, "sistema")), (id) => acciones[id] !== undefined),
    );
    const editarPdf = menu.find((n) => n.tipo === "submenu" && n.texto === "Editar PDF");
    const items = editarPdf?.tipo === "submenu" ? editarPdf.nodos.flatMap((n) => (n.tipo === "item" ? [n] : [])) : [];
    expect(items.map((n) => n.id)).toEqual([...herramientasEdicion, "guardarEditado"]);
    expect(items[0]).toMatchObject({ id: "agregarTexto", acelerador: "<Control><Alt>t" });
    const ver = menu.find((n) => n.tipo === "submenu" && n.texto === "Ver");
    expect(ver?.tipo === "submenu" && ver.nodos.find((n) => n.tipo === "item" && n.id === "cintaEditar")).toMatchObject(
      { acelerador: "<Control><Alt>e" },
    );
  });

  it.each(herramientasEdicion)(
    "%s takes a reading tab to edit mode with that tool chosen, and chosen again keeps it",
    async (id) => {
      const m = marco();
      const acciones = accionesMenu(m, () => undefined);
      const clave = await abrirLeyendo(m);
      acciones[id]!();
      acciones[id]!();
      expect(buscarPestana(m, clave)!.modo).toBe("editar");
      expect(herramienta(m)).toBe(id);
    },
  );

  it("choosing a tool clears the selection; a tool the document forbids only says why", async () => {
    const m = marco();
    const acciones = accionesMenu(m, () => undefined);
    const clave = await abrirLeyendo(m, { ...infoDe(1), permite_anotar: false });
    acciones.tapar!();
    con(m, clave, tapa("c1"));
    expect(buscarPestana(m, clave)!.editar!.seleccion).toBe("c1");
    acciones.agregarTexto!();
    expect(buscarPestana(m, clave)!.editar!.seleccion).toBeNull();
    acciones.resaltar!();
    expect(herramienta(m)).toBe("agregarTexto");
    expect(aviso(m)).toEqual({
      texto: "El autor del PDF no permite agregarle marcas (resaltados, dibujos o notas).",
      ruta: null,
    });
  });

  it("Editar enters edit mode and leaves it again; on the home screen no item does anything", async () => {
    const m = marco();
    const acciones = accionesMenu(m, () => undefined);
    for (const id of ["cintaEditar", ...herramientasEdicion, "guardarEditado"]) acciones[id]!();
    expect(m.tienda.obtener()).toMatchObject({ aviso: null, edicion: { herramienta: null } });
    const clave = await abrirLeyendo(m);
    acciones.cintaEditar!();
    expect(buscarPestana(m, clave)!.modo).toBe("editar");
    acciones.cintaEditar!();
    expect(buscarPestana(m, clave)!.modo).toBe("leer");
  });

  it.each([
    ["guardarEditado", "leer"],
    ["guardarEditado", "editar"],
    ["guardarComo", "editar"],
  ] as const)("%s in mode %s saves the edited copy", async (id, modo) => {
    const m = marco();
    const acciones = accionesMenu(m, () => undefined);
    const clave = await abrirLeyendo(m);
    cambiarModo(m, clave, "editar");
    con(m, clave, resaltado);
    cambiarModo(m, clave, modo === "leer" ? "inicio" : modo);
    acciones[id]!();
    await elegirDestino("/docs/b.pdf");
    expect(esperando("editar")).toHaveLength(1);
  });
});
