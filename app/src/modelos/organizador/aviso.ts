// Why composing pages asks before writing: signatures that stop being valid, or protections that the
// merged file does not keep.
import type { InfoDocumento } from "../../base/cliente/tipos";

export interface Fuente {
  info: InfoDocumento;
  /** The file name shown. */
  titulo: string;
  /** Encrypted, or a password was typed for it. */
  cifrado: boolean;
}

export type MotivoAviso = "firmas" | "contrasena";

export function motivosAviso(fuentes: readonly Fuente[]): MotivoAviso[] {
  const motivos: MotivoAviso[] = [];
  if (fuentes.some((f) => f.info.firmado)) motivos.push("firmas");
  const protegida = (f: Fuente) => f.cifrado || !f.info.permite_editar || !f.info.permite_anotar;
  if (fuentes.length >= 2 && fuentes.some(protegida)) motivos.push("contrasena");
  return motivos;
}
