// Digital signatures in the real window: a .p12 made by openssl opened with its password, an invisible and
// a visible signature written through the test's own file-chooser portal and checked by Poppler's pdfsig,
// and the report of copies the test changes afterwards: by an incremental update, and by one byte inside
// the signed range.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import {
  abrir,
  cajasMostradas,
  casaNueva,
  dibujarFirma,
  entrarAFirmar,
  esperarPaginaArriba,
  imagenCargada,
  irAPagina,
  prepararEscena,
  pulsar,
  rectDe,
  trazar,
} from "./escena";
import { iniciar, type Programa } from "./programa";
import { renderMutool, tintaNueva } from "./render";

const escena = prepararEscena();
const contrasena = "clave de prueba";
let p12 = "";

beforeAll(() => {
  const carpeta = mkdtempSync(join(tmpdir(), "kiv-certificado-"));
  const clave = join(carpeta, "clave.pem");
  const certificado = join(carpeta, "certificado.pem");
  p12 = join(carpeta, "ana.p12");
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-keyout",
      clave,
      "-out",
      certificado,
      "-days",
      "30",
      "-subj",
      "/CN=Ana Prueba/O=Kiv Pruebas",
      "-addext",
      "keyUsage=critical,digitalSignature,nonRepudiation",
    ],
    { stdio: "ignore" },
  );
  execFileSync(
    "openssl",
    [
      "pkcs12",
      "-export",
      "-inkey",
      clave,
      "-in",
      certificado,
      "-out",
      p12,
      "-passout",
      `pass:${contrasena}`,
      "-name",
      "Ana Prueba",
    ],
    { stdio: "ignore" },
  );
});

/** Types into a field as the keyboard does, one input event for the whole text. */
const escribir = (p: Programa, selector: string, texto: string) =>
  p.js(
    `const campo = document.querySelector(args[0]);
  campo.focus();
  campo.value = args[1];
  campo.dispatchEvent(new Event("input", { bubbles: true }));`,
    selector,
    texto,
  );

/** The labels of the dialog's checked radio buttons, in order. */
const elegidas = (p: Programa) =>
  p.js<string>(`return [...document.querySelectorAll(".dialogo-digital input[type=radio]")]
  .filter((r) => r.checked).map((r) => r.closest("label").textContent).join("|");`);

const textoDe = (p: Programa, selector: string) =>
  p.js<string>(`return document.querySelector(args[0])?.textContent ?? "";`, selector);

/** The dialog with the test's .p12 chosen and its password typed. */
async function abrirDialogoConP12(p: Programa, clave = contrasena) {
  await pulsar(p, "Firmar con certificado", ".cinta");
  await p.esperar(`return document.querySelector(".dialogo-digital") !== null;`);
  escena.portal.elegir(p12);
  await pulsar(p, "Elegir archivo…", ".dialogo-digital");
  await p.esperar(`return document.querySelector(".digital-archivo")?.textContent === "ana.p12";`);
  await escribir(p, ".dialogo-digital input[type=password]", clave);
}

/** Signs to `destino`; resolves once the message names it and the copy's report is in the panel. */
async function firmarEn(p: Programa, destino: string) {
  escena.portal.elegir(destino);
  await pulsar(p, "Firmar y guardar…", ".dialogo-digital");
  await p.esperar(`return document.querySelector(".aviso")?.textContent.includes(args[0]);`, destino);
  await p.esperar(`return document.querySelector(".panel-firmas-digitales .ficha-firma") !== null;`);
}

function pdfsigValida(pdf: string): string {
  const salida = spawnSync("pdfsig", [pdf], { encoding: "utf8" }).stdout;
  expect(salida).toContain("Signature is Valid.");
  return salida;
}

/** The first value of the last trailer's key, from qpdf's view of it. */
function enTrailer(pdf: string, clave: string): string {
  const trailer = execFileSync("qpdf", ["--show-object=trailer", pdf], { encoding: "utf8" });
  const valor = new RegExp(`/${clave}\\s+(\\d+ \\d+ R|\\d+)`).exec(trailer)?.[1];
  if (!valor) throw new Error(`no /${clave} in the trailer of ${pdf}`);
  return valor;
}

