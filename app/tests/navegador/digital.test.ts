import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { catalogoEnUso, traducirCon } from "../../src/base/idioma/catalogo";
import { en } from "../../src/base/idioma/en";
import { es } from "../../src/base/idioma/es";
import { captura, carasInterfaz, cerrarNavegador, conPagina, ponerCara, type PaginaPrueba } from "./arnes";
import { conDocumento, infoDe, valor } from "./documentos";

afterAll(cerrarNavegador);

type Idioma = "es" | "en";

const textos = { es: catalogoEnUso("es", es, en), en: catalogoEnUso("en", es, en) };
/** The catalogue's text with its placeholders filled, as the page shows it on Linux. */
const texto = (idioma: Idioma, clave: string, valores: Record<string, unknown> = {}): string =>
  traducirCon(textos[idioma], clave, true, valores);

const llamadasDe = (p: PaginaPrueba, nombre: string) =>
  p.llamadas.filter((l) => l.nombre === nombre).map((l) => l.args);

async function abrirDialogo(page: Page) {
  await page.locator(".visor .pagina").first().waitFor();
  await page.getByRole("tab", { name: "Firmar" }).click();
  await page.getByRole("button", { name: "Firmar con certificado", exact: true }).click();
  const dialogo = page.getByRole("dialog", { name: "Firmar con certificado" });
  await dialogo.waitFor();
  return dialogo;
}

/** The accessible name of the focused control: its label's text, else its own. */
const foco = (page: Page) =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    if (!e) return "";
    const etiqueta = e.closest("label");
    return (etiqueta ?? e).textContent!.trim();
  });

/** The text of the error a field names as its own, shown right after its label; null when it has none. */
const errorDelCampo = (campo: ReturnType<Page["locator"]>) =>
  campo.evaluate((e) => {
    if (e.getAttribute("aria-invalid") !== "true") return null;
    const linea = document.getElementById(e.getAttribute("aria-errormessage") ?? "");
    return linea !== null && e.closest("label")?.nextElementSibling === linea ? linea.textContent : null;
  });

// The contract's p12 file and password.
const archivo = "/home/ana/certificado.p12";

describe("the .p12 source", () => {
  it("opens the certificate, shows its signer and the network the stored settings will use; a wrong password stays", async () => {
    const opciones = conDocumento(1, { "shell:dialogo.abrir": valor([archivo]) });
    await conPagina(opciones, async (pagina) => {
      const { page } = pagina;
      const dialogo = await abrirDialogo(page);
      // The contract's stored settings: a time-stamp server and validation data.
      await expect
        .poll(() => dialogo.locator(".nota-red").textContent())
        .toBe(
          "Se contactará https://freetsa.org/tsr para el sello de tiempo y los servidores de revocación (OCSP/CRL) de su certificado.",
        );
      const contrasena = dialogo.getByLabel("Contraseña del certificado");
      expect(await contrasena.isDisabled()).toBe(true);
      await dialogo.getByRole("button", { name: "Elegir archivo…" }).click();
      await expect.poll(() => dialogo.locator(".digital-archivo").textContent()).toBe("certificado.p12");
      expect(llamadasDe(pagina, "shell:dialogo.abrir")).toEqual([
        { filtros: [{ nombre: "Certificados", extensiones: ["p12", "pfx"] }] },
      ]);
      expect(await dialogo.locator(".digital-archivo").getAttribute("title")).toBe(archivo);
      expect(await contrasena.evaluate((e) => [(e as HTMLInputElement).type, e.getAttribute("autocomplete")])).toEqual([
        "password",
        "off",
      ]);

      await contrasena.fill("mala");
      await dialogo.getByRole("button", { name: "Abrir certificado" }).click();
      await expect.poll(() => dialogo.getByRole("alert").textContent()).toBe("La contraseña no es correcta.");
      expect(await contrasena.inputValue()).toBe("mala");
      // The error is the field's: beside it, named by it, and the focus back in it.
      await expect.poll(() => foco(page)).toBe("Contraseña del certificado");
      expect(await errorDelCampo(contrasena)).toBe("La contraseña no es correcta.");

      await contrasena.fill("clave");
      await dialogo.getByRole("button", { name: "Abrir certificado" }).click();
      await expect
        .poll(() => dialogo.locator(".certificado-texto").textContent())
        .toBe("ANA PÉREZ GARCÍA · emitido por AC FNMT Usuarios · válido hasta 2028-01-15");
      // No stamp placed: only an invisible signature.
      expect(await dialogo.getByLabel("Visible, en la firma colocada en la página").isDisabled()).toBe(true);
      expect(await dialogo.textContent()).toContain("Para una firma visible, coloque primero su firma en la página");
      await captura(pagina, "digital-p12");
      // The secret went with the commands that need it, and nowhere the page keeps things.
      expect(await page.evaluate(() => JSON.stringify({ ...localStorage }))).not.toContain("clave");
    });
  });
});

