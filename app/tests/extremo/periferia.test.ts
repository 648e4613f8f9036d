// The window's periphery against the real program: the menu's shortcuts sent as key presses, printing to
// a file, and updates from a feed on this machine.
import { execFileSync, spawnSync } from "node:child_process";
import { createServer, type Server } from "node:http";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { abrir, casaNueva, entornoIdioma, prepararEscena, pulsar, qpdfCheck } from "./escena";
import { iniciar, type Programa } from "./programa";

const escena = prepararEscena();
const pausa = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Key presses through the X server's test extension, to the program's window given the focus first. */
const teclas = (p: Programa, ...combinaciones: string[]) => p.teclas(...combinaciones);

const primeraImagen = `const img = document.querySelector(".pagina:not(.pagina-cargando) img");
  return img !== null && img.complete && img.naturalWidth > 0;`;
const pestanas = `document.querySelectorAll(".pestanas [role=tab]:not(.pestana-inicio)").length`;
const cintaElegida = `document.querySelector(".cinta-pestana[aria-selected=true]")?.textContent.trim()`;

describe("the menu's shortcuts", () => {
  it("act on the window, and a text field keeps its own undo", async () => {
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno);
    try {
      await abrir(programa, join(escena.muestras, "informe.pdf"));
      await programa.esperar(primeraImagen);
      // The menu bar is set once the page has started; until then Ctrl+Q would still be the shell's.
      await pausa(500);
      const pedidos = () => escena.portal.pedidos().length;
      const casos: { tecla: string; antes?: () => Promise<void>; efecto: string }[] = [
        { tecla: "ctrl+alt+c", efecto: `return ${cintaElegida} === "Convertir";` },
        { tecla: "ctrl+alt+c", efecto: `return ${cintaElegida} === "Inicio";` },
        {
          tecla: "ctrl+f",
          efecto: `return document.activeElement?.matches(".busqueda input, input[type=search]") ?? false;`,
        },
        {
          tecla: "ctrl+z",
          antes: async () => {
            spawnSync("xdotool", ["type", "--delay", "30", "hola"]);
            await programa.esperar(`return document.activeElement?.value === "hola";`);
          },
          efecto: `return document.activeElement?.value !== "hola" && document.querySelectorAll(".pagina").length > 0;`,
        },
        { tecla: "Escape", efecto: `return document.activeElement?.tagName !== "INPUT";` },
        { tecla: "ctrl+w", efecto: `return ${pestanas} === 0;` },
      ];
      for (const [i, c] of casos.entries()) {
        await c.antes?.();
        teclas(programa, c.tecla);
        await programa.esperar(c.efecto);
        programa.captura(`extremo-tecla-${i}-${c.tecla.replace(/\+/g, "-")}`);
      }
      // Ctrl+O asks the open dialog (answered as cancelled); so do F10 and the keys to File > Open.
      const n = pedidos();
      escena.portal.elegir();
      teclas(programa, "ctrl+o");
      await programa.hasta(() => pedidos() > n, "the open dialog after Ctrl+O", 5_000);
      expect(pedidos()).toBe(n + 1);
      escena.portal.elegir();
      teclas(programa, "F10", "Right", "Down");
      await pausa(300);
      programa.captura("extremo-tecla-f10");
      teclas(programa, "Return");
      await programa.hasta(() => pedidos() > n + 1, "the open dialog from the menu bar", 5_000);
      expect(pedidos()).toBe(n + 2);
    } finally {
      await programa.terminar();
    }
  });
});

