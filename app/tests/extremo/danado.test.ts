// A damaged file in the real window: a PDF cut short after its page tree opens only through MuPDF's repair.
// The window says once that the file is damaged, and each page that cannot be read shows why in its place
// instead of a blank page. A real file with part of it zeroed opens whole, but some of its pages lose a font:
// the window says once, when such a page is drawn, that the file is damaged.
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { abrir, casaNueva, dosCuadros, imagenCargada, irAPagina, prepararEscena } from "./escena";
import { iniciar } from "./programa";

const escena = prepararEscena();

/** Three pages whose objects follow the page tree; the file ends inside the first page's content. */
function cortado(carpeta: string): string {
  const contenido = "BT /F1 24 Tf 72 720 Td (Pagina) Tj ET";
  const objetos = [
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
    "2 0 obj\n<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>\nendobj\n",
    `4 0 obj\n<< /Length ${contenido.length} >>\nstream\n${contenido}\nendstream\nendobj\n`,
    ...[10, 11, 12].map(
      (n) => `${n} 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>\nendobj\n`,
    ),
  ];
  const entero = `%PDF-1.7\n${objetos.join("")}trailer\n<< /Root 1 0 R /Size 13 >>\n%%EOF\n`;
  const ruta = join(carpeta, "cortado.pdf");
  writeFileSync(ruta, entero.slice(0, entero.indexOf("stream\n") + "stream\n".length + 10), "latin1");
  return ruta;
}

// Debian's texlive-latex-recommended-doc (scripts/debian-packages.txt): 37 pages made by pdfTeX.
const manual = "/usr/share/doc/texlive-doc/latex/microtype/microtype.pdf";

/** The manual with 20 kB zeroed in its middle: an embedded font of pages 6, 21 and 22 no longer inflates. */
function enCeros(carpeta: string): string {
  const bytes = readFileSync(manual);
  const medio = Math.floor(bytes.length / 2);
  bytes.fill(0, medio, medio + 20000);
  const ruta = join(carpeta, "microtype-ceros.pdf");
  writeFileSync(ruta, bytes);
  return ruta;
}

const aviso = `return document.querySelector(".aviso")?.textContent ?? "";`;

describe("a damaged file", () => {
  it("says once that it is damaged, and shows each unreadable page's error in its place", async () => {
    const ruta = cortado(mkdtempSync(join(tmpdir(), "kiv-danado-")));
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, ruta);
      await programa.esperar(`return document.querySelector(".visor .pagina") !== null;`);
      await programa.esperar(
        `return document.querySelector(".aviso")?.textContent.includes("cortado.pdf está dañado") ?? false;`,
      );
      // Each mounted page either was drawn or says why; none stays a blank box.
      await programa.esperar(`return [...document.querySelectorAll(".visor .pagina")]
        .every((p) => p.querySelector(".pagina-error") !== null || !p.classList.contains("pagina-cargando"));`);
      const paginas = await programa.js<
        { error: string; dibujada: boolean }[]
      >(`return [...document.querySelectorAll(".visor .pagina")]
        .map((p) => ({ error: p.querySelector(".pagina-error")?.textContent ?? "",
          dibujada: p.querySelector("img")?.naturalWidth > 0 && getComputedStyle(p.querySelector("img")).display !== "none" }));`);
      expect(paginas.length).toBeGreaterThan(0);
      for (const p of paginas) {
        expect(p.dibujada).toBe(false);
        // The words a save or a merge of this file gives for it.
        expect(p.error).toBe("El archivo está dañado y no se puede leer. Pruebe con otra copia.");
      }
      programa.captura("extremo-danado");
      // The notice is said once: going home and back does not bring it again.
      await programa.js(`document.querySelector(".aviso .pestana-cerrar").click();`);
      await programa.js(`document.querySelector(".pestana-inicio").click();`);
      await programa.js(`document.querySelector(".pestanas [role=tab]:not(.pestana-inicio)").click();`);
      await programa.esperar(`return document.querySelector(".visor .pagina-error") !== null;`);
      expect(await programa.js<string>(`return document.querySelector(".aviso")?.textContent ?? "";`)).toBe("");
    } finally {
      await programa.terminar();
    }
  });

  it("whose pages lose a font that cannot be read says once, as such a page is drawn, that it is damaged", async () => {
    expect(existsSync(manual), `${manual} (texlive-latex-recommended-doc)`).toBe(true);
    const ruta = enCeros(mkdtempSync(join(tmpdir(), "kiv-ceros-")));
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, ruta);
      await programa.esperar(imagenCargada);
      await irAPagina(programa, 6);
      await programa.esperar(`return document.querySelector(".aviso")?.textContent
        .includes("microtype-ceros.pdf está dañado: algunas de sus partes no se pudieron leer") ?? false;`);
      programa.captura("extremo-danado-ceros");
      // Said once: another page that lost the same font does not bring it again.
      await programa.js(`document.querySelector(".aviso .pestana-cerrar").click();`);
      await irAPagina(programa, 21);
      await programa.esperar(`const img = document.querySelector('.visor .pagina[aria-label="Página 21"] img');
        return img !== null && img.complete && img.naturalWidth > 0;`);
      await dosCuadros(programa);
      expect(await programa.js<string>(aviso)).toBe("");
    } finally {
      await programa.terminar();
    }
  });
});
