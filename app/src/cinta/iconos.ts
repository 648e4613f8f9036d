// The icon of each ribbon tool.
import {
  IconoAbrir, IconoAcercar, IconoAjustar, IconoAlejar, IconoBorrar, IconoBuscar, IconoColocar, IconoDeshacer, IconoDibujar,
  IconoExtraer, IconoFirmado, IconoGuardar, IconoImagen, IconoImprimir, IconoIniciales, IconoInsertar, IconoJuntar, IconoLugar,
  IconoMiniaturas, IconoQuitarTodas, IconoRehacer, IconoRotarDer, IconoRotarIzq, IconoSeparar, type Dibujo,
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
  imprimir: IconoImprimir,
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
  colocar: IconoColocar,
  dibujar: IconoDibujar,
  importar: IconoImagen,
  iniciales: IconoIniciales,
  lugares: IconoLugar,
  deshacerFirmas: IconoDeshacer,
  rehacerFirmas: IconoRehacer,
  quitarTodas: IconoQuitarTodas,
  guardarFirmado: IconoFirmado,
};