describe("printing", () => {
  it("Ctrl+P writes the document's pages, landscape for a landscape document", async () => {
    const salida = join(mkdtempSync(join(tmpdir(), "kiv-impresion-")), "impreso.pdf");
    const programa = await iniciar(casaNueva(), [], { ...escena.portal.entorno, KIV_PDF_IMPRIMIR_A: salida });
    try {
      await abrir(programa, join(escena.muestras, "apaisado.pdf"));
      await programa.esperar(primeraImagen);
      await pausa(500);
      teclas(programa, "ctrl+p");
      await programa
        .hasta(() => existsSync(salida) && qpdfCheck(salida) === 0, "the printed file", 40_000)
        .finally(() => programa.captura("extremo-impresion"));
      expect(qpdfCheck(salida)).toBe(0);
      const paginas = spawnSync("qpdf", ["--show-npages", salida], { encoding: "utf8" }).stdout.trim();
      expect(paginas).toBe("2");
      const info = spawnSync("pdfinfo", [salida], { encoding: "utf8" }).stdout;
      const [, ancho, alto] = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info) ?? [];
      expect(Number(ancho)).toBeGreaterThan(Number(alto));
    } finally {
      await programa.terminar();
    }
  });
});

/** How much of each page of a PDF is not white, from 0 to 1, at 20 dpi in grey. */
function tinta(pdf: string): number[] {
  const carpeta = mkdtempSync(join(tmpdir(), "kiv-tinta-"));
  const r = spawnSync("pdftoppm", ["-r", "20", "-gray", pdf, join(carpeta, "p")], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`pdftoppm: ${r.stderr}`);
  return readdirSync(carpeta)
    .sort()
    .map((nombre) => {
      // A binary PGM: "P5", width, height, maximum, then one byte a pixel.
      const datos = readFileSync(join(carpeta, nombre));
      const cabecera = /^P5\s+(\d+)\s+(\d+)\s+\d+\s/.exec(datos.toString("latin1", 0, 40))!;
      const pixeles = datos.subarray(cabecera[0].length);
      let oscuros = 0;
      for (const p of pixeles) if (p < 200) oscuros++;
      return oscuros / pixeles.length;
    });
}

describe("printing a document of several pages through the print dialog", () => {
  it('"Print to File" writes the document\'s own pages: their text reads back and they are not blank', async () => {
    // GTK's file printer writes "output.pdf" in the program's working folder, named in the interface's
    // language, Spanish here: "salida.pdf".
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-impresion-"));
    const salida = join(carpeta, "salida.pdf");
    const antes = process.cwd();
    process.chdir(carpeta);
    const programa = await iniciar(casaNueva(), [], escena.portal.entorno).finally(() => process.chdir(antes));
    try {
      await abrir(programa, join(escena.muestras, "informe.pdf"));
      await programa.esperar(primeraImagen);
      await pausa(500);
      teclas(programa, "ctrl+p");
      await programa.hasta(() => programa.ventanas().length === 2, "the print dialog", 60_000);
      // The dialog open for a while, as a person's is; then "Print to File" chosen with a double click.
      await pausa(1500);
      programa.captura("extremo-impresion-dialogo");
      const dialogo = programa.ventanas().at(-1)!;
      const geometria = spawnSync("xdotool", ["getwindowgeometry", "--shell", dialogo], {
        env: programa.entorno,
        encoding: "utf8",
      }).stdout;
      const [x, y] = ["X", "Y"].map((k) => Number(new RegExp(`^${k}=(\\d+)`, "m").exec(geometria)![1]));
      spawnSync(
        "xdotool",
        ["mousemove", "--sync", String(x! + 82), String(y! + 86), "click", "--repeat", "2", "--delay", "80", "1"],
        { env: programa.entorno, timeout: 15_000 },
      );
      await programa.hasta(() => existsSync(salida) && qpdfCheck(salida) === 0, "the printed file", 60_000);
      programa.captura("extremo-impresion-paginas");
      expect(spawnSync("qpdf", ["--show-npages", salida], { encoding: "utf8" }).stdout.trim()).toBe("3");
      // Each page holds its own text, as the document has it, not a picture of it.
      const texto = spawnSync("pdftotext", ["-layout", salida, "-"], { encoding: "utf8" })
        .stdout.split("\f")
        .slice(0, -1);
      expect(texto).toHaveLength(3);
      expect(texto[0]).toContain("Informe anual");
      expect(texto[1]).toContain("El presupuesto del ejercicio");
      expect(texto[2]).toContain("Cierre y conclusiones");
      // A blank sheet has no pixel that is not white; these pages have a few lines of text each.
      for (const parte of tinta(salida)) expect(parte).toBeGreaterThan(0.0005);
      expect(
        await programa.js<string | null>(`return document.querySelector(".aviso [role=alert]")?.textContent ?? null;`),
      ).toBeNull();
    } finally {
      await programa.terminar();
    }
  });
});

