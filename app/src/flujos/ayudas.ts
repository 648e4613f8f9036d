// The shell shows an element's title as a native tooltip while the pointer rests on it, and keeps it up after a
// click, over the dialog the click opened. A pressed element and those around it give up their titles until the
// pointer leaves each of them, so nothing pressed keeps a tooltip.

/** Starts listening on the document; gives the function that stops. */
export function callarAyudasAlPulsar(documento: Document = document): () => void {
  const alPulsar = (e: Event) => {
    for (let el = e.target instanceof Element ? e.target : null; el !== null; el = el.parentElement) {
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
  };
  documento.addEventListener("pointerdown", alPulsar, true);
  return () => documento.removeEventListener("pointerdown", alPulsar, true);
}
