// Which paging key presses still move the view. When drawing falls behind, the window hands the page its
// key presses late, one after another; counted all, they would carry the view on long after the key was
// let go. A press of a run (each within `rafaga` of the one before) that arrives `retraso` or more after it
// was made is dropped, so the view stops within a frame of the key; a press after a pause counts however
// late it comes, so a single press is never lost on a busy machine.
const rafaga = 250;
const retraso = 100;

/** Times in milliseconds on the clock of `performance.now()`, which is that of an event's `timeStamp`. */
export function pulsacionVigente(pulsada: number, anterior: number | null, ahora: number): boolean {
  const enRafaga = anterior !== null && pulsada - anterior < rafaga;
  return !enRafaga || ahora - pulsada < retraso;
}
