import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { captura, cerrarNavegador, conPagina, type OpcionesPagina, type PaginaPrueba } from "./arnes";
import { conDocumento, sinDocumentos, valor } from "./documentos";
import type { Respuesta } from "./muestras";

afterAll(cerrarNavegador);

/** An answer the test gives later: the call stays pending until `soltar`. */
function retenida() {
  let soltar: (respuesta: Respuesta) => void = () => undefined;
  const llamadas: Record<string, unknown>[] = [];
  const respuesta = new Promise<Respuesta>((r) => (soltar = r));
  return {
    contestar: (args: Record<string, unknown>) => {
      llamadas.push(args);
      return respuesta;
    },
    llamadas,
    soltar: (r: Respuesta) => soltar(r),
  };
}

const llamadasDe = (p: PaginaPrueba, nombre: string) =>
  p.llamadas.filter((l) => l.nombre === nombre).map((l) => l.args);
const aviso = (page: Page) => page.locator(".aviso");
const progreso = (page: Page) => page.locator(".progreso-conversion");

async function enConvertir(page: Page) {
  await page.locator(".visor .pagina").first().waitFor();
  await page.getByRole("tab", { name: "Convertir" }).click();
}

describe("one conversion at a time", () => {
  it("while one runs its tools and the home tiles are disabled, and the menu's conversion only says so", async () => {
    const word = retenida();
    const opciones = conDocumento(3, {
      "shell:dialogo.guardar": valor("/docs/largo.docx"),
      existe: valor(false),
      convertir_a_word: word.contestar,
    });
    await conPagina(opciones, async (pagina) => {
      const { page } = pagina;
      await enConvertir(page);
      await page.getByRole("button", { name: "PDF a Word" }).click();
      await progreso(page).waitFor();
      expect(await progreso(page).getByRole("heading").textContent()).toBe("Convertir a Word");
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Cancelar");
      // Non-modal: nothing dims the window, and the page stays usable.
      expect(await page.locator(".fondo-dialogo").count()).toBe(0);
      for (const nombre of ["PDF a Word", "PDF a imágenes", "PDF a texto", "Convertir a PDF"]) {
        expect(await page.locator(".cinta").getByRole("button", { name: nombre }).isDisabled(), nombre).toBe(true);
      }
      await pagina.avanzar(word.llamadas[0]!, { hecho: 1, total: 3 });
      await expect.poll(() => progreso(page).locator(".progreso-estado").textContent()).toBe("Página 2 de 3 · 33 %");
      expect(await progreso(page).locator("progress").getAttribute("aria-valuetext")).toBe("Página 2 de 3 · 33 %");

      await pagina.emitir("kiv:menu", { id: "convertirTexto" });
      await expect
        .poll(() => aviso(page).textContent())
        .toContain("Ya hay una conversión en curso. Espere a que termine.");
      await page.getByRole("tab", { name: "Inicio", exact: true }).first().click();
      await page.locator(".inicio").waitFor();
      for (const nombre of ["PDF a Word", "PDF a imágenes", "PDF a texto", "Convertir a PDF"]) {
        expect(await page.locator(".inicio").getByRole("button", { name: nombre }).isDisabled(), nombre).toBe(true);
      }
      await captura(pagina, "convertir-en-curso");
      expect(llamadasDe(pagina, "shell:dialogo.guardar")).toHaveLength(1);

      word.soltar({ ok: true, valor: null });
      await progreso(page).waitFor({ state: "detached" });
      await expect.poll(() => aviso(page).textContent()).toContain("Se guardó largo.docx.");
      expect(await page.locator(".inicio").getByRole("button", { name: "PDF a Word" }).isDisabled()).toBe(false);
    });
  });
});

