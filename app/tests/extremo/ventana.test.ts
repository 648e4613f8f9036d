import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { iniciar } from "./programa";

const casaNueva = () => mkdtempSync(join(tmpdir(), "kiv-extremo-"));

describe("the real program", () => {
  it("started with no files shows its home screen", async () => {
    const programa = await iniciar(casaNueva());
    try {
      expect(await programa.js(`return location.href;`)).toBe("kivapp://localhost/index.html");
      await programa.esperar(`return document.querySelector("h1")?.textContent === "¿Qué desea hacer?";`);
      expect(await programa.js(`return getComputedStyle(document.body).backgroundColor;`)).toMatch(/^rgb/);
      programa.captura("extremo-inicio");
    } finally {
      await programa.terminar();
    }
  });

  // The faces of Debian's font packages the interface names, set in the page so the window measures with each.
  it.each(["DejaVu Sans", "Noto Sans"])(
    "shows every tool card of its home screen whole in its default size, in %s",
    async (cara) => {
      const programa = await iniciar(casaNueva());
      try {
        await programa.esperar(`return document.querySelectorAll(".inicio-ficha").length > 0;`);
        const instalada = await programa.js<boolean>(
          `const contexto = document.createElement("canvas").getContext("2d");
        const ancho = (familia) => {
          contexto.font = "40px " + familia;
          return contexto.measureText("Organizar páginas Wgi 0123").width;
        };
        return ["monospace", "serif"].every((reserva) => ancho('"' + args[0] + '", ' + reserva) !== ancho(reserva));`,
          cara,
        );
        expect(instalada, `the face ${cara} (scripts/debian-packages.txt)`).toBe(true);
        const cortadas = await programa.js<string[]>(
          `const estilo = document.createElement("style");
        estilo.textContent = 'body { font-family: "' + args[0] + '"; }';
        document.head.append(estilo);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const caja = document.querySelector(".inicio").getBoundingClientRect();
        return [...document.querySelectorAll(".inicio-ficha")].filter((f) => f.getBoundingClientRect().bottom > caja.bottom)
          .map((f) => f.textContent);`,
          cara,
        );
        expect(cortadas).toEqual([]);
        expect(await programa.js<number>(`return window.innerWidth;`)).toBe(1280);
      } finally {
        await programa.terminar();
      }
    },
  );
});
