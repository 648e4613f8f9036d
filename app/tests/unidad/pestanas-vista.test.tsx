// @vitest-environment happy-dom
// The tab bar by keyboard: one stop of the Tab key, the arrows, Home and End along it, and the window's
// shortcuts that switch documents.
import { render } from "preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ventanaInicial } from "../../src/tienda/estado";
import { crearMarco } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { tieneCambios } from "../../src/tienda/cambios";
import { pestanaNueva } from "../../src/tienda/pestana";

vi.mock("../../src/base/cliente/transporte", () => ({
  invocar: () => Promise.reject("sin puente"),
  crearCanal: () => ({}),
  escuchar: () => Promise.reject("sin puente"),
}));
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");
const { BarraPestanas } = await import("../../src/pantallas/pestanas/BarraPestanas");
const { pasoDeDocumento, teclasVentana } = await import("../../src/flujos/teclasVentana");

const marco = () => {
  const m = crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
  for (const [clave, ruta] of [
    ["p1", "/a.pdf"],
    ["p2", "/b.pdf"],
    ["p3", "/c.pdf"],
  ] as const) {
    m.tienda.cambiar((v) => ({
      ...v,
      pestanas: { ...v.pestanas, pestanas: [...v.pestanas.pestanas, pestanaNueva(clave, ruta)] },
    }));
  }
  return m;
};
type M = ReturnType<typeof marco>;

let raiz: HTMLElement;
beforeEach(() => {
  document.body.replaceChildren();
  raiz = document.createElement("div");
  document.body.append(raiz);
});

/** Draws the bar for the marco's tabs, redrawn whenever the active tab changes, as the frame does. */
function pintar(m: M) {
  const dibujar = () => {
    const v = m.tienda.obtener();
    render(
      <BarraPestanas
        pestanas={v.pestanas.pestanas}
        activa={v.pestanas.activa}
        onInicio={() => m.tienda.cambiar((w) => ({ ...w, pestanas: { ...w.pestanas, activa: null } }))}
        onActivar={(clave) => m.tienda.cambiar((w) => ({ ...w, pestanas: { ...w.pestanas, activa: clave } }))}
        onCerrar={() => undefined}
      />,
      raiz,
    );
  };
  m.tienda.suscribir(dibujar);
  dibujar();
}

const nombres = () => [...raiz.querySelectorAll("[role=tab]")].map((t) => t.textContent?.replace("×", "") ?? "");
const paradas = () =>
  [...raiz.querySelectorAll<HTMLElement>("button, [tabindex]")]
    .filter((e) => e.tabIndex >= 0)
    .map((e) => e.textContent?.replace("×", ""));
const teclear = (key: string) =>
  (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }),
  );
const enfocada = () => document.activeElement?.textContent?.replace("×", "");

describe("the tab bar by keyboard", () => {
  it("is one stop of the Tab key, at the active tab, with no × among the stops", () => {
    const m = marco();
    m.tienda.cambiar((v) => ({ ...v, pestanas: { ...v.pestanas, activa: "p2" } }));
    pintar(m);
    expect(nombres()).toEqual(["Inicio", "a.pdf", "b.pdf", "c.pdf"]);
    expect(paradas()).toEqual(["b.pdf"]);
  });

  it.each([
    ["ArrowRight", "p2", "c.pdf"],
    ["ArrowLeft", "p2", "a.pdf"],
    ["ArrowRight", "p3", "Inicio"],
    ["ArrowLeft", null, "c.pdf"],
    ["Home", "p2", "Inicio"],
    ["End", null, "c.pdf"],
  ] as const)("%s from %s activates and focuses %s, which becomes the one stop", (tecla, activa, esperada) => {
    const m = marco();
    m.tienda.cambiar((v) => ({ ...v, pestanas: { ...v.pestanas, activa } }));
    pintar(m);
    raiz.querySelector<HTMLElement>("[aria-selected=true]")!.focus();
    teclear(tecla);
    expect(raiz.querySelector("[aria-selected=true]")?.textContent?.replace("×", "")).toBe(esperada);
    expect(enfocada()).toBe(esperada);
    expect(paradas()).toEqual([esperada]);
  });
});

describe("Ctrl+A", () => {
  const pulsar = (objetivo: HTMLElement, init: KeyboardEventInit = {}) => {
    objetivo.focus();
    const e = new KeyboardEvent("keydown", { key: "a", ctrlKey: true, bubbles: true, cancelable: true, ...init });
    teclasVentana(marco(), e);
    return e.defaultPrevented;
  };
  const elemento = (html: string) => {
    raiz.innerHTML = html;
    return raiz.firstElementChild as HTMLElement;
  };
  it.each([
    ["a button: nothing is selected", "<button>b</button>", {}, true],
    ["the body: nothing is selected", "<div tabindex='0'>x</div>", {}, true],
    ["with Shift, the same", "<div tabindex='0'>x</div>", { key: "A", shiftKey: true }, true],
    ["a text field keeps its own", "<input type='text'>", {}, false],
    ["a text area keeps its own", "<textarea></textarea>", {}, false],
    ["editable text keeps its own", "<div contenteditable='true'>x</div>", {}, false],
    ["a plain A is left alone", "<button>b</button>", { ctrlKey: false }, false],
  ] as const)("on %s", (_caso, html, init, impedido) => {
    expect(pulsar(elemento(html), init)).toBe(impedido);
  });
});

describe("the shortcuts that switch documents", () => {
  it.each([
    [{ key: "Tab", ctrlKey: true }, 1],
    [{ key: "Tab", ctrlKey: true, shiftKey: true }, -1],
    [{ key: "Unidentified", code: "Tab", ctrlKey: true, shiftKey: true }, -1],
    [{ key: "PageDown", ctrlKey: true }, 1],
    [{ key: "PageUp", ctrlKey: true }, -1],
    [{ key: "PageDown" }, null],
    [{ key: "Tab" }, null],
    [{ key: "PageUp", ctrlKey: true, shiftKey: true }, null],
    [{ key: "Tab", ctrlKey: true, altKey: true }, null],
  ])("%j steps %s", (tecla, paso) => {
    expect(
      pasoDeDocumento({ code: "", ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...tecla }),
    ).toBe(paso);
  });

  it("Ctrl+Tab goes round the documents, Ctrl+Page Up back, and nothing moves under a modal dialog", () => {
    const m = marco();
    const pulsar = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent("keydown", { cancelable: true, ...init });
      teclasVentana(m, e);
      return e.defaultPrevented;
    };
    const activa = () => m.tienda.obtener().pestanas.activa;
    expect(pulsar({ key: "Tab", ctrlKey: true })).toBe(true);
    expect(activa()).toBe("p1");
    pulsar({ key: "PageUp", ctrlKey: true });
    expect(activa()).toBe("p3");
    pulsar({ key: "Tab", ctrlKey: true });
    expect(activa()).toBe("p1");
    const dialogo = document.createElement("div");
    dialogo.setAttribute("aria-modal", "true");
    document.body.append(dialogo);
    pulsar({ key: "PageDown", ctrlKey: true });
    expect(activa()).toBe("p1");
  });
});
