// Who has the keys: a mode's own keys (arrows, Delete, Escape) stay silent while a dialog or any control has
// them, and undo goes to the text field that has the focus.

/** A modal dialog is open. */
export const dialogoAbierto = () =>
  typeof document !== "undefined" && document.querySelector("[aria-modal='true']") !== null;

/** A field, a list, a choice or editable text has the focus: the keys are its own. */
export function focoEnControl(): boolean {
  const foco = typeof document === "undefined" ? null : document.activeElement;
  return (
    foco instanceof HTMLInputElement ||
    foco instanceof HTMLTextAreaElement ||
    foco instanceof HTMLSelectElement ||
    (foco instanceof HTMLElement && (foco.isContentEditable || foco.getAttribute("role") === "listbox"))
  );
}

const TIPOS_NO_TEXTO = new Set(["checkbox", "radio", "range", "button", "submit", "reset", "color", "file", "image"]);

/** A field that takes typed text has the focus: undo and redo are its own (a check box or a slider has none). */
export function enCampoDeTexto(): boolean {
  const foco = typeof document === "undefined" ? null : document.activeElement;
  if (foco instanceof HTMLTextAreaElement) return true;
  return foco instanceof HTMLInputElement && !TIPOS_NO_TEXTO.has(foco.type);
}

/** The step of each arrow key, in points before the Shift multiplier. */
export const flechas: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};
