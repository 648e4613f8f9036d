// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { tieneCambios } from "../../src/tienda/cambios";
import { ventanaInicial } from "../../src/tienda/estado";
import { buscarPestana, crearMarco } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { infoDe } from "./documentos";
import { esperando, llamadasDe, pausa, reiniciarPuente, responder, responderGuardar } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
// The texts are the Spanish ones.
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const d = await import("../../src/flujos/documentos");
const o = await import("../../src/flujos/organizar");
const { cambiarModo } = await import("../../src/flujos/modo");
const { herramientaInicio, seguirPendiente } = await import("../../src/flujos/pendiente");
const r = await import("../../src/modelos/organizador/receta");
const f = await import("../../src/flujos/estampar");
const { agregarEstampa } = await import("../../src/modelos/estampar/modelo");

const marco = () => crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
type M = ReturnType<typeof marco>;
const pestanas = (m: M) => m.tienda.obtener().pestanas.pestanas;
const aviso = (m: M) => m.tienda.obtener().aviso;
const orden = (m: M, clave: string) => buscarPestana(m, clave)!.organizar!.paginas.map((p) => `${p.doc}:${p.page}`);

/** A ready tab of the path, in organiser mode. */
async function abrirOrganizando(m: M, ruta: string, id: number, paginas = 3): Promise<string> {
  const abierta = d.abrirRuta(m, ruta);
  await pausa();
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", infoDe(paginas));
  await responder("indice", []);
  const clave = await abierta;
  cambiarModo(m, clave, "organizar");
  return clave;
}

/** Answers the opening of a file for composing, not locked. */
async function abrirFuente(id: number, paginas: number): Promise<void> {
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", infoDe(paginas));
}

beforeEach(reiniciarPuente);

describe("inserting files", () => {
  it("inserts the chosen files' pages after the last selected page, selected, and keeps them as the tab's extras", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 5);
    o.cambiarReceta(m, clave, (x) => r.seleccionarPagina(r.seleccionarPagina(x, 1, "solo"), 4, "alternar"));
    const insertado = o.insertarPdf(m, clave);
    await pausa();
    expect(await responder("shell:rutas.carpeta", "/d")).toEqual({ ruta: "/d/a.pdf" });
    expect(await responder("shell:dialogo.abrir", ["/x/b.pdf", "/x/c.pdf"])).toMatchObject({ carpeta: "/d" });
    await abrirFuente(2, 1);
    await abrirFuente(3, 2);
    await insertado;
    expect(orden(m, clave)).toEqual(["1:0", "1:1", "1:2", "1:3", "1:4", "2:0", "3:0", "3:1"]);
    expect(buscarPestana(m, clave)).toMatchObject({ extras: [2, 3], organizar: { seleccion: [5, 6, 7] } });
    expect(m.tienda.obtener().fuentes.get(3)).toMatchObject({ titulo: "c.pdf", cifrado: false });
  });

  it("a tab closed while files open for inserting releases them and inserts nothing", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1);
    const insertado = o.insertarPdf(m, clave);
    await pausa();
    await responder("shell:rutas.carpeta", "/d");
    await responder("shell:dialogo.abrir", ["/x/b.pdf"]);
    await responder("abrir_documento", { id: 2, locked: false });
    await d.cerrarPestana(m, clave);
    await responder("info_documento", infoDe(2));
    await insertado;
    expect(pestanas(m)).toEqual([]);
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 1 }, { id: 2 }]);
    expect(m.tienda.obtener().fuentes.size).toBe(0);
  });
});

