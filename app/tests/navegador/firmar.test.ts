import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  argumentosFirmar,
  cajaEnPunto,
  estadoFirmarInicial,
  type EstampaColocada,
} from "../../src/modelos/estampar/modelo";
import { captura, cerrarNavegador, conPagina, enPagina, type PaginaPrueba } from "./arnes";
import { conDocumento, infoDe, valor } from "./documentos";

afterAll(cerrarNavegador);

// The contract's library: "Mi firma", 600 × 200, first.
const miFirma = { id: "0017a2b4c5d6e7f80001", ancho: 600, alto: 200 };

const herramienta = (page: Page, nombre: string) => page.getByRole("button", { name: nombre, exact: true });

async function entrarAFirmar(page: Page) {
  await page.locator(".visor .pagina").first().waitFor();
  await page.getByRole("tab", { name: "Firmar" }).click();
  await page.locator(".panel-firmas").waitFor();
}

async function colocarEn(page: Page, x: number, y: number) {
  await herramienta(page, "Colocar firma").click();
  const p = await enPagina(page, x, y);
  await page.mouse.click(p.x, p.y);
  await page.locator(".estampa").first().waitFor();
}

/** The left, top and rotation of the only stamp, from its style. */
const estampaMostrada = (page: Page) =>
  page.$eval(".estampa", (e) => {
    const s = (e as HTMLElement).style;
    return { left: parseFloat(s.left), top: parseFloat(s.top), giro: s.transform };
  });

const llamadasDe = (p: PaginaPrueba, nombre: string) => p.llamadas.filter((l) => l.nombre === nombre);

