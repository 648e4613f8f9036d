import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import {
  abrirPagina,
  captura,
  carasInterfaz,
  carpetaDist,
  cerrarNavegador,
  origenImagenes,
  ponerCara,
  type PaginaPrueba,
} from "./arnes";
import { sinDocumentos } from "./documentos";
import { cargarMuestras, iguales, type Caso } from "./muestras";

afterAll(cerrarNavegador);

async function conPagina(opciones: Parameters<typeof abrirPagina>[0], prueba: (p: PaginaPrueba) => Promise<void>) {
  const pagina = await abrirPagina(opciones);
  try {
    await prueba(pagina);
  } finally {
    await pagina.cerrar();
  }
}

describe("the built page", () => {
  it("is exactly three files: the page, one module script and one style sheet", () => {
    const archivos = readdirSync(carpetaDist, { recursive: true, withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => join(e.parentPath, e.name).slice(carpetaDist.length + 1))
      .sort();
    // By kind, not by place: the names' hashes decide how the two assets sort.
    const script = archivos.find((a) => a.endsWith(".js"));
    const estilo = archivos.find((a) => a.endsWith(".css"));
    expect(archivos).toHaveLength(3);
    expect(script).toMatch(/^assets\/index-[\w-]+\.js$/);
    expect(estilo).toMatch(/^assets\/index-[\w-]+\.css$/);
    expect(archivos).toContain("index.html");
    const html = readFileSync(join(carpetaDist, "index.html"), "utf8");
    expect(html).toContain('<html lang="es">');
    expect(html).toContain("<title>Kiv PDF</title>");
    expect(html).toContain('<div id="raiz"></div>');
    expect(html).toContain(`<script type="module" crossorigin src="/${script}"></script>`);
    expect(html).toContain(`<link rel="stylesheet" crossorigin href="/${estilo}">`);
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/);
  });

  it("loads under the content-security policy without errors and asks the platform once", async () => {
    await conPagina(
      { respuestas: { plataforma: () => ({ ok: true, valor: "linux" }) } },
      async ({ page, llamadas, errores }) => {
        expect(await page.getAttribute("html", "lang")).toBe("es");
        expect(llamadas.filter((l) => l.nombre === "plataforma")).toEqual([{ nombre: "plataforma", args: {} }]);
        expect(errores).toEqual([]);
      },
    );
  });
});

// What the theme must give, with a sample dialog put into the page's body.
describe.each([
  ["dark", "oscuro", "rgb(21, 24, 30)", "rgb(196, 54, 43)"],
  ["light", "claro", "rgb(233, 235, 239)", "rgb(194, 59, 48)"],
] as const)("the %s scheme", (esquema, nombre, fondo, principal) => {
  it("colours the window and the main button, and is kept as a screenshot", async () => {
    await conPagina({ esquema }, async (pagina) => {
      const colores = await pagina.page.evaluate(() => {
        const fondoDialogo = document.createElement("div");
        fondoDialogo.className = "fondo-dialogo";
        const dialogo = document.createElement("div");
        dialogo.className = "dialogo";
        const titulo = document.createElement("h2");
        titulo.textContent = "Kiv PDF";
        const texto = document.createElement("p");
        texto.className = "tenue";
        texto.textContent = "Abrir un PDF (Ctrl+O)";
        const botones = document.createElement("div");
        botones.className = "botones";
        const cancelar = document.createElement("button");
        cancelar.textContent = "Cancelar";
        const abrir = document.createElement("button");
        abrir.className = "principal";
        abrir.textContent = "Abrir";
        botones.append(cancelar, abrir);
        dialogo.append(titulo, texto, botones);
        fondoDialogo.append(dialogo);
        document.querySelector(".cuerpo")!.append(fondoDialogo);
        const estilo = getComputedStyle(abrir);
        return {
          fondo: getComputedStyle(document.body).backgroundColor,
          principal: estilo.backgroundColor,
          textoPrincipal: estilo.color,
          esquema: getComputedStyle(document.documentElement).colorScheme,
        };
      });
      expect(colores).toEqual({ fondo, principal, textoPrincipal: "rgb(255, 255, 255)", esquema });
      await captura(pagina, `tema-${nombre}`);
    });
  });
});