describe("the settings", () => {
  it("take effect in the network note once saved; a refused address says why", async () => {
    const opciones = conDocumento(1, {
      firma_guardar_ajustes: (args) => {
        const nuevos = args["nuevos"] as { tsa: string; ltv: boolean; pkcs11: string };
        const tsa = nuevos.tsa.trim();
        return tsa === "" || /^https?:\/\//.test(tsa)
          ? { ok: true, valor: { ...nuevos, tsa } }
          : { ok: false, error: { tipo: "Red", detalle: `dirección no válida: ${tsa}`, causa: "Direccion" } };
      },
    });
    await conPagina(opciones, async (pagina) => {
      const { page } = pagina;
      const dialogo = await abrirDialogo(page);
      const nota = dialogo.locator(".nota-red");
      await expect.poll(() => nota.textContent()).toContain("https://freetsa.org/tsr");
      await dialogo.getByText("Ajustes de la firma digital").click();
      const tsa = dialogo.getByLabel("Servidor de sello de tiempo (TSA)");
      expect(await tsa.inputValue()).toBe("https://freetsa.org/tsr");
      await tsa.fill("  https://tsa.nueva/tsr ");
      await dialogo.getByLabel("Agregar información de revocación (LTV)", { exact: false }).uncheck();
      // Not saved yet: the note still speaks of what signing would use now.
      expect(await nota.textContent()).toContain("https://freetsa.org/tsr");
      await tsa.press("Enter");
      await expect.poll(() => dialogo.getByRole("status").textContent()).toBe("Ajustes guardados.");
      expect(await nota.textContent()).toBe(
        "Se contactará https://tsa.nueva/tsr para el sello de tiempo (solo se envía un resumen de la firma, nunca el documento).",
      );
      expect(llamadasDe(pagina, "firma_guardar_ajustes")).toEqual([
        {
          nuevos: { tsa: "  https://tsa.nueva/tsr ", ltv: false, pkcs11: "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so" },
        },
      ]);
      expect(await tsa.inputValue()).toBe("https://tsa.nueva/tsr");
      await tsa.fill("ftp://tsa.example");
      expect(await dialogo.getByRole("status").count()).toBe(0);
      await dialogo.getByRole("button", { name: "Guardar ajustes" }).click();
      await expect
        .poll(() => dialogo.getByRole("status").textContent())
        .toBe("No se pudo conectar (la dirección no es válida: debe empezar por http:// o https://)");
      expect(await nota.textContent()).toContain("https://tsa.nueva/tsr");
      // Enter in the settings saved them; it did not sign.
      expect(llamadasDe(pagina, "firmar_digital")).toEqual([]);
      await captura(pagina, "digital-ajustes");
    });
  });
});

