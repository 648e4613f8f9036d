// @vitest-environment happy-dom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { tieneCambios } from "../../src/tienda/cambios";
import { ventanaInicial } from "../../src/tienda/estado";
import { crearMarco } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { infoDe } from "./documentos";
import {
  avanzar,
  esperando,
  fallar,
  llamadasDe,
  pausa,
  pendientes,
  reiniciarPuente,
  responder,
  responderGuardar,
} from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
// The texts are the Spanish ones.
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const { controladorConversiones, paginaLibreOffice } = await import("../../src/flujos/conversiones");
const { carpetaInicial } = await import("../../src/flujos/destino");
const { abrirSoltados } = await import("../../src/flujos/entrada");
const { convertirDesdeMenu, herramientaConversion } = await import("../../src/flujos/convertir");
const { seguirPendiente } = await import("../../src/flujos/pendiente");
const { consultarPlataforma } = await import("../../src/base/idioma/traduccion");

const marco = () => crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
type M = ReturnType<typeof marco>;
const aviso = (m: M) => m.tienda.obtener().aviso;
const confirmacion = (m: M) => m.tienda.obtener().confirmacion;

const informe = { id: 4, ruta: "/d/informe.pdf", total: 12, conCambios: false };

// The page runs on Linux: no HEIC, and the "@pc" texts.
beforeAll(async () => {
  const consulta = consultarPlataforma();
  await pausa();
  await responder("plataforma", "linux");
  await consulta;
});

beforeEach(reiniciarPuente);
afterEach(() => {
  vi.useRealTimers();
});

/** Answers the save dialog of a flow: its starting folder, the joined path, and the chosen file. */
async function elegirDestino(elegido: string | null): Promise<Record<string, unknown>> {
  await responder("shell:rutas.carpeta", "/d");
  const unido = await responder("shell:rutas.unir", "/d/propuesto");
  const dialogo = await responderGuardar(elegido);
  return { ...unido, ...dialogo };
}

/** The pictures dialog is answered, then the folder dialog. */
async function elegirImagenes(
  c: ReturnType<typeof controladorConversiones>,
  eleccion: { formato: "png" | "jpg"; ppp: 72 | 150 | 300; paginas: number[] },
  carpeta: string,
) {
  await pausa();
  c.dialogos.imagenes!.responder(eleccion);
  await pausa();
  await responder("shell:rutas.carpeta", "/d");
  await responder("shell:dialogo.abrir", [carpeta]);
}

describe("the starting folder", () => {
  it("is the file's own folder", async () => {
    const carpeta = carpetaInicial("/d/informe.pdf");
    await pausa();
    await responder("shell:rutas.carpeta", "/d");
    expect(await carpeta).toBe("/d");
  });

  it.each([
    ["a document without a path", "", false],
    ["a folder the shell cannot tell", "/d/informe.pdf", true],
  ])("is the desktop for %s", async (_caso, ruta, pregunta) => {
    const carpeta = carpetaInicial(ruta);
    await pausa();
    if (pregunta) await fallar("shell:rutas.carpeta", "no folder");
    await responder("shell:rutas.escritorio", "/home/ana/Escritorio");
    expect(await carpeta).toBe("/home/ana/Escritorio");
  });
});

describe("one flow at a time", () => {
  it("a second conversion while one waits for its destination only says so; once it ends another can start", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const primera = c.aWord(informe);
    await pausa();
    expect(c.ocupado).toBe(true);
    await c.aTexto(informe);
    expect(aviso(m)).toEqual({ texto: "Ya hay una conversión en curso. Espere a que termine.", ruta: null });
    expect(esperando("shell:rutas.carpeta")).toHaveLength(1);

    await elegirDestino(null);
    await primera;
    expect(c.ocupado).toBe(false);
    expect(llamadasDe("convertir_a_word")).toEqual([]);
    void c.aTexto(informe);
    await pausa();
    expect(esperando("shell:rutas.carpeta")).toEqual([{ ruta: "/d/informe.pdf" }]);
  });

  it("the home tile while a conversion runs shows the message and opens no file dialog", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    void c.aPdf();
    await pausa();
    const abiertos = llamadasDe("shell:dialogo.abrir").length;
    herramientaConversion(m, c, "aImagenes");
    convertirDesdeMenu(m, c, "aWord");
    await pausa();
    expect(llamadasDe("shell:dialogo.abrir")).toHaveLength(abiertos);
    expect(aviso(m)?.texto).toBe("Ya hay una conversión en curso. Espere a que termine.");
  });
});

