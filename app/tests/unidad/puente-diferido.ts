// A bridge whose answers the test gives, one call at a time, in any order: every call waits until the test
// answers it. Shell facilities and commands alike go through it.
export interface LlamadaPendiente {
  nombre: string;
  args: Record<string, unknown>;
  resolver(valor: unknown): void;
  rechazar(error: unknown): void;
}

export const pendientes: LlamadaPendiente[] = [];
export const hechas: { nombre: string; args: Record<string, unknown> }[] = [];
const oyentes = new Map<string, (datos: unknown) => void>();
/** Progress channels by the number they travel as. */
const canales = new Map<number, (registro: unknown) => void>();

export const transporte = {
  invocar(nombre: string, args: Record<string, unknown> = {}): Promise<unknown> {
    hechas.push({ nombre, args });
    return new Promise((resolver, rechazar) => pendientes.push({ nombre, args, resolver, rechazar }));
  },
  crearCanal(alRecibir: (registro: unknown) => void) {
    const id = canales.size + 1;
    canales.set(id, alRecibir);
    return { __kivCanal: id };
  },
  escuchar(evento: string, alRecibir: (datos: unknown) => void): Promise<() => void> {
    oyentes.set(evento, alRecibir);
    return Promise.resolve(() => oyentes.delete(evento));
  },
};

export function reiniciarPuente(): void {
  pendientes.length = 0;
  hechas.length = 0;
  oyentes.clear();
  canales.clear();
}

/** Delivers a record on the progress channel a waiting call was given. */
export function avanzar(args: Record<string, unknown>, registro: unknown): void {
  const canal = (args["avance"] as { __kivCanal?: number } | undefined)?.__kivCanal;
  const alRecibir = canal === undefined ? undefined : canales.get(canal);
  if (!alRecibir) throw new Error("the call has no progress channel");
  alRecibir(registro);
}

/** Lets every answered call run on until it waits again. */
export const pausa = () => new Promise<void>((r) => setTimeout(r, 0));

function tomar(nombre: string): LlamadaPendiente {
  const i = pendientes.findIndex((p) => p.nombre === nombre);
  const llamada = pendientes[i];
  if (!llamada)
    throw new Error(`no call of ${nombre} is waiting; waiting: ${pendientes.map((p) => p.nombre).join(", ")}`);
  pendientes.splice(i, 1);
  return llamada;
}

/** Answers the oldest waiting call of that name and lets the flows run on. */
export async function responder(nombre: string, valor: unknown): Promise<Record<string, unknown>> {
  const llamada = tomar(nombre);
  llamada.resolver(valor);
  await pausa();
  return llamada.args;
}

export async function fallar(nombre: string, error: unknown): Promise<Record<string, unknown>> {
  const llamada = tomar(nombre);
  llamada.rechazar(error);
  await pausa();
  return llamada.args;
}

/** Answers every waiting call of that name, in order, and whatever they start of the same name. */
export async function responderTodas(nombre: string, valor: unknown): Promise<void> {
  while (pendientes.some((p) => p.nombre === nombre)) await responder(nombre, valor);
}

export const esperando = (nombre: string) => pendientes.filter((p) => p.nombre === nombre).map((p) => p.args);
export const llamadasDe = (nombre: string) => hechas.filter((h) => h.nombre === nombre).map((h) => h.args);

export function emitir(evento: string, datos: unknown = null): void {
  oyentes.get(evento)?.(datos);
}

/**
 * Answers the save dialog with `elegida` and, for a chosen path, the question whether it exists (the page asks
 * before it replaces a file); gives the dialog's arguments.
 */
export async function responderGuardar(elegida: string | null, existe = false): Promise<Record<string, unknown>> {
  const args = await responder("shell:dialogo.guardar", elegida);
  if (elegida !== null) await responder("existe", existe);
  return args;
}
