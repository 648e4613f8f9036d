// The icon of each ribbon tool.
import { IconoAbrir, IconoAcercar, IconoAjustar, IconoAlejar, IconoBuscar, IconoMiniaturas, type Dibujo } from "../iconos";
import type { IdHerramienta } from "./definicion";

export const iconosCinta: Partial<Record<IdHerramienta, Dibujo>> = {
  abrir: IconoAbrir,
  buscar: IconoBuscar,
  alejar: IconoAlejar,
  acercar: IconoAcercar,
  ajustar: IconoAjustar,
  miniaturas: IconoMiniaturas,
};