describe("the token source", () => {
  it("asks the modules once, finds the tokens and the certificates with the PIN, and offers any file as a module", async () => {
    await conPagina(conDocumento(1), async (pagina) => {
      const { page } = pagina;
      const dialogo = await abrirDialogo(page);
      await dialogo.getByLabel("Token USB").check();
      const modulo = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";
      await expect.poll(() => dialogo.getByLabel("Biblioteca del token (PKCS#11)").inputValue()).toBe(modulo);
      await dialogo.getByRole("button", { name: "Elegir biblioteca…" }).click();
      // Linux modules have no fixed extension: no filter.
      await expect.poll(() => llamadasDe(pagina, "shell:dialogo.abrir")).toEqual([{ filtros: [] }]);
      await dialogo.getByRole("button", { name: "Buscar tokens conectados" }).click();
      const pin = dialogo.getByLabel("PIN del token");
      await pin.waitFor();
      expect(
        await pin.evaluate((e) => [
          (e as HTMLInputElement).type,
          e.getAttribute("autocomplete"),
          e.getAttribute("inputmode"),
        ]),
      ).toEqual(["password", "off", "numeric"]);
      expect(
        await dialogo
          .getByRole("combobox", { name: /^Token/ })
          .locator("option")
          .allTextContents(),
      ).toEqual(["DNI electrónico", ""]);
      expect(await dialogo.getByRole("button", { name: "Buscar certificados" }).isDisabled()).toBe(true);
      await pin.fill("123456");
      await dialogo.getByRole("button", { name: "Buscar certificados" }).click();
      const certificado = dialogo.getByLabel(
        "DNI electrónico · ANA PÉREZ GARCÍA · emitido por AC FNMT Usuarios · válido hasta 2028-01-15",
      );
      await certificado.waitFor();
      expect(await certificado.isChecked()).toBe(true);
      expect(await dialogo.getByRole("button", { name: "Firmar y guardar…" }).isEnabled()).toBe(true);
      expect(llamadasDe(pagina, "pkcs11_bibliotecas")).toHaveLength(1);
      expect(llamadasDe(pagina, "pkcs11_certificados")).toEqual([{ modulo, ranura: 0, pin: "123456" }]);
      // The stored module is the one that worked: nothing to store.
      expect(llamadasDe(pagina, "firma_guardar_ajustes")).toEqual([]);
      await captura(pagina, "digital-token");
    });
  });
});

describe("tooltips", () => {
  // The shell's native tooltip is the title of the element the pointer last rested on; the browser shows none, so
  // what is asserted is that title.
  it("a pressed tool gives up its tooltip while the pointer stays on it, and has it again once the pointer has left", async () => {
    await conPagina(conDocumento(1), async ({ page }) => {
      await page.locator(".visor .pagina").first().waitFor();
      const herramienta = page.getByRole("button", { name: "Acercar", exact: true });
      const ayuda = await herramienta.getAttribute("title");
      expect(ayuda).not.toBeNull();
      await herramienta.hover();
      await herramienta.click();
      await expect.poll(() => page.textContent(".zoom-valor")).toBe("125 %");
      expect(await herramienta.getAttribute("title")).toBeNull();
      await herramienta.click();
      expect(await herramienta.getAttribute("title")).toBeNull();
      await page.mouse.move(5, 5);
      await expect.poll(() => herramienta.getAttribute("title")).toBe(ayuda);
    });
  });
});

describe("the dialog with a token's certificate", () => {
  it.each(carasInterfaz)(
    "fits the default window whole, its sign button in view without scrolling, in %s",
    async (cara) => {
      await conPagina(conDocumento(1), async (pagina) => {
        const { page } = pagina;
        await page.setViewportSize({ width: 1280, height: 834 });
        await ponerCara(page, cara);
        const dialogo = await abrirDialogo(page);
        await dialogo.getByLabel("Token USB").check();
        await dialogo.getByRole("button", { name: "Buscar tokens conectados" }).click();
        await dialogo.getByLabel("PIN del token").fill("123456");
        await dialogo.getByRole("button", { name: "Buscar certificados" }).click();
        await dialogo.locator(".digital-lista").waitFor();
        const medidas = await dialogo.evaluate((d) => {
          const firmar = [...d.querySelectorAll("button")].find((b) => b.textContent === "Firmar y guardar…")!;
          const desplazables = [d, ...d.querySelectorAll("*")].filter(
            (e) => e.scrollHeight > e.clientHeight + 1 && ["auto", "scroll"].includes(getComputedStyle(e).overflowY),
          ).length;
          return {
            abajo: d.getBoundingClientRect().bottom,
            arriba: d.getBoundingClientRect().top,
            boton: firmar.getBoundingClientRect().bottom,
            desplazables,
          };
        });
        expect(medidas.arriba).toBeGreaterThanOrEqual(0);
        expect(medidas.abajo).toBeLessThanOrEqual(834);
        expect(medidas.boton).toBeLessThanOrEqual(medidas.abajo);
        expect(medidas.desplazables).toBe(0);
        await captura(pagina, `digital-token-entero-${cara.replace(" ", "-")}`);
      });
    },
  );
});

