// The contract samples: for each command, what the page sends and what the back end answers. The bridge
// stub answers from them, so both sides are tested against one source.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

export type Respuesta = { ok: true; valor: unknown } | { ok: false; error: unknown };
export type Caso = { caso: string; args: Record<string, unknown> } & Respuesta;

export const carpetaMuestras = join(import.meta.dirname, "../../../contrato/comandos");

export function cargarMuestras(carpeta = carpetaMuestras): Map<string, Caso[]> {
  const muestras = new Map<string, Caso[]>();
  if (!existsSync(carpeta)) return muestras;
  for (const archivo of readdirSync(carpeta)
    .filter((n) => n.endsWith(".json"))
    .sort()) {
    muestras.set(archivo.slice(0, -".json".length), JSON.parse(readFileSync(join(carpeta, archivo), "utf8")) as Caso[]);
  }
  return muestras;
}

const esCanal = (v: unknown) => typeof v === "object" && v !== null && "__kivCanal" in v;

/** Equal JSON values, where any two progress channels count as equal. */
export function iguales(a: unknown, b: unknown): boolean {
  if (esCanal(a) && esCanal(b)) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => iguales(x, b[i]));
  }
  if (typeof a === "object" && a !== null && typeof b === "object" && b !== null) {
    const ka = Object.keys(a);
    const kb = Object.keys(b);
    return (
      ka.length === kb.length &&
      ka.every((k) => k in b && iguales((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]))
    );
  }
  return a === b;
}

/** The case sent with exactly these arguments, else the first successful case of the command. */
export function responderDeMuestras(casos: Caso[] | undefined, args: Record<string, unknown>): Respuesta | undefined {
  if (!casos) return undefined;
  const caso = casos.find((c) => iguales(c.args, args)) ?? casos.find((c) => c.ok);
  if (!caso) return undefined;
  return caso.ok ? { ok: true, valor: caso.valor } : { ok: false, error: caso.error };
}
