// The editing screen in the real window: one word of a paragraph rewritten in place, a line covered and
// another highlighted, saved through the test's own file-chooser portal, and the written file read back
// with qpdf and Poppler; and on a LibreOffice page, the preview shown before saving against the saved page.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { abrir, casaNueva, imagenCargada, prepararEscena, pulsar, qpdfCheck, rectDe, trazar } from "./escena";
import { iniciar, type Programa } from "./programa";
import { leerPng, pixelesDistintos, renderMutoolColor } from "./render";

const escena = prepararEscena();

/** The back end answers `editar` with something other than its own "not found" for a name it lacks. */
const conoceEditar = async (p: Programa) =>
  !(
    await p.js<string>(`try { await window.kiv.invoke("editar", {}); return ""; } catch (e) { return String(e); }`)
  ).includes("command editar not found");

const cuentaResaltados = (pdf: string) =>
  (
    spawnSync("qpdf", ["--qdf", "--object-streams=disable", pdf, "-"], { encoding: "latin1" }).stdout.match(
      /\/Subtype\s*\/Highlight\b/g,
    ) ?? []
  ).length;

describe("the editing screen in the real window", () => {
  it("rewrites a word, covers a line and highlights another; the saved copy holds exactly that", async (ctx) => {
    const destino = join(mkdtempSync(join(tmpdir(), "kiv-destino-")), "contrato-editado.pdf");
    const fuente = join(escena.muestras, "contrato.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, fuente);
      await programa.esperar(imagenCargada);
      await programa.js(
        `[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Editar").click();`,
      );
      await programa.esperar(`return document.querySelector(".capa-editar") !== null;`);
      // The properties bar changes with each tool, so the page is measured again before every gesture,
      // after scrolling the viewer so that the whole gesture lies inside the window.
      const puntos = async (...lista: [number, number][]) => {
        await programa.js(
          `const p = document.querySelector(".pagina").getBoundingClientRect();
          const abajo = p.y + Math.max(...args[0]) + 40 - innerHeight;
          if (abajo > 0) document.querySelector(".visor").scrollBy(0, abajo);`,
          lista.map(([, y]) => y),
        );
        const pagina = await rectDe(programa, ".pagina");
        return lista.map(([x, y]): [number, number] => [pagina.x + x, pagina.y + y]);
      };

      // The title "Contrato de servicios", baseline 72 points from the top.
      await pulsar(programa, "Editar texto");
      await programa.esperar(`return document.querySelectorAll(".ed-bloque-pista").length > 0;`);
      await trazar(programa, await puntos([80, 66]));
      await programa.esperar(`return document.querySelector(".ed-area") === document.activeElement;`);
      await programa.js(`const a = document.querySelector(".ed-area");
        a.value = a.value.replace("servicios", "obras");
        a.dispatchEvent(new Event("input", { bubbles: true }));
        a.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
      await programa.esperar(`return document.querySelector(".ed-area") === null
        && document.querySelector(".ed-escrito")?.textContent.includes("Contrato de obras");`);
      programa.captura("extremo-editar-texto");

      // "El pago se hace al final de cada mes.", baseline at 122.
      await pulsar(programa, "Tapar");
      await trazar(programa, await puntos([66, 109], [200, 118], [400, 129]));
      await programa.esperar(`return document.querySelectorAll(".ed-tapa").length === 1;`);
      programa.captura("extremo-editar-tapa");

      // "Firma: ____", baseline at 592.
      await pulsar(programa, "Resaltar");
      await trazar(programa, await puntos([74, 588], [140, 588], [200, 588]));
      await programa.esperar(`return document.querySelectorAll(".ed-marca polygon").length > 0;`);
      programa.captura("extremo-editar-resaltado");

      // The page's own edits have been made against the real back end; writing them needs its command.
      if (!(await conoceEditar(programa))) ctx.skip("the back end has no editar command yet");
      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar editado");
      await programa.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, destino);
      expect(escena.portal.pedidos().at(-1)).toMatchObject({
        metodo: "SaveFile",
        nombre: "contrato-editado.pdf",
        carpeta: escena.muestras,
      });
      expect(qpdfCheck(destino)).toBe(0);
      const texto = spawnSync("pdftotext", [destino, "-"], { encoding: "utf8" }).stdout;
      expect(texto).toContain("Contrato de obras");
      expect(texto).not.toContain("Contrato de servicios");
      for (const palabra of ["pago", "hace", "final", "cada", "mes."]) expect(texto).not.toContain(palabra);
      expect(texto).toContain("Las partes acuerdan");
      expect(cuentaResaltados(destino)).toBe(1);
      await programa.esperar(
        `return document.querySelector(".pestana-activa")?.textContent.includes("contrato-editado");`,
      );
      await programa.esperar(imagenCargada);
      programa.captura("extremo-editar-copia");
    } finally {
      await programa.terminar();
    }
  });

  it("shows before saving the page the save writes: the rewrite's wrapped line and the words a cover erases", async (ctx) => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-vista-"));
    const fuente = tablaDeLibreOffice(carpeta);
    if (!fuente) return ctx.skip("python-docx or LibreOffice is missing");
    const destino = join(carpeta, "precios-editado.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, fuente);
      await programa.esperar(imagenCargada);
      await programa.js(
        `[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Editar").click();`,
      );
      await programa.esperar(`return document.querySelector(".capa-editar") !== null;`);
      type Bloque = { texto: string; rect: { x0: number; y0: number; x1: number; y1: number } };
      const bloques = await programa.js<Bloque[]>(
        `return await window.kiv.invoke("bloques_texto", { id: 1, pagina: 0 });`,
      );
      const ancho = (
        await programa.js<{ pages: { width: number }[] }>(
          `return await window.kiv.invoke("info_documento", { id: 1 });`,
        )
      ).pages[0]!.width;
      const bloque = (texto: string) => {
        const b = bloques.find((x) => x.texto === texto);
        if (!b) throw new Error(`no block ${texto} in ${JSON.stringify(bloques.map((x) => x.texto))}`);
        return b.rect;
      };
      const enPantalla = async (...lista: [number, number][]) => {
        const p = await rectDe(programa, ".pagina");
        const zoom = p.width / ancho;
        return lista.map(([x, y]): [number, number] => [p.x + x * zoom, p.y + y * zoom]);
      };

      // The heading rewritten to more than its line holds.
      const titulo = bloque("Prices of the week");
      await pulsar(programa, "Editar texto");
      await programa.esperar(`return document.querySelectorAll(".ed-bloque-pista").length > 0;`);
      await trazar(programa, await enPantalla([titulo.x0 + 5, (titulo.y0 + titulo.y1) / 2]));
      await programa.esperar(`return document.querySelector(".ed-area") === document.activeElement;`);
      await programa.js(
        `const a = document.querySelector(".ed-area");
        a.value = args[0];
        a.dispatchEvent(new Event("input", { bubbles: true }));
        a.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`,
        nuevoTitulo,
      );
      await programa.esperar(`return document.querySelector(".ed-area") === null;`);

      // A cover over the lower half of the row of apples and a little more: the save erases the words it
      // reaches whole, where the page alone would leave their upper parts.
      const [nombre, precio] = [bloque("Apples"), bloque("3.50")];
      const medio = nombre.y0 + 0.4 * (nombre.y1 - nombre.y0);
      await pulsar(programa, "Tapar");
      await trazar(
        programa,
        await enPantalla(
          [nombre.x0 - 3, medio],
          [(nombre.x0 + precio.x1) / 2, medio + 2],
          [precio.x1 + 3, nombre.y1 + 2],
        ),
      );
      await programa.esperar(`return document.querySelectorAll(".ed-tapa").length === 1;`);

      // The back end's picture of the page replaces the layer's patches and the cover's fill.
      const mostrada = `const img = document.querySelector(".ed-vista");
        const tapa = document.querySelector(".ed-tapa");
        return img !== null && img.complete && img.naturalWidth > 0 && document.querySelector(".ed-fondo-bloque") === null
          && getComputedStyle(tapa).backgroundColor === "rgba(0, 0, 0, 0)" ? img.src : "";`;
      await programa.esperar(mostrada);
      programa.captura("extremo-editar-vista");
      const url = await programa.js<string>(mostrada);
      const escala = Number(
        new URL(await programa.js<string>(`return document.querySelector(".pagina > img").src;`)).searchParams.get(
          "escala",
        ),
      );
      // The picture comes through the kivpdf scheme like the page images; the page reads its bytes back.
      expect(new URL(url).pathname).toMatch(/^\/edicion\/\d+\/\d+$/);
      const bytes = await programa.js<string>(
        `const r = await fetch(args[0]);
        let s = "";
        for (const b of new Uint8Array(await r.arrayBuffer())) s += String.fromCharCode(b);
        return btoa(s);`,
        url,
      );

      escena.portal.elegir(destino);
      await pulsar(programa, "Guardar editado");
      await programa.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, destino);
      expect(qpdfCheck(destino)).toBe(0);

      // The saved page: the new heading takes two lines, and no word of the covered row is left.
      const cajas = spawnSync("pdftotext", ["-bbox", "-f", "1", "-l", "1", destino, "-"], { encoding: "utf8" }).stdout;
      const palabras = [...cajas.matchAll(/<word xMin="[^"]+" yMin="([^"]+)"[^>]*>([^<]*)<\/word>/g)].map((m) => ({
        y: Number(m[1]),
        texto: m[2]!,
      }));
      const lineasTitulo = new Set(
        palabras.filter((w) => nuevoTitulo.split(" ").includes(w.texto)).map((w) => Math.round(w.y)),
      );
      expect(lineasTitulo.size).toBeGreaterThan(1);
      for (const palabra of ["Apples", "dozen", "3.50"]) expect(palabras.map((w) => w.texto)).not.toContain(palabra);
      expect(palabras.map((w) => w.texto)).toContain("Pears");

      // What was shown is that page, pixel for pixel but for MuPDF's tool's own rounding.
      const vista = leerPng(Buffer.from(bytes, "base64"));
      const guardada = renderMutoolColor(destino, 1, escala);
      expect(pixelesDistintos(vista, guardada, 0)).toBeLessThanOrEqual((vista.ancho * vista.alto) / 2000);
    } finally {
      await programa.terminar();
    }
  });
});

const nuevoTitulo =
  "Prices of the week at the market of the old town, with the fruit and the vegetables of every season and region";

/**
 * A heading with room for a second line under it and a table of three rows, as LibreOffice lays out what
 * python-docx writes; none without them.
 */
function tablaDeLibreOffice(carpeta: string): string | undefined {
  const script = join(carpeta, "tabla.py");
  writeFileSync(
    script,
    `import sys, docx
d = docx.Document()
d.styles['Normal'].font.name = 'Liberation Serif'
d.add_paragraph('Prices of the week').paragraph_format.space_after = docx.shared.Pt(30)
t = d.add_table(rows=3, cols=3)
for i, fila in enumerate([['Name', 'Quantity', 'Price'], ['Apples', 'dozen', '3.50'], ['Pears', 'seven', '2.10']]):
    for j, texto in enumerate(fila):
        t.cell(i, j).text = texto
d.save(sys.argv[1])
`,
  );
  const docx = join(carpeta, "precios.docx");
  if (spawnSync("/usr/bin/python3", [script, docx]).status !== 0) return undefined;
  const perfil = join(carpeta, "perfil");
  const r = spawnSync(
    "soffice",
    [`-env:UserInstallation=file://${perfil}`, "--headless", "--convert-to", "pdf", "--outdir", carpeta, docx],
    { timeout: 120_000 },
  );
  const pdf = join(carpeta, "precios.pdf");
  return r.status === 0 && existsSync(pdf) ? pdf : undefined;
}
