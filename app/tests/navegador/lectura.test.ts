import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { captura, carasInterfaz, cerrarNavegador, conPagina, ponerCara, type OpcionesPagina } from "./arnes";
import { conDocumento, infoDe, sinDocumentos, valor } from "./documentos";

afterAll(cerrarNavegador);

/** The page boxes mounted in the viewer, by page number. */
const montadas = (page: Page) =>
  page.$$eval(".visor .pagina", (cajas) => cajas.map((c) => Number(c.getAttribute("aria-label")!.replace(/\D/g, ""))));

/** Where a page box's top lies in the viewer's visible area. */
const topEnVisor = (page: Page, n: number) =>
  page.evaluate((n) => {
    const visor = document.querySelector(".visor")!;
    const caja = document.querySelector(`.visor .pagina[aria-label="Página ${n}"]`)!;
    return caja.getBoundingClientRect().top - visor.getBoundingClientRect().top;
  }, n);

const desplazarVisor = (page: Page, top: number) =>
  page.$eval(
    ".visor",
    (v, top) => {
      v.scrollTop = top;
      v.dispatchEvent(new Event("scroll"));
    },
    top,
  );

describe("the viewer", () => {
  it("of a 200-page document mounts only the pages in view and one beside them", async () => {
    await conPagina(conDocumento(200), async (pagina) => {
      const { page } = pagina;
      await page.locator(".visor .pagina:not(.pagina-cargando)").first().waitFor();
      expect(await montadas(page)).toEqual([1, 2]);
      const ancho = await page.$eval(".visor .pagina img", (img) => (img as HTMLImageElement).naturalWidth);
      expect(ancho).toBe(612);
      // Page 100 starts at 16 + 99 × (792 + 12): the last 4 pixels of page 99 are in view.
      await desplazarVisor(page, 99 * 804);
      await expect.poll(() => montadas(page)).toEqual([98, 99, 100, 101]);
      await expect.poll(() => page.inputValue(".campo-pagina")).toBe("100");
      expect(await page.textContent(".cinta-extra")).toContain("de 200");
      await captura(pagina, "visor-200-paginas");
    });
  });

  it("keeps the point at the view's centre on its spot of the page when the zoom changes", async () => {
    await conPagina(conDocumento(200), async ({ page }) => {
      await page.locator(".visor .pagina").first().waitFor();
      await desplazarVisor(page, 49 * 804 + 300);
      await expect.poll(() => montadas(page)).toContain(50);
      // Where the view's centre falls on page 50, as a share of the page's height.
      const enElCentro = () =>
        page.$eval(".visor", (visor) => {
          const caja = visor.getBoundingClientRect();
          const pagina = visor.querySelector('.pagina[aria-label="Página 50"]')!.getBoundingClientRect();
          return (caja.top + visor.clientTop + visor.clientHeight / 2 - pagina.top) / pagina.height;
        });
      const antes = await enElCentro();
      expect(antes).toBeGreaterThan(0);
      expect(antes).toBeLessThan(1);
      for (const [herramienta, zoom] of [
        ["Acercar", "125 %"],
        ["Acercar", "150 %"],
        ["Alejar", "125 %"],
      ] as const) {
        await page.getByRole("button", { name: herramienta, exact: true }).click();
        await expect.poll(() => page.textContent(".zoom-valor")).toBe(zoom);
        await expect.poll(enElCentro).toBeCloseTo(antes, 2);
      }
      const anchoImagen = await page.$eval(
        `.visor .pagina[aria-label="Página 50"] img`,
        (img) => img.getBoundingClientRect().width,
      );
      expect(anchoImagen).toBeCloseTo(612 * 1.25, 0);
    });
  });

  it("fits the page to the viewer's width, and the page box jumps", async () => {
    await conPagina(conDocumento(12), async ({ page }) => {
      await page.locator(".visor .pagina").first().waitFor();
      await page.getByRole("button", { name: "Ajustar", exact: true }).click();
      const [visor, caja] = await page.evaluate(() => [
        document.querySelector(".visor")!.clientWidth,
        document.querySelector(".visor .pagina")!.getBoundingClientRect().width,
      ]);
      expect(caja).toBeCloseTo(visor - 24, 0);
      await page.fill(".campo-pagina", "999");
      await page.press(".campo-pagina", "Enter");
      await expect.poll(() => page.inputValue(".campo-pagina")).toBe("12");
      await expect.poll(() => topEnVisor(page, 12)).toBeLessThan(page.viewportSize()!.height);
    });
  });
});

