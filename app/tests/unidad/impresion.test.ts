import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  dpiImpresion,
  enParalelo,
  esperarFinImpresion,
  orientacionImpresion,
  pixelesPagina,
} from "../../src/base/impresion/imprimir";

const carta = { width: 612, height: 792, rotacion: 0 };
const apaisada = { width: 792, height: 612, rotacion: 0 };
const paginas = (n: number, p = carta) => Array.from({ length: n }, () => p);

describe("print resolution", () => {
  it.each([
    [66, 200],
    [67, 150],
    [516, 72],
    [0, 200],
  ])("%i Letter pages print at %i dpi", (n, dpi) => expect(dpiImpresion(paginas(n))).toBe(dpi));

  it("a Letter page at 200 dpi is 1700 × 2200 pixels, rounded up", () => {
    expect(pixelesPagina(carta, 200)).toBe(1700 * 2200);
    expect(pixelesPagina({ width: 100.1, height: 1, rotacion: 0 }, 72)).toBe(101);
  });
});

describe("print orientation", () => {
  it.each([
    [[], "auto"],
    [[carta, carta], "portrait"],
    [[apaisada, apaisada], "landscape"],
    [[carta, apaisada], "auto"],
    [[{ width: 500, height: 500, rotacion: 0 }], "portrait"],
  ] as const)("case %#", (lista, esperada) => expect(orientacionImpresion(lista)).toBe(esperada));
});

describe("tasks in parallel", () => {
  it("runs at most four at once, in list order", async () => {
    let enCurso = 0;
    let maximo = 0;
    const orden: number[] = [];
    const tareas = Array.from({ length: 9 }, (_, i) => async () => {
      orden.push(i);
      maximo = Math.max(maximo, ++enCurso);
      await new Promise((r) => setTimeout(r, 1));
      enCurso--;
    });
    await enParalelo(tareas);
    expect(orden).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(maximo).toBe(4);
  });

  it("stops taking tasks at the first failure and fails with its error", async () => {
    const empezadas: number[] = [];
    const tareas = Array.from({ length: 10 }, (_, i) => async () => {
      empezadas.push(i);
      await Promise.resolve();
      if (i === 1) throw "Ilegible";
    });
    await expect(enParalelo(tareas, 2)).rejects.toBe("Ilegible");
    expect(empezadas.length).toBeLessThan(10);
    expect(empezadas).not.toContain(9);
  });
});

describe("waiting for the print dialog", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const seguir = (p: Promise<void>) => {
    const estado = { hecho: false };
    void p.then(() => (estado.hecho = true));
    return estado;
  };

  it("a focus or a click inside the first second does not end it; afterwards it does", async () => {
    const ventana = new EventTarget();
    const espera = seguir(esperarFinImpresion(ventana, () => undefined));
    ventana.dispatchEvent(new Event("focus"));
    ventana.dispatchEvent(new Event("pointerdown"));
    await vi.advanceTimersByTimeAsync(999);
    expect(espera.hecho).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    ventana.dispatchEvent(new Event("pointerdown"));
    await vi.advanceTimersByTimeAsync(0);
    expect(espera.hecho).toBe(true);
  });

  it("the shell's print, which answers when the pages are written, is waited for to its end alone", async () => {
    // The dialog hands the focus back before the view draws the pages: the pictures must still be there.
    const ventana = new EventTarget();
    let acabar = () => {};
    const espera = seguir(esperarFinImpresion(ventana, () => new Promise<void>((r) => (acabar = r))));
    await vi.advanceTimersByTimeAsync(5_000);
    for (const suceso of ["focus", "pointerdown", "afterprint"]) ventana.dispatchEvent(new Event(suceso));
    await vi.advanceTimersByTimeAsync(0);
    expect(espera.hecho).toBe(false);
    acabar();
    await vi.advanceTimersByTimeAsync(0);
    expect(espera.hecho).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  const casos: [string, (v: EventTarget) => void, () => unknown][] = [
    ["afterprint at once", (v: EventTarget) => v.dispatchEvent(new Event("afterprint")), () => undefined],
    [
      "an action that throws",
      () => undefined,
      (): never => {
        throw new Error("x");
      },
    ],
    ["an asynchronous action that ends", () => undefined, () => Promise.resolve()],
    ["an asynchronous action that fails", () => undefined, () => Promise.reject(new Error("x"))],
  ];
  it.each(casos)("%s ends it without the delay", async (_n, suceso, accion) => {
    const ventana = new EventTarget();
    const espera = seguir(esperarFinImpresion(ventana, accion));
    suceso(ventana);
    await vi.advanceTimersByTimeAsync(0);
    expect(espera.hecho).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });
});
