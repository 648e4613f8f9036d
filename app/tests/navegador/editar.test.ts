import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { Respuesta } from "./muestras";
import {
  abrirPagina,
  captura,
  cerrarNavegador,
  enPagina,
  type Contestar,
  type OpcionesPagina,
  type PaginaPrueba,
} from "./arnes";
import { conDocumento, infoDe, valor } from "./documentos";

afterAll(cerrarNavegador);

// One paragraph of two lines at 72, 90 .. 523.5, 130 on a letter page, in a font the document can reuse.
const bloque = {
  pagina: 0,
  indice: 0,
  rect: { x0: 72, y0: 90, x1: 523.5, y1: 130 },
  lineas: [
    { rect: { x0: 72, y0: 90, x1: 523.5, y1: 110 }, base: 105, texto: "Primera línea del párrafo" },
    { rect: { x0: 72, y0: 110, x1: 200.5, y1: 130 }, base: 125, texto: "y la segunda" },
  ],
  texto: "Primera línea del párrafo\ny la segunda",
  fuente: "ABCDEF+Arial-BoldMT",
  familia: "helvetica",
  negrita: true,
  cursiva: false,
  tamano: 14,
  color: [20, 20, 20],
  alineacion: "izquierda",
  interlineado: 20,
  disponibles: "Primeralínedlpárfoysgu ",
  fondo: [250, 248, 240],
};

/** Answers the test gives when it wants: each call waits in the list until `soltar`. */
function diferidas() {
  const esperando: { args: Record<string, unknown>; soltar(r: Respuesta): void }[] = [];
  const contestar: Contestar = (args) => new Promise((soltar) => esperando.push({ args, soltar }));
  return { esperando, contestar };
}

/** The page in edit mode (the remembered ribbon tab) over one document, in Spanish unless told. */
async function conEdicion(
  opciones: OpcionesPagina,
  prueba: (p: PaginaPrueba) => Promise<void>,
  idioma: "es" | "en" = "es",
) {
  const pagina = await abrirPagina(opciones);
  try {
    await pagina.page.evaluate((idioma) => {
      localStorage.setItem("kiv-pdf.cinta", "editar");
      localStorage.setItem("kiv-pdf.idioma", idioma);
      location.reload();
    }, idioma);
    await pagina.page.locator(".visor .pagina .capa-editar").first().waitFor();
    await prueba(pagina);
    expect(pagina.errores).toEqual([]);
  } finally {
    await pagina.cerrar();
  }
}

const herramienta = (page: Page, nombre: string) =>
  page.locator(".cinta-herramientas").getByRole("button", { name: nombre, exact: true });

async function arrastrar(page: Page, desde: [number, number], hasta: [number, number], pasos = 5) {
  const a = await enPagina(page, ...desde);
  const b = await enPagina(page, ...hasta);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: pasos });
  await page.mouse.up();
}

const estiloDe = (page: Page, selector: string) =>
  page.$eval(selector, (e) => {
    const s = (e as HTMLElement).style;
    return { left: parseFloat(s.left), top: parseFloat(s.top), fondo: s.background || s.backgroundColor };
  });

const llamadasDe = (p: PaginaPrueba, nombre: string) => p.llamadas.filter((l) => l.nombre === nombre);

const conBloques = (otras: OpcionesPagina["respuestas"] = {}) =>
  conDocumento(1, { bloques_texto: valor([bloque]), ...otras });