describe("the bridge stub", () => {
  it("answers every contract sample through the page's bridge as the sample says", async () => {
    // Of several cases sent with the same arguments, the first is the answer.
    const casos = [...cargarMuestras()].flatMap(([nombre, lista]) =>
      lista.filter((c, i) => lista.findIndex((o) => iguales(o.args, c.args)) === i).map((c) => ({ nombre, c })),
    );
    await conPagina({}, async ({ page }) => {
      for (const { nombre, c } of casos) {
        const recibido = await page.evaluate(
          ([n, a]) =>
            window.kiv!.invoke(n, a).then(
              (valor) => ({ ok: true, valor }),
              (error: unknown) => ({ ok: false, error }),
            ),
          [nombre, c.args] as const,
        );
        const esperado: Partial<Caso> = c.ok ? { ok: true, valor: c.valor } : { ok: false, error: c.error };
        expect(recibido, `${nombre}: ${c.caso}`).toEqual(esperado);
      }
    });
  });

  it("delivers progress records in order before the call settles", async () => {
    const avances = [
      { hecho: 0, total: 2 },
      { hecho: 1, total: 2 },
      { hecho: 2, total: 2 },
    ];
    await conPagina(
      { respuestas: { convertir_a_word: () => ({ ok: true, valor: null, avances }) } },
      async ({ page, llamadas }) => {
        const recibidos = await page.evaluate(async () => {
          const kiv = window.kiv!;
          const vistos: unknown[] = [];
          const canal = kiv.canal((r) => vistos.push(r));
          await kiv.invoke("convertir_a_word", { id: 1, destino: "/d.docx", avance: canal });
          return vistos;
        });
        expect(recibidos).toEqual(avances);
        expect(llamadas.find((l) => l.nombre === "convertir_a_word")).toEqual({
          nombre: "convertir_a_word",
          args: { id: 1, destino: "/d.docx", avance: { __kivCanal: 1 } },
        });
      },
    );
  });

  it("rejects with the error value unchanged", async () => {
    const error = { tipo: "PageOutOfRange", page: 9, count: 2 };
    await conPagina({ respuestas: { info_documento: () => ({ ok: false, error }) } }, async ({ page }) => {
      const rechazo = await page.evaluate(() =>
        window.kiv!.invoke("info_documento", { id: 1 }).catch((e: unknown) => e),
      );
      expect(rechazo).toEqual(error);
    });
  });

  it("emits events to the page's listeners until they stop listening", async () => {
    await conPagina({}, async (pagina) => {
      await pagina.page.evaluate(async () => {
        const w = window as unknown as { vistos: unknown[]; dejar: () => void };
        w.vistos = [];
        w.dejar = await window.kiv!.listen("abrir-archivos", (m) => w.vistos.push(m));
      });
      await pagina.emitir("abrir-archivos", ["/a.pdf"]);
      await pagina.page.evaluate(() => (window as unknown as { dejar: () => void }).dejar());
      await pagina.emitir("abrir-archivos", ["/b.pdf"]);
      const vistos = await pagina.page.evaluate(() => (window as unknown as { vistos: unknown[] }).vistos);
      expect(vistos).toEqual([{ evento: "abrir-archivos", datos: ["/a.pdf"] }]);
    });
  });

  it("serves page images, signature pictures and previews for the kivpdf addresses", async () => {
    await conPagina({ paginas: { "3/0": [300, 200] } }, async ({ page }) => {
      const tamanos = await page.evaluate(async (origen) => {
        const medir = async (src: string) => {
          const img = new Image();
          img.src = src;
          await img.decode();
          return [img.naturalWidth, img.naturalHeight];
        };
        return [
          await medir(`${origen}/pagina/3/0?escala=1.50`),
          await medir(`${origen}/pagina/1/4?escala=0.50`),
          await medir(`${origen}/firma/f1`),
          await medir(`${origen}/vista?ruta=%2Ftmp%2Fa.png&fondo=1`),
        ];
      }, origenImagenes);
      expect(tamanos).toEqual([
        [450, 300],
        [306, 396],
        [120, 40],
        [160, 100],
      ]);
    });
  });
});

describe("the frame's layout", () => {
  it("with reduced motion the loading ring turns once, for 0.01 ms", async () => {
    await conPagina({}, async ({ page }) => {
      await page.emulateMedia({ reducedMotion: "reduce" });
      const tiempo = await page.evaluate(() => {
        const anillo = document.createElement("div");
        anillo.className = "girando";
        document.querySelector(".cuerpo")!.append(anillo);
        const { duration, iterations } = anillo.getAnimations()[0]!.effect!.getComputedTiming();
        return { duration, iterations };
      });
      expect(tiempo).toEqual({ duration: 0.01, iterations: 1 });
    });
  });

  it("names the faces of Debian's font packages before the desktop's own, with a fixed line height", async () => {
    await conPagina(sinDocumentos, async ({ page }) => {
      const letra = await page.evaluate(() => {
        const estilo = getComputedStyle(document.body);
        return { familia: estilo.fontFamily, linea: estilo.lineHeight };
      });
      const caras = letra.familia.split(",").map((c) => c.trim().replace(/"/g, ""));
      expect(caras.indexOf(carasInterfaz[0])).toBeLessThan(caras.indexOf("system-ui"));
      expect(caras.indexOf(carasInterfaz[1])).toBeLessThan(caras.indexOf("system-ui"));
      expect(caras.indexOf(carasInterfaz[0])).toBeGreaterThan(-1);
      expect(letra.linea).toBe(`${14 * 1.2}px`);
    });
  });

  it.each(carasInterfaz.flatMap((cara) => (["es", "en"] as const).map((idioma) => [cara, idioma] as const)))(
    "the home screen shows every tool card whole in the window's default size, in %s, in %s",
    async (cara, idioma) => {
      // 1280 × 860 less the menu bar of the window.
      await conPagina({ ...sinDocumentos, idioma }, async ({ page }) => {
        await page.setViewportSize({ width: 1280, height: 834 });
        await ponerCara(page, cara);
        await page.locator(".inicio-ficha").last().waitFor();
        const cortadas = await page.evaluate(() => {
          const caja = document.querySelector(".inicio")!.getBoundingClientRect();
          return [...document.querySelectorAll(".inicio-ficha")]
            .filter((f) => f.getBoundingClientRect().bottom > caja.bottom)
            .map((f) => f.textContent);
        });
        expect(cortadas).toEqual([]);
      });
    },
  );
});
