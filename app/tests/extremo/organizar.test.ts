// The page organiser in the real window, its file dialogs answered by the test's own file-chooser portal.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { abrir, casaNueva, entornoIdioma, prepararEscena, pulsar, qpdfCheck } from "./escena";
import { iniciar, type Programa } from "./programa";

const escena = prepararEscena();

const celdas = (p: Programa, n: number) =>
  p.esperar(`return document.querySelectorAll(".org-celda").length === args[0];`, n);

/** The page numbers (from 1, in their source) the grid shows, in order. */
const paginasMostradas = (p: Programa) =>
  p.js<number[]>(
    `return [...document.querySelectorAll(".org-celda")].map((c) => Number(c.getAttribute("aria-label").match(/página (\\d+)/)[1]));`,
  );

/** A key on the grid, as the keyboard gives it. */
const tecla = (p: Programa, key: string, mods: { altKey?: boolean; shiftKey?: boolean } = {}) =>
  p.js(
    `const grid = document.querySelector(".organizador");
    grid.focus();
    grid.dispatchEvent(new KeyboardEvent("keydown", { key: args[0], bubbles: true, cancelable: true, ...args[1] }));
    await new Promise((r) => requestAnimationFrame(r));`,
    key,
    mods,
  );

const textoDe = (pdf: string) => {
  const r = spawnSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`pdftotext: ${r.stderr}`);
  return r.stdout.split("\f").slice(0, -1);
};

const rotaciones = (pdf: string) => {
  const r = spawnSync("pdfinfo", ["-f", "1", "-l", "99", pdf], { encoding: "utf8" });
  return [...r.stdout.matchAll(/Page\s+\d+ rot:\s+(\d+)/g)].map((m) => Number(m[1]));
};

/** Key presses to the newest of the program's windows, given the focus first. */
const teclasA = (p: Programa, ...teclas: string[]) => {
  const ventana = p.ventanas().at(-1)!;
  spawnSync("xdotool", ["windowfocus", "--sync", ventana], { env: p.entorno, timeout: 15_000 });
  for (const t of teclas) spawnSync("xdotool", ["key", "--clearmodifiers", t], { env: p.entorno, timeout: 15_000 });
};

/** Typed text to the newest of the program's windows. */
const escribirA = (p: Programa, texto: string) => {
  const ventana = p.ventanas().at(-1)!;
  spawnSync("xdotool", ["windowfocus", "--sync", ventana], { env: p.entorno, timeout: 15_000 });
  spawnSync("xdotool", ["type", "--delay", "20", texto], { env: p.entorno, timeout: 15_000 });
};

describe("the save dialog of the desktop", () => {
  it.each([
    ["es" as const, "Guardar como", "¿Reemplazar «existente.pdf»?", "Ya existe un archivo", "Reemplazar", "Cancelar"],
    ["en" as const, "Save As", "Replace “existente.pdf”?", "A file with that name already exists", "Replace", "Cancel"],
  ])(
    "in %s, Save As onto an existing file asks in the interface's language: refused, the file stays byte for byte; confirmed, it is replaced",
    async (idioma, guardarComo, titulo, texto, reemplazar, cancelar) => {
      const carpeta = mkdtempSync(join(tmpdir(), "kiv-reemplazar-"));
      const fuente = join(carpeta, "informe.pdf");
      writeFileSync(fuente, readFileSync(join(escena.muestras, "informe.pdf")));
      const existente = join(carpeta, "existente.pdf");
      writeFileSync(existente, readFileSync(join(escena.muestras, "otro.pdf")));
      const antes = readFileSync(existente);
      // GTK's own dialog, not the tests' portal: it must close without a question of its own.
      const programa = await iniciar(casaNueva(), [], {
        DBUS_SESSION_BUS_ADDRESS: escena.portal.entorno["DBUS_SESSION_BUS_ADDRESS"],
        ...entornoIdioma(idioma),
      });
      const pregunta = `return document.querySelector(".dialogo[role=alertdialog] h2")?.textContent ?? null;`;
      const guardarEncima = async () => {
        await pulsar(programa, guardarComo);
        await programa.hasta(() => programa.ventanas().length === 2, "the save dialog");
        teclasA(programa, "ctrl+a");
        escribirA(programa, "existente.pdf");
        teclasA(programa, "Return");
        await programa.hasta(() => programa.ventanas().length === 1, "the save dialog closed, asking nothing itself");
        await programa.esperar(
          `return document.querySelector(".dialogo[role=alertdialog] h2")?.textContent === args[0];`,
          titulo,
        );
      };
      try {
        await abrir(programa, fuente);
        await programa.esperar(`return document.querySelector(".pagina img") !== null;`);
        await guardarEncima();
        expect(
          await programa.js<string>(`return document.querySelector(".dialogo[role=alertdialog] p").textContent;`),
        ).toContain(texto);
        programa.captura(`extremo-reemplazar-pregunta-${idioma}`);
        await pulsar(programa, cancelar, ".dialogo[role=alertdialog]");
        await programa.esperar(`return document.querySelector(".dialogo[role=alertdialog]") === null;`);
        expect(programa.ventanas()).toHaveLength(1);
        expect(
          await programa.js<string | null>(`return document.querySelector(".aviso")?.textContent ?? null;`),
        ).toBeNull();
        expect(readFileSync(existente)).toEqual(antes);

        await guardarEncima();
        await pulsar(programa, reemplazar, ".dialogo[role=alertdialog]");
        await programa.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, existente);
        expect(await programa.js<string | null>(pregunta)).toBeNull();
        expect(readFileSync(existente)).toEqual(readFileSync(fuente));
      } finally {
        await programa.terminar();
      }
    },
  );
});