describe("merging", () => {
  it("three files with the second locked and its prompt cancelled give the first and third files' pages", async () => {
    const m = marco();
    const juntado = o.juntarPdf(m);
    await pausa();
    await responder("shell:dialogo.abrir", ["/x/uno.pdf", "/x/dos.pdf", "/x/tres.pdf"]);
    await abrirFuente(1, 2);
    await responder("abrir_documento", { id: 2, locked: true });
    const peticion = m.tienda.obtener().contrasenaComponer!;
    expect(peticion.nombre).toBe("dos.pdf");
    peticion.cancelar();
    await pausa();
    expect(aviso(m)?.texto).toBe("Se omitió dos.pdf: no se escribió la contraseña.");
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 2 }]);
    await abrirFuente(3, 1);
    await juntado;
    const [tab] = pestanas(m);
    expect(tab).toMatchObject({
      ruta: "",
      titulo: "Sin título",
      estado: "lista",
      modo: "organizar",
      id: null,
      extras: [1, 3],
    });
    expect(orden(m, tab!.clave)).toEqual(["1:0", "1:1", "3:0"]);
    expect(m.tienda.obtener().pestanas.activa).toBe(tab!.clave);
    expect(tieneCambios(tab!)).toBe(true);
  });

  it("a wrong password keeps the prompt; the right one uses the file and marks it encrypted", async () => {
    const m = marco();
    const juntado = o.juntarPdf(m);
    await pausa();
    await responder("shell:dialogo.abrir", ["/x/dos.pdf"]);
    await responder("abrir_documento", { id: 2, locked: true });
    const peticion = m.tienda.obtener().contrasenaComponer!;
    const mala = peticion.probar("x");
    await responder("desbloquear", false);
    expect(await mala).toBe(false);
    const buena = peticion.probar("y");
    await responder("desbloquear", true);
    expect(await buena).toBe(true);
    expect(m.tienda.obtener().contrasenaComponer).toBeNull();
    await responder("info_documento", infoDe(1));
    await juntado;
    expect(m.tienda.obtener().fuentes.get(2)).toMatchObject({ cifrado: true });
  });

  it("a file that fails to open is named with its error, and no files means no tab", async () => {
    const m = marco();
    const juntado = o.juntarPdf(m);
    await pausa();
    await responder("shell:dialogo.abrir", ["/x/roto.pdf"]);
    const llamada = esperando("abrir_documento");
    expect(llamada).toEqual([{ ruta: "/x/roto.pdf" }]);
    const { fallar } = await import("./puente-diferido");
    await fallar("abrir_documento", { tipo: "NotAPdf" });
    await juntado;
    expect(aviso(m)?.texto).toBe("roto.pdf: El archivo no es un PDF.");
    expect(pestanas(m)).toEqual([]);
  });
});

describe("splitting", () => {
  it("a split whose second part fails names the first file and why the next failed", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/informe.pdf", 1, 4);
    const separado = o.separarPestana(m, clave, [
      [0, 1],
      [2, 3],
    ]);
    await pausa();
    await responder("shell:rutas.carpeta", "/d");
    expect(await responder("shell:dialogo.abrir", ["/salida"])).toEqual({
      directorio: true,
      carpeta: "/d",
      aceptar: "Elegir",
    });
    const args = await responder("separar", {
      rutas: ["/salida/informe-parte-1.pdf"],
      error: { tipo: "Escritura", detalle: "disco lleno" },
    });
    await separado;
    expect(args).toEqual({
      grupos: [
        [
          { doc: 1, page: 0, rotacion: 0 },
          { doc: 1, page: 1, rotacion: 0 },
        ],
        [
          { doc: 1, page: 2, rotacion: 0 },
          { doc: 1, page: 3, rotacion: 0 },
        ],
      ],
      carpeta: "/salida",
      base: "informe",
    });
    expect(aviso(m)).toEqual({
      texto: expect.stringMatching(/^Se guardó 1 archivo; el siguiente falló: .*disco lleno/),
      ruta: "/salida/informe-parte-1.pdf",
    });
  });
});