describe("placing and adjusting stamps", () => {
  it("a drag moves the stamp and one undo brings it back", async () => {
    await conPagina(conDocumento(2), async (pagina) => {
      const { page } = pagina;
      await entrarAFirmar(page);
      await colocarEn(page, 300, 300);
      const antes = await estampaMostrada(page);
      // 150 points wide at 3:1, centred on the press.
      expect(antes).toMatchObject({ left: 225, top: 275 });
      const desde = await enPagina(page, 300, 300);
      await page.mouse.move(desde.x, desde.y);
      await page.mouse.down();
      await page.mouse.move(desde.x + 80, desde.y + 40, { steps: 12 });
      await page.mouse.up();
      expect(await estampaMostrada(page)).toMatchObject({ left: 305, top: 315 });
      await captura(pagina, "firmar-arrastre");
      await herramienta(page, "Deshacer").click();
      expect(await estampaMostrada(page)).toMatchObject({ left: 225, top: 275 });
      // The next undo takes the placement away.
      await herramienta(page, "Deshacer").click();
      await expect.poll(() => page.locator(".estampa").count()).toBe(0);
    });
  });

  it("Shift snaps the rotation handle to 15°", async () => {
    await conPagina(conDocumento(1), async ({ page }) => {
      await entrarAFirmar(page);
      await colocarEn(page, 300, 300);
      const manija = (await page.locator(".estampa-girar").boundingBox())!;
      const centro = await enPagina(page, 300, 300);
      // 37° clockwise from straight up, 100 pixels from the centre.
      const angulo = (37 * Math.PI) / 180;
      await page.mouse.move(manija.x + manija.width / 2, manija.y + manija.height / 2);
      await page.mouse.down();
      await page.keyboard.down("Shift");
      await page.mouse.move(centro.x + 100 * Math.sin(angulo), centro.y - 100 * Math.cos(angulo), { steps: 5 });
      await page.mouse.up();
      await page.keyboard.up("Shift");
      expect((await estampaMostrada(page)).giro).toBe("rotate(30deg)");
      expect(await page.getByRole("textbox", { name: "Giro en grados (horario)" }).inputValue()).toBe("30");
    });
  });

  it("R turns the selected stamp, but types into the width field", async () => {
    await conPagina(conDocumento(1), async ({ page }) => {
      await entrarAFirmar(page);
      await colocarEn(page, 300, 300);
      await page.keyboard.press("r");
      expect((await estampaMostrada(page)).giro).toBe("rotate(90deg)");
      await page.keyboard.press("Shift+R");
      await page.keyboard.press("Shift+R");
      expect((await estampaMostrada(page)).giro).toBe("rotate(270deg)");
      const ancho = page.getByRole("textbox", { name: "Ancho" });
      expect(await ancho.inputValue()).toBe("53");
      await ancho.click();
      await page.keyboard.press("End");
      await page.keyboard.press("r");
      expect(await ancho.inputValue()).toBe("53r");
      expect((await estampaMostrada(page)).giro).toBe("rotate(270deg)");
      // Leaving the field with no number in it shows the width again.
      await page.keyboard.press("Enter");
      expect(await ancho.inputValue()).toBe("53");
    });
  });

  it("the width field takes 10 to 200 mm, for the selected stamp or else for the next one", async () => {
    await conPagina(conDocumento(1), async ({ page }) => {
      await entrarAFirmar(page);
      const ancho = page.getByRole("textbox", { name: "Ancho" });
      const escribir = async (texto: string) => {
        await ancho.fill(texto);
        await ancho.press("Enter");
      };
      await escribir("5");
      expect(await ancho.inputValue()).toBe("53");
      await escribir("200");
      expect(
        JSON.parse((await page.evaluate(() => localStorage.getItem("kiv-pdf.firma-preferencias")))!).ancho,
      ).toBeCloseTo(566.93, 2);
      await escribir("30");
      await colocarEn(page, 300, 300);
      expect(await page.$eval(".estampa", (e) => parseFloat((e as HTMLElement).style.width))).toBeCloseTo(
        (30 * 72) / 25.4,
        3,
      );
      await escribir("200");
      expect(await page.$eval(".estampa", (e) => parseFloat((e as HTMLElement).style.width))).toBeCloseTo(566.93, 2);
      expect(await ancho.inputValue()).toBe("200");
      // The page is 612 points wide: the stamp's right edge stays on it.
      const { left, width } = await page.$eval(".estampa", (e) => ({
        left: parseFloat((e as HTMLElement).style.left),
        width: parseFloat((e as HTMLElement).style.width),
      }));
      expect(left + width).toBeLessThanOrEqual(612 + 1e-9);
    });
  });

  it("places a stamp into a place to sign, whose box hides under the stamp until the stamp goes", async () => {
    const lugar = {
      pagina: 0,
      rect: { x0: 100, y0: 600, x1: 300, y1: 640 },
      tipo: "linea",
      etiqueta: "Firma:",
      campo: null,
    };
    await conPagina(conDocumento(1, { lugares_firma: valor([lugar]) }), async (pagina) => {
      const { page } = pagina;
      await entrarAFirmar(page);
      const boton = page.getByRole("button", { name: "Firmar aquí" });
      await boton.waitFor();
      expect(await page.getByRole("button", { name: "Página 1: Firma:" }).count()).toBe(1);
      await captura(pagina, "firmar-lugar");
      await boton.click();
      // 3:1 in a 200 × 40 place: 120 wide, on its bottom edge, centred.
      expect(await estampaMostrada(page)).toMatchObject({ left: 140, top: 600 });
      expect(await boton.count()).toBe(0);
      expect(await page.getByRole("button", { name: "Página 1: Firma:" }).count()).toBe(1);
      await page.keyboard.press("Delete");
      await boton.waitFor();
      expect(llamadasDe(pagina, "lugares_firma").map((l) => l.args)).toEqual([{ id: 1, desde: 0, hasta: 1 }]);
    });
  });
});

