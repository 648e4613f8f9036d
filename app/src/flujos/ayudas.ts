// The shell shows an element's title as a native tooltip while the pointer rests on it, and keeps it up after a
// click, over the dialog the click opened, or over a modal dialog a key opened. A pressed element, the element
// under the pointer when a modal dialog opens, and those around them give up their titles until the pointer
// leaves each of them, so no tooltip stays up over what was pressed or over a modal dialog.

const modal = "[aria-modal='true']";

/** Takes the titles of the element and its ancestors away until the pointer leaves each of them. */
function callar(desde: EventTarget | null): void {
  for (let el = desde instanceof Element ? desde : null; el !== null; el = el.parentElement) {
    const titulo = el.getAttribute("title");
    if (titulo === null) continue;
    const conTitulo = el;
    conTitulo.removeAttribute("title");
    const devolver = () => {
      conTitulo.removeEventListener("pointerleave", devolver);
      // A title given meanwhile (the element drawn with a new one) is the one to keep.
      if (!conTitulo.hasAttribute("title")) conTitulo.setAttribute("title", titulo);
    };
    conTitulo.addEventListener("pointerleave", devolver);
  }
}

/** Starts listening on the document; gives the function that stops. */
export function callarAyudasAlPulsar(documento: Document = document): () => void {
  let bajoPuntero: EventTarget | null = null;
  let habiaModal = documento.querySelector(modal) !== null;
  const alPulsar = (e: Event) => callar(e.target);
  const alPasar = (e: Event) => {
    bajoPuntero = e.target;
  };
  const observador = new MutationObserver(() => {
    const hayModal = documento.querySelector(modal) !== null;
    if (hayModal && !habiaModal) callar(bajoPuntero);
    habiaModal = hayModal;
  });
  documento.addEventListener("pointerdown", alPulsar, true);
  documento.addEventListener("pointerover", alPasar, true);
  observador.observe(documento.documentElement, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ["aria-modal"],
  });
  return () => {
    documento.removeEventListener("pointerdown", alPulsar, true);
    documento.removeEventListener("pointerover", alPasar, true);
    observador.disconnect();
  };
}