describe("saving", () => {
  /** Answers the save dialog's steps for the flow: folder, join, dialog. */
  async function elegirDestino(destino: string, carpeta = "/d"): Promise<Record<string, unknown>> {
    await responder(carpeta === "" ? "shell:rutas.escritorio" : "shell:rutas.carpeta", carpeta || "/Escritorio");
    const unir = await responder("shell:rutas.unir", "sugerida");
    await responderGuardar(destino);
    return unir;
  }

  it("a merge tab saved is closed, and the saved file opens in a tab", async () => {
    const m = marco();
    const juntado = o.juntarPdf(m);
    await pausa();
    await responder("shell:dialogo.abrir", ["/x/uno.pdf"]);
    await abrirFuente(1, 2);
    await juntado;
    const clave = pestanas(m)[0]!.clave;
    const guardado = o.guardarPaginas(m, clave, false);
    await pausa();
    expect((await elegirDestino("/Escritorio/combinado.pdf", "")).partes).toEqual(["/Escritorio", "combinado.pdf"]);
    expect(await responder("componer", null)).toMatchObject({ destino: "/Escritorio/combinado.pdf" });
    expect(buscarPestana(m, clave)).toBeUndefined();
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 1 }]);
    await responder("abrir_documento", { id: 5, locked: false });
    await responder("info_documento", infoDe(2));
    await responder("indice", []);
    await guardado;
    expect(pestanas(m)).toMatchObject([{ ruta: "/Escritorio/combinado.pdf", estado: "lista", id: 5, modo: "leer" }]);
    expect(aviso(m)?.texto).toBe("Guardado en /Escritorio/combinado.pdf");
  });

  it("a document tab saved elsewhere reads its own file again, and the saved file opens in its own tab with the message", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    o.cambiarReceta(m, clave, (x) => r.rotarSeleccion(r.seleccionarPagina(x, 0, "solo"), 90));
    const guardado = o.guardarPaginas(m, clave, false);
    await pausa();
    expect((await elegirDestino("/d/b.pdf")).partes).toEqual(["/d", "a-organizado.pdf"]);
    expect((await responder("componer", null)).paginas).toEqual([
      { doc: 1, page: 0, rotacion: 90 },
      { doc: 1, page: 1, rotacion: 0 },
      { doc: 1, page: 2, rotacion: 0 },
    ]);
    expect(buscarPestana(m, clave)).toMatchObject({
      ruta: "/d/a.pdf",
      estado: "lista",
      id: 1,
      modo: "leer",
      organizar: null,
      extras: [],
    });
    expect(await responder("abrir_documento", { id: 2, locked: false })).toEqual({ ruta: "/d/b.pdf" });
    await responder("info_documento", infoDe(3));
    await responder("indice", []);
    await guardado;
    const activa = m.tienda.obtener().pestanas.activa;
    expect(pestanas(m).map((p) => [p.ruta, p.clave === activa])).toEqual([
      ["/d/a.pdf", false],
      ["/d/b.pdf", true],
    ]);
    expect(aviso(m)?.texto).toBe("Guardado en /d/b.pdf");
  });

  it("a document tab saved over its own file reloads it", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    o.cambiarReceta(m, clave, (x) => r.borrarSeleccion(r.seleccionarPagina(x, 0, "solo")));
    const guardado = o.guardarPaginas(m, clave, false);
    await pausa();
    await elegirDestino("/d/a.pdf");
    await responder("componer", null);
    expect(buscarPestana(m, clave)).toMatchObject({ estado: "cargando", organizar: null });
    await responder("abrir_documento", { id: 9, locked: false });
    await responder("info_documento", infoDe(2));
    await responder("indice", []);
    await guardado;
    // The organiser ribbon tab is still the remembered one: the new file starts organising, unchanged.
    const recargada = buscarPestana(m, clave)!;
    expect(recargada).toMatchObject({ estado: "lista", id: 9, organizar: { paginas: r.paginasDe(9, 2) } });
    expect(tieneCambios(recargada)).toBe(false);
    expect(llamadasDe("cerrar_documento")).toEqual([{ id: 1 }]);
  });

  it("saved over its own file while stamps are placed, asks about the stamps first; refused, nothing is written", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    cambiarModo(m, clave, "firmar");
    const estampa = {
      clave: "s",
      firma: "g-s",
      pagina: 0,
      caja: { x: 40, y: 40, ancho: 150, alto: 80 },
      fecha: false,
      rotacion: 0,
    };
    f.cambiarFirmar(m, clave, (s) => agregarEstampa(s, estampa));
    cambiarModo(m, clave, "organizar");
    o.cambiarReceta(m, clave, (x) => r.borrarSeleccion(r.seleccionarPagina(x, 0, "solo")));
    const guardado = o.guardarPaginas(m, clave, false);
    await pausa();
    await elegirDestino("/d/a.pdf");
    const pregunta = m.tienda.obtener().confirmacion!;
    expect(pregunta.peticion).toMatchObject({
      titulo: "¿Descartar los cambios?",
      peligro: true,
      texto: "Las firmas colocadas en este documento todavía no se guardaron y se perderán al reemplazar el archivo.",
    });
    pregunta.responder(false);
    await guardado;
    expect(llamadasDe("componer")).toEqual([]);
    expect(buscarPestana(m, clave)!.firmar!.colocadas).toHaveLength(1);
  });

  it("an extract saves the selected pages under its suggested name and leaves the tab as it was", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/informe.pdf", 1, 6);
    o.cambiarReceta(m, clave, (x) => r.seleccionarPagina(r.seleccionarPagina(x, 2, "solo"), 4, "rango"));
    const antes = buscarPestana(m, clave);
    const guardado = o.guardarPaginas(m, clave, true);
    await pausa();
    expect((await elegirDestino("/d/informe-paginas-3-5.pdf")).partes).toEqual(["/d", "informe-paginas-3-5.pdf"]);
    expect((await responder("componer", null)).paginas).toHaveLength(3);
    await guardado;
    expect(buscarPestana(m, clave)).toBe(antes);
  });

  it("reading mode saves a copy of the file as opened", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    cambiarModo(m, clave, "inicio");
    const guardado = o.guardarPaginas(m, clave, false);
    await pausa();
    await elegirDestino("/d/copia.pdf");
    expect(await responder("guardar_copia", null)).toEqual({ id: 1, destino: "/d/copia.pdf" });
    await guardado;
    expect(llamadasDe("componer")).toEqual([]);
  });

  it("reading mode's copy over its own file while stamps are placed asks about them as another tab's work", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    cambiarModo(m, clave, "firmar");
    const estampa = {
      clave: "s",
      firma: "g-s",
      pagina: 0,
      caja: { x: 40, y: 40, ancho: 150, alto: 80 },
      fecha: false,
      rotacion: 0,
    };
    f.cambiarFirmar(m, clave, (s) => agregarEstampa(s, estampa));
    cambiarModo(m, clave, "inicio");
    const guardado = o.guardarPaginas(m, clave, false);
    await pausa();
    await elegirDestino("/d/a.pdf");
    const pregunta = m.tienda.obtener().confirmacion!;
    expect(pregunta.peticion.texto).toBe(
      "a.pdf tiene cambios sin guardar en otra pestaña. Si guarda encima, esos cambios se pierden.",
    );
    pregunta.responder(false);
    await guardado;
    expect(llamadasDe("guardar_copia")).toEqual([]);
  });

  it("a failed write shows why and changes nothing", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    o.cambiarReceta(m, clave, (x) => r.borrarSeleccion(r.seleccionarPagina(x, 0, "solo")));
    const antes = buscarPestana(m, clave);
    const guardado = o.guardarPaginas(m, clave, false);
    await pausa();
    await elegirDestino("/d/b.pdf");
    const { fallar } = await import("./puente-diferido");
    await fallar("componer", { tipo: "Escritura", detalle: "sin permiso" });
    await guardado;
    expect(aviso(m)?.texto).toBe("No se pudo guardar: revise que la carpeta exista y que tenga permiso (sin permiso)");
    expect(buscarPestana(m, clave)).toBe(antes);
  });

  it("pages of a signed document are saved only after the warning is accepted", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    m.tienda.cambiar((v) => ({
      ...v,
      fuentes: new Map(v.fuentes).set(1, { ...v.fuentes.get(1)!, info: { ...infoDe(3), firmado: true } }),
    }));
    void o.guardarPaginas(m, clave, false);
    await pausa();
    const confirmacion = m.tienda.obtener().confirmacion!;
    expect(confirmacion.peticion).toMatchObject({ titulo: "Antes de guardar", confirmar: "Continuar", peligro: false });
    confirmacion.responder(false);
    await pausa();
    expect(esperando("shell:rutas.carpeta")).toEqual([]);
  });
});

