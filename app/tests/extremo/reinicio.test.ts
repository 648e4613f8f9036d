// A restart for another language is the program itself again: the same file, under its own name, so the
// system's tools still find it.
import { readFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { iniciar } from "./programa";

// The auxiliary vector a process was started with: a new one at every exec (addresses are random).
const auxv = (pid: number) => readFileSync(`/proc/${pid}/auxv`).toString("hex");

describe("a language restart", () => {
  it("runs the program again under its own name", async () => {
    const programa = await iniciar(mkdtempSync(join(tmpdir(), "kiv-extremo-")));
    try {
      expect(readFileSync(`/proc/${programa.pid}/comm`, "utf8").trim()).toBe("kiv-pdf");
      const antes = auxv(programa.pid);
      await programa.js(`const otro = document.documentElement.lang === "en" ? "idiomaEs" : "idiomaEn";
        while (window.kiv.__evento("kiv:menu", { id: otro }) === 0) await new Promise((r) => setTimeout(r, 25));
        let boton;
        while (!(boton = document.querySelector(".dialogo .botones .principal"))) await new Promise((r) => setTimeout(r, 25));
        boton.click();`);
      await programa.hasta(
        () => {
          try {
            return auxv(programa.pid) !== antes;
          } catch {
            return false;
          }
        },
        "the restart",
        60_000,
      );
      expect(readFileSync(`/proc/${programa.pid}/comm`, "utf8").trim()).toBe("kiv-pdf");
    } finally {
      await programa.terminar();
    }
  });
});