describe("the sidebar", () => {
  it("thumbnails follow the current page", async () => {
    await conPagina(conDocumento(200), async (pagina) => {
      const { page } = pagina;
      await page.locator(".miniatura-actual").waitFor();
      expect(await page.getAttribute(".miniatura-actual", "aria-label")).toBe("Página 1");
      await desplazarVisor(page, 119 * 804);
      const actual = page.locator('.miniatura[aria-current="page"]');
      await expect.poll(() => actual.getAttribute("aria-label")).toBe("Página 120");
      const [lista, miniatura] = await page.evaluate(() => [
        document.querySelector(".miniaturas")!.getBoundingClientRect().top,
        document.querySelector(".miniatura-actual")!.getBoundingClientRect().top,
      ]);
      expect(miniatura - lista).toBeCloseTo(8, 0);
      await page.getByRole("button", { name: "Página 121" }).click();
      await expect.poll(() => page.inputValue(".campo-pagina")).toBe("121");
      await expect.poll(() => topEnVisor(page, 121)).toBeCloseTo(16, 0);
      await captura(pagina, "miniaturas");
    });
  });

  it("shows the outline when there is one, and its entries jump", async () => {
    const indice = [
      { title: "Capítulo <b>1</b>", page: 0, children: [{ title: "1.1 Alcance", page: 6, children: [] }] },
      { title: "Enlace externo", page: null, children: [] },
    ];
    await conPagina(conDocumento(10, { indice: valor(indice) }), async (pagina) => {
      const { page } = pagina;
      await page.getByRole("tab", { name: "Índice" }).click();
      const capitulo = page.getByRole("treeitem", { name: /Capítulo/ });
      expect(await page.getByRole("button", { name: "Capítulo <b>1</b>" }).count()).toBe(1);
      expect(await page.getByRole("button", { name: "Enlace externo" }).isDisabled()).toBe(true);
      expect(await capitulo.getAttribute("aria-expanded")).toBe("false");
      await page.getByRole("button", { name: "Capítulo <b>1</b>" }).press("ArrowRight");
      await page.getByRole("button", { name: "1.1 Alcance" }).click();
      await expect.poll(() => page.inputValue(".campo-pagina")).toBe("7");
      await captura(pagina, "indice");
      await page.getByRole("button", { name: "Miniaturas" }).click();
      expect(await page.locator(".lateral").count()).toBe(0);
    });
  });
});

describe("search", () => {
  const respuestas = {
    buscar: (args: Record<string, unknown>) => ({
      ok: true as const,
      valor:
        args["texto"] === "total"
          ? [
              { page: 0, rects: [{ x0: 72, y0: 100, x1: 110, y1: 112 }] },
              { page: 3, rects: [{ x0: 300, y0: 40, x1: 330, y1: 52 }] },
            ]
          : [],
    }),
  };

  it("highlights the hits, steps through them, and closes with Escape", async () => {
    await conPagina(conDocumento(6, respuestas), async (pagina) => {
      const { page } = pagina;
      await page.locator(".visor .pagina").first().waitFor();
      await page.getByRole("button", { name: "Buscar", exact: true }).click();
      const campo = page.getByRole("searchbox", { name: "Buscar en el documento" });
      await campo.fill("  total");
      await campo.press("Enter");
      await expect.poll(() => page.textContent(".busqueda-estado")).toBe("1 de 2");
      const caja = await page.$eval(".resaltado-actual", (r) => {
        const s = (r as HTMLElement).style;
        return [s.left, s.top, s.width, s.height, r.parentElement!.getAttribute("aria-label")];
      });
      expect(caja).toEqual(["72px", "100px", "38px", "12px", "Página 1"]);
      await captura(pagina, "busqueda");
      await campo.press("Enter");
      await expect.poll(() => page.textContent(".busqueda-estado")).toBe("2 de 2");
      await expect.poll(() => page.inputValue(".campo-pagina")).toBe("4");
      await campo.press("Shift+Enter");
      await expect.poll(() => page.textContent(".busqueda-estado")).toBe("1 de 2");
      await campo.fill("nada");
      expect(await page.textContent(".busqueda-estado")).toBe("1 de 2");
      await campo.press("Enter");
      await expect.poll(() => page.textContent(".busqueda-estado")).toBe("Sin resultados");
      expect(await page.locator(".resaltado").count()).toBe(0);
      await campo.press("Escape");
      expect(await page.locator(".busqueda").count()).toBe(0);
    });
  });
});

