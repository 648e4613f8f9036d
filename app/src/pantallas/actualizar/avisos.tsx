// The notice of included components, written in a small part of Markdown by the build: headings, tables
// and paragraphs (the font licence keeps its own line breaks). It is drawn as elements, never as markup.
import type { JSX } from "preact";

export type Bloque =
  | { tipo: "titulo"; nivel: number; texto: string }
  | { tipo: "tabla"; cabecera: string[]; filas: string[][] }
  | { tipo: "parrafo"; texto: string };

const celdas = (linea: string) =>
  linea
    .trim()
    .replace(/^\||\|$/g, "")
    .split("|")
    .map((c) => c.trim());
const esSeparador = (linea: string) => /^\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)*\|?$/.test(linea.trim());

export function leerAvisos(texto: string): Bloque[] {
  const bloques: Bloque[] = [];
  const lineas = texto.replace(/\r\n?/g, "\n").split("\n");
  let parrafo: string[] = [];
  const cerrarParrafo = () => {
    if (parrafo.length > 0) bloques.push({ tipo: "parrafo", texto: parrafo.join("\n") });
    parrafo = [];
  };
  for (let i = 0; i < lineas.length; i++) {
    const linea = lineas[i]!;
    const titulo = /^(#{1,6})\s+(.*)$/.exec(linea);
    if (titulo) {
      cerrarParrafo();
      bloques.push({ tipo: "titulo", nivel: titulo[1]!.length, texto: titulo[2]!.trim() });
    } else if (linea.trim().startsWith("|") && esSeparador(lineas[i + 1] ?? "")) {
      cerrarParrafo();
      const filas: string[][] = [];
      let j = i + 2;
      for (; j < lineas.length && lineas[j]!.trim().startsWith("|"); j++) filas.push(celdas(lineas[j]!));
      bloques.push({ tipo: "tabla", cabecera: celdas(linea), filas });
      i = j - 1;
    } else if (linea.trim() === "") {
      cerrarParrafo();
    } else {
      parrafo.push(linea);
    }
  }
  cerrarParrafo();
  return bloques;
}

const Titulo = ({ nivel, texto }: { nivel: number; texto: string }) => {
  const Etiqueta = `h${Math.min(6, nivel + 2)}` as keyof JSX.IntrinsicElements;
  return <Etiqueta>{texto}</Etiqueta>;
};

export function Avisos({ texto }: { texto: string }) {
  return (
    <>
      {leerAvisos(texto).map((b, k) => {
        if (b.tipo === "titulo") return <Titulo key={k} nivel={b.nivel} texto={b.texto} />;
        if (b.tipo === "parrafo") return <p key={k}>{b.texto}</p>;
        return (
          <table key={k}>
            <thead>
              <tr>
                {b.cabecera.map((c, n) => (
                  <th key={n} scope="col">
                    {c}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {b.filas.map((f, n) => (
                <tr key={n}>
                  {f.map((c, m) => (
                    <td key={m}>{c}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        );
      })}
    </>
  );
}
