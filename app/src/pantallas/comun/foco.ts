// The focus of a modal dialog: Tab goes round its own controls, and the focus goes back when it closes.
import { useLayoutEffect } from "preact/hooks";

/** The controls Tab stops at: of a radio group only the checked one, or the first while none is. */
export function paradas(raiz: HTMLElement): HTMLElement[] {
  const todos = [...raiz.querySelectorAll<HTMLElement>("button, input, select, textarea, summary, a[href]")].filter(
    (e) => !(e as HTMLButtonElement).disabled && e.getClientRects().length > 0,
  );
  return todos.filter((e) => {
    if (!(e instanceof HTMLInputElement) || e.type !== "radio") return true;
    const grupo = todos.filter(
      (o): o is HTMLInputElement => o instanceof HTMLInputElement && o.type === "radio" && o.name === e.name,
    );
    return e.checked || (!grupo.some((o) => o.checked) && grupo[0] === e);
  });
}

/** A Tab key press inside `raiz`: from the last stop on to the first, and back. */
export function retenerTab(e: KeyboardEvent, raiz: HTMLElement | null): void {
  if (e.key !== "Tab" || !raiz) return;
  const lista = paradas(raiz);
  const primera = lista[0];
  const ultima = lista[lista.length - 1];
  if (!primera || !ultima) return;
  if (!e.shiftKey && document.activeElement === ultima) {
    e.preventDefault();
    primera.focus();
  } else if (e.shiftKey && document.activeElement === primera) {
    e.preventDefault();
    ultima.focus();
  }
}

/** Focuses what `elegir` gives when the dialog opens; closed, gives the focus back to what had it, if still there. */
export function usarFocoDelDialogo(elegir: () => HTMLElement | null | undefined): void {
  // Before the first paint, so keys pressed the moment the dialog shows already reach it.
  useLayoutEffect(() => {
    const antes = document.activeElement;
    elegir()?.focus();
    return () => {
      if (antes instanceof HTMLElement && antes.isConnected) antes.focus();
    };
    // Once per dialog shown.
  }, []);
}