describe("search in a long document", () => {
  // Hits at the foot, the head and the right edge of pages, as a manual's index entries fall.
  const hits = [
    { page: 25, rects: [{ x0: 400, y0: 740, x1: 460, y1: 752 }] },
    {
      page: 26,
      rects: [
        { x0: 72, y0: 60, x1: 130, y1: 72 },
        { x0: 540, y0: 400, x1: 600, y1: 412 },
      ],
    },
    { page: 40, rects: [{ x0: 300, y0: 770, x1: 350, y1: 782 }] },
  ];
  const respuestas = { buscar: valor(hits) };

  /** The current hit's box, and whether it lies inside the viewer's visible area. */
  const actualEnVista = (page: Page) =>
    page.evaluate(() => {
      const visor = document.querySelector(".visor")!;
      const r = document.querySelector(".resaltado-actual")?.getBoundingClientRect();
      const v = visor.getBoundingClientRect();
      const dentro = (a: number, b: number, c: number, d: number) => a >= c && b <= d;
      // The viewer's own scrollbars are not part of what it shows.
      return (
        r !== undefined &&
        dentro(r.top, r.bottom, v.top, v.top + visor.clientHeight) &&
        dentro(r.left, r.right, v.left, v.left + visor.clientWidth)
      );
    });

  it.each([
    ["100 %", 0],
    ["150 %", 2],
    ["200 %", 4],
  ])("every step shows the current hit itself at %s", async (_zoom, acercar) => {
    await conPagina(conDocumento(60, respuestas), async (pagina) => {
      const { page } = pagina;
      await page.locator(".visor .pagina").first().waitFor();
      for (let i = 0; i < acercar; i++) await page.getByRole("button", { name: "Acercar", exact: true }).click();
      await page.getByRole("button", { name: "Buscar", exact: true }).click();
      const campo = page.getByRole("searchbox", { name: "Buscar en el documento" });
      await campo.fill("epigraph");
      await campo.press("Enter");
      // Enter gives the first hit; each step after it is the "↓" button, wrapping round at the end.
      for (const [i, [n, paginaHit]] of (
        [
          [1, 26],
          [2, 27],
          [3, 27],
          [4, 41],
          [1, 26],
        ] as const
      ).entries()) {
        if (i > 0) await page.getByRole("button", { name: "Siguiente (↩)" }).click();
        await expect.poll(() => page.textContent(".busqueda-estado")).toBe(`${n} de 4`);
        await expect.poll(() => actualEnVista(page), { message: `hit ${n}` }).toBe(true);
        expect(await page.$eval(".resaltado-actual", (r) => r.parentElement!.getAttribute("aria-label"))).toBe(
          `Página ${paginaHit}`,
        );
      }
      await captura(pagina, `busqueda-acierto-${acercar}`);
    });
  });
});

describe("the ribbon", () => {
  const idiomas = [
    ["es", ["Inicio", "Firmar", "Editar", "Convertir"], "de 500"],
    ["en", ["Home", "Sign", "Edit", "Convert"], "of 500"],
  ] as const;
  it.each(carasInterfaz.flatMap((cara) => idiomas.map((i) => [cara, ...i] as const)))(
    "keeps the page counter on one line in every ribbon tab of the default window, in %s, in %s",
    async (cara, idioma, cintas, de) => {
      await conPagina({ ...conDocumento(500), idioma }, async (pagina) => {
        const { page } = pagina;
        await page.setViewportSize({ width: 1280, height: 834 });
        await ponerCara(page, cara);
        await page.locator(".visor .pagina").first().waitFor();
        for (const cinta of cintas) {
          await page.locator(".cinta-pestanas").getByRole("tab", { name: cinta, exact: true }).click();
          const contador = page.locator(".caja-pagina span", { hasText: de });
          await contador.waitFor();
          const lineas = await contador.evaluate((e) => {
            const rango = document.createRange();
            rango.selectNodeContents(e);
            return new Set([...rango.getClientRects()].map((r) => Math.round(r.top))).size;
          });
          expect(lineas, cinta).toBe(1);
          // The counter is whole inside the window.
          const caja = (await contador.boundingBox())!;
          expect(caja.x + caja.width, cinta).toBeLessThanOrEqual(1280);
        }
        await captura(pagina, `cinta-editar-${idioma}-${cara.replace(" ", "-")}`);
      });
    },
  );
});