describe("the page organiser in the real window", () => {
  it("Save As in reading mode copies the file as opened through the desktop's save dialog", async () => {
    const destino = join(mkdtempSync(join(tmpdir(), "kiv-destino-")), "copia.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, join(escena.muestras, "informe.pdf"));
      await programa.esperar(`return document.querySelector(".pagina img") !== null;`);
      const antes = escena.portal.pedidos().length;
      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar como");
      await programa.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, destino);
      expect(escena.portal.pedidos().slice(antes)).toEqual([
        {
          metodo: "SaveFile",
          nombre: "informe-organizado.pdf",
          carpeta: escena.muestras,
          directorio: false,
          aceptar: "",
        },
      ]);
      expect(readFileSync(destino)).toEqual(readFileSync(join(escena.muestras, "informe.pdf")));
      programa.captura("extremo-guardar-como");
    } finally {
      await programa.terminar();
    }
  });

  it("merges two PDFs into one tab holding each file's pages together and in order, and saves it", async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-destino-"));
    const destino = join(carpeta, "combinado.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      escena.portal.elegir(join(escena.muestras, "informe.pdf"), join(escena.muestras, "otro.pdf"));
      await pulsar(programa, "Juntar");
      await celdas(programa, 4);
      // GTK hands several chosen files over in an order of its own: each file's pages stay together and in order.
      const numeros = await paginasMostradas(programa);
      const origenes = await programa.js<string[]>(
        `return [...document.querySelectorAll(".org-origen")].map((o) => o.textContent);`,
      );
      const vistas = origenes.map((o, k) => `${o}:${numeros[k]}`);
      const informe = ["informe.pdf:1", "informe.pdf:2", "informe.pdf:3"];
      expect([
        [...informe, "otro.pdf:1"],
        ["otro.pdf:1", ...informe],
      ]).toContainEqual(vistas);
      programa.captura("extremo-juntar");
      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar");
      await programa.esperar(`return document.querySelector(".pagina img") !== null;`);
      expect(textoDe(destino)).toHaveLength(4);
      expect(textoDe(destino)[vistas.indexOf("informe.pdf:2")]).toContain("presupuesto");
      expect(qpdfCheck(destino)).toBe(0);
      expect(
        await programa.js<string[]>(
          `return [...document.querySelectorAll(".pestanas [role=tab]:not(.pestana-inicio)")].map((t) => t.textContent);`,
        ),
      ).toEqual([expect.stringContaining("combinado.pdf")]);
    } finally {
      await programa.terminar();
    }
  });

  it("reorders by a drag and by Alt+arrows, rotates and deletes, and saves to a new file", async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-organizado-"));
    const fuente = join(carpeta, "informe.pdf");
    writeFileSync(fuente, readFileSync(join(escena.muestras, "informe.pdf")));
    const original = readFileSync(fuente);
    const destino = join(carpeta, "nuevo.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, fuente);
      await programa.esperar(`return document.querySelector(".pagina img") !== null;`);
      await programa.js(
        `[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Organizar").click();`,
      );
      await celdas(programa, 3);
      // A drag of page 1 onto the right half of page 3: the pointer as a mouse moves it.
      const [desde, hasta] = await programa.js<[number, number][]>(`return ["#org-0", "#org-2"].map((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
      });`);
      await programa.sesion.acciones([
        {
          type: "pointer",
          id: "raton",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", x: desde![0], y: desde![1], duration: 0 },
            { type: "pointerDown", button: 0 },
            { type: "pointerMove", x: desde![0] + 30, y: desde![1], duration: 100 },
            { type: "pointerMove", x: hasta![0] + 50, y: hasta![1], duration: 200 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ]);
      await programa.esperar(`return document.querySelector("#org-2")?.getAttribute("aria-selected") === "true";`);
      expect(await paginasMostradas(programa)).toEqual([2, 3, 1]);
      await tecla(programa, "ArrowLeft", { altKey: true });
      expect(await paginasMostradas(programa)).toEqual([2, 1, 3]);
      await tecla(programa, "Home");
      await tecla(programa, " ");
      await tecla(programa, "r");
      await tecla(programa, "End");
      await tecla(programa, " ");
      await tecla(programa, "Delete");
      await celdas(programa, 2);
      expect(await paginasMostradas(programa)).toEqual([2, 1]);
      programa.captura("extremo-organizar");
      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar");
      // The saved file opens in a tab of its own, as the results of the other saves do.
      await programa.esperar(
        `const activa = document.querySelector('.pestanas [role=tab][aria-selected="true"]');
        return activa?.title === args[0] && document.querySelector(".cuerpo img") !== null;`,
        destino,
      );
      const paginas = textoDe(destino);
      expect(paginas).toHaveLength(2);
      expect(paginas[0]).toContain("presupuesto");
      expect(paginas[1]).toContain("Informe anual");
      expect(rotaciones(destino)).toEqual([90, 0]);
      expect(qpdfCheck(destino)).toBe(0);
      expect(readFileSync(fuente)).toEqual(original);
    } finally {
      await programa.terminar();
    }
  });

  it("splits by ranges into a folder that already holds a part's name, and keeps that file", async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-partes-"));
    const viejo = join(carpeta, "informe-parte-1.pdf");
    writeFileSync(viejo, "no es de esta separación");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, join(escena.muestras, "informe.pdf"));
      await programa.esperar(`return document.querySelector(".pagina img") !== null;`);
      await programa.js(
        `[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Organizar").click();`,
      );
      await celdas(programa, 3);
      await pulsar(programa, "Separar…");
      await programa.js(`const campo = document.querySelector(".campo-rangos");
        campo.focus();
        campo.value = "1-2, 3";
        campo.dispatchEvent(new Event("input", { bubbles: true }));
        await new Promise((r) => requestAnimationFrame(r));`);
      escena.portal.elegir(carpeta);
      await pulsar(programa, "Elegir carpeta y separar…");
      await programa.esperar(
        `return document.querySelector(".aviso")?.textContent.includes("Se guardaron 2 archivos");`,
      );
      expect(escena.portal.pedidos().at(-1)).toMatchObject({ metodo: "OpenFile", directorio: true, aceptar: "Elegir" });
      expect(readFileSync(viejo, "utf8")).toBe("no es de esta separación");
      // The back end names the parts; the one already there is left alone.
      const partes = readdirSync(carpeta)
        .filter((n) => n !== "informe-parte-1.pdf")
        .sort()
        .map((n) => join(carpeta, n));
      expect(partes).toHaveLength(2);
      expect(textoDe(partes[0]!)).toHaveLength(2);
      expect(textoDe(partes[1]!)[0]).toContain("Cierre");
      programa.captura("extremo-separar");
    } finally {
      await programa.terminar();
    }
  });
});
