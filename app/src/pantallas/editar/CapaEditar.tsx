// The edit layer of one page: hints over the page's text blocks, the patches behind rewritten blocks,
// covers, new and rewritten texts with their text areas, the marks and the preview of the gesture under
// way, the notes, and the frame of the selected mark. A press on the bare page starts the active tool.
// While the page has texts, rewritten blocks or covers, the back end's picture of the page as the save
// will leave it lies over the page image, and those elements keep only their outlines and handles; the one
// typed into shows only its caret there, over what the save will write of it.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { BloqueTexto, DocumentId, Punto, Quad } from "../../base/cliente/tipos";
import { traducir as t } from "../../base/idioma/traduccion";
import type { PreferenciasEdicion } from "../../base/preferencias/editar";
import {
  abrirBloque,
  agregarElemento,
  altoLinea,
  arrastrarElemento,
  cajaDeRect,
  cajaElemento,
  cambiarTexto,
  crearMarca,
  empezarEdicion,
  nuevaClaveElemento,
  redimensionarElemento,
  seleccionar,
  sinCambios,
  type Caja,
  type ElementoBloque,
  type ElementoEdicion,
  type ElementoMarca,
  type ElementoTapa,
  type ElementoTexto,
  type EstadoEdicion,
  type HerramientaEdicion,
  type Tamano,
} from "../../modelos/editar/modelo";
import { agregarPunto, colorCss, pilaLetras, puntoEditar, textoEnPagina } from "../../modelos/editar/pantalla";
import {
  controlVista,
  edicionesDePagina,
  firmaDe,
  imagenMostrada,
  informeMostrado,
  vistaInicial,
  type ControlVista,
} from "../../modelos/editar/vista";
import { escalaImagen, proporcionPantalla } from "../../modelos/visor/geometria";
import type { Marco } from "../../tienda/marco";
import {
  anotarInforme,
  cambiarEdicion,
  colorDeTapa,
  pedirBloques,
  ponerHerramienta,
  textoEntre,
  vistaDeEdicion,
} from "../../flujos/editar";
import { DibujoMarca, IconoNota, metricasLetra } from "./dibujo";

interface Gesto {
  h: HerramientaEdicion;
  a: Punto;
  b: Punto;
  puntos: readonly Punto[];
  quads: readonly Quad[];
  puntero: number;
}

interface Arrastre {
  clave: string;
  tipo: "mover" | "ancho" | "caja";
  x: number;
  y: number;
  caja: Caja;
  grupo: string;
  desde: ElementoEdicion;
  puntero: number;
}

/** Counts drags over the page's life: each is one undo step. */
let arrastres = 0;

const herramientasArrastre = new Set<HerramientaEdicion>([
  "tapar",
  "resaltar",
  "subrayar",
  "tachar",
  "rectangulo",
  "linea",
  "flecha",
  "lapiz",
]);
const marcasDeTexto = new Set<HerramientaEdicion>(["resaltar", "subrayar", "tachar"]);

const rectEntre = (a: Punto, b: Punto) => ({
  x0: Math.min(a[0], b[0]),
  y0: Math.min(a[1], b[1]),
  x1: Math.max(a[0], b[0]),
  y1: Math.max(a[1], b[1]),
});

const cajaPx = (c: Caja, zoom: number) => ({
  left: c.x * zoom,
  top: c.y * zoom,
  width: c.ancho * zoom,
  height: c.alto * zoom,
});

export interface PropsCapa {
  m: Marco;
  clave: string;
  id: DocumentId;
  pagina: number;
  tam: Tamano;
  zoom: number;
  estado: EstadoEdicion;
  /** The page's blocks; missing while not asked or answered. */
  bloques: readonly BloqueTexto[] | undefined;
  contenido: boolean;
  preferencias: PreferenciasEdicion;
  herramienta: HerramientaEdicion | null;
}

