import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { binario, iniciar, type Programa } from "./programa";

const casaNueva = () => mkdtempSync(join(tmpdir(), "kiv-extremo-"));
let muestras = "";

beforeAll(() => {
  muestras = mkdtempSync(join(tmpdir(), "kiv-muestras-"));
  const r = spawnSync(binario("kiv_pdf_muestras_extremo"), [muestras]);
  if (r.status !== 0) throw new Error(`fixtures: ${String(r.stderr)}`);
});

// Opens a document in a running window the way a drop does: the shell's "kiv:soltar" event with its path.
// The page listens only once it has first rendered, so the drop is made again until a listener hears it.
const abrir = (p: Programa, ruta: string) =>
  p.esperar(`return window.kiv.__evento("kiv:soltar", { paths: [args[0]] }) > 0;`, ruta);

const primeraImagenCargada = `const img = document.querySelector(".pagina:not(.pagina-cargando) img");
  return img !== null && img.complete && img.naturalWidth > 0;`;

// The document tabs of the tab bar, without the home tab.
const pestanasDocumento = `[...document.querySelectorAll(".pestanas [role=tab]:not(.pestana-inicio)")]`;

describe("a document in the real window", () => {
  it("named on the command line, opens in a tab and shows page 1's image", async () => {
    const programa = await iniciar(casaNueva(), [join(muestras, "informe.pdf")]);
    try {
      await programa.esperar(
        `return [...document.querySelectorAll("[role=tab]")].some((t) => t.textContent.includes("informe"));`,
      );
      await programa.esperar(primeraImagenCargada);
      programa.captura("extremo-documento");
    } finally {
      await programa.terminar();
    }
  });

  it("keeps the password prompt after a wrong password and shows the pages after the right one", async () => {
    const programa = await iniciar(casaNueva());
    // Types into the prompt's field the way a person does, then submits the form.
    const probar = (contrasena: string) =>
      programa.js(
        `const campo = document.querySelector("[role=dialog] input[type=password]");
      campo.value = args[0];
      campo.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((r) => requestAnimationFrame(r));
      campo.form.requestSubmit();`,
        contrasena,
      );
    try {
      await abrir(programa, join(muestras, "cifrado.pdf"));
      await programa.esperar(`return document.querySelector("[role=dialog] input[type=password]") !== null;`);
      await probar("equivocada");
      await programa.esperar(`return document.querySelector("[role=dialog] [role=alert]") !== null;`);
      await programa.esperar(`return document.querySelector("[role=dialog] input[type=password]") !== null
        && document.querySelector(".pagina") === null;`);
      await probar("secreta");
      await programa.esperar(primeraImagenCargada);
      await programa.esperar(`return document.querySelector("[role=dialog] input[type=password]") === null;`);
      programa.captura("extremo-contrasena");
    } finally {
      await programa.terminar();
    }
  });

  it("zooms in, out and to the window's width", async () => {
    const programa = await iniciar(casaNueva());
    const ancho = () =>
      programa.js<number>(`return document.querySelector(".pagina img").getBoundingClientRect().width;`);
    // Clicks the ribbon's button with that name.
    const pulsar = (nombre: string) =>
      programa.js(
        `const boton = [...document.querySelectorAll("button")]
      .find((b) => [b.textContent.trim(), b.getAttribute("aria-label"), b.title].includes(args[0]));
      if (!boton) throw new Error("no button " + args[0]);
      boton.click();`,
        nombre,
      );
    const cambia = (antes: number) =>
      programa.esperar(
        `const img = document.querySelector(".pagina img");
      return img !== null && img.getBoundingClientRect().width !== args[0];`,
        antes,
      );
    try {
      await abrir(programa, join(muestras, "informe.pdf"));
      await programa.esperar(primeraImagenCargada);
      const inicial = await ancho();
      await pulsar("Acercar");
      await cambia(inicial);
      const cerca = await ancho();
      expect(cerca).toBeGreaterThan(inicial);
      await pulsar("Alejar");
      await cambia(cerca);
      expect(await ancho()).toBeLessThan(cerca);
      const antesDeAjustar = await ancho();
      await pulsar("Ajustar");
      await cambia(antesDeAjustar);
      const ajustado = await ancho();
      // The page takes most of the window's width, the viewer's share of it, and no more.
      const ventana = await programa.js<number>(`return window.innerWidth;`);
      expect(ajustado).toBeLessThan(ventana);
      expect(ajustado).toBeGreaterThan(ventana / 2);
      await programa.esperar(primeraImagenCargada);
      programa.captura("extremo-zoom");
    } finally {
      await programa.terminar();
    }
  });

  it("finds a word with its highlight, and the outline jumps to its page", async () => {
    const programa = await iniciar(casaNueva());
    // Whether page n's box has its top at the top of the viewer's scrolling area.
    const arriba = (n: number) =>
      programa.esperar(
        `const caja = document.querySelector(\`.pagina[aria-label="Página \${args[0]}"]\`);
      if (!caja) return false;
      let visor = caja.parentElement;
      while (visor && !["auto", "scroll"].includes(getComputedStyle(visor).overflowY)) visor = visor.parentElement;
      return visor !== null && Math.abs(caja.getBoundingClientRect().top - visor.getBoundingClientRect().top) < 40;`,
        n,
      );
    const indice = (titulo: string) =>
      programa.js(
        `const boton = [...document.querySelectorAll("[role=tree] .indice-titulo")]
      .find((b) => b.textContent.trim() === args[0]);
      if (!boton) throw new Error("no outline entry " + args[0]);
      boton.click();`,
        titulo,
      );
    try {
      await abrir(programa, join(muestras, "informe.pdf"));
      await programa.esperar(primeraImagenCargada);
      await programa.js(
        `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Buscar").click();`,
      );
      await programa.esperar(`return document.querySelector("input[type=search]") !== null;`);
      await programa.js(`const campo = document.querySelector("input[type=search]");
        campo.value = "presupuesto";
        campo.dispatchEvent(new Event("input", { bubbles: true }));
        await new Promise((r) => requestAnimationFrame(r));
        campo.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`);
      await programa.esperar(`const r = document.querySelector('.pagina[aria-label="Página 2"] .resaltado');
        return r !== null && r.getBoundingClientRect().width > 0;`);
      programa.captura("extremo-busqueda");
      await programa.js(
        `[...document.querySelectorAll("[role=tab]")].find((b) => b.textContent.trim() === "Índice").click();`,
      );
      await programa.esperar(`return document.querySelector("[role=tree] .indice-titulo") !== null;`);
      await indice("Resumen");
      await arriba(1);
      await indice("Cuentas");
      await arriba(2);
      programa.captura("extremo-indice");
    } finally {
      await programa.terminar();
    }
  });

  it("hands a second launch's PDF to the running window, which opens it in a second tab", async () => {
    const programa = await iniciar(casaNueva(), [join(muestras, "informe.pdf")]);
    try {
      await programa.esperar(primeraImagenCargada);
      // Named as in its own folder: the running program joins the name to the launch's working directory.
      const segunda = spawn(binario("kiv-pdf"), ["otro.pdf"], {
        cwd: muestras,
        env: programa.entorno,
        stdio: ["ignore", "ignore", "pipe"],
      });
      let errores = "";
      segunda.stderr!.on("data", (parte) => (errores += String(parte)));
      const fin = await new Promise((r, rechazar) => {
        segunda.once("error", rechazar);
        segunda.once("exit", (codigo, senal) => r({ codigo, senal }));
      });
      expect(fin, errores).toEqual({ codigo: 0, senal: null });
      await programa.esperar(
        `const pestanas = ${pestanasDocumento};
        return pestanas.length === 2 && pestanas[1].title === args[0] && pestanas[1].getAttribute("aria-selected") === "true";`,
        join(muestras, "otro.pdf"),
      );
      // The body is the new tab's: the one page of otro.pdf, where informe.pdf shows more.
      await programa.esperar(primeraImagenCargada);
      expect(await programa.js(`return document.querySelectorAll(".pagina").length;`)).toBe(1);
      expect(await programa.js(`return ${pestanasDocumento}[0].title;`)).toBe(join(muestras, "informe.pdf"));
      programa.captura("extremo-segunda-instancia");
    } finally {
      await programa.terminar();
    }
  });

  it("asks before a close request drops unsaved work; Cancelar keeps the window and its tab", async () => {
    const programa = await iniciar(casaNueva(), [join(muestras, "informe.pdf")]);
    const pregunta = `return document.querySelector("[role=alertdialog]")?.textContent
      .includes("Hay pestañas con cambios sin guardar.") === true;`;
    // The click comes after the script has answered: "Descartar" ends the program, which may otherwise be gone
    // before the driver hears the script's answer.
    const responder = (boton: string) =>
      programa.js(
        `const b = [...document.querySelectorAll("[role=alertdialog] button")]
      .find((b) => b.textContent.trim() === args[0]);
      if (!b) throw new Error("no button " + args[0]);
      setTimeout(() => b.click(), 0);`,
        boton,
      );
    try {
      await programa.esperar(primeraImagenCargada);
      // Reading makes no unsaved work: the tab is given some as the page counts it, which the page reports to
      // the back end's exit guard on its own; the report is also made here, to have it in before the close.
      await programa.js(`const m = window.__kivMarco;
        if (!m) throw new Error("the page exposes no frame under automation");
        m.tieneCambios = (p) => p.titulo === "informe.pdf";
        m.tienda.cambiar((v) => ({ ...v }));
        await window.kiv.invoke("marcar_cambios", { hay: true });`);
      programa.pedirCierre();
      await programa.esperar(pregunta);
      programa.captura("extremo-cerrar-con-cambios");
      await responder("Cancelar");
      await programa.esperar(`return document.querySelector("[role=alertdialog]") === null;`);
      expect(await programa.js(`return ${pestanasDocumento}.map((p) => p.title);`)).toEqual([
        join(muestras, "informe.pdf"),
      ]);
      await programa.esperar(primeraImagenCargada);
      // The window is still there to be asked again, and this time the work is let go: the program ends.
      programa.pedirCierre();
      await programa.esperar(pregunta);
      await responder("Descartar");
      await programa.terminado();
    } finally {
      await programa.terminar();
    }
  });

  it("keeps the recent files across a restart", async () => {
    const casa = casaNueva();
    const ruta = join(muestras, "informe.pdf");
    const primero = await iniciar(casa);
    try {
      await abrir(primero, ruta);
      await primero.esperar(primeraImagenCargada);
    } finally {
      await primero.terminar();
    }
    const segundo = await iniciar(casa);
    try {
      await segundo.esperar(`return document.querySelector(".inicio-recientes")?.textContent.includes("informe.pdf");`);
      segundo.captura("extremo-recientes");
    } finally {
      await segundo.terminar();
    }
  });
});