describe("rewriting a paragraph", () => {
  it("a double click on a hint opens a text area on the block's first baseline; Escape closes it", async () => {
    await conEdicion(conBloques(), async (pagina) => {
      const { page } = pagina;
      const pista = page.locator(".ed-bloque-pista");
      await pista.dblclick();
      const area = page.getByRole("textbox", { name: "Texto del párrafo" });
      await expect.poll(() => area.evaluate((e) => e === document.activeElement)).toBe(true);
      // The first line's baseline of the text area lies on the block's, whatever the font's metrics.
      const base = await page.$eval(".ed-escrito", (e) => {
        const caja = e.getBoundingClientRect();
        const pagina = e.closest(".pagina")!.getBoundingClientRect();
        const estilo = getComputedStyle(e);
        const ctx = document.createElement("canvas").getContext("2d")!;
        ctx.font = `100px ${estilo.fontFamily}`;
        const m = ctx.measureText("Hg");
        const s = parseFloat(estilo.fontSize);
        const l = parseFloat(estilo.lineHeight);
        const asc = (m.fontBoundingBoxAscent / 100) * s;
        const desc = (m.fontBoundingBoxDescent / 100) * s;
        return caja.top - pagina.top + (l - asc - desc) / 2 + asc;
      });
      expect(base).toBeCloseTo(105, 0);
      expect(await page.$eval(".ed-escrito", (e) => (e as HTMLElement).style.fontFamily)).toBe(
        'Arial, Helvetica, Arial, "Liberation Sans", sans-serif',
      );
      await captura(pagina, "editar-parrafo-abierto");
      await page.keyboard.press("Escape");
      await expect.poll(() => area.count()).toBe(0);
      // Nothing was changed: the block is a hint again.
      await pista.waitFor();
      await expect.poll(() => page.locator(".ed-escrito").count()).toBe(0);
    });
  });

  it("a font name from the file reaches the page only as one name in the font list", async () => {
    const hostil = { ...bloque, fuente: 'Evil"; } body { display: none } x { font-family: "\n' };
    await conEdicion(conDocumento(1, { bloques_texto: valor([hostil]) }), async (pagina) => {
      const { page } = pagina;
      await page.locator(".ed-bloque-pista").dblclick();
      await page.getByRole("textbox", { name: "Texto del párrafo" }).waitFor();
      const familia = await page.$eval(".ed-escrito", (e) => (e as HTMLElement).style.fontFamily);
      // Cut at the first "-" like any style suffix, its quotes and line break dropped: one quoted name.
      expect(familia).toBe(
        '"Evil; } body { display: none } x { font", Helvetica, Arial, "Liberation Sans", sans-serif',
      );
      expect(await page.$eval("body", (b) => getComputedStyle(b).display)).not.toBe("none");
    });
  });
});