/**
 * A copy of `origen` extended by an incremental update that draws a blue box on page 1: a new content
 * stream and page 1's dictionary again with that stream added to its contents.
 */
function conCambioEnPagina1(origen: string, salida: string): void {
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=pages", origen], { encoding: "utf8" })) as {
    pages: { object: string }[];
  };
  const pagina = Number(/^(\d+) 0 R$/.exec(json.pages[0]!.object)![1]);
  const diccionario = execFileSync("qpdf", [`--show-object=${pagina}`, origen], { encoding: "utf8" }).trim();
  const nuevo = Number(enTrailer(origen, "Size"));
  const raiz = enTrailer(origen, "Root");
  const bytes = readFileSync(origen);
  const anterior = [...bytes.toString("latin1").matchAll(/startxref\s+(\d+)/g)].at(-1)![1];
  const referencia = `${nuevo} 0 R`;
  const cambiado = /\/Contents\s*\[/.test(diccionario)
    ? diccionario.replace(/\/Contents\s*\[/, `/Contents [ ${referencia} `)
    : diccionario.replace(/\/Contents\s+(\d+ \d+ R)/, `/Contents [ $1 ${referencia} ]`);
  if (cambiado === diccionario) throw new Error(`page 1 of ${origen} has no contents to extend`);
  const contenido = "q 0 0 1 rg 40 40 120 60 re f Q";
  let texto = "\n";
  const desde = () => bytes.length + Buffer.byteLength(texto, "latin1");
  const objetoNuevo = desde();
  texto += `${nuevo} 0 obj\n<< /Length ${contenido.length} >>\nstream\n${contenido}\nendstream\nendobj\n`;
  const objetoPagina = desde();
  texto += `${pagina} 0 obj\n${cambiado}\nendobj\n`;
  const xref = desde();
  const entrada = (n: number) => `${String(n).padStart(10, "0")} 00000 n \n`;
  texto +=
    `xref\n${pagina} 1\n${entrada(objetoPagina)}${nuevo} 1\n${entrada(objetoNuevo)}` +
    `trailer\n<< /Size ${nuevo + 1} /Root ${raiz} /Prev ${anterior} >>\nstartxref\n${xref}\n%%EOF\n`;
  writeFileSync(salida, Buffer.concat([bytes, Buffer.from(texto, "latin1")]));
}

/** A copy of a signed file with one digit of its first page size changed, inside the signed bytes. */
function conByteCambiado(origen: string, salida: string): void {
  const bytes = Buffer.from(readFileSync(origen));
  const texto = bytes.toString("latin1");
  const rango = /\/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]/.exec(texto)!.slice(1).map(Number);
  const caja = /\/MediaBox\s*\[\s*[\d.]+\s+[\d.]+\s+(\d)/.exec(texto)!;
  const posicion = caja.index + caja[0].length - 1;
  const firmado = posicion < rango[0]! + rango[1]! || (posicion >= rango[2]! && posicion < rango[2]! + rango[3]!);
  expect(firmado).toBe(true);
  bytes[posicion] = bytes[posicion] === 0x35 ? 0x34 : 0x35;
  writeFileSync(salida, bytes);
}

describe("digital signatures in the real window", () => {
  it("signs invisibly with a .p12, and reports that copy, one changed after it, and one changed inside it", async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-destino-"));
    const destino = join(carpeta, "otro-firmado.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, join(escena.muestras, "otro.pdf"));
      await programa.esperar(imagenCargada);
      await entrarAFirmar(programa);
      await abrirDialogoConP12(programa);
      await pulsar(programa, "Abrir certificado", ".dialogo-digital");
      await programa.esperar(
        `return document.querySelector(".certificado-texto")?.textContent.startsWith("Ana Prueba · ");`,
      );
      // No stamp placed: an invisible signature.
      expect(await elegidas(programa)).toBe("Archivo .p12 o .pfx|Invisible (solo en el panel de firmas del lector)");
      programa.captura("extremo-digital-certificado");
      await firmarEn(programa, destino);
      expect(await textoDe(programa, ".aviso")).toContain(`Firma digital guardada en ${destino} (nivel PAdES B-B).`);
      expect(escena.portal.pedidos().at(-1)).toMatchObject({
        metodo: "SaveFile",
        nombre: "otro-firmado.pdf",
        carpeta: escena.muestras,
      });
      await programa.esperar(`return document.querySelector(".pestana-activa")?.textContent.includes("otro-firmado");`);
      const ficha = await textoDe(programa, ".panel-firmas-digitales");
      expect(ficha).toContain("El documento no cambió desde que se firmó.");
      expect(ficha).toContain("La firma cubre todo el documento.");
      expect(ficha).toContain("Nivel PAdES: B-B");
      expect(ficha).toContain("No se pudo comprobar la confianza del certificado.");
      programa.captura("extremo-digital-panel");
      pdfsigValida(destino);

      // An update after the signature that changes page 1: reported, and the signature no longer covers all.
      const despues = join(carpeta, "cambiado-despues.pdf");
      conCambioEnPagina1(destino, despues);
      await abrir(programa, despues);
      await programa.esperar(
        `return document.querySelector(".panel-firmas-digitales")?.textContent.includes("Después de firmarse, el documento tuvo");`,
      );
      const cambiada = await textoDe(programa, ".panel-firmas-digitales");
      // The signed revision is intact, but the document is not what was signed: never "unchanged".
      expect(cambiada).toContain("La versión firmada está intacta, pero el documento se cambió después de firmarse.");
      expect(cambiada).not.toContain("El documento no cambió desde que se firmó.");
      expect(cambiada).not.toContain("La firma cubre todo el documento.");
      expect(await textoDe(programa, ".panel-firmas-digitales .insignia")).toBe("Documento cambiado");
      expect(
        await programa.js<boolean>(
          `return document.querySelector(".ficha-firma").classList.contains("ficha-cambiada");`,
        ),
      ).toBe(true);
      programa.captura("extremo-digital-cambio-despues");

      // One byte inside the signed range: changed after signing, and the band says so once the panel is shut.
      const alterada = join(carpeta, "alterada.pdf");
      conByteCambiado(destino, alterada);
      await abrir(programa, alterada);
      await programa.esperar(
        `return document.querySelector(".panel-firmas-digitales")?.textContent.includes("El documento cambió después de firmarse");`,
      );
      await pulsar(programa, "Cerrar el panel de firmas");
      await programa.esperar(
        `return document.querySelector(".banda-firmas")?.textContent.includes("Hay firmas no válidas: el documento cambió después de firmarse.");`,
      );
      programa.captura("extremo-digital-alterada");
    } finally {
      await programa.terminar();
    }
    // Three documents opened and verified in one program: more than the usual two minutes on a loaded machine.
  }, 300_000);

  it("a wrong password says so and keeps the field as typed", async () => {
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, join(escena.muestras, "otro.pdf"));
      await programa.esperar(imagenCargada);
      await entrarAFirmar(programa);
      await abrirDialogoConP12(programa, "no es esta");
      await pulsar(programa, "Abrir certificado", ".dialogo-digital");
      await programa.esperar(
        `return document.querySelector(".dialogo-digital [role=alert]")?.textContent === "La contraseña no es correcta.";`,
      );
      expect(
        await programa.js<string>(`return document.querySelector(".dialogo-digital input[type=password]").value;`),
      ).toBe("no es esta");
      programa.captura("extremo-digital-contrasena");
    } finally {
      await programa.terminar();
    }
  });

  it("signs visibly in a stamp placed on page 3, which leaves the page; the entry's link goes there", async () => {
    const fuente = join(escena.muestras, "cuatro.pdf");
    const destino = join(mkdtempSync(join(tmpdir(), "kiv-destino-")), "cuatro-firmado.pdf");
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    const tercera = '.visor .pagina[aria-label="Página 3"]';
    try {
      await abrir(programa, fuente);
      await programa.esperar(imagenCargada);
      await entrarAFirmar(programa);
      await dibujarFirma(programa);
      // The viewer mounts only the pages near the view: page 3 is reached with the page box, as a user would.
      await irAPagina(programa, 3);
      await pulsar(programa, "Colocar firma");
      const pagina3 = await rectDe(programa, tercera);
      await trazar(programa, [[pagina3.x + 300, pagina3.y + 300]]);
      await programa.esperar(`return document.querySelectorAll(".estampa").length === 1;`);
      expect(
        await programa.js<number>(`return document.querySelectorAll(args[0] + " .estampa").length;`, tercera),
      ).toBe(1);
      const [caja] = await cajasMostradas(programa);
      await abrirDialogoConP12(programa);
      // The placed stamp is given: the picture shows by default.
      expect(await elegidas(programa)).toBe("Archivo .p12 o .pfx|Visible, en la firma colocada en la página");
      await firmarEn(programa, destino);
      pdfsigValida(destino);
      // Drawn on page 3 alone: the picture in the stamp's box, the two lines of text in the 20 points under it.
      const firma = { ...caja!, alto: caja!.alto + 20 };
      for (let pagina = 1; pagina <= 4; pagina++) {
        const nueva = tintaNueva(renderMutool(destino, pagina), renderMutool(fuente, pagina), [firma]);
        if (pagina === 3) expect(nueva.dentro).toBeGreaterThan(100);
        else expect(nueva.dentro, `page ${pagina}`).toBe(0);
        expect(nueva.fuera, `page ${pagina}`).toBe(0);
      }
      const lineas = execFileSync("pdftotext", ["-f", "3", "-l", "3", destino, "-"], { encoding: "utf8" });
      expect(lineas).toMatch(/Firmado digitalmente por Ana Prueba\s+\d{4}-\d\d-\d\d \d\d:\d\d [+-]\d\d:\d\d/);
      await programa.esperar(`return document.querySelector(".ficha-firma a")?.textContent === "En la página 3";`);
      programa.captura("extremo-digital-visible");
      await pulsar(programa, "Cerrar el panel de firmas");
      await programa.js(`document.querySelector(".visor").scrollTop = 0;`);
      await programa.esperar(`return document.querySelector(".campo-pagina")?.value === "1";`);
      await pulsar(programa, "Ver firmas");
      await programa.esperar(`return document.querySelector(".ficha-firma a") !== null;`);
      await programa.js(`document.querySelector(".ficha-firma a").click();`);
      await programa.esperar(`return document.querySelector(".campo-pagina")?.value === "3";`);
      await esperarPaginaArriba(programa, 3);
      await programa.esperar(
        `const img = document.querySelector(args[0] + ":not(.pagina-cargando) img");
        return img !== null && img.complete && img.naturalWidth > 0;`,
        tercera,
      );
      programa.captura("extremo-digital-visible-pagina");
      // The stamp the signature used is gone from the original's page, in one step that Undo takes back.
      await programa.js(
        `[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent.trim().startsWith("cuatro.pdf")).click();`,
      );
      await programa.esperar(`return document.querySelector(".pestana-activa")?.textContent.trim().startsWith("cuatro.pdf")
        && document.querySelector(".panel-firmas") !== null;`);
      await irAPagina(programa, 3);
      expect(await programa.js<number>(`return document.querySelectorAll(".estampa").length;`)).toBe(0);
      await pulsar(programa, "Deshacer");
      await programa.esperar(`return document.querySelectorAll(args[0] + " .estampa").length === 1;`, tercera);
    } finally {
      await programa.terminar();
    }
  });
});

// The update written by the test is itself sound: on an unsigned file qpdf checks it and MuPDF draws its box.
it("the test's incremental update reads in qpdf and draws on page 1", () => {
  const carpeta = mkdtempSync(join(tmpdir(), "kiv-cambio-"));
  const salida = join(carpeta, "otro-cambiado.pdf");
  const fuente = join(escena.muestras, "otro.pdf");
  conCambioEnPagina1(fuente, salida);
  expect(spawnSync("qpdf", ["--check", salida]).status).toBe(0);
  expect(readFileSync(salida).subarray(0, readFileSync(fuente).length).equals(readFileSync(fuente))).toBe(true);
  const render = renderMutool(salida, 1);
  const px = (x: number, y: number) => render.px[y * render.ancho + x]!;
  // The box spans x 40 to 160 and y 40 to 100 from the bottom of the 792-point page.
  expect(px(100, 792 - 70)).toBeLessThan(80);
  expect(px(100, 792 - 20)).toBeGreaterThan(200);
});
