// The settings that the next new text, cover and mark take.
import type { Alineacion, Color, Familia } from "../cliente/tipos";
import type { Entrada, Objeto } from "./almacen";
import { campos, enRango, esObjeto, json, unoDe } from "./almacen";

export type FamiliaNueva = Exclude<Familia, "original">;
export const familiasNuevas: readonly FamiliaNueva[] = ["helvetica", "times", "courier", "notosans", "notoserif"];
export const alineaciones: readonly Alineacion[] = ["izquierda", "centro", "derecha", "justificada"];
export const herramientasMarca = [
  "resaltar",
  "subrayar",
  "tachar",
  "rectangulo",
  "linea",
  "flecha",
  "lapiz",
  "nota",
] as const;
export type HerramientaMarca = (typeof herramientasMarca)[number];

export interface EstiloNuevo {
  familia: FamiliaNueva;
  negrita: boolean;
  cursiva: boolean;
  tamano: number;
  color: Color;
  alineacion: Alineacion;
}

export interface AjusteMarca {
  color: Color;
  grosor: number;
  opacidad: number;
}

export interface PreferenciasEdicion {
  estilo: EstiloNuevo;
  /** `color` null takes the colour found under the cover. */
  tapa: { color: Color | null; borrar: boolean };
  marcas: Record<HerramientaMarca, AjusteMarca>;
}

const negro: Color = [0, 0, 0];
const rojo: Color = [220, 38, 38];

export function preferenciasEdicionIniciales(): PreferenciasEdicion {
  return {
    estilo: { familia: "helvetica", negrita: false, cursiva: false, tamano: 12, color: negro, alineacion: "izquierda" },
    tapa: { color: null, borrar: true },
    marcas: {
      resaltar: { color: [255, 221, 0], grosor: 1, opacidad: 1 },
      subrayar: { color: [37, 99, 235], grosor: 1, opacidad: 1 },
      tachar: { color: rojo, grosor: 1, opacidad: 1 },
      rectangulo: { color: rojo, grosor: 2, opacidad: 1 },
      linea: { color: rojo, grosor: 2, opacidad: 1 },
      flecha: { color: rojo, grosor: 2, opacidad: 1 },
      lapiz: { color: rojo, grosor: 2, opacidad: 1 },
      nota: { color: [255, 196, 0], grosor: 1, opacidad: 1 },
    },
  };
}

/** Exactly three integers from 0 to 255. */
export function esColor(valor: unknown): valor is Color {
  return Array.isArray(valor) && valor.length === 3 && valor.every((c) => Number.isInteger(c) && c >= 0 && c <= 255);
}

/** A stored style counts only with a known family and a size from 4 to 200; then field by field. */
function leerEstilo(valor: unknown, inicial: EstiloNuevo): EstiloNuevo {
  const { familia, tamano, negrita, cursiva, color, alineacion } = campos(valor);
  if (!unoDe(familia, familiasNuevas) || !enRango(tamano, 4, 200)) return inicial;
  return {
    familia,
    negrita: negrita === true,
    cursiva: cursiva === true,
    tamano,
    color: esColor(color) ? color : negro,
    alineacion: unoDe(alineacion, alineaciones) ? alineacion : "izquierda",
  };
}

function leerMarca(valor: unknown, inicial: AjusteMarca): AjusteMarca {
  const { color, grosor, opacidad } = campos(valor);
  return {
    color: esColor(color) ? color : inicial.color,
    grosor: enRango(grosor, 0.5, 20) ? grosor : inicial.grosor,
    opacidad: enRango(opacidad, 0.1, 1) ? opacidad : inicial.opacidad,
  };
}

export function leerPreferenciasEditar(texto: string | null): PreferenciasEdicion {
  const inicial = preferenciasEdicionIniciales();
  const valor = json(texto);
  if (!esObjeto(valor)) return inicial;
  const tapa: Objeto = campos(valor["tapa"]);
  const marcas: Objeto = campos(valor["marcas"]);
  const leidas = Object.fromEntries(
    herramientasMarca.map((h) => [h, leerMarca(marcas[h], inicial.marcas[h])]),
  ) as Record<HerramientaMarca, AjusteMarca>;
  return {
    estilo: leerEstilo(valor["estilo"], inicial.estilo),
    // Covering without erasing is a choice that lasts only until the page closes.
    tapa: { color: esColor(tapa["color"]) ? tapa["color"] : null, borrar: true },
    marcas: leidas,
  };
}

export const entradaPreferenciasEditar: Entrada<PreferenciasEdicion> = {
  clave: "kiv-pdf.editar-preferencias",
  leer: leerPreferenciasEditar,
  escribir: (preferencias) => JSON.stringify({ ...preferencias, tapa: { ...preferencias.tapa, borrar: true } }),
};