export function CapaEditar(props: PropsCapa) {
  const { m, clave, id, pagina, tam, zoom, estado, bloques, contenido, preferencias, herramienta } = props;
  const cambiar = (op: (s: EstadoEdicion) => EstadoEdicion) => cambiarEdicion(m, clave, op);
  const capa = useRef<HTMLDivElement>(null);
  const [gesto, setGesto] = useState<Gesto | null>(null);
  const gestoActual = useRef<Gesto | null>(null);
  const enVuelo = useRef(false);
  const arrastre = useRef<Arrastre | null>(null);
  const ponerGesto = (g: Gesto | null) => {
    gestoActual.current = g;
    setGesto(g);
  };

  useEffect(() => {
    if (contenido && bloques === undefined) void pedirBloques(m, id, pagina);
  }, [contenido, bloques, id, pagina]);

  // The saved page's picture, asked again after a short pause in the changes and when typing ends.
  const [guardada, setGuardada] = useState(vistaInicial);
  const pagAhora = useRef({ id, pagina });
  pagAhora.current = { id, pagina };
  const control = useRef<ControlVista | null>(null);
  control.current ??= controlVista(
    (e, escala) => vistaDeEdicion(pagAhora.current.id, pagAhora.current.pagina, e, escala),
    setGuardada,
  );
  useEffect(() => () => control.current?.terminar(), []);
  const { ediciones, piezas } = edicionesDePagina(estado, pagina);
  const escala = escalaImagen(zoom, proporcionPantalla());
  const firma = firmaDe(piezas);
  useEffect(() => control.current?.actualizar(ediciones, piezas, escala), [firma, escala]);
  const mostrada = imagenMostrada(guardada, piezas, estado.editando);
  // The properties bar says what the run of the picture shown did, and nothing once it goes.
  const informe = informeMostrado(guardada, piezas);
  useEffect(() => {
    anotarInforme(m, id, pagina, informe);
    return () => anotarInforme(m, id, pagina, null);
  }, [informe, id, pagina]);

  const punto = (ev: PointerEvent | MouseEvent): Punto => {
    const r = capa.current!.getBoundingClientRect();
    return puntoEditar(ev.clientX, ev.clientY, r.left, r.top, zoom, tam);
  };

  const propios = estado.elementos.filter((e) => (e.tipo === "marca" ? e.marca.pagina : e.pagina) === pagina);

  // Presses on the bare page

  const pulsar = (ev: PointerEvent) => {
    if (ev.button !== 0 || !capa.current) return;
    // The page takes the keys from the ribbon button that chose the tool.
    capa.current.focus({ preventScroll: true });
    const p = punto(ev);
    if (herramienta === null || herramienta === "editarTexto") {
      cambiar((s) => seleccionar(s, null));
      return;
    }
    if (herramienta === "agregarTexto") {
      const ancho = Math.min(200, tam.width);
      const estilo = preferencias.estilo;
      const nuevo: ElementoTexto = {
        clave: nuevaClaveElemento(),
        tipo: "texto",
        pagina,
        x: Math.min(p[0], tam.width - ancho),
        y: Math.max(0, p[1] - altoLinea(estilo) / 2),
        ancho,
        texto: "",
        estilo: { ...estilo },
      };
      ev.preventDefault();
      cambiar((s) => agregarElemento(s, nuevo, { editar: true }));
      ponerHerramienta(m, null);
      return;
    }
    if (herramienta === "nota") {
      const marca = crearMarca(
        "nota",
        pagina,
        { x: Math.min(p[0], tam.width - 20), y: Math.min(p[1], tam.height - 20) },
        preferencias,
      );
      ev.preventDefault();
      if (marca)
        cambiar((s) => agregarElemento(s, { clave: nuevaClaveElemento(), tipo: "marca", marca }, { editar: true }));
      ponerHerramienta(m, null);
      return;
    }
    if (!herramientasArrastre.has(herramienta)) return;
    ev.preventDefault();
    capa.current.setPointerCapture(ev.pointerId);
    cambiar((s) => seleccionar(s, null));
    enVuelo.current = false;
    ponerGesto({ h: herramienta, a: p, b: p, puntos: [p], quads: [], puntero: ev.pointerId });
  };

  const moverGesto = (ev: PointerEvent) => {
    const g = gestoActual.current;
    if (!g || ev.pointerId !== g.puntero) return;
    const b = punto(ev);
    const siguiente = { ...g, b, puntos: g.h === "lapiz" ? agregarPunto(g.puntos, b) : g.puntos };
    ponerGesto(siguiente);
    if (marcasDeTexto.has(g.h) && !enVuelo.current) {
      enVuelo.current = true;
      void textoEntre(id, pagina, g.a, b).then((quads) => {
        enVuelo.current = false;
        const ahora = gestoActual.current;
        if (ahora && ahora.h === g.h) ponerGesto({ ...ahora, quads });
      });
    }
  };

  const soltarGesto = async (ev: PointerEvent) => {
    const g = gestoActual.current;
    if (!g || ev.pointerId !== g.puntero) return;
    ponerGesto(null);
    const k = nuevaClaveElemento();
    if (g.h === "tapar") {
      const rect = rectEntre(g.a, g.b);
      if (rect.x1 - rect.x0 < 3 || rect.y1 - rect.y0 < 3) return;
      const { color, borrar } = preferencias.tapa;
      const tapa: ElementoTapa = { clave: k, tipo: "tapa", pagina, rect, color: color ?? [255, 255, 255], borrar };
      cambiar((s) => agregarElemento(s, tapa, { grupo: `crear-${k}` }));
      if (color === null) await colorDeTapa(m, clave, id, pagina, rect, k);
      return;
    }
    if (g.h === "agregarTexto" || g.h === "editarTexto" || g.h === "nota") return;
    let marca;
    if (marcasDeTexto.has(g.h)) {
      const quads = await textoEntre(id, pagina, g.a, g.b);
      marca = crearMarca(g.h, pagina, { quads }, preferencias);
    } else if (g.h === "rectangulo") marca = crearMarca(g.h, pagina, { rect: rectEntre(g.a, g.b) }, preferencias);
    else if (g.h === "lapiz")
      marca = crearMarca(g.h, pagina, { puntos: g.puntos.length > 1 ? g.puntos : [g.a, g.b] }, preferencias);
    else marca = crearMarca(g.h, pagina, { a: g.a, b: g.b }, preferencias);
    if (marca) cambiar((s) => agregarElemento(s, { clave: k, tipo: "marca", marca }));
  };

  // Dragging elements

  const empezarArrastre = (e: ElementoEdicion, tipo: Arrastre["tipo"]) => (ev: PointerEvent) => {
    if (ev.button !== 0) return;
    ev.stopPropagation();
    if (e.tipo === "bloque") {
      cambiar((s) => seleccionar(s, e.clave));
      return;
    }
    ev.preventDefault();
    capa.current?.focus({ preventScroll: true });
    (ev.currentTarget as HTMLElement).setPointerCapture(ev.pointerId);
    cambiar((s) => seleccionar(s, e.clave));
    arrastre.current = {
      clave: e.clave,
      tipo,
      x: ev.clientX,
      y: ev.clientY,
      caja: cajaElemento(e),
      grupo: `arrastre-${++arrastres}`,
      desde: e,
      puntero: ev.pointerId,
    };
  };

  const moverArrastre = (ev: PointerEvent) => {
    const a = arrastre.current;
    if (!a || ev.pointerId !== a.puntero) return;
    const dx = (ev.clientX - a.x) / zoom;
    const dy = (ev.clientY - a.y) / zoom;
    if (a.tipo === "mover") cambiar((s) => arrastrarElemento(s, a.desde, dx, dy, tam, a.grupo));
    else if (a.tipo === "ancho") {
      const ancho = Math.min(a.caja.ancho + dx, tam.width - a.caja.x);
      cambiar((s) => redimensionarElemento(s, a.clave, { ...a.caja, ancho }, a.grupo));
    } else {
      const caja = {
        ...a.caja,
        ancho: Math.min(a.caja.ancho + dx, tam.width - a.caja.x),
        alto: Math.min(a.caja.alto + dy, tam.height - a.caja.y),
      };
      cambiar((s) => redimensionarElemento(s, a.clave, caja, a.grupo));
    }
  };

  const soltarArrastre = (ev: PointerEvent) => {
    if (arrastre.current?.puntero === ev.pointerId) arrastre.current = null;
  };

  const arrastrable = (e: ElementoEdicion, tipo: Arrastre["tipo"] = "mover") => ({
    onPointerDown: empezarArrastre(e, tipo),
    onPointerMove: moverArrastre,
    onPointerUp: soltarArrastre,
    onPointerCancel: soltarArrastre,
  });

  // Drawing

  const dibujando = herramienta !== null && herramienta !== "editarTexto";
  const clases = ["capa-editar"];
  if (dibujando) clases.push("capa-dibujando");
  if (herramienta === "agregarTexto") clases.push("capa-texto");
  if (herramienta === "editarTexto") clases.push("capa-editar-texto");

  const abiertos = new Set(propios.filter((e): e is ElementoBloque => e.tipo === "bloque").map((e) => e.bloque.indice));
  const pistas =
    contenido && (herramienta === null || herramienta === "editarTexto")
      ? (bloques ?? []).filter((b) => !b.retenido && !abiertos.has(b.indice))
      : [];
  const abrir = (b: BloqueTexto) => cambiar((s) => abrirBloque(s, b, nuevaClaveElemento()));
  const elegido = propios.find((e) => e.clave === estado.seleccion);
  // What the page shows of a text or block: the save's picture, or the page itself for a block still as it was.
  const enImagen = (e: ElementoEdicion) => mostrada !== null || (e.tipo === "bloque" && sinCambios(e));
  const vista = gesto ? vistaPrevia(gesto, pagina, preferencias) : null;

  return (
    <div
      ref={capa}
      class={clases.join(" ")}
      tabIndex={-1}
      onPointerDown={pulsar}
      onPointerMove={moverGesto}
      onPointerUp={(ev) => void soltarGesto(ev)}
      onPointerCancel={() => ponerGesto(null)}
    >
      {mostrada !== null && <img class="ed-vista" src={mostrada} alt="" draggable={false} />}
      {pistas.map((b) => (
        <div
          key={`p${b.indice}`}
          class="ed-bloque-pista"
          title={t("editar.dobleClic")}
          style={cajaPx(cajaDeRect(b.rect), zoom)}
          onPointerDown={(ev) => {
            if (ev.button !== 0) return;
            ev.stopPropagation();
            if (herramienta === "editarTexto") {
              ev.preventDefault();
              abrir(b);
            } else cambiar((s) => seleccionar(s, null));
          }}
          onDblClick={() => abrir(b)}
        />
      ))}
      {propios
        .filter((e): e is ElementoBloque => e.tipo === "bloque" && !enImagen(e))
        .map((e) => (
          <div
            key={`f${e.clave}`}
            class="ed-fondo-bloque"
            style={{
              ...cajaPx(
                cajaDeRect({
                  x0: e.bloque.rect.x0 - 1,
                  y0: e.bloque.rect.y0 - 1,
                  x1: e.bloque.rect.x1 + 1,
                  y1: e.bloque.rect.y1 + 1,
                }),
                zoom,
              ),
              background: colorCss(e.bloque.fondo),
            }}
          />
        ))}
      {propios
        .filter((e): e is ElementoTapa => e.tipo === "tapa")
        .map((e) => (
          <div
            key={e.clave}
            class={`ed-tapa${e.borrar ? "" : " ed-tapa-cubre"}${e.clave === estado.seleccion ? " ed-seleccionado" : ""}`}
            title={t(e.borrar ? "editar.taparBorra" : "editar.taparCubre")}
            style={{
              ...cajaPx(cajaElemento(e), zoom),
              background: mostrada === null ? colorCss(e.color) : "transparent",
            }}
            {...arrastrable(e)}
          >
            {e.clave === estado.seleccion && <span class="ed-esquina" {...arrastrable(e, "caja")} />}
          </div>
        ))}
      {propios
        .filter((e): e is ElementoTexto | ElementoBloque => e.tipo === "texto" || e.tipo === "bloque")
        .map((e) => (
          <TextoEscrito
            key={e.clave}
            e={e}
            zoom={zoom}
            seleccionado={e.clave === estado.seleccion}
            editando={e.clave === estado.editando}
            enVista={enImagen(e)}
            cambiar={cambiar}
            arrastrable={arrastrable}
          />
        ))}
      <svg
        class="ed-marcas"
        viewBox={`0 0 ${tam.width} ${tam.height}`}
        width={tam.width * zoom}
        height={tam.height * zoom}
      >
        {propios
          .filter((e): e is ElementoMarca => e.tipo === "marca" && e.marca.tipo !== "nota")
          .map((e) => (
            <DibujoMarca key={e.clave} marca={e.marca} golpe class="ed-marca" {...arrastrable(e)} />
          ))}
        {vista?.marca && <DibujoMarca marca={vista.marca} class="ed-marca-inerte" />}
        {vista?.tapa && (
          <rect
            class="ed-marca-inerte"
            x={vista.tapa.x0}
            y={vista.tapa.y0}
            width={vista.tapa.x1 - vista.tapa.x0}
            height={vista.tapa.y1 - vista.tapa.y0}
            fill={colorCss(preferencias.tapa.color ?? [255, 255, 255])}
            stroke="#1f5fd6"
            stroke-dasharray="4 3"
            stroke-width={0.8}
          />
        )}
      </svg>
      {propios
        .filter((e): e is ElementoMarca => e.tipo === "marca" && e.marca.tipo === "nota")
        .map((e) => (
          <Nota
            key={e.clave}
            e={e}
            zoom={zoom}
            anchoPagina={tam.width * zoom}
            seleccionada={e.clave === estado.seleccion}
            editando={e.clave === estado.editando}
            cambiar={cambiar}
            arrastrable={arrastrable}
          />
        ))}
      {elegido?.tipo === "marca" &&
        elegido.marca.tipo !== "nota" &&
        (() => {
          const c = cajaElemento(elegido);
          return (
            <div
              class="ed-marco"
              style={{
                left: c.x * zoom - 3,
                top: c.y * zoom - 3,
                width: c.ancho * zoom + 6,
                height: c.alto * zoom + 6,
              }}
            >
              {elegido.marca.tipo === "rectangulo" && <span class="ed-esquina" {...arrastrable(elegido, "caja")} />}
            </div>
          );
        })()}
    </div>
  );
}

