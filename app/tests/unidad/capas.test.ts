import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

// The layer rules of .dependency-cruiser.cjs, run by the real checker over small trees made here: a sound
// one passes, and each planted break is reported by the rule that forbids it.
const app = resolve(__dirname, "../..");
const raices: string[] = [];

type Arbol = Record<string, string>;

const SANO: Arbol = {
  "src/base/cliente/transporte.ts": "export const t = 1;\n",
  "src/modelos/comun/valor.ts": 'import { t } from "../../base/cliente/transporte";\nexport const v = t;\n',
  "src/modelos/visor/zoom.ts": 'import { v } from "../comun/valor";\nexport const z = v;\n',
  "src/tienda/estado.ts": 'import { z } from "../modelos/visor/zoom";\nexport const e = z;\n',
  "src/flujos/abrir.ts": 'import { e } from "../tienda/estado";\nexport const a = e;\n',
  "src/pantallas/visor/Visor.tsx": 'import { a } from "../../flujos/abrir";\nexport const Visor = () => a;\n',
  "src/aplicacion.tsx": 'import { Visor } from "./pantallas/visor/Visor";\nexport const App = Visor;\n',
  "src/main.tsx": 'import { App } from "./aplicacion";\nexport default App;\n',
};

interface Violacion {
  rule: { name: string };
  from: string;
}

function cruzar(arbol: Arbol): Violacion[] {
  const raiz = mkdtempSync(join(tmpdir(), "kiv-capas-"));
  raices.push(raiz);
  for (const [ruta, texto] of Object.entries(arbol)) {
    mkdirSync(dirname(join(raiz, ruta)), { recursive: true });
    writeFileSync(join(raiz, ruta), texto);
  }
  copyFileSync(join(app, ".dependency-cruiser.cjs"), join(raiz, ".dependency-cruiser.cjs"));
  copyFileSync(join(app, "tsconfig.json"), join(raiz, "tsconfig.json"));
  symlinkSync(join(app, "node_modules"), join(raiz, "node_modules"));
  let salida: string;
  try {
    salida = execFileSync(
      join(app, "node_modules/.bin/depcruise"),
      ["src", "--config", ".dependency-cruiser.cjs", "--output-type", "json"],
      { cwd: raiz, encoding: "utf8" },
    );
  } catch (e) {
    // The checker exits non-zero when it finds violations; its report is still on its output.
    salida = (e as { stdout: string }).stdout;
  }
  return (JSON.parse(salida) as { summary: { violations: Violacion[] } }).summary.violations;
}

afterAll(() => {
  for (const r of raices) rmSync(r, { recursive: true, force: true });
});

describe("the interface's layer rules", () => {
  it("pass a sound tree", () => {
    expect(cruzar(SANO)).toEqual([]);
  }, 120_000);

  it("report each planted break with the rule that forbids it", () => {
    const roturas: [string, Arbol, string, string][] = [
      [
        "the base on a screen",
        {
          "src/base/cliente/mal.ts": 'import { Visor } from "../../pantallas/visor/Visor";\nexport const m = Visor;\n',
        },
        "capa-base",
        "src/base/cliente/mal.ts",
      ],
      [
        "a module outside the layers on the screens, imported by nothing",
        { "src/suelto/uso.ts": 'import { Visor } from "../pantallas/visor/Visor";\nexport const u = Visor;\n' },
        "fuera-de-capa-importa",
        "src/suelto/uso.ts",
      ],
      [
        "a file beside the start-up files that is none of them",
        { "src/otro.ts": 'import { a } from "./flujos/abrir";\nexport const o = a;\n' },
        "fuera-de-capa-importa",
        "src/otro.ts",
      ],
      [
        "a module outside the layers that imports nothing and nothing imports",
        { "src/aislado/solo.ts": "export const s = 1;\n" },
        "fuera-de-capa-suelto",
        "src/aislado/solo.ts",
      ],
      [
        "a layer on a module outside the layers",
        {
          "src/flujos/fuera.ts": 'import { f } from "../fuera/f";\nexport const g = f;\n',
          "src/fuera/f.ts": "export const f = 1;\n",
        },
        "fuera-de-capa",
        "src/flujos/fuera.ts",
      ],
      [
        "a screen calling a command itself",
        {
          "src/base/cliente/comandos.ts": "export const c = 1;\n",
          "src/pantallas/visor/Llama.tsx":
            'import { c } from "../../base/cliente/comandos";\nexport const L = () => c;\n',
        },
        "pantallas-por-flujos",
        "src/pantallas/visor/Llama.tsx",
      ],
      [
        "Preact in a model",
        { "src/modelos/comun/marco.ts": 'import { h } from "preact";\nexport const m = h;\n' },
        "modelos-sin-marco",
        "src/modelos/comun/marco.ts",
      ],
      [
        "two folders through each other, with no module loop",
        {
          "src/modelos/uno/a.ts": 'import { b } from "../dos/b";\nexport const a = b;\n',
          "src/modelos/dos/b.ts": "export const b = 1;\n",
          "src/modelos/dos/c.ts": 'import { d } from "../uno/d";\nexport const c = d;\n',
          "src/modelos/uno/d.ts": "export const d = 1;\n",
        },
        "sin-ciclos-de-carpetas",
        "src/modelos/uno",
      ],
    ];
    const arbol = Object.assign({}, SANO, ...roturas.map(([, cambio]) => cambio)) as Arbol;
    const vistas = cruzar(arbol).map((v) => `${v.rule.name} ${v.from}`);
    for (const [nombre, , regla, desde] of roturas) {
      expect(
        vistas.some((v) => v.startsWith(`${regla} ${desde}`)),
        `${nombre}: ${regla} from ${desde} in ${vistas.join("; ")}`,
      ).toBe(true);
    }
  }, 120_000);
});
