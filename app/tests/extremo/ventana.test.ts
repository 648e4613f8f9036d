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
});
