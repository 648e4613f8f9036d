import { beforeEach, describe, expect, it, vi } from "vitest";

// The transport is replaced: every call is recorded and answered with null.
const llamadas: { nombre: string; args: Record<string, unknown> }[] = [];
const canal = { __kivCanal: 7 };
const canales: ((registro: unknown) => void)[] = [];
const respuesta: { rechazo?: unknown } = {};
vi.mock("../../src/base/cliente/transporte", () => ({
  invocar: (nombre: string, args: Record<string, unknown> = {}) => {
    llamadas.push({ nombre, args });
    return "rechazo" in respuesta ? Promise.reject(respuesta.rechazo) : Promise.resolve(null);
  },
  crearCanal: (alRecibir: (registro: unknown) => void) => {
    canales.push(alRecibir);
    return canal;
  },
  escuchar: (evento: string, alRecibir: (datos: unknown) => void) => {
    oyentes.set(evento, alRecibir);
    return Promise.resolve(() => undefined);
  },
}));
const oyentes = new Map<string, (datos: unknown) => void>();

const c = await import("../../src/base/cliente/comandos");
const s = await import("../../src/base/cliente/shell");
const e = await import("../../src/base/cliente/eventos");

const rect = { x0: 1, y0: 2, x1: 3, y1: 4 };
const ref = { doc: 1, page: 0, rotacion: 90 };
const ediciones = { textos: [], bloques: [], tapas: [], marcas: [] };
const opciones = { formato: "png" as const, ppp: 150, paginas: [], carpeta: "/c", base: "b" };
const ajustes = { tsa: "", ltv: false, pkcs11: "" };
const origen = { tipo: "p12" as const, ruta: "/k.p12", contrasena: "x" };
const apariencia = { pagina: 0, rect, firma: null, lineas: ["a", "b"] };
const avanzar = () => undefined;

