// The browser harness: Debian's Chromium driven by playwright-core, the built page served from dist/, a
// stub of the bridge answering from the contract samples, and generated pictures for the kivpdf addresses.
import { mkdirSync, readFileSync } from "node:fs";
import { extname, join, posix } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { expect } from "vitest";
import { cargarMuestras, responderDeMuestras, type Respuesta } from "./muestras";
import { pngLiso } from "./png";

export const carpetaDist = join(import.meta.dirname, "../../dist");
export const carpetaArtefactos =
  process.env["KIV_ARTEFACTOS"] ?? join(import.meta.dirname, "../../../build/artefactos");

/** Where the tests serve the built page; any origin that is not the page's own is refused. */
export const origenPagina = "http://kiv-pdf.prueba";
/** Chromium cannot register the kivpdf scheme, so the page runs with a user agent whose images take
 *  the plain-http form of the scheme, which the tests can route. */
export const origenImagenes = "http://kivpdf.localhost";
const agenteUsuario =
  "Mozilla/5.0 (X11; Linux x86_64; Windows-routed images) AppleWebKit/537.36 (KHTML, like Gecko) KivPdfPruebas";

// The content-security policy that the shell sends with the page.
const politica =
  "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost ws://localhost:1430; " +
  "img-src 'self' kivpdf: http://kivpdf.localhost data:; style-src 'self' 'unsafe-inline'";

const tipos: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

const stub = readFileSync(join(import.meta.dirname, "stub-puente.js"), "utf8");

export type Llamada = { nombre: string; args: Record<string, unknown> };
type Contestacion = (Respuesta & { avances?: unknown[] }) | undefined;
/** An answer may also come later, when the test lets it: the call stays pending until then. */
export type Contestar = (args: Record<string, unknown>) => Contestacion | Promise<Contestacion>;

export interface OpcionesPagina {
  esquema?: "dark" | "light";
  /** Answers for this test only, by command or facility name; they win over the samples. */
  respuestas?: Record<string, Contestar>;
  /** Page size in points by "id/page"; 612 × 792 when not given. */
  paginas?: Record<string, [number, number]>;
  /** The display's device pixel ratio; 1 when not given. */
  proporcion?: number;
  /** The stored language choice, in place before the page's first script runs. */
  idioma?: "es" | "en";
}

export interface PaginaPrueba {
  page: Page;
  llamadas: Llamada[];
  errores: string[];
  emitir(evento: string, datos: unknown): Promise<void>;
  /** Delivers a progress record on the channel a call was given, while that call is still pending. */
  avanzar(args: Record<string, unknown>, registro: unknown): Promise<void>;
  cerrar(): Promise<void>;
}

const muestras = cargarMuestras();

// What the shell's own facilities answer when a test does not say: dialogs are cancelled.
function facilidad(nombre: string, args: Record<string, unknown>): Respuesta {
  const ruta = String(args["ruta"] ?? "");
  switch (nombre) {
    case "shell:app.version":
      return { ok: true, valor: "0.2.1" };
    case "shell:rutas.escritorio":
      return { ok: true, valor: "/home/prueba/Escritorio" };
    case "shell:rutas.unir":
      return { ok: true, valor: posix.join(...(args["partes"] as string[])) };
    case "shell:rutas.carpeta":
      return { ok: true, valor: posix.dirname(ruta) };
    case "shell:rutas.base":
      return { ok: true, valor: posix.basename(ruta) };
    default:
      return { ok: true, valor: null };
  }
}

async function responder(opciones: OpcionesPagina, nombre: string, args: Record<string, unknown>) {
  const propia = await opciones.respuestas?.[nombre]?.(args);
  if (propia) return propia;
  if (nombre.startsWith("shell:")) return facilidad(nombre, args);
  // The bridge's own rejection for a name it does not know.
  return responderDeMuestras(muestras.get(nombre), args) ?? { ok: false, error: `unknown command ${nombre}` };
}

const colores: [number, number, number, number][] = [
  [255, 255, 255, 255],
  [238, 244, 255, 255],
  [255, 246, 230, 255],
];

function imagen(url: URL, opciones: OpcionesPagina): Buffer | undefined {
  const pagina = /^\/pagina\/(\d+)\/(\d+)$/.exec(url.pathname);
  if (pagina) {
    const escala = Number(url.searchParams.get("escala"));
    if (!(escala > 0)) return undefined;
    const [ancho, alto] = opciones.paginas?.[`${pagina[1]}/${pagina[2]}`] ?? [612, 792];
    return pngLiso(Math.ceil(ancho * escala), Math.ceil(alto * escala), colores[Number(pagina[2]) % colores.length]!);
  }
  // The saved page's picture the editing screen shows, transparent so the page drawn under it stays in view.
  if (/^\/edicion\/\d+\/\d+$/.test(url.pathname)) return pngLiso(612, 792, [0, 0, 0, 0]);
  if (url.pathname.startsWith("/firma/")) return pngLiso(120, 40, [26, 61, 156, 255]);
  if (url.pathname === "/vista" && url.searchParams.has("ruta")) return pngLiso(160, 100, [17, 17, 17, 255]);
  return undefined;
}

let navegador: Browser | undefined;

