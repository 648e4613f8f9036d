import { afterAll, describe, expect, it } from "vitest";
import type { Route } from "playwright-core";
import { abrirPagina, captura, cerrarNavegador, origenImagenes } from "./arnes";
import { conDocumento } from "./documentos";

afterAll(cerrarNavegador);

describe("printing", () => {
  it("a second print while the first is prepared is refused; the first goes on to the print dialog", async () => {
    // A printer that takes no PDF: the document is printed as the view's page pictures.
    const pagina = await abrirPagina(conDocumento(3, { imprimir: () => ({ ok: false, error: "SinPdf" }) }));
    const { page, llamadas } = pagina;
    try {
      await page.locator(".visor .pagina:not(.pagina-cargando) img").first().waitFor();
      // The print's page pictures (200 dpi for three Letter pages) wait until the test lets them through.
      const retenidas: Route[] = [];
      let soltar = false;
      await page.route(`${origenImagenes}/pagina/**`, (ruta) => {
        if (soltar || !ruta.request().url().includes("escala=2.78")) return ruta.fallback();
        retenidas.push(ruta);
      });
      const aviso = page.locator(".aviso [role=alert]");
      const impresiones = () => llamadas.filter((l) => l.nombre === "shell:vista.imprimir");

      await page.getByRole("button", { name: "Imprimir", exact: true }).click();
      await expect.poll(() => retenidas.length).toBe(3);
      await expect.poll(() => aviso.textContent()).toBe("Preparando la impresión…");
      // On paper only the block shows; on screen it is hidden.
      expect(await page.$eval("#impresion", (b) => getComputedStyle(b).display)).toBe("none");
      await page.emulateMedia({ media: "print" });
      expect(await page.$eval("#raiz", (r) => getComputedStyle(r).display)).toBe("none");
      expect(await page.$$eval("#impresion img", (i) => i.map((x) => getComputedStyle(x).display))).toEqual([
        "block",
        "block",
        "block",
      ]);
      await page.emulateMedia({ media: "screen" });

      // The menu's print item, as Ctrl+P gives it.
      await pagina.emitir("kiv:menu", { id: "imprimir" });
      await expect.poll(() => aviso.textContent()).toBe("No se pudo imprimir: Ya hay una impresión en curso.");
      await captura(pagina, "impresion-ocupada");
      expect(await page.locator("#impresion").count()).toBe(1);
      expect(await page.locator("#impresion img").count()).toBe(3);
      expect(impresiones()).toEqual([]);

      soltar = true;
      for (const ruta of retenidas) await ruta.fallback();
      // Three 1700 × 2200 pictures to make and decode.
      await expect.poll(() => impresiones().length, { timeout: 20_000 }).toBe(1);
      expect(impresiones()[0]!.args).toEqual({ orientacion: "portrait" });
      await expect.poll(() => page.locator("#impresion").count()).toBe(0);
      expect(await aviso.count()).toBe(0);

      // The guard is free again: the next print reaches the dialog too.
      await pagina.emitir("kiv:menu", { id: "imprimir" });
      await expect.poll(() => impresiones().length, { timeout: 20_000 }).toBe(2);
      await expect.poll(() => page.locator("#impresion").count()).toBe(0);
      expect(pagina.errores).toEqual([]);
    } finally {
      await pagina.cerrar();
    }
  });
});