function vistaPrevia(g: Gesto, pagina: number, preferencias: PreferenciasEdicion) {
  if (g.h === "tapar") return { tapa: rectEntre(g.a, g.b) };
  if (g.h === "agregarTexto" || g.h === "editarTexto" || g.h === "nota") return null;
  const gesto = marcasDeTexto.has(g.h)
    ? { quads: g.quads }
    : g.h === "rectangulo"
      ? { rect: rectEntre(g.a, g.b) }
      : g.h === "lapiz"
        ? { puntos: g.puntos }
        : { a: g.a, b: g.b };
  return { marca: crearMarca(g.h, pagina, gesto, preferencias) };
}

type Arrastrable = (e: ElementoEdicion, tipo?: Arrastre["tipo"]) => Record<string, (ev: PointerEvent) => void>;

const alineacionCss = { izquierda: "left", centro: "center", derecha: "right", justificada: "justify" } as const;

interface PropsTexto {
  e: ElementoTexto | ElementoBloque;
  zoom: number;
  seleccionado: boolean;
  editando: boolean;
  /** The page's picture draws it: only its box is shown, and the caret while it is typed into. */
  enVista: boolean;
  cambiar: (op: (s: EstadoEdicion) => EstadoEdicion) => void;
  arrastrable: Arrastrable;
}

