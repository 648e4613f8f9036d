// The window's menu tree as the page defines it, its form for pc platforms, and the accelerators in the
// notation of the Linux shell.
import type { EleccionIdioma } from "../../base/idioma/eleccion";

export type ClasePredefinida =
  | "Separator"
  | "Services"
  | "Hide"
  | "HideOthers"
  | "ShowAll"
  | "Cut"
  | "Copy"
  | "Paste"
  | "SelectAll"
  | "Fullscreen"
  | "Minimize"
  | "CloseWindow";

export type NodoMenu =
  | { tipo: "submenu"; texto: string; nodos: NodoMenu[] }
  | { tipo: "predefinido"; clase: ClasePredefinida; texto: string }
  | { tipo: "item"; id: string; texto: string; acelerador?: string }
  | { tipo: "check"; id: string; texto: string; marcado: boolean };

type Traducir = (clave: string, valores?: Record<string, unknown>) => string;

const soloMac: ReadonlySet<ClasePredefinida> = new Set(["Services", "Hide", "HideOthers", "ShowAll", "Fullscreen"]);

/** The full tree, macOS items included; `t` gives the texts in the language in use. */
export function definicionMenu(t: Traducir, eleccion: EleccionIdioma): NodoMenu[] {
  const app = t("app.nombre");
  const sep: NodoMenu = { tipo: "predefinido", clase: "Separator", texto: "" };
  const item = (id: string, acelerador?: string): NodoMenu =>
    acelerador
      ? { tipo: "item", id, texto: t(`menu.${id}`), acelerador }
      : { tipo: "item", id, texto: t(`menu.${id}`) };
  const pre = (clase: ClasePredefinida, clave: string): NodoMenu => ({
    tipo: "predefinido",
    clase,
    texto: t(`menu.sistema.${clave}`, { app }),
  });
  const check = (id: string, valor: EleccionIdioma): NodoMenu => ({
    tipo: "check",
    id,
    texto: t(`menu.${id}`),
    marcado: eleccion === valor,
  });
  const sub = (texto: string, nodos: NodoMenu[]): NodoMenu => ({ tipo: "submenu", texto, nodos });
  return [
    sub(app, [
      item("acerca"),
      sub(t("menu.idioma"), [check("idiomaSistema", "sistema"), check("idiomaEs", "es"), check("idiomaEn", "en")]),
      item("buscarActualizaciones"),
      sep,
      pre("Services", "servicios"),
      sep,
      pre("Hide", "ocultar"),
      pre("HideOthers", "ocultarOtros"),
      pre("ShowAll", "mostrarTodo"),
      sep,
      item("salir", "CmdOrCtrl+Q"),
    ]),
    sub(t("menu.archivo"), [
      item("abrir", "CmdOrCtrl+O"),
      item("juntar", "CmdOrCtrl+Shift+J"),
      sep,
      item("guardarComo", "CmdOrCtrl+Shift+S"),
      sep,
      item("convertirWord"),
      item("convertirImagenes"),
      item("convertirTexto"),
      item("convertirAPdf"),
      sep,
      item("imprimir", "CmdOrCtrl+P"),
      sep,
      item("cerrar", "CmdOrCtrl+W"),
    ]),
    sub(t("menu.edicion"), [
      item("deshacer", "CmdOrCtrl+Z"),
      item("rehacer", "CmdOrCtrl+Shift+Z"),
      sep,
      pre("Cut", "cortar"),
      pre("Copy", "copiar"),
      pre("Paste", "pegar"),
      pre("SelectAll", "seleccionarTodo"),
      sep,
      item("buscar", "CmdOrCtrl+F"),
    ]),
    sub(t("menu.ver"), [
      item("acercar", "CmdOrCtrl+Plus"),
      item("alejar", "CmdOrCtrl+-"),
      item("ajustar", "CmdOrCtrl+0"),
      sep,
      item("lateral"),
      sep,
      item("cintaInicio", "CmdOrCtrl+Alt+1"),
      item("organizar", "CmdOrCtrl+Alt+O"),
      item("cintaFirmar", "CmdOrCtrl+Alt+S"),
      item("cintaEditar", "CmdOrCtrl+Alt+E"),
      item("cintaConvertir", "CmdOrCtrl+Alt+C"),
      sep,
      pre("Fullscreen", "pantallaCompleta"),
    ]),
    sub(t("menu.firmar"), [
      item("dibujarFirma"),
      item("importarFirma"),
      item("lugaresFirma"),
      sep,
      item("guardarFirmado"),
      sep,
      item("firmaDigital"),
      item("verificarFirmas"),
    ]),
    sub(t("menu.editarPdf"), [
      item("agregarTexto", "CmdOrCtrl+Alt+T"),
      item("editarTexto"),
      item("tapar"),
      sep,
      item("resaltar"),
      item("subrayar"),
      item("tachar"),
      sep,
      item("rectangulo"),
      item("linea"),
      item("flecha"),
      item("lapiz"),
      item("nota"),
      sep,
      item("guardarEditado"),
    ]),
    sub(t("menu.ventana"), [pre("Minimize", "minimizar"), pre("CloseWindow", "cerrarVentana")]),
  ];
}