describe("covers, marks and drawing", () => {
  it("a cover shows white, then the colour sampled late, and one undo removes both", async () => {
    const color = diferidas();
    await conEdicion(conBloques({ color_fondo: color.contestar }), async (pagina) => {
      const { page } = pagina;
      await herramienta(page, "Tapar").click();
      await arrastrar(page, [100, 300], [250, 360]);
      await page.locator(".ed-tapa").waitFor();
      expect((await estiloDe(page, ".ed-tapa")).fondo).toBe("rgb(255, 255, 255)");
      await expect.poll(() => color.esperando.length).toBe(1);
      expect(color.esperando[0]!.args).toEqual({ id: 1, pagina: 0, rect: { x0: 100, y0: 300, x1: 250, y1: 360 } });
      color.esperando[0]!.soltar({ ok: true, valor: [200, 30, 30] });
      await expect.poll(async () => (await estiloDe(page, ".ed-tapa")).fondo).toBe("rgb(200, 30, 30)");
      await captura(pagina, "editar-tapa");
      await herramienta(page, "Deshacer").click();
      await expect.poll(() => page.locator(".ed-tapa").count()).toBe(0);
      await expect.poll(() => herramienta(page, "Deshacer").isDisabled()).toBe(true);
    });
  });

  it("a highlight drag keeps one text selection in flight and the mark follows the last answer", async () => {
    const seleccion = diferidas();
    const quads = (x: number) => [[72, 90, x, 90, 72, 110, x, 110]];
    await conEdicion(conBloques({ seleccion_texto: seleccion.contestar }), async (pagina) => {
      const { page } = pagina;
      await herramienta(page, "Resaltar").click();
      const a = await enPagina(page, 80, 95);
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      for (const x of [120, 160, 200]) await page.mouse.move(a.x + x - 80, a.y + 10);
      await expect.poll(() => seleccion.esperando.length).toBe(1);
      seleccion.esperando.shift()!.soltar({ ok: true, valor: quads(150) });
      await page.locator(".ed-marca-inerte polygon").waitFor();
      await page.mouse.move(a.x + 260, a.y + 10);
      await expect.poll(() => seleccion.esperando.length).toBe(1);
      seleccion.esperando.shift()!.soltar({ ok: true, valor: quads(340) });
      await expect
        .poll(() => page.$eval(".ed-marca-inerte polygon", (p) => p.getAttribute("points")))
        .toBe("72,90 340,90 340,110 72,110");
      await page.mouse.up();
      // The release asks once more, for the whole drag.
      await expect.poll(() => seleccion.esperando.length).toBe(1);
      expect(seleccion.esperando[0]!.args).toEqual({ id: 1, pagina: 0, a: [80, 95], b: [340, 105] });
      seleccion.esperando.shift()!.soltar({ ok: true, valor: quads(400) });
      await expect
        .poll(() => page.$eval(".ed-marca polygon", (p) => p.getAttribute("points")))
        .toBe("72,90 400,90 400,110 72,110");
      expect(llamadasDe(pagina, "seleccion_texto")).toHaveLength(3);
      await captura(pagina, "editar-resaltado");
    });
  });

  it("a pencil press without movement makes a stroke of two points", async () => {
    await conEdicion(conBloques(), async (pagina) => {
      const { page } = pagina;
      await herramienta(page, "Lápiz").click();
      const p = await enPagina(page, 300, 400);
      await page.mouse.click(p.x, p.y);
      await expect
        .poll(() => page.$eval(".ed-marca polyline", (l) => l.getAttribute("points")))
        .toBe("300,400 300,400");
    });
  });

  it("arrow keys move a cover by 1 and 10 points as one undo step; Escape deselects, then drops the tool", async () => {
    await conEdicion(conBloques({ color_fondo: valor([255, 255, 255]) }), async (pagina) => {
      const { page } = pagina;
      const tapar = herramienta(page, "Tapar");
      await tapar.click();
      await arrastrar(page, [100, 300], [200, 350]);
      await page.locator(".ed-tapa.ed-seleccionado").waitFor();
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("Shift+ArrowRight");
      await page.keyboard.press("ArrowUp");
      await expect.poll(async () => (await estiloDe(page, ".ed-tapa")).left).toBe(111);
      expect((await estiloDe(page, ".ed-tapa")).top).toBe(299);
      await herramienta(page, "Deshacer").click();
      await expect.poll(async () => (await estiloDe(page, ".ed-tapa")).left).toBe(100);
      await page.locator(".capa-editar").first().focus();
      await page.keyboard.press("Escape");
      await expect.poll(() => page.locator(".ed-seleccionado").count()).toBe(0);
      expect(await tapar.getAttribute("aria-pressed")).toBe("true");
      await page.keyboard.press("Escape");
      await expect.poll(() => tapar.getAttribute("aria-pressed")).toBe("false");
    });
  });

  it("Delete in a text area removes a character; with the text selected, the element", async () => {
    await conEdicion(conBloques(), async (pagina) => {
      const { page } = pagina;
      await herramienta(page, "Agregar texto").click();
      const p = await enPagina(page, 100, 500);
      await page.mouse.click(p.x, p.y);
      const area = page.getByRole("textbox", { name: "Texto nuevo" });
      await expect.poll(() => area.evaluate((e) => e === document.activeElement)).toBe(true);
      await page.keyboard.type("abc");
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.press("Delete");
      await expect.poll(() => area.inputValue()).toBe("ab");
      await page.keyboard.press("Escape");
      await expect.poll(() => page.locator(".ed-escrito.ed-seleccionado").textContent()).toBe("ab");
      await page.keyboard.press("Delete");
      await expect.poll(() => page.locator(".ed-escrito").count()).toBe(0);
    });
  });
  it("typing a note near the page's right edge shifts nothing: its text area stays on the page, the marks where they were", async () => {
    await conEdicion(conBloques(), async (pagina) => {
      const { page } = pagina;
      await herramienta(page, "Rectángulo").click();
      await arrastrar(page, [450, 100], [550, 180]);
      const rect = page.locator(".ed-marca rect").first();
      await rect.waitFor();
      const dondeEsta = async (selector: string) => {
        const capa = (await page.locator(".visor .pagina").first().boundingBox())!;
        const caja = (await page.locator(selector).first().boundingBox())!;
        return { x: Math.round(caja.x - capa.x), y: Math.round(caja.y - capa.y) };
      };
      const antes = await dondeEsta(".ed-marca rect");
      // Near the right edge and at it: the 200-pixel text area would reach past the page.
      for (const [x, y] of [
        [560, 300],
        [605, 400],
      ] as const) {
        await herramienta(page, "Nota").click();
        const p = await enPagina(page, x, y);
        await page.mouse.click(p.x, p.y);
        const area = page.getByRole("textbox", { name: "Texto de la nota" });
        await expect.poll(() => area.evaluate((e) => e === document.activeElement)).toBe(true);
        await page.keyboard.type("Revisar esta cifra con el proveedor antes de firmar");
        await expect.poll(() => area.inputValue()).toBe("Revisar esta cifra con el proveedor antes de firmar");
        expect(await page.$eval(".capa-editar", (c) => [c.scrollLeft, c.scrollTop])).toEqual([0, 0]);
        expect(await dondeEsta(".ed-marca rect")).toEqual(antes);
        expect(await dondeEsta(".ed-nota.ed-seleccionado")).toEqual({ x: Math.min(x, 592), y });
        const dentro = await area.evaluate((e) => {
          const a = e.getBoundingClientRect();
          const c = e.closest(".pagina")!.getBoundingClientRect();
          return a.left >= c.left && a.right <= c.right && a.top >= c.top && a.bottom <= c.bottom;
        });
        expect(dentro).toBe(true);
        await page.keyboard.press("Escape");
        await expect.poll(() => area.count()).toBe(0);
      }
      await captura(pagina, "editar-nota-borde");
    });
  });
});

