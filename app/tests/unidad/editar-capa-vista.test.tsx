// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { urlEdicion } from "../../src/base/cliente/imagenes";
import type { BloqueTexto, InformeEdicion, VistaEdicion } from "../../src/base/cliente/tipos";
import {
  agregarElemento,
  edicionVacia,
  estiloDeBloque,
  type ElementoEdicion,
  type EstadoEdicion,
} from "../../src/modelos/editar/modelo";
import { pausaVista } from "../../src/modelos/editar/vista";
import { leerPreferenciasEditar } from "../../src/base/preferencias/editar";
import { tieneCambios } from "../../src/tienda/cambios";
import { ventanaInicial } from "../../src/tienda/estado";
import { crearMarco } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { esperando, pendientes, reiniciarPuente } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const { CapaEditar } = await import("../../src/pantallas/editar/CapaEditar");

const bloque: BloqueTexto = {
  pagina: 0,
  indice: 0,
  rect: { x0: 72, y0: 90, x1: 300, y1: 104 },
  lineas: [{ rect: { x0: 72, y0: 90, x1: 300, y1: 104 }, base: 101, texto: "Hola" }],
  texto: "Hola",
  fuente: "Helvetica",
  familia: "helvetica",
  negrita: false,
  cursiva: false,
  tamano: 10,
  color: [0, 0, 0],
  interlineado: 12,
  alineacion: "izquierda",
  disponibles: null,
  fondo: [255, 255, 255],
};
const estilo = {
  familia: "helvetica" as const,
  negrita: false,
  cursiva: false,
  tamano: 10,
  color: [0, 0, 0] as [number, number, number],
  alineacion: "izquierda" as const,
};
const reescrito: ElementoEdicion = { clave: "b", tipo: "bloque", pagina: 0, bloque, texto: "Adiós a todos", estilo };
const tapa = (x0: number): ElementoEdicion => ({
  clave: "t",
  tipo: "tapa",
  pagina: 0,
  rect: { x0, y0: 200, x1: 300, y1: 220 },
  color: [250, 0, 0],
  borrar: true,
});

const informe: InformeEdicion = { modo: "contenido", sustituidas: 0, sin_letra: false };
const dibujo = (imagen: number, i = informe): VistaEdicion => ({ imagen, informe: i });

let raiz: HTMLElement;
const m = crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);

function mostrar(...elementos: ElementoEdicion[]) {
  const estado = elementos.reduce<EstadoEdicion>((s, e) => agregarElemento(s, e), edicionVacia());
  act(() =>
    render(
      <CapaEditar
        m={m}
        clave="p1"
        id={7}
        pagina={0}
        tam={{ width: 612, height: 792 }}
        zoom={1}
        estado={estado}
        bloques={[bloque]}
        contenido
        preferencias={leerPreferenciasEditar(null)}
        herramienta={null}
      />,
      raiz,
    ),
  );
}

const esperar = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

async function contestar(i: number, como: (p: (typeof pendientes)[number]) => void) {
  const llamada = pendientes.filter((p) => p.nombre === "vista_edicion")[i]!;
  pendientes.splice(pendientes.indexOf(llamada), 1);
  como(llamada);
  await esperar(0);
}

const vista = () => raiz.querySelector<HTMLImageElement>(".ed-vista");
const fondoTapa = () => raiz.querySelector<HTMLElement>(".ed-tapa")!.style.background;

beforeEach(() => {
  vi.useFakeTimers();
  reiniciarPuente();
  document.body.replaceChildren();
  raiz = document.createElement("div");
  document.body.append(raiz);
});

afterEach(() => {
  act(() => render(null, raiz));
  vi.useRealTimers();
});

