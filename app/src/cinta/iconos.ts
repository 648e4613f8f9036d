// The icon of each ribbon tool.
import {
  IconoAbrir, IconoAcercar, IconoAjustar, IconoAlejar, IconoBorrar, IconoBuscar, IconoDeshacer, IconoExtraer,
  IconoGuardar, IconoInsertar, IconoJuntar, IconoMiniaturas, IconoRehacer, IconoRotarDer, IconoRotarIzq, IconoSeparar,
  type Dibujo,
} from "../iconos";
import type { IdHerramienta } from "./definicion";

export const iconosCinta: Partial<Record<IdHerramienta, Dibujo>> = {
  abrir: IconoAbrir,
  buscar: IconoBuscar,
  alejar: IconoAlejar,
  acercar: IconoAcercar,
  ajustar: IconoAjustar,
  miniaturas: IconoMiniaturas,
  guardarComo: IconoGuardar,
  rotarIzq: IconoRotarIzq,
  rotarDer: IconoRotarDer,
  borrar: IconoBorrar,
  insertar: IconoInsertar,
  extraer: IconoExtraer,
  separar: IconoSeparar,
  juntar: IconoJuntar,
  deshacer: IconoDeshacer,
  rehacer: IconoRehacer,
  guardar: IconoGuardar,
};