describe("a wrong PIN", () => {
  it("is said beside the PIN field, which takes the focus; the right one clears it", async () => {
    const respuestas = {
      pkcs11_certificados: (args: Record<string, unknown>) =>
        args["pin"] === "0000" ? { ok: false as const, error: { tipo: "Pin" } } : undefined,
    };
    await conPagina(conDocumento(1, respuestas), async (pagina) => {
      const { page } = pagina;
      const dialogo = await abrirDialogo(page);
      await dialogo.getByLabel("Token USB").check();
      await dialogo.getByRole("button", { name: "Buscar tokens conectados" }).click();
      const pin = dialogo.getByLabel("PIN del token");
      await pin.fill("0000");
      await dialogo.getByRole("button", { name: "Buscar certificados" }).click();
      await expect.poll(() => errorDelCampo(pin)).toBe("El PIN no es correcto.");
      await expect.poll(() => foco(page)).toBe("PIN del token");
      // One line for it, not a second one at the foot of the dialog.
      expect(await dialogo.getByRole("alert").allTextContents()).toEqual(["El PIN no es correcto."]);
      await captura(pagina, "digital-pin-erroneo");
      await pin.fill("123456");
      await dialogo.getByRole("button", { name: "Buscar certificados" }).click();
      await dialogo.locator(".digital-lista").waitFor();
      expect(await errorDelCampo(pin)).toBeNull();
      expect(await dialogo.getByRole("alert").count()).toBe(0);
    });
  });
});