describe("tabs and the password prompt", () => {
  it("a wrong password empties the field with an alert; the right one shows the pages", async () => {
    const opciones = conDocumento(3, {
      archivos_pendientes: valor(["/docs/cifrado.pdf"]),
      abrir_documento: valor({ id: 2, locked: true }),
      desbloquear: (args) => ({ ok: true, valor: args["contrasena"] === "clave de prueba" }),
    });
    await conPagina(opciones, async (pagina) => {
      const { page, llamadas } = pagina;
      const dialogo = page.getByRole("dialog", { name: "Este PDF está protegido" });
      await dialogo.waitFor();
      expect(await dialogo.textContent()).toContain("Escriba la contraseña para abrir cifrado.pdf.");
      const campo = page.getByLabel("Contraseña");
      expect(await page.getByRole("button", { name: "Abrir", exact: true }).last().isDisabled()).toBe(true);
      await campo.fill("otra");
      await campo.press("Enter");
      await page.getByRole("alert").waitFor();
      expect(await campo.inputValue()).toBe("");
      expect(await campo.getAttribute("aria-invalid")).toBe("true");
      await captura(pagina, "contrasena-incorrecta");
      await campo.fill("clave de prueba");
      await campo.press("Enter");
      await page.locator(".visor .pagina").first().waitFor();
      expect(llamadas.filter((l) => l.nombre === "desbloquear").map((l) => l.args["contrasena"])).toEqual([
        "otra",
        "clave de prueba",
      ]);
    });
  });

  it("a file that cannot be opened shows its error, and closing its tab returns home", async () => {
    const opciones = conDocumento(3, { abrir_documento: () => ({ ok: false, error: { tipo: "NotAPdf" } }) });
    await conPagina(opciones, async (pagina) => {
      const { page, llamadas } = pagina;
      await page.getByRole("heading", { name: "No se pudo abrir largo.pdf" }).waitFor();
      expect(await page.locator(".pestana .punto-error").count()).toBe(1);
      expect(await page.textContent(".cuerpo")).toContain("El archivo no es un PDF.");
      await captura(pagina, "error-al-abrir");
      await page.getByRole("button", { name: "Cerrar pestaña" }).click();
      await page.getByRole("heading", { name: "¿Qué desea hacer?" }).waitFor();
      expect(await page.locator(".pestanas").count()).toBe(0);
      expect(llamadas.filter((l) => l.nombre === "cerrar_documento")).toEqual([]);
    });
  });

  it("a second launch opens a second tab; the home tab and the close buttons work", async () => {
    let siguiente = 1;
    const opciones = conDocumento(3, {
      abrir_documento: () => ({ ok: true, valor: { id: siguiente++, locked: false } }),
    });
    await conPagina(opciones, async (pagina) => {
      const { page, llamadas } = pagina;
      await page.locator(".visor").waitFor();
      opciones.respuestas!["archivos_pendientes"] = valor(["/docs/otro.pdf"]);
      await pagina.emitir("abrir-archivos", ["/docs/otro.pdf"]);
      await page.getByRole("tab", { name: /otro\.pdf/ }).waitFor();
      expect(await page.getAttribute('.pestana[title="/docs/otro.pdf"]', "aria-selected")).toBe("true");
      await page.locator(".pestana-inicio").click();
      await page.getByRole("heading", { name: "¿Qué desea hacer?" }).waitFor();
      await page.getByRole("button", { name: "Cerrar otro.pdf" }).click();
      await page.locator('.pestana[title="/docs/largo.pdf"]').click({ button: "middle" });
      await page.getByRole("heading", { name: "¿Qué desea hacer?" }).waitFor();
      expect(await page.locator(".pestanas").count()).toBe(0);
      expect(llamadas.filter((l) => l.nombre === "cerrar_documento").map((l) => l.args["id"])).toEqual([2, 1]);
    });
  });

  it("Ctrl and = zooms in", async () => {
    await conPagina(conDocumento(3), async ({ page }) => {
      await page.locator(".visor").click();
      await page.keyboard.press("Control+=");
      await expect.poll(() => page.textContent(".zoom-valor")).toBe("125 %");
    });
  });
});

