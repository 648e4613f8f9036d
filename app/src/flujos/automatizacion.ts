// Test runs only. Under WebDriver, which the back end lets drive the window only with its own test
// setting, the window's frame is reachable by the driver's scripts as `window.__kivMarco`: an end-to-end
// test can then give a tab the unsaved work that no screen built so far can make, and see the exit flows
// answer it. Outside automation nothing is exposed.
import type { Marco } from "../tienda/marco";

declare global {
  interface Window {
    __kivMarco?: Marco;
  }
}

/** Gives the function that takes the frame away again. */
export function exponerMarco(m: Marco): () => void {
  if (!navigator.webdriver) return () => undefined;
  window.__kivMarco = m;
  return () => {
    if (window.__kivMarco === m) delete window.__kivMarco;
  };
}