/**
 * A feed and its packages on 127.0.0.1; `archivos` maps a path to its body. A path in `retenidos` gets
 * the first half of its body, and the rest once its promise settles.
 */
async function servidor(
  archivos: Map<string, Buffer | string>,
  retenidos = new Map<string, Promise<void>>(),
): Promise<{ url: string; cerrar: () => Promise<void> }> {
  const s: Server = createServer((pedido, respuesta) => {
    const cuerpo = archivos.get(pedido.url ?? "");
    if (cuerpo === undefined) {
      respuesta.writeHead(404).end();
      return;
    }
    const retenido = retenidos.get(pedido.url ?? "");
    if (retenido === undefined) {
      respuesta.writeHead(200).end(cuerpo);
      return;
    }
    const bytes = Buffer.from(cuerpo);
    const mitad = Math.floor(bytes.length / 2);
    respuesta.writeHead(200, { "Content-Length": String(bytes.length) });
    respuesta.write(bytes.subarray(0, mitad));
    void retenido.then(() => respuesta.end(bytes.subarray(mitad)));
  });
  await new Promise<void>((r) => s.listen(0, "127.0.0.1", r));
  const direccion = s.address();
  const puerto = typeof direccion === "object" && direccion ? direccion.port : 0;
  return { url: `http://127.0.0.1:${puerto}`, cerrar: () => new Promise((r) => s.close(() => r())) };
}

