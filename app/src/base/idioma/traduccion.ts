// The language and platform in use while the page runs, and the `traducir` lookup that reads them.
import { plataforma as pedirPlataforma } from "../cliente/comandos";
import { catalogoEnUso, traducirCon } from "./catalogo";
import { entradaIdioma, idiomaEfectivo, type Idioma } from "./eleccion";
import { en } from "./en";
import { es } from "./es";
import { capacidades, detectarPlataforma, esPc, type Capacidades, type Plataforma } from "./plataforma";
import { cargar } from "../preferencias/almacen";

const agente = typeof navigator === "undefined" ? "" : navigator.userAgent;
const etiqueta = typeof navigator === "undefined" ? "" : navigator.language;

/** Fixed when the script loads; a new choice takes effect at the next start. */
export const idiomaEnUso: Idioma = idiomaEfectivo(cargar(entradaIdioma), etiqueta);
const textos = catalogoEnUso(idiomaEnUso, es, en);

// The user agent's guess, replaced once by the back end's answer before the first render.
let plataformaActual: Plataforma = detectarPlataforma(undefined, agente);

/** Asks the back end once; a failed call keeps the user agent's guess. */
export async function consultarPlataforma(): Promise<void> {
  try {
    plataformaActual = detectarPlataforma(await pedirPlataforma(), agente);
  } catch {
    // The guess stays.
  }
}

export const plataformaEnUso = (): Plataforma => plataformaActual;
export const capacidadesEnUso = (): Capacidades => capacidades(plataformaActual);

/** Every text of the page comes through here; the platform is read at each lookup. */
export function traducir(clave: string, valores?: Record<string, unknown>): string {
  return traducirCon(textos, clave, esPc(plataformaActual), valores, plataformaActual === "linux");
}