describe("the LibreOffice dialog", () => {
  it("shows when LibreOffice is missing, keeps the focus, and its button opens the download page", async () => {
    const opciones: OpcionesPagina = {
      respuestas: {
        ...sinDocumentos.respuestas,
        estado_libreoffice: valor({ disponible: false, origen: null, puedeDescargar: false, tamanoMb: 0 }),
      },
    };
    await conPagina(opciones, async (pagina) => {
      const { page } = pagina;
      await page.locator(".inicio").waitFor();
      await pagina.emitir("kiv:soltar", { paths: ["/docs/carta.docx"] });
      const dialogo = page.getByRole("alertdialog", { name: "Hace falta LibreOffice" });
      await dialogo.waitFor();
      expect(await dialogo.textContent()).toContain("Instálelo con el programa de software de su sistema");
      await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Ahora no");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Ahora no");
      await captura(pagina, "convertir-libreoffice");
      await page.keyboard.press("Escape");
      await dialogo.waitFor({ state: "detached" });
      expect(await aviso(page).count()).toBe(0);
      expect(llamadasDe(pagina, "shell:dialogo.guardar")).toEqual([]);

      await pagina.emitir("kiv:soltar", { paths: ["/docs/carta.docx"] });
      await dialogo.getByRole("button", { name: "Ir a libreoffice.org" }).click();
      await dialogo.waitFor({ state: "detached" });
      await expect
        .poll(() => llamadasDe(pagina, "shell:abridor.abrir"))
        .toEqual([{ url: "https://www.libreoffice.org/download/download-libreoffice/" }]);
      expect(await aviso(page).count()).toBe(0);
    });
  });
});

describe("to pictures", () => {
  it("the chosen pages are summed up; a cancelled conversion closes and says it was cancelled", async () => {
    const imagenes = retenida();
    const opciones = conDocumento(5, {
      "shell:dialogo.abrir": valor(["/fotos"]),
      archivos_existentes: valor([]),
      convertir_a_imagenes: imagenes.contestar,
      cancelar_conversion: (args) => {
        imagenes.soltar({ ok: false, error: { tipo: "Motor", detalle: { tipo: "Cancelado" } } });
        return valor(null)(args);
      },
    });
    await conPagina(opciones, async (pagina) => {
      const { page } = pagina;
      await enConvertir(page);
      await page.getByRole("button", { name: "PDF a imágenes" }).click();
      const dialogo = page.getByRole("dialog", { name: "Convertir a imágenes" });
      await dialogo.waitFor();
      await expect
        .poll(() => page.evaluate(() => document.activeElement?.parentElement?.textContent))
        .toBe("PNG (sin pérdida)");
      expect(await dialogo.getByLabel("150 ppp (recomendada)").isChecked()).toBe(true);
      expect(await dialogo.locator(".imagenes-resumen").textContent()).toBe("Se van a crear 5 imágenes.");
      await dialogo.getByLabel("JPG (archivos más livianos)").check();
      await dialogo.getByLabel("72 ppp (pantalla)").check();
      const rangos = dialogo.locator(".campo-rangos");
      await rangos.fill("9");
      expect(await dialogo.getByLabel("Algunas", { exact: true }).first().isChecked()).toBe(true);
      await expect.poll(() => dialogo.getByRole("alert").textContent()).toContain("9");
      expect(await rangos.getAttribute("aria-invalid")).toBe("true");
      const enviar = dialogo.getByRole("button", { name: "Elegir carpeta y convertir…" });
      expect(await enviar.isDisabled()).toBe(true);
      await rangos.fill("3-4, 2");
      expect(await dialogo.locator(".imagenes-resumen").textContent()).toBe("Se van a crear 3 imágenes.");
      await captura(pagina, "convertir-imagenes-dialogo");
      await enviar.click();

      await progreso(page).waitFor();
      await expect.poll(() => imagenes.llamadas.length).toBe(1);
      expect(imagenes.llamadas[0]!["opciones"]).toEqual({
        formato: "jpg",
        ppp: 72,
        paginas: [1, 2, 3],
        carpeta: "/fotos",
        base: "largo",
      });
      await pagina.avanzar(imagenes.llamadas[0]!, { hecho: 1, total: 3 });
      await expect.poll(() => progreso(page).locator(".progreso-estado").textContent()).toBe("Página 2 de 3 · 33 %");
      const caja = await progreso(page).boundingBox();
      expect(caja!.x + caja!.width).toBeCloseTo(1280 - 16, 0);
      expect(caja!.y + caja!.height).toBeCloseTo(860 - 16, 0);
      await captura(pagina, "convertir-imagenes-progreso");

      await page.keyboard.press("Escape");
      await progreso(page).waitFor({ state: "detached" });
      expect(llamadasDe(pagina, "cancelar_conversion")).toHaveLength(1);
      await expect.poll(() => aviso(page).textContent()).toContain("Se canceló la conversión.");
      // The next one starts at once.
      await page.getByRole("button", { name: "PDF a imágenes" }).click();
      await dialogo.waitFor();
      await page.keyboard.press("Escape");
      await dialogo.waitFor({ state: "detached" });
    });
  });
});
