// The few W3C WebDriver calls the end-to-end tests make, against WebKitGTK's own driver.
export class ErrorWebDriver extends Error {}

async function pedir(url: string, metodo: "GET" | "POST" | "DELETE", cuerpo?: unknown): Promise<unknown> {
  const respuesta = await fetch(url, {
    method: metodo,
    headers: { "content-type": "application/json" },
    ...(cuerpo === undefined ? {} : { body: JSON.stringify(cuerpo) }),
  });
  const { value } = (await respuesta.json()) as { value: unknown };
  if (!respuesta.ok) {
    const { error, message } = (value ?? {}) as { error?: string; message?: string };
    throw new ErrorWebDriver(`${error ?? respuesta.status}: ${message ?? ""}`);
  }
  return value;
}

export class Sesion {
  private constructor(private readonly base: string) {}

  /** Starts `binario` with `args` through the driver listening at `servidor`. */
  static async abrir(servidor: string, binario: string, args: string[]): Promise<Sesion> {
    const valor = (await pedir(`${servidor}/session`, "POST", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: binario, args } } },
    })) as { sessionId: string };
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
    const r = (await pedir(`${this.base}/execute/async`, "POST", { script, args })) as { valor?: T; error?: string };
    if (r.error !== undefined) throw new ErrorWebDriver(r.error);
    return r.valor as T;
  }

  /** W3C input actions (pointer and key sources), performed in order, then released. */
  async acciones(fuentes: unknown[]): Promise<void> {
    await pedir(`${this.base}/actions`, "POST", { actions: fuentes });
    await pedir(`${this.base}/actions`, "DELETE");
  }

  async tiempos(script: number): Promise<void> {
    await pedir(`${this.base}/timeouts`, "POST", { script });
  }

  async cerrar(): Promise<void> {
    await pedir(this.base, "DELETE").catch(() => undefined);
  }
}
