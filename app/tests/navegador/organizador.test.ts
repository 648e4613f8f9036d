import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { abrirPagina, captura, cerrarNavegador, type OpcionesPagina, type PaginaPrueba } from "./arnes";
import { conDocumento } from "./documentos";

afterAll(cerrarNavegador);

/** The page with its document already in organiser mode (the remembered ribbon tab), in Spanish or English. */
async function conOrganizador(
  opciones: OpcionesPagina,
  prueba: (p: PaginaPrueba) => Promise<void>,
  idioma: "es" | "en" = "es",
) {
  const pagina = await abrirPagina(opciones);
  try {
    await pagina.page.evaluate((idioma) => {
      localStorage.setItem("kiv-pdf.cinta", "organizar");
      localStorage.setItem("kiv-pdf.idioma", idioma);
      location.reload();
    }, idioma);
    await pagina.page.locator(".organizador .org-celda").first().waitFor();
    await prueba(pagina);
    expect(pagina.errores).toEqual([]);
  } finally {
    await pagina.cerrar();
  }
}

const montadas = (page: Page) => page.$$eval(".org-celda", (c) => c.map((x) => Number(x.id.slice(4))));
const numeros = (page: Page) =>
  page.$$eval(".org-celda", (c) =>
    c.map((x) => x.getAttribute("aria-label")!.replace(/^.*página (\d+).*$/, "$1")).map(Number),
  );
const seleccionadas = (page: Page) =>
  page.$$eval(".org-celda[aria-selected='true']", (c) => c.map((x) => Number(x.id.slice(4))));

/** The centre of a cell on the screen. */
const centro = (page: Page, k: number) =>
  page.$eval(`#org-${k}`, (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });

describe("the page organiser", () => {
  it("of a 300-page document mounts only the rows in view and one beside them", async () => {
    await conOrganizador(conDocumento(300), async (pagina) => {
      const { page } = pagina;
      const columnas = await page.$eval(".organizador", (g) => Math.max(1, Math.floor((g.clientWidth - 16) / 172)));
      const celdas = await montadas(page);
      expect(celdas.length).toBeLessThan(8 * columnas);
      expect(celdas[0]).toBe(0);
      await page.$eval(".organizador", (g) => {
        g.scrollTop = 198 * 30;
        g.dispatchEvent(new Event("scroll"));
      });
      await expect.poll(async () => (await montadas(page))[0]).toBe(29 * columnas);
      expect(await page.getAttribute(".organizador", "role")).toBe("listbox");
      expect(await page.textContent(".cinta-extra")).toBe("300 páginas");
      await captura(pagina, "organizador-300-paginas");
    });
  });

  it("a drag past the threshold moves every selected page and draws the marker; one under it is a click", async () => {
    await conOrganizador(conDocumento(6), async (pagina) => {
      const { page } = pagina;
      await page.click("#org-1");
      await page.click("#org-2", { modifiers: ["Control"] });
      expect(await seleccionadas(page)).toEqual([1, 2]);

      // Under 5 pixels: a click, which selects the page alone.
      const a = await centro(page, 1);
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      await page.mouse.move(a.x + 3, a.y);
      await page.mouse.up();
      expect(await seleccionadas(page)).toEqual([1]);
      expect(await numeros(page)).toEqual([1, 2, 3, 4, 5, 6]);

      await page.click("#org-2", { modifiers: ["Control"] });
      const destino = await page.$eval("#org-4", (c) => {
        const r = c.getBoundingClientRect();
        return { x: r.right - 20, y: r.top + r.height / 2 };
      });
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      await page.mouse.move(a.x + 30, a.y, { steps: 3 });
      await page.mouse.move(destino.x, destino.y, { steps: 5 });
      await page.locator(".org-insercion").waitFor();
      await captura(pagina, "organizador-arrastre");
      await page.mouse.up();
      expect(await page.$$(".org-insercion")).toHaveLength(0);
      expect(await numeros(page)).toEqual([1, 4, 5, 2, 3, 6]);
      expect(await seleccionadas(page)).toEqual([3, 4]);
      expect(await page.textContent(".cinta-extra")).toBe("2 de 6 seleccionadas");
    });
  });

  it("the grid's keys move, select, rotate and delete; undo comes back", async () => {
    await conOrganizador(conDocumento(6), async (pagina) => {
      const { page } = pagina;
      await page.focus(".organizador");
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("Space");
      await page.keyboard.press("Shift+ArrowRight");
      expect(await seleccionadas(page)).toEqual([2, 3]);
      expect(await page.getAttribute(".organizador", "aria-activedescendant")).toBe("org-3");
      await page.keyboard.press("Alt+ArrowLeft");
      expect(await numeros(page)).toEqual([1, 3, 4, 2, 5, 6]);
      await page.keyboard.press("r");
      const giros = await page.$$eval(".org-seleccionada img", (i) => i.map((x) => (x as HTMLElement).style.transform));
      expect(giros).toEqual(["rotate(90deg)", "rotate(90deg)"]);
      await page.keyboard.press("Delete");
      expect(await numeros(page)).toEqual([1, 2, 5, 6]);
      await page.getByRole("button", { name: "Deshacer", exact: true }).click();
      expect(await numeros(page)).toEqual([1, 3, 4, 2, 5, 6]);
      await page.focus(".organizador");
      await page.keyboard.press("Control+a");
      await page.keyboard.press("Backspace");
      // The window runs on a pc platform, which writes the shortcut out.
      await expect
        .poll(() => page.textContent(".organizador"))
        .toBe("No quedan páginas. Deshaga (Ctrl+Z) o inserte un PDF.");
      for (const herramienta of ["Separar…", "Guardar"]) {
        expect(await page.getByRole("button", { name: herramienta, exact: true }).isDisabled()).toBe(true);
      }
    });
  });

  it("a rotated thumbnail of a portrait page fits the box turned", async () => {
    await conOrganizador(conDocumento(2), async ({ page }) => {
      await page.click("#org-0");
      await page.getByRole("button", { name: "Rotar a la derecha", exact: true }).click();
      const medidas = () =>
        page.$$eval(".org-caja img", (i) =>
          i.map((x) => {
            const r = x.getBoundingClientRect();
            return [Math.round(r.width), Math.round(r.height)];
          }),
        );
      await expect.poll(medidas).toEqual([
        [140, 108],
        [108, 140],
      ]);
    });
  });

  it("the split dialog explains bad ranges and keeps its submit disabled", async () => {
    await conOrganizador(conDocumento(10), async (pagina) => {
      const { page } = pagina;
      await page.getByRole("button", { name: "Separar…", exact: true }).click();
      const enviar = page.getByRole("button", { name: "Elegir carpeta y separar…" });
      expect(await page.textContent(".separar-resumen")).toBe("Se van a crear 10 archivos.");
      await page.focus(".campo-rangos");
      expect(await enviar.isDisabled()).toBe(true);
      expect(await page.$$(".aviso-error")).toHaveLength(0);
      await page.fill(".campo-rangos", "1-3, 12");
      expect(await page.textContent(".aviso-error")).toBe("«12» se pasa de las 10 páginas.");
      expect(await page.getAttribute(".campo-rangos", "aria-invalid")).toBe("true");
      expect(await enviar.isDisabled()).toBe(true);
      await page.fill(".campo-rangos", "1-3, 8-");
      expect(await page.textContent(".separar-resumen")).toBe("Se van a crear 2 archivos.");
      await page.fill(".campo-numero", "0");
      expect(await page.textContent(".aviso-error")).toBe("Escriba un número de páginas mayor que cero.");
      await captura(pagina, "organizador-separar");
      await page.keyboard.press("Escape");
      expect(await page.$$(".dialogo-separar")).toHaveLength(0);
    });
  });

  it.each([
    ["light", "es"],
    ["dark", "en"],
  ] as const)("looks right in the %s scheme, in %s", async (esquema, idioma) => {
    await conOrganizador(
      { ...conDocumento(14), esquema },
      async (pagina) => {
        const { page } = pagina;
        await page.click("#org-2");
        await page.click("#org-5", { modifiers: ["Shift"] });
        const esperado = idioma === "en" ? "4 of 14 selected" : "4 de 14 seleccionadas";
        expect(await page.textContent(".cinta-extra")).toBe(esperado);
        await captura(pagina, `organizador-${esquema}-${idioma}`);
      },
      idioma,
    );
  });
});