describe("to Word and to text", () => {
  it("unsaved changes are asked about first, and a refusal ends the flow with nothing shown", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = c.aWord({ ...informe, conCambios: true });
    await pausa();
    expect(confirmacion(m)?.peticion).toEqual({
      titulo: "Hay cambios sin guardar",
      texto: "Se convierte el archivo guardado: los cambios sin guardar no se incluyen. ¿Desea seguir?",
      confirmar: "Convertir igual",
      cancelar: "Cancelar",
      peligro: false,
    });
    confirmacion(m)!.responder(false);
    await flujo;
    expect(pendientes).toEqual([]);
    expect(aviso(m)).toBeNull();
    expect(c.ocupado).toBe(false);
  });

  it("proposes the document's name as .docx, shows progress and names the file written", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = c.aWord(informe);
    await pausa();
    await responder("shell:rutas.carpeta", "/d");
    expect(await responder("shell:rutas.unir", "/d/informe.docx")).toEqual({ partes: ["/d", "informe.docx"] });
    expect(await responderGuardar("/e/salida.docx")).toEqual({
      ruta: "/d/informe.docx",
      filtro: { nombre: "Word", extensiones: ["docx"] },
    });
    expect(c.dialogos.progreso).toEqual({
      titulo: "Convertir a Word",
      unidad: "paginas",
      texto: "",
      avance: null,
      cancelando: false,
    });
    const [llamada] = esperando("convertir_a_word");
    expect(llamada).toMatchObject({ id: 4, destino: "/e/salida.docx" });

    // Records faster than the dialog is drawn: the newest one is shown 100 ms after the first.
    vi.useFakeTimers();
    avanzar(llamada!, { hecho: 1, total: 12 });
    avanzar(llamada!, { hecho: 3, total: 12 });
    expect(c.dialogos.progreso?.avance).toBeNull();
    vi.advanceTimersByTime(100);
    expect(c.dialogos.progreso?.avance).toEqual({ hecho: 3, total: 12 });
    avanzar(llamada!, { hecho: 5, total: 12 });
    vi.useRealTimers();

    await responder("convertir_a_word", null);
    await flujo;
    expect(c.dialogos.progreso).toBeNull();
    expect(aviso(m)).toEqual({ texto: "Se guardó salida.docx.", ruta: "/e/salida.docx" });
  });

  it.each([
    ["text with characters names the file", 140, "Se guardó informe.txt."],
    [
      "a scanned document's text says it has none, with the path all the same",
      0,
      "El PDF no tiene texto que se pueda copiar (puede ser un escaneo).",
    ],
  ])("%s", async (_caso, visibles, texto) => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = c.aTexto(informe);
    await pausa();
    expect(await elegirDestino("/d/informe.txt")).toMatchObject({ filtro: { nombre: "Texto", extensiones: ["txt"] } });
    expect(c.dialogos.progreso?.titulo).toBe("Convertir a texto");
    await responder("convertir_a_texto", visibles);
    await flujo;
    expect(aviso(m)).toEqual({ texto, ruta: "/d/informe.txt" });
  });

  it.each([
    [
      "LibreOffice's own failure, with its detail",
      { tipo: "TiempoAgotado" },
      "No se pudo convertir. LibreOffice tardó demasiado y se detuvo la conversión. Pruebe de nuevo o con un documento más chico.",
    ],
    [
      "a document that forbids copying",
      { tipo: "Motor", detalle: { tipo: "Restringido" } },
      "No se pudo convertir. El autor del PDF no permite copiar su contenido: no se puede convertir a Word ni a texto.",
    ],
    [
      "the back end already converting",
      { tipo: "Ocupado" },
      "No se pudo convertir. Ya hay una conversión en curso. Espere a que termine.",
    ],
  ])("a failure is told in the message bar: %s", async (_caso, error, texto) => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = c.aWord(informe);
    await pausa();
    await elegirDestino("/d/informe.docx");
    await fallar("convertir_a_word", error);
    await flujo;
    expect(aviso(m)).toEqual({ texto, ruta: null });
    expect(c.dialogos.progreso).toBeNull();
    expect(c.ocupado).toBe(false);
  });
});