// Each row: the call, then the command name and the argument object it must send, keys in order.
const casos: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["abrirDocumento", () => c.abrirDocumento("/a.pdf"), "abrir_documento", { ruta: "/a.pdf" }],
  ["desbloquear", () => c.desbloquear(3, "pw"), "desbloquear", { id: 3, contrasena: "pw" }],
  ["infoDocumento", () => c.infoDocumento(3), "info_documento", { id: 3 }],
  ["buscar", () => c.buscar(3, "hola"), "buscar", { id: 3, texto: "hola" }],
  ["indice", () => c.indice(3), "indice", { id: 3 }],
  ["cerrarDocumento", () => c.cerrarDocumento(3), "cerrar_documento", { id: 3 }],
  ["imprimir without password", () => c.imprimir(3, null), "imprimir", { id: 3, contrasena: null }],
  ["imprimir", () => c.imprimir(3, "pw"), "imprimir", { id: 3, contrasena: "pw" }],
  ["guardarCopia", () => c.guardarCopia(3, "/d.pdf"), "guardar_copia", { id: 3, destino: "/d.pdf" }],
  ["componer", () => c.componer([ref], "/d.pdf"), "componer", { paginas: [ref], destino: "/d.pdf" }],
  [
    "separar",
    () => c.separar([[ref], [ref]], "/c", "b"),
    "separar",
    { grupos: [[ref], [ref]], carpeta: "/c", base: "b" },
  ],
  ["marcarCambios", () => c.marcarCambios(true), "marcar_cambios", { hay: true }],
  ["existe", () => c.existe("/a"), "existe", { ruta: "/a" }],
  ["archivosPendientes", () => c.archivosPendientes(), "archivos_pendientes", {}],
  [
    "archivosExistentes",
    () => c.archivosExistentes("/c", ["a", "b"]),
    "archivos_existentes",
    { carpeta: "/c", nombres: ["a", "b"] },
  ],
  ["plataforma", () => c.plataforma(), "plataforma", {}],
  ["lugaresFirma", () => c.lugaresFirma(3, 0, 8), "lugares_firma", { id: 3, desde: 0, hasta: 8 }],
  ["firmasListar", () => c.firmasListar(), "firmas_listar", {}],
  [
    "firmasGuardarDibujo",
    () => c.firmasGuardarDibujo("Mi firma", new Uint8Array([137, 80, 0, 255])),
    "firmas_guardar_dibujo",
    { nombre: "Mi firma", png: [137, 80, 0, 255] },
  ],
  [
    "firmasImportar",
    () => c.firmasImportar("/s.jpg", "Sello", true),
    "firmas_importar",
    { ruta: "/s.jpg", nombre: "Sello", quitarFondo: true },
  ],
  ["firmasRenombrar", () => c.firmasRenombrar("f1", "Otra"), "firmas_renombrar", { id: "f1", nombre: "Otra" }],
  ["firmasBorrar", () => c.firmasBorrar("f1"), "firmas_borrar", { id: "f1" }],
  ["firmar", () => c.firmar(3, [], [], "/d.pdf"), "firmar", { id: 3, estampas: [], textos: [], destino: "/d.pdf" }],
  ["bloquesTexto", () => c.bloquesTexto(3, 2), "bloques_texto", { id: 3, pagina: 2 }],
  ["colorFondo", () => c.colorFondo(3, 2, rect), "color_fondo", { id: 3, pagina: 2, rect }],
  [
    "seleccionTexto",
    () => c.seleccionTexto(3, 2, [10, 20], [30, 40]),
    "seleccion_texto",
    { id: 3, pagina: 2, a: [10, 20], b: [30, 40] },
  ],
  ["editar", () => c.editar(3, ediciones, "/d.pdf"), "editar", { id: 3, ediciones, destino: "/d.pdf" }],
  [
    "vistaEdicion",
    () => c.vistaEdicion(3, 2, ediciones, 1.5),
    "vista_edicion",
    { id: 3, pagina: 2, ediciones, escala: 1.5 },
  ],
  [
    "convertirAWord",
    () => c.convertirAWord(3, "/d.docx", avanzar),
    "convertir_a_word",
    { id: 3, destino: "/d.docx", avance: canal },
  ],
  [
    "convertirATexto",
    () => c.convertirATexto(3, "/d.txt", avanzar),
    "convertir_a_texto",
    { id: 3, destino: "/d.txt", avance: canal },
  ],
  [
    "convertirAImagenes",
    () => c.convertirAImagenes(3, opciones, avanzar),
    "convertir_a_imagenes",
    { id: 3, opciones, avance: canal },
  ],
  [
    "convertirAPdf",
    () => c.convertirAPdf(["/a.png"], "/d.pdf", avanzar),
    "convertir_a_pdf",
    { rutas: ["/a.png"], destino: "/d.pdf", avance: canal },
  ],
  ["cancelarConversion", () => c.cancelarConversion(), "cancelar_conversion", {}],
  ["estadoLibreOffice", () => c.estadoLibreOffice(), "estado_libreoffice", {}],
  ["descargarLibreOffice", () => c.descargarLibreOffice(avanzar), "descargar_libreoffice", { avance: canal }],
  ["firmaAjustes", () => c.firmaAjustes(), "firma_ajustes", {}],
  ["firmaGuardarAjustes", () => c.firmaGuardarAjustes(ajustes), "firma_guardar_ajustes", { nuevos: ajustes }],
  ["certificadoP12", () => c.certificadoP12("/k.p12", "pw"), "certificado_p12", { ruta: "/k.p12", contrasena: "pw" }],
  ["llaveroIdentidades", () => c.llaveroIdentidades(), "llavero_identidades", {}],
  ["pkcs11Bibliotecas", () => c.pkcs11Bibliotecas(), "pkcs11_bibliotecas", {}],
  ["pkcs11Tokens", () => c.pkcs11Tokens("/m.so"), "pkcs11_tokens", { modulo: "/m.so" }],
  [
    "pkcs11Certificados",
    () => c.pkcs11Certificados("/m.so", 2, "1234"),
    "pkcs11_certificados",
    { modulo: "/m.so", ranura: 2, pin: "1234" },
  ],
  [
    "firmarDigital invisible",
    () => c.firmarDigital(3, origen, null, null, "/d.pdf"),
    "firmar_digital",
    { id: 3, origen, campo: null, apariencia: null, destino: "/d.pdf" },
  ],
  [
    "firmarDigital visible",
    () => c.firmarDigital(3, origen, "Firma1", apariencia, "/d.pdf"),
    "firmar_digital",
    { id: 3, origen, campo: "Firma1", apariencia, destino: "/d.pdf" },
  ],
  ["verificarFirmas", () => c.verificarFirmas(3), "verificar_firmas", { id: 3 }],
  // Shell facilities
  [
    "dialogoAbrir",
    () => s.dialogoAbrir({ multiple: true, filtros: [{ nombre: "PDF", extensiones: ["pdf"] }] }),
    "shell:dialogo.abrir",
    { multiple: true, filtros: [{ nombre: "PDF", extensiones: ["pdf"] }] },
  ],
  [
    "dialogoGuardar",
    () => s.dialogoGuardar("/c/a.pdf", { nombre: "PDF", extensiones: ["pdf"] }),
    "shell:dialogo.guardar",
    { ruta: "/c/a.pdf", filtro: { nombre: "PDF", extensiones: ["pdf"] } },
  ],
  ["abrirDireccion", () => s.abrirDireccion("https://x.org"), "shell:abridor.abrir", { url: "https://x.org" }],
  ["mostrarEnCarpeta", () => s.mostrarEnCarpeta("/c/a.pdf"), "shell:abridor.mostrar", { ruta: "/c/a.pdf" }],
  ["reiniciarProceso", () => s.reiniciarProceso(), "shell:proceso.reiniciar", {}],
  ["reiniciarProceso con pestañas", () => s.reiniciarProceso("[]"), "shell:proceso.reiniciar", { pestanas: "[]" }],
  ["pestanasDelReinicio", () => s.pestanasDelReinicio(), "shell:proceso.pestanas", {}],
  ["versionAplicacion", () => s.versionAplicacion(), "shell:app.version", {}],
  ["destruirVentana", () => s.destruirVentana(), "shell:ventana.destruir", {}],
  ["carpetaEscritorio", () => s.carpetaEscritorio(), "shell:rutas.escritorio", {}],
  ["unirRutas", () => s.unirRutas("/c", "a.pdf"), "shell:rutas.unir", { partes: ["/c", "a.pdf"] }],
  ["carpetaDe", () => s.carpetaDe("/c/a.pdf"), "shell:rutas.carpeta", { ruta: "/c/a.pdf" }],
  ["nombreBase", () => s.nombreBase("/c/a.pdf"), "shell:rutas.base", { ruta: "/c/a.pdf" }],
];