describe("the home screen", () => {
  it("lists the recent files, opens one that exists and drops one that is gone", async () => {
    const opciones: OpcionesPagina = {
      respuestas: {
        ...sinDocumentos.respuestas,
        existe: (args) => ({ ok: true, valor: args["ruta"] !== "/viejo/borrado.pdf" }),
        abrir_documento: valor({ id: 4, locked: false }),
        info_documento: valor(infoDe(2)),
        indice: valor([]),
      },
    };
    await conPagina(opciones, async (pagina) => {
      const { page } = pagina;
      await page.evaluate(() => {
        localStorage.setItem(
          "kiv-pdf.recientes",
          JSON.stringify(["/viejo/borrado.pdf", "/Users/ana/Documentos/bueno.pdf", 5]),
        );
        location.reload();
      });
      await page.locator(".reciente").first().waitFor();
      expect(
        await page.$$eval(".reciente-abrir", (b) => b.map((x) => [x.textContent, x.getAttribute("title")])),
      ).toEqual([
        ["borrado.pdf/viejo", "/viejo/borrado.pdf"],
        ["bueno.pdf~/Documentos", "/Users/ana/Documentos/bueno.pdf"],
      ]);
      // The repaired list was stored at start.
      expect(await page.evaluate(() => localStorage.getItem("kiv-pdf.recientes"))).toBe(
        '["/viejo/borrado.pdf","/Users/ana/Documentos/bueno.pdf"]',
      );
      await captura(pagina, "inicio");
      await page
        .getByRole("button", { name: /borrado\.pdf/ })
        .first()
        .click();
      await page
        .getByRole("alert")
        .filter({ hasText: "borrado.pdf ya no está en esa ubicación. Se quitó de recientes." })
        .waitFor();
      expect(await page.locator(".reciente").count()).toBe(1);
      await page
        .getByRole("button", { name: /bueno\.pdf/ })
        .first()
        .click();
      await page.locator(".visor").waitFor();
      expect(await page.evaluate(() => localStorage.getItem("kiv-pdf.recientes"))).toBe(
        '["/Users/ana/Documentos/bueno.pdf"]',
      );
    });
  });

  it.each([
    [860, 1],
    [861, 2],
  ])("a window %i px wide shows it in %i column(s), with only the tools that act", async (ancho, columnas) => {
    await conPagina(sinDocumentos, async ({ page }) => {
      await page.setViewportSize({ width: ancho, height: 600 });
      await page.locator(".inicio").waitFor();
      expect(await page.$eval(".inicio", (e) => getComputedStyle(e).gridTemplateColumns.split(" ").length)).toBe(
        columnas,
      );
      expect(
        await page.$$eval(".inicio-ficha", (f) =>
          f.map((x) => x.getAttribute("aria-describedby") && x.querySelector("strong")!.textContent),
        ),
      ).toEqual([
        "Abrir un PDF",
        "Imprimir",
        "Juntar PDF",
        "Organizar páginas",
        "Separar",
        "Extraer páginas",
        "Rotar páginas",
        "Firma a mano",
        "Timbre o firma escaneada",
        "Firma digital",
        "Editar texto",
        "Agregar texto",
        "Resaltar y anotar",
        "PDF a Word",
        "PDF a imágenes",
        "PDF a texto",
        "Convertir a PDF",
      ]);
      const sinIcono = await page.$$eval(".inicio-ficha", (f) =>
        f.filter((x) => x.querySelector("svg") === null).map((x) => x.querySelector("strong")!.textContent),
      );
      expect(sinIcono).toEqual([]);
      expect(await page.getByText("Los PDF que abra aparecerán aquí.").count()).toBe(1);
    });
  });
});