/** A new text or rewritten block, placed so its first baseline is where the back end writes it. */
function TextoEscrito({ e, zoom, seleccionado, editando, enVista, cambiar, arrastrable }: PropsTexto) {
  const area = useRef<HTMLTextAreaElement>(null);
  const pila = pilaLetras(e.estilo.familia, e.tipo === "bloque" ? e.bloque : undefined);
  const caja = textoEnPagina(e, zoom, metricasLetra(pila))!;
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "0px";
    el.style.height = `${el.scrollHeight}px`;
  });
  useEffect(() => {
    const el = area.current;
    if (!editando || !el) return;
    el.focus({ preventScroll: true });
    el.setSelectionRange(el.value.length, el.value.length);
  }, [editando]);
  const { color, negrita, cursiva, alineacion } = e.estilo;
  // The font list goes only through the style object, never as text into a style attribute.
  const letra = {
    fontFamily: pila,
    fontSize: `${caja.fontSize}px`,
    lineHeight: `${caja.lineHeight}px`,
    fontWeight: negrita ? 700 : 400,
    fontStyle: cursiva ? "italic" : "normal",
    color: enVista ? "transparent" : colorCss(color),
    caretColor: colorCss(color),
    textAlign: alineacionCss[alineacion],
  };
  const clases = ["ed-escrito"];
  if (e.tipo === "texto") clases.push("ed-movible");
  if (seleccionado) clases.push("ed-seleccionado");
  const mover =
    e.tipo === "texto" && !editando
      ? arrastrable(e)
      : {
          onPointerDown: (ev: PointerEvent) => {
            ev.stopPropagation();
            if (!editando) cambiar((s) => seleccionar(s, e.clave));
          },
        };
  // Over the page's picture a block keeps the box of its own lines: the picture shows where its new lines go.
  const alto =
    enVista && !editando && e.tipo === "bloque"
      ? { height: Math.max(0, e.bloque.rect.y1 * zoom - caja.top), overflow: "hidden" }
      : {};
  return (
    <div
      class={clases.join(" ")}
      style={{ left: caja.left, top: caja.top, width: caja.width, ...alto, ...letra }}
      onDblClick={() => cambiar((s) => empezarEdicion(s, e.clave))}
      {...mover}
    >
      {editando ? (
        <textarea
          ref={area}
          class="ed-area"
          spellcheck={false}
          value={e.texto}
          aria-label={t(e.tipo === "bloque" ? "editar.areaBloque" : "editar.areaTexto")}
          onPointerDown={(ev) => ev.stopPropagation()}
          onInput={(ev) => {
            const texto = ev.currentTarget.value;
            cambiar((s) => cambiarTexto(s, e.clave, texto));
          }}
          onKeyDown={(ev) => {
            if (ev.key !== "Escape") return;
            ev.preventDefault();
            ev.stopPropagation();
            cambiar((s) => empezarEdicion(s, null));
          }}
        />
      ) : (
        <div class="ed-texto-mostrado">{e.texto === "" ? " " : e.texto}</div>
      )}
      {seleccionado && e.tipo === "texto" && (
        <span class="ed-ancho" title={t("editar.cambiarAncho")} {...arrastrable(e, "ancho")} />
      )}
    </div>
  );
}