describe("initials on every page", () => {
  it("check the range and the width, then place one stamp per page in one undo step", async () => {
    await conPagina(conDocumento(12), async (pagina) => {
      const { page } = pagina;
      await entrarAFirmar(page);
      await herramienta(page, "Iniciales").first().click();
      const dialogo = page.getByRole("dialog");
      const colocar = dialogo.getByRole("button", { name: "Colocar" });
      await expect.poll(() => dialogo.textContent()).toContain("Se van a colocar 12 firmas.");
      expect(
        await dialogo.getByRole("radio", { name: "Todas (12)" }).evaluate((e) => e === document.activeElement),
      ).toBe(true);
      const rango = dialogo.getByRole("textbox", { name: "Solo estas páginas" });
      await rango.fill("3-1");
      expect(await dialogo.getByRole("alert").count()).toBe(1);
      expect(await colocar.isDisabled()).toBe(true);
      await rango.fill("");
      expect(await dialogo.getByRole("alert").count()).toBe(0);
      expect(await colocar.isDisabled()).toBe(true);
      await rango.fill("2, 2-3");
      await expect.poll(() => dialogo.textContent()).toContain("Se van a colocar 2 firmas.");
      const ancho = dialogo.getByRole("spinbutton");
      await ancho.fill("4");
      expect(await dialogo.getByRole("alert").textContent()).toBe("Escriba un ancho entre 5 y 200 mm.");
      expect(await colocar.isDisabled()).toBe(true);
      await ancho.fill("25");
      await dialogo.getByRole("radio", { name: "Todas (12)" }).check();
      await captura(pagina, "firmar-iniciales");
      await colocar.click();
      await expect.poll(() => dialogo.count()).toBe(0);
      // The first page's stamp is selected; each stands 28 points from the bottom-right corner.
      const primera = page.locator(".estampa-elegida");
      expect(await primera.getAttribute("aria-label")).toBe(
        "Firma «Mi firma» en la página 1. Flechas para moverla, R para girarla, ⌫ para quitarla.",
      );
      const caja = await primera.evaluate((e) => {
        const s = (e as HTMLElement).style;
        return {
          left: parseFloat(s.left),
          top: parseFloat(s.top),
          width: parseFloat(s.width),
          height: parseFloat(s.height),
        };
      });
      expect(caja.left + caja.width).toBeCloseTo(612 - 28, 3);
      expect(caja.top + caja.height).toBeCloseTo(792 - 28, 3);
      expect(await page.locator(".estampa-fecha").count()).toBe(0);
      await herramienta(page, "Deshacer").click();
      await expect.poll(() => page.locator(".estampa").count()).toBe(0);
      await herramienta(page, "Rehacer").click();
      await expect.poll(() => page.locator(".estampa").count()).toBeGreaterThan(0);
    });
  });
});

describe("saving the signed copy", () => {
  it("a signed and restricted document asks twice; cancelling the second sends no firmar", async () => {
    const info = { ...infoDe(1), firmas_digitales: true, permite_editar: false };
    await conPagina(conDocumento(1, { info_documento: valor(info) }), async (pagina) => {
      const { page } = pagina;
      await entrarAFirmar(page);
      await colocarEn(page, 300, 300);
      await herramienta(page, "Guardar firmado").click();
      const dialogo = page.getByRole("alertdialog");
      await expect.poll(() => dialogo.locator("h2").textContent()).toBe("Este PDF tiene firmas digitales");
      await dialogo.getByRole("button", { name: "Continuar" }).click();
      await expect.poll(() => dialogo.locator("h2").textContent()).toBe("Este documento tiene restricciones");
      await dialogo.getByRole("button", { name: "Cancelar" }).click();
      await expect.poll(() => dialogo.count()).toBe(0);
      expect(llamadasDe(pagina, "firmar")).toEqual([]);
      expect(llamadasDe(pagina, "shell:dialogo.guardar")).toEqual([]);
    });
  });

  it("sends the stamps and date lines as the model gives them, then opens the copy", async () => {
    const destino = "/docs/largo-firmado.pdf";
    await conPagina(
      conDocumento(1, {
        "shell:dialogo.guardar": valor(destino),
        existe: valor(false),
        firmar: valor("contenido"),
      }),
      async (pagina) => {
        const { page } = pagina;
        await entrarAFirmar(page);
        await page.getByRole("checkbox", { name: "Agregar la fecha" }).check();
        await colocarEn(page, 300, 300);
        await colocarEn(page, 560, 100);
        await herramienta(page, "Guardar firmado").click();
        await expect.poll(() => llamadasDe(pagina, "firmar").length).toBe(1);
        const pedido = llamadasDe(pagina, "shell:dialogo.guardar")[0]!.args;
        expect(pedido["ruta"]).toBe("/docs/largo-firmado.pdf");
        const estampa = (clave: string, x: number, y: number): EstampaColocada => ({
          clave,
          firma: miFirma.id,
          pagina: 0,
          fecha: true,
          rotacion: 0,
          caja: cajaEnPunto(3, 150, x, y, { width: 612, height: 792 }),
        });
        const esperado = argumentosFirmar(
          { ...estadoFirmarInicial, colocadas: [estampa("a", 300, 300), estampa("b", 560, 100)] },
          { formato: "dd-mm-aaaa", lado: "derecha", idioma: "es", hoy: new Date(), tamano: 9 },
          [{ width: 612, height: 792 }],
        );
        expect(llamadasDe(pagina, "firmar")[0]!.args).toEqual({ id: 1, ...esperado, destino });
        // The stamp near the right edge has its date below it.
        expect(esperado.textos[1]!.x).toBe(esperado.estampas[1]!.rect.x0);
        await expect
          .poll(() => page.getByRole("alert").first().textContent())
          .toBe(`Copia firmada guardada en ${destino}.`);
        await expect.poll(() => llamadasDe(pagina, "abrir_documento").map((l) => l.args["ruta"])).toContain(destino);
      },
    );
  });
});

