// What edit mode holds for the whole window, shared by every tab: the active tool, the settings the next
// new element takes, the text blocks read from each page of each document, and the report of the run that
// drew each page's picture shown.
import type { BloqueTexto, DocumentId, InformeEdicion } from "../../base/cliente/tipos";
import { leerPreferenciasEditar, type PreferenciasEdicion } from "../../base/preferencias/editar";
import type { HerramientaEdicion } from "./modelo";

export interface EstadoEditar {
  herramienta: HerramientaEdicion | null;
  preferencias: PreferenciasEdicion;
  /** By "document id:page index"; a page asked and not answered yet has no entry. */
  bloques: ReadonlyMap<string, readonly BloqueTexto[]>;
  /** Pages already asked for: each is asked once. */
  pedidos: ReadonlySet<string>;
  /** By "document id:page index", while the edit layer shows the page's picture: what that run did. */
  informes: ReadonlyMap<string, InformeEdicion>;
}

export const editarInicial = (preferencias: PreferenciasEdicion = leerPreferenciasEditar(null)): EstadoEditar => ({
  herramienta: null,
  preferencias,
  bloques: new Map(),
  pedidos: new Set(),
  informes: new Map(),
});

export const claveBloques = (id: DocumentId, pagina: number) => `${id}:${pagina}`;
