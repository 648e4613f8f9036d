// The conversions in the real window: a PDF's pages to pictures, a cancelled run, and pictures to a PDF,
// the file dialogs answered by the test's own file-chooser portal.
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { pngLiso } from "../navegador/png";
import { abrir, casaNueva, imagenCargada, prepararEscena, pulsar, qpdfCheck } from "./escena";
import { iniciar, type Programa } from "./programa";

const escena = prepararEscena();

/** Width and height from a JPEG's frame header (any SOF marker but the DHT, JPG and DAC ones). */
function tamanoJpeg(bytes: Buffer): [number, number] {
  if (bytes.readUInt16BE(0) !== 0xffd8) throw new Error("not a JPEG");
  for (let i = 2; i + 9 < bytes.length;) {
    if (bytes[i] !== 0xff) throw new Error(`no marker at ${i}`);
    const marca = bytes[i + 1]!;
    if (marca >= 0xc0 && marca <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marca)) {
      return [bytes.readUInt16BE(i + 7), bytes.readUInt16BE(i + 5)];
    }
    i += 2 + bytes.readUInt16BE(i + 2);
  }
  throw new Error("no frame header");
}

const aviso = `document.querySelector(".aviso")?.textContent ?? ""`;

/** The ribbon's conversions tab, then the pictures dialog. */
async function abrirDialogoImagenes(p: Programa, pdf: string): Promise<void> {
  await abrir(p, pdf);
  await p.esperar(imagenCargada);
  await p.js(`[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Convertir").click();`);
  await pulsar(p, "PDF a imágenes");
  await p.esperar(`return document.querySelector(".dialogo-imagenes") !== null;`);
}

/** Chooses the options by their labels, as clicks do. */
const elegirOpciones = (p: Programa, ...etiquetas: string[]) =>
  p.js(
    `for (const texto of args) {
    const etiqueta = [...document.querySelectorAll(".dialogo-imagenes label")].find((l) => l.textContent.trim() === texto);
    if (!etiqueta) throw new Error("no option " + texto);
    etiqueta.querySelector("input").click();
  }
  await new Promise((r) => requestAnimationFrame(r));`,
    ...etiquetas,
  );

describe("conversions in the real window", () => {
  it("two pages to JPG at 72 dpi write both pictures at the page's pixel size and say where", async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-imagenes-"));
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrirDialogoImagenes(programa, join(escena.muestras, "informe.pdf"));
      await elegirOpciones(programa, "JPG (archivos más livianos)", "72 ppp (pantalla)");
      await programa.js(`const campo = document.querySelector(".dialogo-imagenes .campo-rangos");
        campo.focus();
        campo.value = "1-2";
        campo.dispatchEvent(new Event("input", { bubbles: true }));
        await new Promise((r) => requestAnimationFrame(r));`);
      await programa.esperar(
        `return document.querySelector(".imagenes-resumen")?.textContent === "Se van a crear 2 imágenes.";`,
      );
      escena.portal.elegir(carpeta);
      await pulsar(programa, "Elegir carpeta y convertir…");
      await programa.esperar(`return ${aviso}.includes("Se guardaron 2 imágenes en " + args[0]);`, carpeta);
      expect(escena.portal.pedidos().at(-1)).toMatchObject({
        metodo: "OpenFile",
        carpeta: escena.muestras,
        directorio: true,
      });
      expect(readdirSync(carpeta).sort()).toEqual(["informe-1.jpg", "informe-2.jpg"]);
      for (const nombre of ["informe-1.jpg", "informe-2.jpg"]) {
        expect(tamanoJpeg(readFileSync(join(carpeta, nombre))), nombre).toEqual([612, 792]);
      }
      // The message bar offers the first picture in its folder.
      expect(
        await programa.js(`return [...document.querySelectorAll(".aviso button")].map((b) => b.textContent);`),
      ).toContain("Mostrar en la carpeta");
      programa.captura("extremo-convertir-imagenes");
    } finally {
      await programa.terminar();
    }
  });

  it("a run cancelled midway says it was cancelled and leaves no file", async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-cancelada-"));
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrirDialogoImagenes(programa, join(escena.muestras, "largo.pdf"));
      await elegirOpciones(programa, "300 ppp (impresión)");
      escena.portal.elegir(carpeta);
      await pulsar(programa, "Elegir carpeta y convertir…");
      await programa.esperar(
        `return document.querySelector(".progreso-estado")?.textContent.startsWith("Página 2 de 60") ?? false;`,
      );
      programa.captura("extremo-convertir-en-curso");
      await pulsar(programa, "Cancelar", ".progreso-conversion");
      await programa.esperar(`return document.querySelector(".progreso-conversion") === null;`);
      // The message comes with the end of the call, which has already happened.
      expect(await programa.js(`return ${aviso};`)).toContain("Se canceló la conversión.");
      expect(readdirSync(carpeta)).toEqual([]);
      programa.captura("extremo-convertir-cancelada");
    } finally {
      await programa.terminar();
    }
  });

  it("a dropped picture becomes a PDF that independent tools accept, and it opens", async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-foto-"));
    const foto = join(carpeta, "foto.png");
    writeFileSync(foto, pngLiso(300, 200, [30, 120, 200, 255]));
    const destino = join(carpeta, "foto.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      escena.portal.elegir(destino);
      await abrir(programa, foto);
      await programa.esperar(`return ${aviso}.includes("Se guardó foto.pdf.");`);
      expect(escena.portal.pedidos().at(-1)).toMatchObject({ metodo: "SaveFile", nombre: "foto.pdf", carpeta });
      expect(qpdfCheck(destino)).toBe(0);
      await programa.esperar(
        `return [...document.querySelectorAll(".pestanas [role=tab]")].some((t) => t.textContent.includes("foto.pdf"));`,
      );
      await programa.esperar(imagenCargada);
      programa.captura("extremo-convertir-a-pdf");
    } finally {
      await programa.terminar();
    }
  });
});