interface PropsNota {
  e: ElementoMarca;
  zoom: number;
  /** The page's width on screen, which the note's text area keeps within. */
  anchoPagina: number;
  seleccionada: boolean;
  editando: boolean;
  cambiar: (op: (s: EstadoEdicion) => EstadoEdicion) => void;
  arrastrable: Arrastrable;
}

/** The note's text area, in pixels whatever the zoom. */
const anchoAreaNota = 200;

function Nota({ e, zoom, anchoPagina, seleccionada, editando, cambiar, arrastrable }: PropsNota) {
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (editando) area.current?.focus({ preventScroll: true });
  }, [editando]);
  if (e.marca.tipo !== "nota") return null;
  const { x, y, texto, color } = e.marca;
  const nombre = texto.trim() === "" ? t("editar.notaVacia") : texto;
  return (
    <>
      <div
        class={seleccionada ? "ed-nota ed-seleccionado" : "ed-nota"}
        role="img"
        aria-label={nombre}
        title={nombre}
        style={{ left: x * zoom, top: y * zoom, width: 20 * zoom, height: 20 * zoom }}
        onDblClick={() => cambiar((s) => empezarEdicion(s, e.clave))}
        {...arrastrable(e)}
      >
        <IconoNota color={colorCss(color)} />
      </div>
      {seleccionada && (
        <textarea
          ref={area}
          class="ed-nota-texto"
          value={texto}
          style={{
            left: Math.max(0, Math.min(x * zoom, anchoPagina - anchoAreaNota)),
            top: (y + 20) * zoom + 4,
            width: anchoAreaNota,
          }}
          placeholder={t("editar.notaPlaceholder")}
          aria-label={t("editar.notaTexto")}
          onPointerDown={(ev) => ev.stopPropagation()}
          onFocus={() => cambiar((s) => empezarEdicion(s, e.clave))}
          onInput={(ev) => {
            const valor = ev.currentTarget.value;
            cambiar((s) => cambiarTexto(s, e.clave, valor));
          }}
          onKeyDown={(ev) => {
            if (ev.key !== "Escape") return;
            ev.preventDefault();
            ev.stopPropagation();
            cambiar((s) => seleccionar(s, null));
          }}
        />
      )}
    </>
  );
}