describe("documents that forbid changes", () => {
  it("on a signed document the content tools are off, the note says why, and marks still work", async () => {
    const firmado = { ...infoDe(1), firmas_digitales: true, firmado: true };
    await conEdicion(conBloques({ info_documento: valor(firmado) }), async (pagina) => {
      const { page } = pagina;
      for (const nombre of ["Agregar texto", "Editar texto", "Tapar"])
        expect(await herramienta(page, nombre).isDisabled()).toBe(true);
      await page
        .getByText(
          "Este PDF tiene firmas digitales: su contenido no se puede cambiar (las firmas dejarían de ser válidas). Puede agregar marcas; se guardarán en una actualización del archivo que conserva las firmas.",
        )
        .waitFor();
      expect(await page.locator(".ed-bloque-pista").count()).toBe(0);
      expect(llamadasDe(pagina, "bloques_texto")).toEqual([]);
      await herramienta(page, "Rectángulo").click();
      await arrastrar(page, [100, 100], [200, 180]);
      await page.locator(".ed-marca rect").first().waitFor();
      expect(await herramienta(page, "Guardar editado").isDisabled()).toBe(false);
      await captura(pagina, "editar-firmado");
    });
  });
});

describe("the screen in English", () => {
  it("names the tools and the bar in English", async () => {
    await conEdicion(
      conBloques(),
      async (pagina) => {
        const { page } = pagina;
        await herramienta(page, "Highlight").click();
        await page.getByRole("toolbar", { name: "Element properties" }).getByText("Next markup").waitFor();
        await captura(pagina, "editar-en");
      },
      "en",
    );
  });
});