describe("each wrapper sends exactly its listed keys", () => {
  beforeEach(() => {
    llamadas.length = 0;
  });

  it.each(casos)("%s", async (_caso, llamar, nombre, args) => {
    await llamar();
    expect(llamadas).toHaveLength(1);
    expect(llamadas[0]!.nombre).toBe(nombre);
    expect(llamadas[0]!.args).toStrictEqual(args);
    expect(Object.keys(llamadas[0]!.args)).toEqual(Object.keys(args));
  });

  it("covers the 43 commands of the back end", () => {
    const comandos = new Set(casos.map(([, , nombre]) => nombre).filter((n) => !n.startsWith("shell:")));
    expect(comandos.size).toBe(43);
  });

  it("png travels as a JSON array of numbers", async () => {
    llamadas.length = 0;
    await c.firmasGuardarDibujo("x", new Uint8Array([1, 2]));
    expect(JSON.stringify(llamadas[0]!.args)).toBe('{"nombre":"x","png":[1,2]}');
  });
});

describe("progress channels", () => {
  it("hand each record to the caller's callback in order", async () => {
    const recibidos: unknown[] = [];
    canales.length = 0;
    await c.convertirAWord(1, "/d.docx", (a) => recibidos.push(a));
    canales[0]!({ hecho: 0, total: 2 });
    canales[0]!({ hecho: 1, total: 2 });
    expect(recibidos).toEqual([
      { hecho: 0, total: 2 },
      { hecho: 1, total: 2 },
    ]);
  });
});

describe("rejections", () => {
  it.each([
    ["an error object", { tipo: "PageOutOfRange", page: 9, count: 2 }],
    ["a bridge text", "invalid args `id` for command `info_documento`"],
  ])("pass %s on unchanged", async (_caso, rechazo) => {
    respuesta.rechazo = rechazo;
    try {
      await expect(c.infoDocumento(1)).rejects.toBe(rechazo);
    } finally {
      delete respuesta.rechazo;
    }
  });
});

describe("shell answers and events", () => {
  it.each([
    ["a cancelled dialog", null, []],
    ["one path", "/a.pdf", ["/a.pdf"]],
    ["several paths", ["/a.pdf", "/b.pdf"], ["/a.pdf", "/b.pdf"]],
  ])("%s", (_caso, respuesta, rutas) => {
    expect(s.rutasElegidas(respuesta)).toEqual(rutas);
  });

  it.each([
    ["pedir-salir", () => e.alPedirSalir(() => undefined)],
    ["abrir-archivos", () => e.alAbrirArchivos(() => undefined)],
    ["kiv:cerrar-ventana", () => e.alPedirCierre(() => undefined)],
  ])("listens to %s", async (evento, escucharlo) => {
    oyentes.clear();
    await escucharlo();
    expect([...oyentes.keys()]).toEqual([evento]);
  });

  it.each([
    [{ paths: ["/a.pdf", "/b.png"] }, ["/a.pdf", "/b.png"]],
    [{ paths: "/a.pdf" }, []],
    [null, []],
  ])("dropped files %j give %j", async (datos, rutas) => {
    const recibidas: string[][] = [];
    await e.alSoltar((r) => recibidas.push(r));
    oyentes.get("kiv:soltar")!(datos);
    expect(recibidas).toEqual([rutas]);
  });
});