describe("unsaved arrangements", () => {
  it("closing a tab with an arrangement asks, and one back to its own order does not", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    expect(tieneCambios(buscarPestana(m, clave)!)).toBe(false);
    o.cambiarReceta(m, clave, (x) => r.rotarSeleccion(r.seleccionarPagina(x, 1, "solo"), 90));
    void d.cerrarPestana(m, clave);
    expect(m.tienda.obtener().confirmacion?.peticion.texto).toBe(
      "Los cambios en a.pdf no se guardaron. Si cierra, se pierden.",
    );
    m.tienda.obtener().confirmacion!.responder(false);
    await pausa();
    expect(buscarPestana(m, clave)).toBeDefined();
    o.cambiarReceta(m, clave, (x) => r.rotarSeleccion(r.seleccionarPagina(x, 1, "solo"), 270));
    expect(tieneCambios(buscarPestana(m, clave)!)).toBe(false);
  });

  it("a tab loaded while the organiser ribbon tab is remembered starts organising", async () => {
    const m = crearMarco(crearTienda(ventanaInicial([], "organizar")), tieneCambios);
    const abierta = d.abrirRuta(m, "/d/a.pdf");
    await pausa();
    await responder("abrir_documento", { id: 1, locked: false });
    await responder("info_documento", infoDe(2));
    expect(buscarPestana(m, await abierta)).toMatchObject({
      modo: "organizar",
      organizar: { paginas: r.paginasDe(1, 2) },
    });
  });
});