describe("updates", () => {
  it("a package whose signature fails is refused; a good one lands in the user's folder and starts at the restart", async () => {
    const taller = mkdtempSync(join(tmpdir(), "kiv-paquete-"));
    const sh = (orden: string) => {
      const r = spawnSync("sh", ["-c", orden], { cwd: taller, encoding: "utf8" });
      if (r.status !== 0) throw new Error(`${orden}: ${r.stderr}`);
    };
    const casa = casaNueva();
    const marca = join(casa, "arranco-la-nueva");
    mkdirSync(join(taller, "raiz/bin"), { recursive: true });
    writeFileSync(join(taller, "raiz/bin/kiv-pdf"), `#!/bin/sh\ntouch '${marca}'\n`, { mode: 0o755 });
    sh("tar -czf bueno.tar.gz -C raiz . && cp bueno.tar.gz malo.tar.gz && printf x >> malo.tar.gz");
    sh("minisign -G -W -p k.pub -s k.sec && minisign -S -s k.sec -m bueno.tar.gz -t 'version:9.9.9'");
    const firma = readFileSync(join(taller, "bueno.tar.gz.minisig"), "utf8");
    const archivos = new Map<string, Buffer | string>([
      ["/bueno.tar.gz", readFileSync(join(taller, "bueno.tar.gz"))],
      ["/malo.tar.gz", readFileSync(join(taller, "malo.tar.gz"))],
    ]);
    // The good package's second half waits until the page has been told of the first.
    let soltar = () => {};
    const resto = new Promise<void>((r) => (soltar = r));
    const feed = await servidor(archivos, new Map([["/bueno.tar.gz", resto]]));
    const publicar = (paquete: string) =>
      archivos.set(
        "/latest.json",
        JSON.stringify({
          version: "9.9.9",
          fecha: "2026-12-01",
          notas: "Versión de prueba",
          paquetes: { "linux-x86_64": { url: `${feed.url}/${paquete}`, firma } },
        }),
      );
    const producto = join(casa, "XDG_CONFIG_HOME", "Kiv PDF");
    mkdirSync(producto, { recursive: true });
    writeFileSync(
      join(producto, "actualizador.json"),
      JSON.stringify({
        endpoints: [`${feed.url}/latest.json`],
        pubkey: readFileSync(join(taller, "k.pub")).toString("base64"),
      }),
    );
    const versiones = join(casa, "XDG_DATA_HOME", "Kiv PDF", "versiones");
    const enlace = join(casa, ".local", "bin", "kiv-pdf");
    publicar("malo.tar.gz");
    const programa = await iniciar(casa, [], { ...escena.portal.entorno, HOME: casa });
    const instalar = async () => {
      await programa.js(`window.kiv.__evento("kiv:menu", { id: "buscarActualizaciones" });`);
      await programa.esperar(
        `return [...document.querySelectorAll("button")].some((b) => b.textContent === "Instalar y reiniciar" && !b.disabled);`,
      );
      await programa.js(
        `[...document.querySelectorAll("button")].find((b) => b.textContent === "Instalar y reiniciar").click();`,
      );
    };
    try {
      await instalar();
      await programa.esperar(
        `return document.querySelector(".dialogo-actualizar [role=alert]")?.textContent.includes("firma") ?? false;`,
      );
      programa.captura("extremo-actualizar-rechazada");
      expect(existsSync(versiones) && spawnSync("ls", ["-A", versiones]).stdout.length > 0).toBe(false);
      expect(existsSync(enlace)).toBe(false);
      expect(existsSync(marca)).toBe(false);
      await programa.js(`[...document.querySelectorAll("button")].find((b) => b.textContent === "Más tarde").click();`);

      publicar("bueno.tar.gz");
      await programa.js(`window.__llegadas = [];
        await window.kiv.listen("kiv:actualizador", (e) => window.__llegadas.push(e.datos));`);
      await instalar();
      const largo = readFileSync(join(taller, "bueno.tar.gz")).length;
      // The progress of the first half reaches the page while the rest has not been sent.
      await programa.esperar(`return window.__llegadas.some((l) => l.evento === "Progress");`);
      const antesDelResto =
        await programa.js<{ evento: string; contentLength?: number; chunkLength?: number }[]>(
          `return window.__llegadas;`,
        );
      expect(antesDelResto[0]).toEqual({ evento: "Started", contentLength: largo });
      expect(antesDelResto.filter((l) => l.evento === "Progress").reduce((n, l) => n + l.chunkLength!, 0)).toBe(
        Math.floor(largo / 2),
      );
      expect(antesDelResto.some((l) => l.evento === "Finished")).toBe(false);
      soltar();
      for (let i = 0; i < 200 && !existsSync(marca); i++) await pausa(100);
      expect(existsSync(marca)).toBe(true);
      expect(spawnSync("ls", ["-A", versiones], { encoding: "utf8" }).stdout.trim()).toBe("9.9.9");
      expect(lstatSync(enlace).isSymbolicLink()).toBe(true);
      expect(readlinkSync(enlace)).toBe(join(versiones, "9.9.9", "bin", "kiv-pdf"));
    } finally {
      await programa.terminar().catch(() => undefined);
      await feed.cerrar();
    }
  });
});

