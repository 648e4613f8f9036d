// The few W3C WebDriver calls the end-to-end tests make, against WebKitGTK's own driver. Every call has a
// deadline: a driver whose program has died may never answer, and a scenario must fail rather than hang.
export class ErrorWebDriver extends Error {}

/** How long a call other than a script may take. */
export const plazoPedido = 30_000;
/** What a script call may take beyond the script timeout the driver was given. */
const holguraScript = 10_000;
/** The driver's own default script timeout, until `tiempos` sets another. */
const scriptPorDefecto = 30_000;

async function pedir(
  url: string,
  metodo: "GET" | "POST" | "DELETE",
  cuerpo?: unknown,
  plazo = plazoPedido,
): Promise<unknown> {
  let respuesta: Response;
  let texto: string;
  try {
    respuesta = await fetch(url, {
      method: metodo,
      headers: { "content-type": "application/json" },
      signal: AbortSignal.timeout(plazo),
      ...(cuerpo === undefined ? {} : { body: JSON.stringify(cuerpo) }),
    });
    texto = await respuesta.text();
  } catch (error) {
    if (error instanceof DOMException && error.name === "TimeoutError") {
      throw new ErrorWebDriver(`${metodo} ${new URL(url).pathname}: no answer within ${plazo} ms`);
    }
    throw error;
  }
  const { value } = JSON.parse(texto) as { value: unknown };
  if (!respuesta.ok) {
    const { error, message } = (value ?? {}) as { error?: string; message?: string };
    throw new ErrorWebDriver(`${error ?? respuesta.status}: ${message ?? ""}`);
  }
  return value;
}

export class Sesion {
  private script = scriptPorDefecto;

  private constructor(private readonly base: string) {}

  /**
   * Starts `binario` with `args` through the driver listening at `servidor`; the driver answers once the
   * program's page is up, which `plazo` bounds.
   */
  static async abrir(servidor: string, binario: string, args: string[], plazo = 60_000): Promise<Sesion> {
    const valor = (await pedir(
      `${servidor}/session`,
      "POST",
      {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: binario, args } } },
      },
      plazo,
    )) as { sessionId: string };
    return new Sesion(`${servidor}/session/${valor.sessionId}`);
  }

  /**
   * Runs the body of an async function in the page and gives its result: `args` are its arguments,
   * `arguments[arguments.length - 1]` the callback the driver waits for.
   */
  async ejecutar<T>(cuerpo: string, ...args: unknown[]): Promise<T> {
    const script = `const listo = arguments[arguments.length - 1];
      (async (...args) => { ${cuerpo} })(...Array.from(arguments).slice(0, -1))
        .then((valor) => listo({ valor }), (error) => listo({ error: String(error && error.stack || error) }));`;
    const r = (await pedir(`${this.base}/execute/async`, "POST", { script, args }, this.script + holguraScript)) as {
      valor?: T;
      error?: string;
    };
    if (r.error !== undefined) throw new ErrorWebDriver(r.error);
    return r.valor as T;
  }

  /** W3C input actions (pointer and key sources), performed in order, then released. */
  async acciones(fuentes: unknown[]): Promise<void> {
    await pedir(`${this.base}/actions`, "POST", { actions: fuentes });
    await pedir(`${this.base}/actions`, "DELETE");
  }

  /** Asks for the window's outer size; the window manager may give another. */
  async tamano(ancho: number, alto: number): Promise<void> {
    await pedir(`${this.base}/window/rect`, "POST", { width: ancho, height: alto });
  }

  async tiempos(script: number): Promise<void> {
    await pedir(`${this.base}/timeouts`, "POST", { script });
    this.script = script;
  }

  /** Ends the session; a driver that does not answer within `plazo` is left to be killed. */
  async cerrar(plazo = 5_000): Promise<void> {
    await pedir(this.base, "DELETE", undefined, plazo).catch(() => undefined);
  }
}