describe("menu handlers", () => {
  it("undo and redo act on the arrangement, unless a text field has the focus", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    o.cambiarReceta(m, clave, (x) => r.borrarSeleccion(r.seleccionarPagina(x, 0, "solo")));
    const campo = document.createElement("input");
    document.body.append(campo);
    campo.focus();
    o.deshacerRehacer(m, false);
    expect(orden(m, clave)).toEqual(["1:1", "1:2"]);
    campo.remove();
    o.deshacerRehacer(m, false);
    expect(orden(m, clave)).toEqual(["1:0", "1:1", "1:2"]);
    o.deshacerRehacer(m, true);
    expect(orden(m, clave)).toEqual(["1:1", "1:2"]);
  });

  it("the organiser switch goes in and out and keeps the arrangement; a merge tab stays organising", async () => {
    const m = marco();
    const clave = await abrirOrganizando(m, "/d/a.pdf", 1, 3);
    o.cambiarReceta(m, clave, (x) => r.borrarSeleccion(r.seleccionarPagina(x, 0, "solo")));
    o.alternarOrganizar(m);
    expect(buscarPestana(m, clave)).toMatchObject({ modo: "leer", organizar: { paginas: r.paginasDe(1, 3).slice(1) } });
    o.alternarOrganizar(m);
    expect(buscarPestana(m, clave)!.modo).toBe("organizar");
    const { conPestanas } = await import("../../src/tienda/estado");
    m.tienda.cambiar((v) =>
      conPestanas(v, {
        tipo: "composicion",
        clave: "j1",
        titulo: "Sin título",
        organizar: r.recetaInicial(1, 1),
        extras: [],
      }),
    );
    o.alternarOrganizar(m);
    expect(buscarPestana(m, "j1")!.modo).toBe("organizar");
  });
});

describe("home tools", () => {
  it.each([
    ["separar", null, "p"],
    ["extraer", "Seleccione las páginas (Ctrl o Shift y clic) y elija «Extraer…».", null],
  ] as const)("%s opens one file, then organises it", async (herramienta, pista, separa) => {
    const m = marco();
    const dejar = seguirPendiente(m);
    const hecho = herramientaInicio(m, herramienta);
    expect(await responder("shell:dialogo.abrir", ["/d/a.pdf"])).toEqual({
      filtros: [{ nombre: "PDF", extensiones: ["pdf"] }],
    });
    await responder("abrir_documento", { id: 4, locked: false });
    await responder("info_documento", infoDe(2));
    await responder("indice", []);
    await hecho;
    const [tab] = pestanas(m);
    expect(tab).toMatchObject({ modo: "organizar" });
    expect(m.tienda.obtener().separando).toBe(separa === null ? null : tab!.clave);
    expect(aviso(m)?.texto ?? null).toBe(pista);
    expect(m.tienda.obtener().accionPendiente).toBeNull();
    dejar();
  });
});