describe("the keyboard in the dialog", () => {
  it("starts on the source, tabs through every control and wraps, moves within a group with arrows, closes on Escape", async () => {
    await conPagina(conDocumento(1), async ({ page }) => {
      const dialogo = await abrirDialogo(page);
      expect(await foco(page)).toBe("Archivo .p12 o .pfx");
      const orden: string[] = [];
      for (let i = 0; i < 6; i++) {
        await page.keyboard.press("Tab");
        orden.push(await foco(page));
      }
      // The password field and "Abrir certificado" wait for a file; signing waits for a password.
      expect(orden).toEqual([
        "Elegir archivo…",
        "Invisible (solo en el panel de firmas del lector)",
        "Ajustes de la firma digital",
        "Cancelar",
        "Archivo .p12 o .pfx",
        "Elegir archivo…",
      ]);
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.press("Shift+Tab");
      expect(await foco(page)).toBe("Cancelar");
      await page.keyboard.press("Tab");
      await page.keyboard.press("ArrowDown");
      expect(await foco(page)).toBe("Token USB");
      expect(await dialogo.getByRole("button", { name: "Buscar tokens conectados" }).count()).toBe(1);
      await page.keyboard.press("Escape");
      expect(await dialogo.count()).toBe(0);
      expect(await foco(page)).toBe("Firmar con certificado");
    });
  });

  it("while signing says so, cannot be closed, and Enter in the form is what signed", async () => {
    let soltar: () => void = () => undefined;
    const espera = new Promise<void>((r) => {
      soltar = r;
    });
    const opciones = conDocumento(1, {
      "shell:dialogo.abrir": valor([archivo]),
      "shell:dialogo.guardar": valor("/docs/largo-firmado.pdf"),
      existe: valor(false),
      firmar_digital: async () => {
        await espera;
        return { ok: false, error: { tipo: "Red", detalle: "tiempo agotado" } };
      },
    });
    await conPagina(opciones, async (pagina) => {
      const { page } = pagina;
      const dialogo = await abrirDialogo(page);
      await dialogo.getByRole("button", { name: "Elegir archivo…" }).click();
      const contrasena = dialogo.getByLabel("Contraseña del certificado");
      await expect.poll(() => contrasena.isEnabled()).toBe(true);
      await contrasena.fill("clave");
      await contrasena.press("Enter");
      const firmar = dialogo.locator("button[type=submit]");
      await expect.poll(() => firmar.textContent()).toBe("Firmando…");
      expect(await dialogo.getByRole("button", { name: "Cancelar" }).isDisabled()).toBe(true);
      await page.keyboard.press("Escape");
      expect(await dialogo.count()).toBe(1);
      await captura(pagina, "digital-firmando");
      soltar();
      await expect.poll(() => dialogo.getByRole("alert").textContent()).toBe("No se pudo conectar (tiempo agotado)");
      expect(await firmar.textContent()).toBe("Firmar y guardar…");
      // The certificate was opened first, then the copy was asked for once.
      expect(llamadasDe(pagina, "certificado_p12")).toEqual([{ ruta: archivo, contrasena: "clave" }]);
      expect(llamadasDe(pagina, "firmar_digital")).toEqual([
        {
          id: 1,
          origen: { tipo: "p12", ruta: archivo, contrasena: "clave" },
          campo: null,
          apariencia: null,
          destino: "/docs/largo-firmado.pdf",
        },
      ]);
      await page.keyboard.press("Escape");
      expect(await dialogo.count()).toBe(0);
    });
  });
});