const esSeparador = (n: NodoMenu) => n.tipo === "predefinido" && n.clase === "Separator";

/** Drops the macOS-only items and the separators they leave first, doubled or last, in every submenu. */
export function adaptarMenuPc(nodos: readonly NodoMenu[]): NodoMenu[] {
  const fuera: NodoMenu[] = [];
  for (const nodo of nodos) {
    if (nodo.tipo === "predefinido" && soloMac.has(nodo.clase)) continue;
    if (esSeparador(nodo) && (fuera.length === 0 || esSeparador(fuera[fuera.length - 1]!))) continue;
    fuera.push(nodo.tipo === "submenu" ? { ...nodo, nodos: adaptarMenuPc(nodo.nodos) } : nodo);
  }
  while (fuera.length > 0 && esSeparador(fuera[fuera.length - 1]!)) fuera.pop();
  return fuera;
}

/** Keeps only the items whose handler exists: a screen not built yet has no item in the menu. */
export function conAcciones(nodos: readonly NodoMenu[], tiene: (id: string) => boolean): NodoMenu[] {
  const fuera: NodoMenu[] = [];
  for (const nodo of nodos) {
    if ((nodo.tipo === "item" || nodo.tipo === "check") && !tiene(nodo.id)) continue;
    if (nodo.tipo === "submenu") {
      const hijos = adaptarMenuPc(conAcciones(nodo.nodos, tiene));
      if (hijos.length > 0) fuera.push({ ...nodo, nodos: hijos });
    } else fuera.push(nodo);
  }
  return adaptarMenuPc(fuera);
}

const teclasGtk: Readonly<Record<string, string>> = { Plus: "plus", "-": "minus", "=": "equal" };

/**
 * "CmdOrCtrl+Shift+S" in GTK's notation, "<Control><Shift>s": CmdOrCtrl is Ctrl on Linux, a letter is
 * written in lower case, "Plus" and "-" by their key names. A text GTK could not read gives undefined.
 */
export function aceleradorGtk(acelerador: string): string | undefined {
  const partes = acelerador.split(/\+(?=.)/);
  const tecla = partes.pop();
  if (tecla === undefined || tecla === "") return undefined;
  let mods = "";
  for (const p of partes) {
    if (p === "CmdOrCtrl" || p === "Ctrl" || p === "CommandOrControl") mods += "<Control>";
    else if (p === "Shift") mods += "<Shift>";
    else if (p === "Alt") mods += "<Alt>";
    else return undefined;
  }
  const nombre =
    teclasGtk[tecla] ??
    (/^[A-Za-z0-9]$/.test(tecla) ? tecla.toLowerCase() : /^F([1-9]|1[0-2])$/.test(tecla) ? tecla : undefined);
  return nombre === undefined ? undefined : mods + nombre;
}

/** The tree as the shell takes it: accelerators rewritten, those it could not read left off. */
export function paraShell(nodos: readonly NodoMenu[]): NodoMenu[] {
  return nodos.map((nodo) => {
    if (nodo.tipo === "submenu") return { ...nodo, nodos: paraShell(nodo.nodos) };
    if (nodo.tipo !== "item" || nodo.acelerador === undefined) return nodo;
    const acelerador = aceleradorGtk(nodo.acelerador);
    const { acelerador: _antes, ...resto } = nodo;
    return acelerador === undefined ? resto : { ...resto, acelerador };
  });
}
