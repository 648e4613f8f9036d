// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pulsacionVigente } from "../../src/modelos/visor/paginado";
import { Visor } from "../../src/pantallas/visor/Visor";

let raiz: HTMLElement;

beforeEach(() => {
  document.body.replaceChildren();
  raiz = document.createElement("div");
  document.body.append(raiz);
});

const paginas = Array.from({ length: 60 }, () => ({ width: 612, height: 792, rotacion: 0 }));
const cuadro = () => new Promise((r) => requestAnimationFrame(r));

/** The viewer 500 pixels tall over 50 000 of pages, counting every move of its scroll offset. */
function montar(): { visor: HTMLElement; movidas: () => number } {
  render(
    <Visor
      id={1}
      paginas={paginas}
      zoom={1}
      salto={{ pagina: 0, seq: 0 }}
      onPaginaVisible={() => undefined}
      onAncho={() => undefined}
    />,
    raiz,
  );
  const visor = raiz.querySelector<HTMLElement>(".visor")!;
  let top = 0;
  let movidas = 0;
  Object.defineProperty(visor, "clientHeight", { value: 500 });
  Object.defineProperty(visor, "scrollHeight", { value: 50_000 });
  Object.defineProperty(visor, "scrollTop", {
    get: () => top,
    set: (v: number) => {
      top = v;
      movidas++;
    },
  });
  return { visor, movidas: () => movidas };
}

describe("paging keys in the viewer", () => {
  it.each([
    [Array<string>(30).fill("PageDown"), 30 * 450],
    [["PageDown", "PageDown", "PageUp"], 450],
    [["End", "PageDown"], 49_500],
    [["End", "Home"], 0],
    [[" ", " "], 900],
  ])("%j, however fast they come, move the view once, on the next frame, to %d", async (teclas, destino) => {
    const { visor, movidas } = montar();
    const antes = movidas();
    const eventos = teclas.map((key) => new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    for (const e of eventos) visor.dispatchEvent(e);
    expect(eventos.every((e) => e.defaultPrevented)).toBe(true);
    expect(movidas()).toBe(antes);
    await cuadro();
    await cuadro();
    expect(movidas() - antes).toBe(1);
    expect(visor.scrollTop).toBe(destino);
  });

  /** Page Down presses made at the given times, handled at `ahora`. */
  const tarde = (visor: HTMLElement, pulsadas: number[], ahora: number) => {
    vi.spyOn(performance, "now").mockReturnValue(ahora);
    for (const t of pulsadas) {
      const e = new KeyboardEvent("keydown", { key: "PageDown", bubbles: true, cancelable: true });
      Object.defineProperty(e, "timeStamp", { value: t });
      visor.dispatchEvent(e);
    }
  };
  afterEach(() => vi.restoreAllMocks());

  it("drops the presses of a run that come long after they were made: the view stops with the key", async () => {
    const { visor } = montar();
    // Thirty presses 33 ms apart, all handed over a second after the last: only the run's first moves.
    tarde(
      visor,
      Array.from({ length: 30 }, (_, i) => 10_000 + i * 33),
      12_000,
    );
    await cuadro();
    await cuadro();
    expect(visor.scrollTop).toBe(450);
    // A press after a pause counts however late it comes.
    tarde(visor, [20_000], 21_000);
    await cuadro();
    await cuadro();
    expect(visor.scrollTop).toBe(900);
  });

  it("leaves the keys of a field inside a page, and keys with Ctrl, to them", async () => {
    const { visor, movidas } = montar();
    const campo = document.createElement("textarea");
    visor.querySelector(".visor-lienzo")!.append(campo);
    const antes = movidas();
    const enCampo = new KeyboardEvent("keydown", { key: "PageDown", bubbles: true, cancelable: true });
    campo.dispatchEvent(enCampo);
    const conCtrl = new KeyboardEvent("keydown", { key: "End", ctrlKey: true, bubbles: true, cancelable: true });
    visor.dispatchEvent(conCtrl);
    await cuadro();
    expect([enCampo.defaultPrevented, conCtrl.defaultPrevented, movidas() - antes]).toEqual([false, false, 0]);
  });
});

describe("pulsacionVigente", () => {
  it.each([
    ["the first press, however late", 1_000, null, 5_000, true],
    ["a press after a pause, however late", 1_000, 500, 5_000, true],
    ["a press of a run handled at once", 1_000, 967, 1_010, true],
    ["a press of a run handled just in time", 1_000, 967, 1_099, true],
    ["a press of a run handled late", 1_000, 967, 1_100, false],
    ["a held key's repeat handled late", 1_000, 990, 1_400, false],
  ] as const)("%s", (_caso, pulsada, anterior, ahora, vigente) => {
    expect(pulsacionVigente(pulsada, anterior, ahora)).toBe(vigente);
  });
});
