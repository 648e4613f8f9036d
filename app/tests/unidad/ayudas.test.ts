// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { callarAyudasAlPulsar } from "../../src/flujos/ayudas";

let dejar: () => void;
let boton: HTMLButtonElement;
const evento = (el: Element, tipo: string) => el.dispatchEvent(new Event(tipo, { bubbles: tipo !== "pointerleave" }));
const mutaciones = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  document.body.innerHTML = `<div class="cinta" title="Cinta"><button title="Acercar (Ctrl++)">+</button></div>`;
  boton = document.querySelector("button")!;
  dejar = callarAyudasAlPulsar(document);
});
afterEach(() => dejar());

describe("the tooltips of the element under the pointer", () => {
  it("go when a modal dialog opens, and come back once the pointer leaves", async () => {
    evento(boton, "pointerover");
    const dialogo = document.createElement("div");
    dialogo.setAttribute("aria-modal", "true");
    document.body.append(dialogo);
    await mutaciones();
    expect([boton.getAttribute("title"), boton.parentElement!.getAttribute("title")]).toEqual([null, null]);
    evento(boton, "pointerleave");
    expect(boton.getAttribute("title")).toBe("Acercar (Ctrl++)");
  });

  it("stay while no modal dialog opens, and a dialog that stays open takes them once", async () => {
    evento(boton, "pointerover");
    document.body.append(document.createElement("p"));
    await mutaciones();
    expect(boton.getAttribute("title")).toBe("Acercar (Ctrl++)");
    const dialogo = document.createElement("div");
    dialogo.setAttribute("aria-modal", "true");
    document.body.append(dialogo);
    await mutaciones();
    evento(boton, "pointerleave");
    dialogo.append(document.createElement("p"));
    await mutaciones();
    expect(boton.getAttribute("title")).toBe("Acercar (Ctrl++)");
  });

  it("go when pressed", () => {
    evento(boton, "pointerdown");
    expect(boton.getAttribute("title")).toBeNull();
  });
});
