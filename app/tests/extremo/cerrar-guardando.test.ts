// Closing a tab, or the window, while the tab's edited copy is being written, in the real window: the close
// waits for the write, asks nothing about work the write keeps, and the copy is whole. The write is held
// until the close has been asked for, so the close always comes while it runs: either the page's call of
// it is held back, or the back end, having begun it, holds it (KIV_PDF_RETENER_EDITAR, a folder with the
// FIFO "soltar" that lets it go, where the back end makes "retenida" once it holds the write).
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, watch, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  abrir,
  casaNueva,
  dosCuadros,
  imagenCargada,
  prepararEscena,
  pulsar,
  qpdfCheck,
  rectDe,
  trazar,
} from "./escena";
import { iniciar, type Programa } from "./programa";

const escena = prepararEscena();

/** The bridge's messages to the shell go through; the write's own waits until `window.__soltarEditar()`. */
const retenerEditar = `const h = window.webkit.messageHandlers.kiv;
  const enviar = h.postMessage.bind(h);
  h.postMessage = (texto) => JSON.parse(texto).nombre !== "editar" ? enviar(texto)
    : new Promise((r) => { window.__soltarEditar = () => r(enviar(texto)); });
  return h.postMessage !== enviar;`;

/** Resolves once `nombre` is in `carpeta`: the folder is watched, nothing waits a set time. */
function aparece(carpeta: string, nombre: string): Promise<void> {
  return new Promise((listo) => {
    const ver = () => {
      if (!existsSync(join(carpeta, nombre))) return;
      vigia.close();
      listo();
    };
    const vigia = watch(carpeta, ver);
    ver();
  });
}

/** Where the write is held, and how the test knows it is held and lets it go. */
interface Retencion {
  entorno: NodeJS.ProcessEnv;
  retener(programa: Programa): Promise<void>;
  retenida(programa: Programa): Promise<void>;
  soltar(programa: Programa): Promise<void>;
}

const enLaPagina = (): Retencion => ({
  entorno: {},
  retener: async (programa) => expect(await programa.js<boolean>(retenerEditar)).toBe(true),
  retenida: (programa) => programa.esperar(`return typeof window.__soltarEditar === "function";`),
  soltar: (programa) => programa.js(`window.__soltarEditar();`),
});

function enElBackEnd(): Retencion {
  const carpeta = mkdtempSync(join(tmpdir(), "kiv-retener-"));
  expect(spawnSync("mkfifo", [join(carpeta, "soltar")]).status).toBe(0);
  let hecha: Promise<void> = Promise.resolve();
  return {
    entorno: { KIV_PDF_RETENER_EDITAR: carpeta },
    retener: async () => {
      hecha = aparece(carpeta, "retenida");
    },
    retenida: () => hecha,
    // The back end waits with the FIFO open for reading: opening it to write and closing it lets the write go.
    soltar: async () => writeFileSync(join(carpeta, "soltar"), ""),
  };
}

const preguntaAbierta = `return document.querySelector("[role=alertdialog]")?.textContent ?? "";`;

describe("closing while a save runs", () => {
  it.each([
    ["Ctrl+W on the tab", "the page", "pestana", enLaPagina],
    ["the window's close button", "the page", "ventana", enLaPagina],
    ["Ctrl+W on the tab", "the back end", "pestana", enElBackEnd],
    ["the window's close button", "the back end", "ventana", enElBackEnd],
  ] as const)(
    "%s waits for the edited copy held in %s, asks nothing, and the copy is whole",
    async (_gesto, _donde, que, como) => {
      const retencion = como();
      const destino = join(mkdtempSync(join(tmpdir(), "kiv-destino-")), "contrato-editado.pdf");
      const programa: Programa = await iniciar(casaNueva(), [], { ...escena.portal.entorno, ...retencion.entorno });
      try {
        await abrir(programa, join(escena.muestras, "contrato.pdf"));
        await programa.esperar(imagenCargada);
        await programa.js(
          `[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Editar").click();`,
        );
        await programa.esperar(`return document.querySelector(".capa-editar") !== null;`);
        // "El pago se hace al final de cada mes.", baseline at 122.
        await pulsar(programa, "Tapar");
        // The tool's bar has come: the page is measured once the window has drawn it.
        await dosCuadros(programa);
        const p = await rectDe(programa, ".pagina");
        await trazar(programa, [
          [p.x + 66, p.y + 109],
          [p.x + 200, p.y + 118],
          [p.x + 400, p.y + 129],
        ]);
        await programa.esperar(`return document.querySelectorAll(".ed-tapa").length === 1;`);

        await retencion.retener(programa);
        escena.portal.elegir(destino);
        await pulsar(programa, "Guardar editado");
        await retencion.retenida(programa);
        if (que === "pestana") programa.teclas("ctrl+w");
        else programa.pedirCierre();
        // The close is taken, and waits: it says so, and asks nothing.
        await programa.esperar(`return (document.querySelector(".aviso")?.textContent.includes("Se termina de guardar") ?? false)
        || document.querySelector("[role=alertdialog]") !== null;`);
        expect(await programa.js<string>(preguntaAbierta)).toBe("");
        expect(await programa.js<number>(`return document.querySelectorAll(".pestanas [role=tab]").length;`)).toBe(2);

        await retencion.soltar(programa);
        if (que === "ventana") {
          await programa.terminado();
        } else {
          // The copy opens in its own tab; the edited tab closes with nothing asked.
          await programa.esperar(`const tabs = [...document.querySelectorAll(".pestanas [role=tab]")].map((t) => t.textContent);
          return tabs.length === 2 && tabs[1].includes("contrato-editado.pdf");`);
          expect(await programa.js<string>(preguntaAbierta)).toBe("");
          expect(await programa.js<string>(`return document.querySelector(".aviso")?.textContent ?? "";`)).toContain(
            destino,
          );
        }
        expect(qpdfCheck(destino)).toBe(0);
        const texto = spawnSync("pdftotext", [destino, "-"], { encoding: "utf8" }).stdout;
        expect(texto).toContain("Las partes acuerdan");
        for (const palabra of ["pago", "final", "cada"]) expect(texto).not.toContain(palabra);
      } finally {
        await programa.terminar();
      }
    },
  );
});
