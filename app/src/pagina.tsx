// Start of the page: the language in use is fixed when the script loads, the platform answer is awaited,
// and only then is the interface rendered.
import { render } from "preact";
import { consultarPlataforma, idiomaEnUso } from "./base/idioma/traduccion";
import { Aplicacion } from "./aplicacion";

export async function iniciarPagina(raiz: HTMLElement): Promise<void> {
  document.documentElement.lang = idiomaEnUso;
  await consultarPlataforma();
  render(<Aplicacion />, raiz);
}