describe("the page's picture in the edit layer", () => {
  it("replaces the patch and the cover's fill once the back end draws the page's edits", async () => {
    mostrar(reescrito, tapa(100));
    await esperar(pausaVista);
    expect(esperando("vista_edicion")).toHaveLength(1);
    const [args] = esperando("vista_edicion");
    expect(args).toMatchObject({ id: 7, pagina: 0, escala: 1 });
    expect(args!["ediciones"]).toMatchObject({
      bloques: [{ indice: 0, texto: "Adiós a todos" }],
      tapas: [{ rect: { x0: 100 } }],
      marcas: [],
    });
    expect(raiz.querySelector(".ed-fondo-bloque")).not.toBeNull();
    await contestar(0, (p) => p.resolver(dibujo(1)));
    expect(vista()?.getAttribute("src")).toBe(urlEdicion(7, 1));
    expect(raiz.querySelector(".ed-fondo-bloque")).toBeNull();
    expect(fondoTapa()).toBe("transparent");
  });

  it("puts the report of the run it shows in the store while it is shown, for the properties bar", async () => {
    const informes = () => m.tienda.obtener().edicion.informes;
    const sustituido: InformeEdicion = { ...informe, sustituidas: 1, sustituidos: [{ pagina: 0, indice: 0 }] };
    mostrar(reescrito);
    await esperar(pausaVista);
    expect(informes().has("7:0")).toBe(false);
    await contestar(0, (p) => p.resolver(dibujo(1, sustituido)));
    expect(informes().get("7:0")).toEqual(sustituido);
    mostrar(reescrito, tapa(100));
    expect(informes().has("7:0")).toBe(false);
    await esperar(pausaVista);
    await contestar(0, (p) => p.resolver(dibujo(2)));
    expect(informes().get("7:0")).toEqual(informe);
    act(() => render(null, raiz));
    expect(informes().has("7:0")).toBe(false);
  });

  it("goes while the edits differ from those it draws, and an answer to an earlier request never comes back", async () => {
    mostrar(tapa(100));
    await esperar(pausaVista);
    await contestar(0, (p) => p.resolver(dibujo(2)));
    mostrar(tapa(120));
    expect(vista()).toBeNull();
    expect(fondoTapa()).toBe("rgb(250, 0, 0)");
    await esperar(pausaVista);
    mostrar(tapa(140));
    await esperar(pausaVista);
    expect(esperando("vista_edicion")).toHaveLength(2);
    await contestar(0, (p) => p.resolver(dibujo(3)));
    expect(vista()).toBeNull();
    await contestar(0, (p) => p.resolver(dibujo(4)));
    expect(vista()?.getAttribute("src")).toBe(urlEdicion(7, 4));
  });

  it("leaves the layer's own drawing when the back end fails, with the edits as they were", async () => {
    mostrar(reescrito, tapa(100));
    await esperar(pausaVista);
    await contestar(0, (p) => p.rechazar({ tipo: "Internal", detalle: "x" }));
    expect(vista()).toBeNull();
    expect(raiz.querySelector(".ed-fondo-bloque")).not.toBeNull();
    expect(fondoTapa()).toBe("rgb(250, 0, 0)");
    expect(raiz.querySelector(".ed-escrito")?.textContent).toBe("Adiós a todos");
    await esperar(pausaVista * 4);
    expect(esperando("vista_edicion")).toHaveLength(0);
  });

  it("draws the block being typed into as the save writes it: its text area keeps only the caret over the picture", async () => {
    const escribir = (texto: string) => {
      const estado = agregarElemento(agregarElemento(edicionVacia(), tapa(100)), {
        ...reescrito,
        texto,
      } as ElementoEdicion);
      act(() =>
        render(
          <CapaEditar
            m={m}
            clave="p1"
            id={7}
            pagina={0}
            tam={{ width: 612, height: 792 }}
            zoom={1}
            estado={{ ...estado, editando: "b" }}
            bloques={[bloque]}
            contenido
            preferencias={leerPreferenciasEditar(null)}
            herramienta={null}
          />,
          raiz,
        ),
      );
    };
    const escrito = () => raiz.querySelector<HTMLElement>(".ed-escrito")!.style.color;
    escribir("Adiós a todos");
    expect(raiz.querySelector(".ed-fondo-bloque")).not.toBeNull();
    expect(escrito()).toBe("rgb(0, 0, 0)");
    await esperar(pausaVista);
    expect(esperando("vista_edicion")[0]!["ediciones"]).toMatchObject({
      bloques: [{ texto: "Adiós a todos" }],
      tapas: [{}],
    });
    await contestar(0, (p) => p.resolver(dibujo(5)));
    expect(vista()?.getAttribute("src")).toBe(urlEdicion(7, 5));
    expect(raiz.querySelector(".ed-fondo-bloque")).toBeNull();
    expect(raiz.querySelector(".ed-area")).not.toBeNull();
    expect(escrito()).toBe("transparent");
    // A key more: the last picture stays until the next one, which the pause asks for with the new text.
    escribir("Adiós a todos y");
    expect(vista()?.getAttribute("src")).toBe(urlEdicion(7, 5));
    await esperar(pausaVista);
    expect(esperando("vista_edicion")[0]!["ediciones"]).toMatchObject({ bloques: [{ texto: "Adiós a todos y" }] });
  });

  it("leaves a block opened and not changed to the page image, without a patch or a second drawing of its text", () => {
    const abierto = { ...reescrito, texto: bloque.texto, estilo: estiloDeBloque(bloque) } as ElementoEdicion;
    act(() =>
      render(
        <CapaEditar
          m={m}
          clave="p1"
          id={7}
          pagina={0}
          tam={{ width: 612, height: 792 }}
          zoom={1}
          estado={{ ...agregarElemento(edicionVacia(), abierto), editando: "b" }}
          bloques={[bloque]}
          contenido
          preferencias={leerPreferenciasEditar(null)}
          herramienta={null}
        />,
        raiz,
      ),
    );
    expect(raiz.querySelector(".ed-fondo-bloque")).toBeNull();
    expect(raiz.querySelector(".ed-area")).not.toBeNull();
    expect(raiz.querySelector<HTMLElement>(".ed-escrito")!.style.color).toBe("transparent");
  });
});

describe("the paragraphs the layer offers", () => {
  it("offers a paragraph to rewrite, never one the back end withholds as text nobody sees", () => {
    const oculto: BloqueTexto = {
      ...bloque,
      indice: 1,
      rect: { x0: 72, y0: 300, x1: 300, y1: 314 },
      retenido: "invisible",
    };
    act(() =>
      render(
        <CapaEditar
          m={m}
          clave="p1"
          id={7}
          pagina={0}
          tam={{ width: 612, height: 792 }}
          zoom={1}
          estado={edicionVacia()}
          bloques={[bloque, oculto]}
          contenido
          preferencias={leerPreferenciasEditar(null)}
          herramienta={null}
        />,
        raiz,
      ),
    );
    const pistas = [...raiz.querySelectorAll<HTMLElement>(".ed-bloque-pista")];
    expect(pistas).toHaveLength(1);
    expect(pistas[0]!.style.top).toBe("90px");
  });
});