describe("to pictures", () => {
  it("sends the options in order with the document's name as the stem and tells how many were written", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = c.aImagenes(informe);
    await pausa();
    expect(c.dialogos.imagenes?.total).toBe(12);
    await elegirImagenes(c, { formato: "jpg", ppp: 72, paginas: [0, 1] }, "/fotos");
    expect(await responder("archivos_existentes", [])).toEqual({
      carpeta: "/fotos",
      nombres: ["informe-01.jpg", "informe-02.jpg"],
    });
    const [llamada] = esperando("convertir_a_imagenes");
    expect(Object.keys(llamada!["opciones"] as object)).toEqual(["formato", "ppp", "paginas", "carpeta", "base"]);
    expect(llamada!["opciones"]).toEqual({
      formato: "jpg",
      ppp: 72,
      paginas: [0, 1],
      carpeta: "/fotos",
      base: "informe",
    });
    await responder("convertir_a_imagenes", ["/fotos/informe-01.jpg", "/fotos/informe-02.jpg"]);
    await flujo;
    expect(aviso(m)).toEqual({ texto: "Se guardaron 2 imágenes en /fotos.", ruta: "/fotos/informe-01.jpg" });
  });

  it.each([
    [
      "one file",
      ["informe-01.png"],
      "¿Reemplazar «informe-01.png»?",
      "Ya existe un archivo con ese nombre en la carpeta. Si lo reemplaza, se pierde su contenido.",
    ],
    [
      "several",
      ["informe-01.png", "informe-02.png"],
      "Ya existen 2 archivos con esos nombres. ¿Reemplazarlos?",
      "Por ejemplo, «informe-01.png». Si los reemplaza, se pierde su contenido.",
    ],
  ])(
    "files of those names are asked about (%s); a refusal converts nothing",
    async (_caso, existentes, titulo, texto) => {
      const m = marco();
      const c = controladorConversiones(m);
      const flujo = c.aImagenes(informe);
      await elegirImagenes(c, { formato: "png", ppp: 150, paginas: [] }, "/fotos");
      expect((await responder("archivos_existentes", existentes))["nombres"]).toHaveLength(12);
      expect(confirmacion(m)?.peticion).toEqual({
        titulo,
        texto,
        confirmar: "Reemplazar",
        cancelar: "Cancelar",
        peligro: true,
      });
      confirmacion(m)!.responder(false);
      await flujo;
      expect(llamadasDe("convertir_a_imagenes")).toEqual([]);
      expect(c.ocupado).toBe(false);
    },
  );

  it("a cancelled conversion says it was cancelled, and a second one starts at once", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = c.aImagenes(informe);
    await elegirImagenes(c, { formato: "png", ppp: 300, paginas: [] }, "/fotos");
    await responder("archivos_existentes", []);
    c.cancelar();
    c.cancelar();
    expect(c.dialogos.progreso?.cancelando).toBe(true);
    await pausa();
    expect(llamadasDe("cancelar_conversion")).toHaveLength(1);
    await fallar("cancelar_conversion", { tipo: "Internal" });
    await fallar("convertir_a_imagenes", { tipo: "Motor", detalle: { tipo: "Cancelado" } });
    await flujo;
    expect(aviso(m)).toEqual({ texto: "Se canceló la conversión.", ruta: null });
    expect(c.dialogos.progreso).toBeNull();
    void c.aWord(informe);
    await pausa();
    expect(esperando("shell:rutas.carpeta")).toHaveLength(1);
  });

  it("a cancelled pictures dialog ends the flow before any folder is asked", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = c.aImagenes(informe);
    await pausa();
    c.dialogos.imagenes!.responder(null);
    await flujo;
    expect(c.dialogos.imagenes).toBeNull();
    expect(pendientes).toEqual([]);
    expect(c.ocupado).toBe(false);
  });
});