describe("the English interface", () => {
  // Words that only a Spanish text holds.
  const espanol = /\b(no se pudo|no hay|carpeta|permiso|escribir|archivo|actualizaciones|dirección|configurada)\b/i;
  const espanolFirma =
    /\b(no se pudo|no es|dirección|válid[ao]|terminó|generar|archivo|error de red|sello|servidor|firma)\b/i;

  it("words the update check and a failed write in English, never in the back end's Spanish", async () => {
    const casa = casaNueva();
    // Settings without a feed address: the back end's reason is Spanish, the page words the kind.
    const producto = join(casa, "XDG_CONFIG_HOME", "Kiv PDF");
    mkdirSync(producto, { recursive: true });
    writeFileSync(join(producto, "actualizador.json"), JSON.stringify({ endpoints: [], pubkey: "" }));
    const programa = await iniciar(casa, [], { ...escena.portal.entorno, ...entornoIdioma("en") });
    const mensaje = `return document.querySelector(".dialogo[role=alertdialog]")?.textContent ?? "";`;
    try {
      // Sent once the menu's listener is there to hear it.
      await programa.esperar(`return window.kiv.__evento("kiv:menu", { id: "buscarActualizaciones" }) > 0;`);
      await programa.esperar(
        `return (document.querySelector(".dialogo[role=alertdialog]")?.textContent ?? "").includes("aren't set up");`,
      );
      expect(await programa.js<string>(mensaje)).not.toMatch(espanol);
      programa.captura("extremo-ingles-actualizar");
      await programa.js(`document.querySelector(".dialogo[role=alertdialog] button.principal").click();`);
      await programa.esperar(`return document.querySelector(".dialogo[role=alertdialog]") === null;`);

      // A folder that is not there, as a removed disk leaves it.
      const destino = join(mkdtempSync(join(tmpdir(), "kiv-ingles-")), "falta", "copia.pdf");
      await abrir(programa, join(escena.muestras, "informe.pdf"));
      await programa.esperar(primeraImagen);
      escena.portal.elegir(destino);
      await programa.js(`[...document.querySelectorAll("button")].find((b) => [b.textContent.trim(), b.getAttribute("aria-label"), b.title]
        .includes("Save As")).click();`);
      await programa.esperar(`return (document.querySelector(".aviso")?.textContent ?? "").includes("Couldn't save");`);
      const aviso = await programa.js<string>(`return document.querySelector(".aviso [role=alert]").textContent;`);
      // The failure once, then why.
      expect(aviso).toBe("Couldn't save: the folder doesn't exist");
      expect(aviso).not.toMatch(espanol);
      expect(existsSync(destino)).toBe(false);
      programa.captura("extremo-ingles-escritura");
    } finally {
      await programa.terminar();
    }
  });

  it("words a failed signing, a failed time stamp and a failed conversion in English, never in the back end's Spanish", async () => {
    const carpeta = mkdtempSync(join(tmpdir(), "kiv-english-"));
    // A .p12 made by openssl, and a LibreOffice that ends without writing anything.
    const clave = join(carpeta, "clave.pem");
    const certificado = join(carpeta, "certificado.pem");
    const p12 = join(carpeta, "ana.p12");
    execFileSync(
      "openssl",
      [
        "req",
        "-x509",
        "-newkey",
        "ec",
        "-pkeyopt",
        "ec_paramgen_curve:P-256",
        "-nodes",
        "-keyout",
        clave,
        "-out",
        certificado,
        "-days",
        "30",
        "-subj",
        "/CN=Ana Prueba",
      ],
      { stdio: "ignore" },
    );
    execFileSync(
      "openssl",
      ["pkcs12", "-export", "-inkey", clave, "-in", certificado, "-out", p12, "-passout", "pass:clave"],
      { stdio: "ignore" },
    );
    const programas = join(carpeta, "bin");
    mkdirSync(programas);
    writeFileSync(join(programas, "soffice"), "#!/bin/sh\nexit 1\n", { mode: 0o755 });
    const documento = join(carpeta, "carta.docx");
    writeFileSync(documento, "no es un documento de Word");
    const programa = await iniciar(casaNueva(), [], {
      ...escena.portal.entorno,
      ...entornoIdioma("en"),
      PATH: `${programas}:${process.env["PATH"] ?? ""}`,
    });
    const texto = (selector: string) =>
      programa.js<string>(`return document.querySelector(args[0])?.textContent ?? "";`, selector);
    const escribir = (selector: string, valor: string) =>
      programa.js(
        `const campo = document.querySelector(args[0]);
      campo.focus();
      campo.value = args[1];
      campo.dispatchEvent(new Event("input", { bubbles: true }));`,
        selector,
        valor,
      );
    try {
      await abrir(programa, join(escena.muestras, "informe.pdf"));
      await programa.esperar(primeraImagen);
      await programa.js(`[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Sign").click();`);
      await programa.esperar(`return document.querySelector(".panel-firmas") !== null;`);
      await pulsar(programa, "Sign with Certificate", ".cinta");
      await programa.esperar(`return document.querySelector(".dialogo-digital") !== null;`);

      // A time-stamp address that is not http: the back end's reason is Spanish, the page words its cause.
      await escribir(".digital-ajustes input[type=url]", "ftp://127.0.0.1/tsa");
      await pulsar(programa, "Save settings", ".dialogo-digital");
      await programa.esperar(
        `return (document.querySelector(".digital-ajustes [role=status]")?.textContent ?? "").includes("address");`,
      );
      expect(await texto(".digital-ajustes [role=status]")).toBe(
        "Couldn't connect (the address isn't valid: it must start with http:// or https://)",
      );
      // Nothing listens on port 1 of this machine.
      await escribir(".digital-ajustes input[type=url]", "http://127.0.0.1:1/tsa");
      await pulsar(programa, "Save settings", ".dialogo-digital");
      await programa.esperar(
        `return document.querySelector(".digital-ajustes [role=status]")?.textContent === "Settings saved.";`,
      );

      // A PDF chosen as the certificate.
      escena.portal.elegir(join(escena.muestras, "informe.pdf"));
      await pulsar(programa, "Choose file…", ".dialogo-digital");
      await programa.esperar(`return document.querySelector(".digital-archivo")?.textContent === "informe.pdf";`);
      await escribir(".dialogo-digital input[type=password]", "clave");
      await pulsar(programa, "Open certificate", ".dialogo-digital");
      await programa.esperar(`return document.querySelector(".dialogo-digital [role=alert]") !== null;`);
      const formato = await texto(".dialogo-digital [role=alert]");
      expect(formato).toBe("The file isn't a valid .p12/.pfx certificate (it isn't a .p12/.pfx file)");
      programa.captura("extremo-ingles-certificado");

      // The real certificate, signed without the time stamp the server could not give.
      escena.portal.elegir(p12);
      await pulsar(programa, "Choose file…", ".dialogo-digital");
      await programa.esperar(`return document.querySelector(".digital-archivo")?.textContent === "ana.p12";`);
      await escribir(".dialogo-digital input[type=password]", "clave");
      await pulsar(programa, "Open certificate", ".dialogo-digital");
      await programa.esperar(
        `return document.querySelector(".certificado-texto")?.textContent.startsWith("Ana Prueba · ");`,
      );
      const firmado = join(carpeta, "informe-signed.pdf");
      escena.portal.elegir(firmado);
      await pulsar(programa, "Sign and save…", ".dialogo-digital");
      await programa.esperar(`return (document.querySelector(".aviso")?.textContent ?? "").includes("timestamp");`);
      const sello = await texto(".aviso");
      expect(sello).toContain(
        "Couldn't get the timestamp (the server refused the connection): the signature has no timestamp.",
      );
      expect(existsSync(firmado)).toBe(true);
      programa.captura("extremo-ingles-sello");

      // An office document that LibreOffice leaves without a PDF.
      const convertido = join(carpeta, "carta.pdf");
      escena.portal.elegir(convertido);
      await abrir(programa, documento);
      await programa.esperar(
        `return (document.querySelector(".aviso")?.textContent ?? "").includes("Couldn't convert");`,
      );
      const conversion = await texto(".aviso");
      expect(conversion).toContain(
        "Couldn't convert. LibreOffice couldn't convert the document. (it ended without producing the PDF)",
      );
      expect(existsSync(convertido)).toBe(false);
      programa.captura("extremo-ingles-conversion");
      for (const mensaje of [formato, sello, conversion]) expect(mensaje).not.toMatch(espanolFirma);
    } finally {
      await programa.terminar();
    }
  });
});