describe("the library", () => {
  /** Width and height from a PNG's header. */
  const tamanoPng = (bytes: number[]) => {
    const b = Buffer.from(bytes);
    return {
      firma: b.subarray(1, 4).toString("latin1"),
      ancho: b.readUInt32BE(16),
      alto: b.readUInt32BE(20),
      color: b[25],
    };
  };

  it("a drawing at device pixel ratio 2 reaches the back end cropped, at the buffer's resolution", async () => {
    const guardada = { id: "nueva01", nombre: "Trazo", tipo: "dibujada", ancho: 221, alto: 61 };
    await conPagina(
      { ...conDocumento(1, { firmas_guardar_dibujo: valor(guardada) }), proporcion: 2 },
      async (pagina) => {
        const { page } = pagina;
        await entrarAFirmar(page);
        await herramienta(page, "Dibujar").first().click();
        const lienzo = page.getByRole("img", { name: "Recuadro para dibujar la firma" });
        expect(await lienzo.evaluate((c) => [(c as HTMLCanvasElement).width, (c as HTMLCanvasElement).height])).toEqual(
          [1120, 400],
        );
        const guardar = page.getByRole("button", { name: "Guardar", exact: true });
        expect(await guardar.isDisabled()).toBe(true);
        const caja = (await lienzo.boundingBox())!;
        // The canvas lies inside the dialog's frame, with the dialog's padding around it.
        const marco = (await page.getByRole("dialog").boundingBox())!;
        expect(caja.x).toBeGreaterThan(marco.x);
        expect(caja.x + caja.width).toBeLessThan(marco.x + marco.width);
        await page.mouse.move(caja.x + 100, caja.y + 100);
        await page.mouse.down();
        await page.mouse.move(caja.x + 200, caja.y + 120, { steps: 10 });
        await page.mouse.up();
        await page.getByRole("radio", { name: "Azul" }).check();
        await page.getByRole("textbox", { name: "Nombre" }).fill("Trazo");
        // The painted part of the buffer, read from the canvas itself.
        const pintado = await lienzo.evaluate((c) => {
          const lz = c as HTMLCanvasElement;
          const { data } = lz.getContext("2d")!.getImageData(0, 0, lz.width, lz.height);
          let [x0, y0, x1, y1] = [lz.width, lz.height, -1, -1];
          for (let i = 3; i < data.length; i += 4) {
            if (data[i] === 0) continue;
            const x = ((i - 3) / 4) % lz.width;
            const y = Math.floor((i - 3) / 4 / lz.width);
            [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
          }
          return { ancho: x1 - x0 + 1, alto: y1 - y0 + 1 };
        });
        // About 95 × 18 CSS pixels of stroke (the smoothed line stops halfway to its last point), doubled.
        expect(pintado.ancho).toBeGreaterThan(190);
        expect(pintado.alto).toBeGreaterThan(36);
        await captura(pagina, "firmar-dibujo");
        await guardar.click();
        await expect.poll(() => llamadasDe(pagina, "firmas_guardar_dibujo").length).toBe(1);
        const { nombre, png } = llamadasDe(pagina, "firmas_guardar_dibujo")[0]!.args as {
          nombre: string;
          png: number[];
        };
        expect(nombre).toBe("Trazo");
        const t = tamanoPng(png);
        expect(t.firma).toBe("PNG");
        expect(t.color).toBe(6);
        // Margin round(4 × 2) = 8 buffer pixels on each side.
        expect({ ancho: t.ancho, alto: t.alto }).toEqual({ ancho: pintado.ancho + 16, alto: pintado.alto + 16 });
        await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
        expect(await page.getByRole("radio", { name: "Usar Trazo" }).getAttribute("aria-checked")).toBe("true");
      },
    );
  });

  it("a JPEG opens the import dialog with background removal on, and switching it reloads the preview", async () => {
    await conPagina(conDocumento(1, { "shell:dialogo.abrir": valor(["/fotos/Sello.JPG"]) }), async (pagina) => {
      const { page } = pagina;
      const vistas: string[] = [];
      page.on("request", (r) => {
        const url = new URL(r.url());
        if (url.pathname === "/vista") vistas.push(url.searchParams.get("fondo")!);
      });
      await entrarAFirmar(page);
      await herramienta(page, "Importar imagen").first().click();
      const dialogo = page.getByRole("dialog");
      const quitar = dialogo.getByRole("checkbox");
      expect(await quitar.isChecked()).toBe(true);
      expect(await dialogo.getByRole("textbox", { name: "Nombre" }).inputValue()).toBe("Sello");
      await expect.poll(() => vistas).toEqual(["1"]);
      await quitar.uncheck();
      await expect.poll(() => vistas).toEqual(["1", "0"]);
      await dialogo.getByRole("img", { name: "Vista previa de la imagen" }).waitFor();
      await captura(pagina, "firmar-importar");
      await page.keyboard.press("Escape");
      await expect.poll(() => dialogo.count()).toBe(0);
      expect(llamadasDe(pagina, "shell:dialogo.abrir")[0]!.args["filtros"]).toEqual([
        { nombre: "Imágenes", extensiones: ["png", "jpg", "jpeg"] },
      ]);
    });
  });

  it("deleting a picture used in two tabs removes its stamps from both, and undo does not bring them back", async () => {
    const ids: Record<string, number> = { "/docs/a.pdf": 1, "/docs/b.pdf": 2 };
    await conPagina(
      {
        respuestas: {
          archivos_pendientes: valor(["/docs/a.pdf", "/docs/b.pdf"]),
          abrir_documento: (args) => ({ ok: true, valor: { id: ids[String(args["ruta"])], locked: false } }),
          info_documento: valor(infoDe(1)),
          indice: valor([]),
        },
      },
      async (pagina) => {
        const { page } = pagina;
        const pestana = (n: string) => page.locator(".pestana", { hasText: n }).first();
        await pestana("a.pdf").waitFor();
        await pestana("b.pdf").waitFor();
        await pestana("a.pdf").click();
        await entrarAFirmar(page);
        await colocarEn(page, 200, 200);
        await pestana("b.pdf").click();
        await entrarAFirmar(page);
        await colocarEn(page, 300, 300);
        await page.getByRole("button", { name: "Borrar", exact: true }).first().click();
        await page.getByRole("alertdialog").getByRole("button", { name: "Borrar" }).click();
        await expect.poll(() => page.locator(".estampa").count()).toBe(0);
        expect(llamadasDe(pagina, "firmas_borrar").map((l) => l.args)).toEqual([{ id: miFirma.id }]);
        await herramienta(page, "Deshacer").click();
        expect(await page.locator(".estampa").count()).toBe(0);
        await pestana("a.pdf").click();
        await page.locator(".panel-firmas").waitFor();
        expect(await page.locator(".estampa").count()).toBe(0);
        expect(await herramienta(page, "Guardar firmado").isDisabled()).toBe(true);
      },
    );
  });
});
