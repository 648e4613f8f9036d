// The home screen's tools in their groups, in display order.
export const gruposInicio = [
  { id: "leer", herramientas: ["abrir", "imprimir"] },
  { id: "organizar", herramientas: ["juntar", "organizar", "separar", "extraer", "rotar"] },
  { id: "firmar", herramientas: ["firmaDibujada", "timbre", "firmaDigital"] },
  { id: "editar", herramientas: ["editarTexto", "agregarTexto", "anotar"] },
  { id: "convertir", herramientas: ["aWord", "aImagenes", "aTexto", "aPdf"] },
] as const;

export type IdHerramientaInicio = (typeof gruposInicio)[number]["herramientas"][number];

/** What each tile does; a tool without an action has no tile. */
export type AccionesInicio = Partial<Record<IdHerramientaInicio, () => void>>;
