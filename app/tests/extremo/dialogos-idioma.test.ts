// GTK's own dialogs speak the interface's language: under a system locale with no language of its own
// (C.UTF-8), the Spanish interface's print dialog is GTK's Spanish one.
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { abrir, casaNueva, entornoIdioma, imagenCargada, prepararEscena } from "./escena";
import { iniciar, type Programa } from "./programa";

const escena = prepararEscena();

/** The titles of the program's visible windows that have one (a window gone before it is read has none). */
const titulosDe = (p: Programa) =>
  p
    .ventanas()
    .map((w) => spawnSync("xdotool", ["getwindowname", w], { env: p.entorno, encoding: "utf8" }).stdout.trim())
    .filter((t) => t !== "");

describe("GTK's dialogs", () => {
  it("the print dialog of the Spanish interface is in Spanish", async () => {
    const programa = await iniciar(casaNueva(), [], { ...escena.portal.entorno, ...entornoIdioma("es") });
    try {
      await abrir(programa, join(escena.muestras, "contrato.pdf"));
      await programa.esperar(imagenCargada);
      expect(await programa.js<string>(`return document.documentElement.lang || navigator.language;`)).toMatch(/^es/);
      await programa.js(
        `void window.kiv.invoke("shell:vista.imprimir", { orientacion: "auto" }).catch(() => undefined);`,
      );
      let titulos: string[] = [];
      await programa.hasta(() => (titulos = titulosDe(programa)).length > 1, "the print dialog");
      expect(titulos).toContain("Imprimir");
    } finally {
      await programa.terminar();
    }
  });
});