export async function abrirNavegador(): Promise<Browser> {
  navegador ??= await chromium.launch({
    executablePath: process.env["KIV_CHROMIUM"] ?? "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  return navegador;
}

export async function cerrarNavegador(): Promise<void> {
  await navegador?.close();
  navegador = undefined;
}

/** A fresh context (its own storage) with the built page loaded and rendered. */
export async function abrirPagina(opciones: OpcionesPagina = {}): Promise<PaginaPrueba> {
  const contexto = await (
    await abrirNavegador()
  ).newContext({
    userAgent: agenteUsuario,
    locale: "es-AR",
    colorScheme: opciones.esquema ?? "dark",
    viewport: { width: 1280, height: 860 },
    deviceScaleFactor: opciones.proporcion ?? 1,
  });
  const llamadas: Llamada[] = [];
  const errores: string[] = [];
  await contexto.exposeBinding("__kivResponder", (_fuente, nombre: string, args: Record<string, unknown>) => {
    llamadas.push({ nombre, args });
    return responder(opciones, nombre, args);
  });
  await contexto.addInitScript(stub);
  if (opciones.idioma) await contexto.addInitScript((i) => localStorage.setItem("kiv-pdf.idioma", i), opciones.idioma);
  await contexto.route("**/*", async (ruta) => {
    const url = new URL(ruta.request().url());
    if (url.origin === origenPagina) {
      const archivo = url.pathname === "/" ? "/index.html" : url.pathname;
      try {
        const cuerpo = readFileSync(join(carpetaDist, posix.normalize(archivo)));
        await ruta.fulfill({
          body: cuerpo,
          headers: {
            "content-type": tipos[extname(archivo)] ?? "application/octet-stream",
            "content-security-policy": politica,
          },
        });
      } catch {
        await ruta.fulfill({ status: 404 });
      }
    } else if (url.origin === origenImagenes) {
      const png = imagen(url, opciones);
      await (png
        ? ruta.fulfill({ body: png, headers: { "content-type": "image/png", "cache-control": "no-store" } })
        : ruta.fulfill({ status: 404 }));
    } else {
      await ruta.abort();
    }
  });
  const page = await contexto.newPage();
  page.on("pageerror", (e) => errores.push(e.message));
  page.on("console", (m) => {
    // A failed load says only its status: the address it names is where it comes from.
    const donde = m.location().url;
    if (m.type() === "error")
      errores.push(donde && m.text().startsWith("Failed to load") ? `${m.text()}: ${donde}` : m.text());
  });
  await page.goto(`${origenPagina}/index.html`);
  await page.locator("#raiz .app").waitFor();
  return {
    page,
    llamadas,
    errores,
    emitir: (evento, datos) => page.evaluate(([e, d]) => window.__kivPrueba.emitir(e, d), [evento, datos] as const),
    avanzar: (args, registro) =>
      page.evaluate(([c, r]) => window.__kivPrueba.avanzar(c, r), [
        (args["avance"] as { __kivCanal: number }).__kivCanal,
        registro,
      ] as const),
    cerrar: () => contexto.close(),
  };
}

/** Runs one test on a fresh page that must end without a page error, and closes it. */
export async function conPagina(opciones: OpcionesPagina, prueba: (p: PaginaPrueba) => Promise<void>): Promise<void> {
  const pagina = await abrirPagina(opciones);
  try {
    await prueba(pagina);
    expect(pagina.errores).toEqual([]);
  } finally {
    await pagina.cerrar();
  }
}

/** The faces of Debian's font packages the interface names (scripts/debian-packages.txt installs them). */
/** Client position of a point of page 1, in points at zoom 1, read once the page stands still: a bar that
 * grows or shrinks above the viewer moves the page until the viewer's next frame scrolls it back. */
export async function enPagina(page: Page, x: number, y: number): Promise<{ x: number; y: number }> {
  const caja = await page.evaluate(
    () =>
      new Promise<{ x: number; y: number }>((listo) => {
        const medir = () => document.querySelector(".visor .pagina")!.getBoundingClientRect();
        let antes = medir();
        const mirar = () =>
          requestAnimationFrame(() => {
            const ahora = medir();
            if (ahora.x === antes.x && ahora.y === antes.y) listo({ x: ahora.x, y: ahora.y });
            else {
              antes = ahora;
              mirar();
            }
          });
        requestAnimationFrame(mirar);
      }),
  );
  return { x: caja.x + x, y: caja.y + y };
}

export const carasInterfaz = ["DejaVu Sans", "Noto Sans"] as const;

/**
 * Draws the page in one face, whatever the machine's default: the layout tests measure with it. Fails when the
 * face is not installed, as a fallback face would measure something else.
 */
export async function ponerCara(page: Page, cara: string): Promise<void> {
  const instalada = await page.evaluate((cara) => {
    const contexto = document.createElement("canvas").getContext("2d")!;
    const ancho = (familia: string) => {
      contexto.font = `40px ${familia}`;
      return contexto.measureText("Organizar páginas Wgi 0123").width;
    };
    return ["monospace", "serif"].every((reserva) => ancho(`"${cara}", ${reserva}`) !== ancho(reserva));
  }, cara);
  expect(instalada, `the face ${cara} is not installed (scripts/debian-packages.txt)`).toBe(true);
  await page.addStyleTag({ content: `body { font-family: "${cara}"; }` });
}

export async function captura(pagina: PaginaPrueba, nombre: string): Promise<string> {
  mkdirSync(carpetaArtefactos, { recursive: true });
  const ruta = join(carpetaArtefactos, `${nombre}.png`);
  await pagina.page.screenshot({ path: ruta });
  return ruta;
}

declare global {
  interface Window {
    __kivPrueba: { emitir(evento: string, datos: unknown): void; avanzar(canal: number, registro: unknown): void };
  }
}
