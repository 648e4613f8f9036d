// @vitest-environment happy-dom
import { render } from "preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { pestanaNueva, type Pestana } from "../../src/tienda/pestana";

vi.mock("../../src/base/cliente/transporte", () => ({
  invocar: () => Promise.reject("sin puente"),
  crearCanal: () => ({}),
  escuchar: () => Promise.reject("sin puente"),
}));
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");
const { Cinta } = await import("../../src/pantallas/cinta/Cinta");
const { definicionCinta } = await import("../../src/pantallas/cinta/definicion");

const lista: Pestana = { ...pestanaNueva("p1", "/a.pdf"), estado: "lista", id: 3 };
let raiz: HTMLElement;

function pintar(pestana: Pestana, acciones: Parameters<typeof Cinta>[0]["acciones"]) {
  render(
    <Cinta pestana={pestana} lateralVisible recordada="convertir" acciones={acciones} onCinta={() => undefined} />,
    raiz,
  );
  return {
    pestanas: [...raiz.querySelectorAll<HTMLButtonElement>(".cinta-pestana")].map((b) => [b.textContent, b.disabled]),
    herramientas: [...raiz.querySelectorAll(".cinta-herramientas > *")].map((e) =>
      e.classList.contains("cinta-separador")
        ? "|"
        : `${e.textContent}${e.getAttribute("aria-pressed") === "true" ? "*" : ""}`,
    ),
  };
}

beforeEach(() => {
  document.body.replaceChildren();
  raiz = document.createElement("div");
  document.body.append(raiz);
});

describe("the ribbon", () => {
  it("shows only the tools that act, with separators between groups, and only ribbon tabs that have one", () => {
    const nada = () => undefined;
    const { pestanas, herramientas } = pintar(lista, {
      abrir: nada,
      buscar: nada,
      acercar: nada,
      ajustar: nada,
      miniaturas: nada,
    });
    // "convertir" is remembered, but has no tool yet, so "inicio" is shown.
    expect(pestanas.map(([nombre]) => nombre)).toEqual(["Inicio"]);
    expect(herramientas).toEqual(["Abrir", "|", "Buscar", "|", "Acercar", "Ajustar", "|", "Miniaturas*"]);
  });

  it("a tool runs its action; a tool without an id to act on is disabled", () => {
    const acercar = vi.fn();
    pintar({ ...lista, id: null }, { acercar, buscar: () => undefined });
    const [buscar, zoom] = raiz.querySelectorAll<HTMLButtonElement>(".cinta-herramienta");
    expect(buscar!.disabled).toBe(true);
    zoom!.click();
    expect(acercar).toHaveBeenCalledOnce();
    expect(raiz.querySelector<HTMLButtonElement>(".cinta-pestana")!.disabled).toBe(true);
  });

  it.each([
    ["inicio", "leer"],
    ["organizar", "organizar"],
    ["firmar", "firmar"],
    ["editar", "editar"],
    ["convertir", "leer"],
  ] as const)("every tool of the %s ribbon draws its icon over its name", (id, modo) => {
    const cinta = definicionCinta.find((c) => c.id === id)!;
    pintar({ ...lista, modo }, Object.fromEntries(cinta.herramientas.map((h) => [h.id, () => undefined])));
    const herramientas = [...raiz.querySelectorAll(".cinta-herramienta")];
    expect(herramientas).toHaveLength(cinta.herramientas.length);
    for (const h of herramientas) expect(h.querySelector("svg"), h.textContent ?? "").not.toBeNull();
  });
});