describe("to PDF", () => {
  it.each([
    [
      "a picture and a Word document",
      ["/f/foto.png", "/f/carta.docx"],
      "No se pueden mezclar imágenes y documentos de oficina. Conviértalos por separado.",
    ],
    [
      "two Word documents",
      ["/f/a.docx", "/f/b.doc"],
      "Los documentos de oficina se convierten de a uno. Elija solo uno.",
    ],
    [
      "a HEIC photo on Linux",
      ["/f/foto.png", "/f/Vacaciones.HEIC"],
      "«Vacaciones.HEIC» es una foto HEIC, que en este sistema no se puede convertir. Guárdela como JPG o PNG y vuelva a intentarlo.",
    ],
  ])("dropping %s shows why nothing is converted", async (_caso, rutas, texto) => {
    const m = marco();
    const c = controladorConversiones(m);
    await abrirSoltados(m, rutas, c);
    expect(aviso(m)).toEqual({ texto, ruta: null });
    expect(pendientes).toEqual([]);
  });

  it("dropped files with a PDF among them only open the PDF", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    void abrirSoltados(m, ["/f/foto.png", "/f/a.pdf"], c);
    await pausa();
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/f/a.pdf" }]);
    expect(c.ocupado).toBe(false);
  });

  it("dropped pictures become one PDF named after the first, which then opens", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = abrirSoltados(m, ["/f/uno.png", "/f/dos.JPG"], c);
    await pausa();
    await responder("shell:rutas.carpeta", "/f");
    expect(await responder("shell:rutas.unir", "/f/uno.pdf")).toEqual({ partes: ["/f", "uno.pdf"] });
    await responderGuardar("/f/uno.pdf");
    expect(c.dialogos.progreso).toMatchObject({ titulo: "Convertir a PDF", unidad: "archivos" });
    expect(await responder("convertir_a_pdf", null)).toMatchObject({
      rutas: ["/f/uno.png", "/f/dos.JPG"],
      destino: "/f/uno.pdf",
    });
    expect(aviso(m)).toEqual({ texto: "Se guardó uno.pdf.", ruta: "/f/uno.pdf" });
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/f/uno.pdf" }]);
    await responder("abrir_documento", { id: 9, locked: false });
    await responder("info_documento", infoDe(2));
    await responder("indice", []);
    await flujo;
    expect(m.tienda.obtener().pestanas.pestanas.map((p) => p.ruta)).toEqual(["/f/uno.pdf"]);
  });

  it("the files chooser offers pictures without HEIC and the office kinds", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = c.aPdf();
    await pausa();
    expect(await responder("shell:dialogo.abrir", [])).toEqual({
      multiple: true,
      filtros: [
        {
          nombre: "Imágenes y documentos",
          extensiones: [
            "png",
            "jpg",
            "jpeg",
            "tif",
            "tiff",
            "doc",
            "docx",
            "odt",
            "rtf",
            "xls",
            "xlsx",
            "ods",
            "ppt",
            "pptx",
            "odp",
          ],
        },
      ],
    });
    await flujo;
    expect(c.ocupado).toBe(false);
  });

  it.each([
    ["closing it", false, []],
    ["going to the site", true, [{ url: paginaLibreOffice }]],
  ])(
    "an office document without LibreOffice shows its dialog; %s ends the flow without a message",
    async (_caso, irAlSitio, abiertas) => {
      const m = marco();
      const c = controladorConversiones(m);
      const flujo = c.aPdf(["/f/carta.odt"]);
      await pausa();
      await responder("estado_libreoffice", { disponible: false, origen: null, puedeDescargar: false, tamanoMb: 0 });
      expect(c.dialogos.libreoffice).not.toBeNull();
      c.dialogos.libreoffice!.responder(irAlSitio);
      await flujo;
      expect(c.dialogos.libreoffice).toBeNull();
      expect(llamadasDe("shell:abridor.abrir")).toEqual(abiertas);
      expect(aviso(m)).toBeNull();
      expect(llamadasDe("shell:dialogo.guardar")).toEqual([]);
    },
  );

  it("an office document with LibreOffice converts with an indeterminate progress naming it", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const flujo = c.aPdf(["/f/carta.odt"]);
    await pausa();
    await responder("estado_libreoffice", {
      disponible: true,
      origen: "/usr/bin/soffice",
      puedeDescargar: false,
      tamanoMb: 0,
    });
    await elegirDestino("/f/carta.pdf");
    expect(c.dialogos.progreso).toMatchObject({ unidad: "indeterminada", texto: "Convirtiendo carta.odt…" });
    expect(
      await fallar("convertir_a_pdf", { tipo: "LibreOffice", detalle: "source file could not be loaded" }),
    ).toMatchObject({ rutas: ["/f/carta.odt"] });
    await flujo;
    expect(aviso(m)?.texto).toBe(
      "No se pudo convertir. LibreOffice no pudo convertir el documento. (source file could not be loaded)",
    );
  });
});

describe("from the home screen", () => {
  it("the chosen PDF opens, the ribbon shows the conversions and the conversion asks for its destination", async () => {
    const m = marco();
    const c = controladorConversiones(m);
    const dejar = seguirPendiente(m, c);
    herramientaConversion(m, c, "aWord");
    await pausa();
    await responder("shell:dialogo.abrir", ["/d/informe.pdf"]);
    await responder("abrir_documento", { id: 4, locked: false });
    await responder("info_documento", infoDe(3));
    await pausa();
    expect(m.tienda.obtener().cinta).toBe("convertir");
    expect(c.ocupado).toBe(true);
    await responder("shell:rutas.carpeta", "/d");
    expect(await responder("shell:rutas.unir", "/d/informe.docx")).toEqual({ partes: ["/d", "informe.docx"] });
    dejar();
  });
});