describe("the band and the panel", () => {
  // The contract's report of document 3: an intact B-LT signature and an unreadable one.
  const firmado = (ruta = "/docs/firmado.pdf") =>
    conDocumento(1, {
      archivos_pendientes: valor([ruta]),
      abrir_documento: valor({ id: 3, locked: false }),
      info_documento: valor({ ...infoDe(2, 612, 792, ruta), firmas_digitales: true }),
    });

  it.each([
    ["dark", "es"],
    ["light", "en"],
  ] as const)("report the contract's signatures in the %s scheme, in %s", async (esquema, idioma) => {
    await conPagina({ ...firmado(), esquema, idioma }, async (pagina) => {
      const { page } = pagina;
      const banda = page.locator(".banda-firmas");
      const esperada = `${texto(idioma, "digital.banda", { n: 2 })} ${texto(idioma, "digital.bandaIlegible")}`;
      await expect.poll(() => banda.locator("span").textContent()).toBe(esperada);
      expect(await banda.getAttribute("class")).toContain("banda-ilegible");
      await captura(pagina, `digital-banda-${esquema}-${idioma}`);
      await banda.getByRole("button", { name: texto(idioma, "digital.verFirmas") }).click();
      const panel = page.getByRole("complementary", { name: texto(idioma, "digital.panelTitulo") });
      await panel.waitFor();
      expect(await banda.count()).toBe(0);
      const fichas = panel.locator(".ficha-firma");
      expect(await fichas.count()).toBe(2);
      expect(await fichas.nth(0).locator("header").textContent()).toBe(
        `${texto(idioma, "digital.advertencia")}ANA PÉREZ GARCÍA`,
      );
      const lineas = await fichas.nth(0).locator("li").allTextContents();
      expect(lineas).toEqual([
        `${texto(idioma, "digital.emisor")}: AC FNMT Usuarios`,
        `${texto(idioma, "digital.horaDeclarada")}: 2025-05-15 10:20:30 UTC`,
        `${texto(idioma, "digital.horaSello")}: 2025-05-15 10:20:31 UTC`,
        texto(idioma, "digital.intacta"),
        texto(idioma, "digital.firmasDespues", { n: 1 }),
        texto(idioma, "digital.validacionDespues"),
        texto(idioma, "digital.noComprobada"),
        texto(idioma, "digital.nivel", { nivel: "B-LT" }),
      ]);
      expect(await fichas.nth(1).locator("header").textContent()).toBe(
        `${texto(idioma, "digital.ilegibleResumen")}${texto(idioma, "digital.desconocido")}`,
      );
      expect(await fichas.nth(1).locator("li").last().textContent()).toBe(
        texto(idioma, "digital.noPades", { formato: texto(idioma, "digital.formatos.pkcs7") }),
      );
      // No entry claims validity.
      expect(await panel.locator(".insignia").allTextContents()).toEqual([
        texto(idioma, "digital.advertencia"),
        texto(idioma, "digital.ilegibleResumen"),
      ]);
      await captura(pagina, `digital-panel-${esquema}-${idioma}`);
      // The link of the visible signature goes to its page.
      await fichas
        .nth(0)
        .getByRole("link", { name: texto(idioma, "digital.pagina", { n: 1 }) })
        .click();
      await panel.getByRole("button", { name: texto(idioma, "digital.cerrarPanel") }).click();
      expect(await panel.count()).toBe(0);
      await banda.waitFor();
      expect(llamadasDe(pagina, "verificar_firmas")).toEqual([{ id: 3 }]);
    });
  });

  it("a file rewritten whole after signing says so, and names its sub-filter as PAdES", async () => {
    const reescrito = {
      campo: "Firma 1",
      firmante: null,
      nombre_declarado: "Ana",
      hora_declarada: "2026-12-16T01:53:31Z",
      hora_sello: null,
      sello_valido: null,
      sello_confiable: null,
      integridad: "ilegible",
      cubre_todo: false,
      firmas_despues: 0,
      validacion_despues: 0,
      otros_cambios_despues: 0,
      confianza: { estado: "no_comprobada" },
      nivel: null,
      sub_filter: "ETSI.CAdES.detached",
      pagina: 0,
      visible: false,
      sello_documento: false,
      rango_desplazado: true,
      motivo: null,
    };
    await conPagina(
      conDocumento(1, {
        info_documento: valor({ ...infoDe(1), firmas_digitales: true }),
        verificar_firmas: valor([reescrito]),
      }),
      async (pagina) => {
        const { page } = pagina;
        await page
          .locator(".banda-firmas")
          .getByRole("button", { name: texto("es", "digital.verFirmas") })
          .click();
        const panel = page.getByRole("complementary", { name: texto("es", "digital.panelTitulo") });
        await panel.waitFor();
        const lineas = await panel.locator(".ficha-firma li").allTextContents();
        expect(lineas).toContain(texto("es", "digital.rangoDesplazado"));
        expect(lineas).toContain("Firma PAdES, sin nivel comprobado.");
        expect(lineas).not.toContain(texto("es", "digital.ilegible"));
        expect(lineas.some((l) => l.includes("no es PAdES"))).toBe(false);
      },
    );
  });

  it("the ribbon's tool opens the panel for a document without signatures, which says it has none", async () => {
    await conPagina(conDocumento(1), async (pagina) => {
      const { page } = pagina;
      await page.locator(".visor .pagina").first().waitFor();
      expect(await page.locator(".banda-firmas").count()).toBe(0);
      await page.getByRole("tab", { name: "Firmar" }).click();
      const herramienta = page.getByRole("button", { name: "Firmas digitales", exact: true });
      await herramienta.click();
      expect(await herramienta.getAttribute("aria-pressed")).toBe("true");
      const panel = page.getByRole("complementary", { name: "Firmas digitales" });
      await expect.poll(() => panel.textContent()).toContain("Este documento no tiene firmas digitales.");
      expect(llamadasDe(pagina, "verificar_firmas")).toEqual([{ id: 1 }]);
      await herramienta.click();
      expect(await panel.count()).toBe(0);
    });
  });
});
