import { describe, expect, it } from "vitest";
import {
  agregarEstampa,
  agregarEstampas,
  anchoTexto,
  anguloDesdePuntero,
  argumentosFirmar,
  cajaEnLugar,
  cajaEnPunto,
  cajaGirada,
  cambiarAjustesFecha,
  cambiarCaja,
  cambiarFechaEstampa,
  cambiarGiro,
  deshacerColocadas,
  escalarCaja,
  estadoFirmarInicial,
  formatearFecha,
  mantenerEnPagina,
  moverCaja,
  normalizarGiro,
  nuevaClaveEstampa,
  olvidarFirma,
  posicionFecha,
  quitarEstampa,
  rehacerColocadas,
  seleccionarEstampa,
  vaciarColocadas,
  type CajaEstampa,
  type EstadoFirmar,
  type EstampaColocada,
} from "../../src/modelos/estampar/modelo";
import { anchoArrastrado, centroEnPantalla, recorrido } from "../../src/modelos/estampar/pantalla";
import { puntoEnPagina } from "../../src/modelos/visor/geometria";

const carta = { width: 612, height: 792 };
const caja = (x: number, y: number, ancho = 100, alto = 50): CajaEstampa => ({ x, y, ancho, alto });
const estampa = (
  clave: string,
  c: CajaEstampa = caja(100, 100),
  otros: Partial<EstampaColocada> = {},
): EstampaColocada => ({ clave, firma: "a", pagina: 0, caja: c, fecha: false, rotacion: 0, ...otros });
const conUna = (e: EstampaColocada = estampa("s1")) => agregarEstampa(estadoFirmarInicial, e);
const xDe = (s: EstadoFirmar, clave = "s1") => s.colocadas.find((e) => e.clave === clave)?.caja.x;

describe("normalizarGiro", () => {
  it.each([
    [-90, 270],
    [359.6, 0],
    [44.96, 45],
    [359.5, 0],
    [359.4, 359],
    [-0.04, 0],
    [720 + 30, 30],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    ["90" as unknown as number, 0],
  ])("%s gives %s", (a, esperado) => expect(normalizarGiro(a)).toBe(esperado));
});

describe("the geometry of a stamp", () => {
  it("a turned box keeps its centre; 90° swaps width and height", () => {
    expect(cajaGirada(caja(100, 100), 90)).toEqual(caja(125, 75, 50, 100));
    expect(cajaGirada(caja(100, 100), 180)).toEqual(caja(100, 100));
    const g = cajaGirada(caja(0, 0, 100, 0.0001), 45);
    expect(g.ancho).toBeCloseTo(100 / Math.SQRT2, 3);
    expect(g.x + g.ancho / 2).toBeCloseTo(50, 9);
  });

  it.each([
    ["past the right edge stops where the box touches it", caja(500, 100), 0, 200, 0, { x: 512, y: 100 }],
    ["a 90° stamp is held by its swapped size", caja(500, 100), 90, 200, 0, { x: 537, y: 100 }],
    ["past the top and the left", caja(10, 10), 0, -50, -50, { x: 0, y: 0 }],
    ["a 90° stamp at the top is held by its height of 100", caja(100, 40), 90, 0, -100, { x: 100, y: 25 }],
  ])("a move %s", (_caso, c, giro, dx, dy, esperado) => {
    const movida = moverCaja(c, dx, dy, carta, giro);
    expect({ x: movida.x, y: movida.y }).toEqual(esperado);
    expect([movida.ancho, movida.alto]).toEqual([c.ancho, c.alto]);
  });

  it("a box larger than the page is pinned to the left and top", () => {
    expect(mantenerEnPagina(caja(50, 50, 700, 900), carta)).toEqual(caja(0, 0, 700, 900));
  });

  it.each([
    ["a width of 5 gives 20", 5, 20, 10],
    ["beyond the page the largest width that fits, aspect kept", 5000, 612, 306],
    ["a 4:1 stamp on a low page is held by the height", 5000, 612, 153],
  ])("resizing: %s", (caso, ancho, esperadoAncho, esperadoAlto) => {
    const c = caso.startsWith("a 4:1") ? caja(0, 0, 200, 50) : caja(10, 20, 100, 50);
    const r = escalarCaja(c, ancho, caso.startsWith("a 4:1") ? { width: 700, height: 153 } : carta, 0);
    expect(r.ancho).toBeCloseTo(esperadoAncho, 9);
    expect(r.alto).toBeCloseTo(esperadoAlto, 9);
  });

  it("a box at a point is centred there and kept on the page; one in a place stands on its bottom edge", () => {
    expect(cajaEnPunto(2, 150, 300, 400, carta)).toEqual(caja(225, 362.5, 150, 75));
    expect(cajaEnPunto(2, 150, 600, 10, carta)).toEqual(caja(462, 0, 150, 75));
    expect(cajaEnLugar(2, { x0: 100, y0: 100, x1: 300, y1: 140 })).toEqual(caja(160, 100, 80, 40));
    expect(cajaEnLugar(4, { x0: 0, y0: 0, x1: 100, y1: 100 })).toEqual(caja(0, 75, 100, 25));
  });

  it.each([
    ["above the centre", 0, -10, false, 0],
    ["to the right", 10, 0, false, 90],
    ["below", 0, 10, false, 180],
    ["to the left", -10, 0, false, 270],
    ["at 37° snapped", Math.sin((37 * Math.PI) / 180), -Math.cos((37 * Math.PI) / 180), true, 30],
    ["at 38° snapped", Math.sin((38 * Math.PI) / 180), -Math.cos((38 * Math.PI) / 180), true, 45],
  ])("the pointer %s gives its angle", (_caso, px, py, ajustar, esperado) =>
    expect(anguloDesdePuntero(0, 0, px, py, ajustar)).toBe(esperado),
  );
});

describe("the screen's arithmetic at zoom 1.5 with a stamp at 30°", () => {
  const zoom = 1.5;
  const c = caja(100, 200, 120, 40);
  it("a press, a drag's travel and the stamp's centre go between client pixels and points", () => {
    expect(puntoEnPagina(40 + 150, 60 + 300, 40, 60, zoom)).toEqual({ x: 100, y: 200 });
    expect(recorrido(30, -15, zoom)).toEqual({ dx: 20, dy: -10 });
    expect(centroEnPantalla(c, 40, 60, zoom)).toEqual({ x: 40 + 160 * 1.5, y: 60 + 220 * 1.5 });
  });

  it("the resize handle grows the stamp along its own turned axis", () => {
    // Travel of 20 points along the stamp's axis: (20 cos 30°, 20 sin 30°).
    const dx = 20 * Math.cos(Math.PI / 6);
    const dy = 20 * Math.sin(Math.PI / 6);
    expect(anchoArrastrado(c.ancho, dx, dy, 30)).toBeCloseTo(140, 9);
    // Travel across the axis changes nothing.
    expect(anchoArrastrado(c.ancho, -dy, dx, 30)).toBeCloseTo(120, 9);
  });

  it("the rotation handle dragged to the stamp's right snaps to 90° from the centre on the screen", () => {
    const centro = centroEnPantalla(c, 40, 60, zoom);
    expect(anguloDesdePuntero(centro.x, centro.y, centro.x + 50, centro.y + 3, true)).toBe(90);
    expect(anguloDesdePuntero(centro.x, centro.y, centro.x + 50, centro.y + 3, false)).toBe(93);
  });
});

describe("the history", () => {
  it("undo after 101 changes restores at most 100 earlier states; the state before the first is gone", () => {
    let s = conUna(estampa("s1", caja(0, 0)));
    for (let i = 1; i <= 101; i++) s = cambiarCaja(s, "s1", caja(i, 0));
    expect(s.pasado).toHaveLength(100);
    let deshechos = 0;
    for (;;) {
      const antes = s;
      s = deshacerColocadas(s);
      if (s === antes) break;
      deshechos++;
    }
    expect(deshechos).toBe(100);
    // The placement and the first move are gone: the oldest state left is after the first move.
    expect(xDe(s)).toBe(1);
    expect(s.futuro).toHaveLength(100);
  });

  it("a drag of many moves is one undo step; two drags are two", () => {
    let s = conUna(estampa("s1", caja(0, 0)));
    for (let i = 1; i <= 30; i++) s = cambiarCaja(s, "s1", moverCaja(caja(0, 0), i, 0, carta, 0), "arrastre-1");
    expect(xDe(s)).toBe(30);
    for (let i = 1; i <= 5; i++) s = cambiarCaja(s, "s1", moverCaja(caja(30, 0), i, 0, carta, 0), "arrastre-2");
    expect(xDe(deshacerColocadas(s))).toBe(30);
    expect(xDe(deshacerColocadas(deshacerColocadas(s)))).toBe(0);
  });

  it("arrow runs merge until another stamp is selected", () => {
    let s = agregarEstampa(conUna(estampa("s1", caja(0, 0))), estampa("s2", caja(300, 0)));
    s = seleccionarEstampa(s, "s1");
    const paso = (e: EstadoFirmar) => cambiarCaja(e, "s1", { ...e.colocadas[0]!.caja, x: xDe(e)! + 1 }, "teclas-s1");
    s = paso(paso(paso(s)));
    expect(s.pasado).toHaveLength(3);
    s = seleccionarEstampa(s, "s2");
    s = seleccionarEstampa(s, "s1");
    s = paso(s);
    expect(s.pasado).toHaveLength(4);
    expect(xDe(deshacerColocadas(s))).toBe(3);
    expect(xDe(deshacerColocadas(deshacerColocadas(s)))).toBe(0);
  });

  it("a change after an undo empties the redo list; one that merges into the current group does not", () => {
    let s = conUna(estampa("s1", caja(0, 0)));
    s = cambiarCaja(s, "s1", caja(10, 0));
    s = cambiarCaja(s, "s1", caja(20, 0), "arrastre-7");
    s = deshacerColocadas(s);
    expect(s.futuro).toHaveLength(1);
    expect(cambiarCaja(s, "s1", caja(50, 0)).futuro).toHaveLength(0);
    // A change that merges keeps both lists as they are, here a redo step made by a registered change.
    const primero = cambiarCaja(s, "s1", caja(30, 0), "arrastre-8");
    const conFuturo = { ...primero, futuro: s.futuro };
    const unido = cambiarCaja(conFuturo, "s1", caja(31, 0), "arrastre-8");
    expect(unido.futuro).toBe(s.futuro);
    expect(unido.pasado).toBe(primero.pasado);
    expect(xDe(unido)).toBe(31);
    // Redo after undo returns the same content.
    expect(xDe(rehacerColocadas(s))).toBe(20);
  });

  it("an operation that changes nothing gives back the same object and adds no step", () => {
    const s = conUna(estampa("s1", caja(0, 0)));
    const vigentes = { formato: "dd-mm-aaaa", lado: "derecha" } as const;
    expect(cambiarCaja(s, "s1", { ...caja(0, 0) })).toBe(s);
    expect(cambiarCaja(s, "nadie", caja(5, 5))).toBe(s);
    expect(moverCaja(caja(0, 0), -1, 0, carta, 0)).toEqual(caja(0, 0));
    expect(cambiarCaja(s, "s1", moverCaja(caja(0, 0), -1, 0, carta, 0), "teclas-s1")).toBe(s);
    expect(cambiarGiro(s, "s1", 360)).toBe(s);
    expect(cambiarFechaEstampa(s, "s1", false)).toBe(s);
    expect(quitarEstampa(s, "nadie")).toBe(s);
    expect(vaciarColocadas(estadoFirmarInicial)).toBe(estadoFirmarInicial);
    expect(agregarEstampas(s, [])).toBe(s);
    expect(seleccionarEstampa(s, "s1")).toBe(s);
    expect(cambiarAjustesFecha(s, { ...vigentes }, vigentes)).toBe(s);
    expect(deshacerColocadas(estadoFirmarInicial)).toBe(estadoFirmarInicial);
    expect(rehacerColocadas(s)).toBe(s);
    expect(olvidarFirma(s, "otra")).toBe(s);
  });

  it("the selection follows additions and removals and survives undo only while its stamp exists", () => {
    let s = agregarEstampas(estadoFirmarInicial, [estampa("s1"), estampa("s2")]);
    expect(s.seleccion).toBe("s1");
    expect(s.pasado).toHaveLength(1);
    s = quitarEstampa(s, "s1");
    expect(s.seleccion).toBeNull();
    s = seleccionarEstampa(deshacerColocadas(s), "s1");
    expect(deshacerColocadas(s).seleccion).toBeNull();
    expect(vaciarColocadas(s)).toMatchObject({ colocadas: [], seleccion: null });
    expect(seleccionarEstampa(s, "nadie").seleccion).toBeNull();
  });

  it("the first date setting of a tab records the settings in force, so undo gives them to the tab", () => {
    const vigentes = { formato: "aaaa-mm-dd", lado: "debajo" } as const;
    const s = cambiarAjustesFecha(estadoFirmarInicial, { formato: "dd-mm-aaaa", lado: "debajo" }, vigentes);
    expect(s.fecha).toEqual({ formato: "dd-mm-aaaa", lado: "debajo" });
    expect(deshacerColocadas(s).fecha).toEqual(vigentes);
    expect(rehacerColocadas(deshacerColocadas(s)).fecha).toEqual(s.fecha);
  });
});

describe("olvidarFirma", () => {
  it("removes a picture used now and one used only in the history; undo brings neither back", () => {
    let s = conUna(estampa("s1", caja(0, 0), { firma: "borrada" }));
    s = quitarEstampa(s, "s1");
    s = agregarEstampa(s, estampa("s2", caja(0, 0), { firma: "borrada" }));
    s = agregarEstampa(s, estampa("s3", caja(0, 0), { firma: "otra" }));
    s = deshacerColocadas(s);
    const olvidado = olvidarFirma(s, "borrada");
    expect(olvidado.colocadas).toEqual([]);
    expect(olvidado.seleccion).toBeNull();
    const pasos = [...olvidado.pasado, ...olvidado.futuro].flatMap((p) => p.colocadas.map((e) => e.firma));
    expect(pasos).not.toContain("borrada");
    expect(pasos).toContain("otra");
    let t = olvidado;
    for (let i = 0; i < 5; i++) t = deshacerColocadas(t);
    expect(t.colocadas.map((e) => e.firma)).not.toContain("borrada");
    expect(rehacerColocadas(olvidado).colocadas.map((e) => e.firma)).toEqual(["otra"]);
  });
});

describe("the date line", () => {
  const dia = new Date(2026, 2, 7);
  it.each([
    ["dd-mm-aaaa", "es", "07-03-2026"],
    ["dd-mm-aaaa", "en", "07-03-2026"],
    ["d de mes de aaaa", "es", "7 de marzo de 2026"],
    ["d de mes de aaaa", "en", "March 7, 2026"],
    ["aaaa-mm-dd", "es", "2026-03-07"],
    ["aaaa-mm-dd", "en", "2026-03-07"],
  ] as const)("%s in %s", (formato, idioma, esperado) => expect(formatearFecha(dia, formato, idioma)).toBe(esperado));

  it("estimates DD-MM-YYYY at about 50.6 points", () => {
    expect(anchoTexto("07-03-2026", 9)).toBeCloseTo((0.556 * 8 + 0.333 * 2) * 9 * 1.1, 9);
    expect(anchoTexto("07-03-2026", 9)).toBeCloseTo(50.6, 1);
    expect(anchoTexto("Ñ a.", 10)).toBeCloseTo((0.68 + 0.278 + 0.53 + 0.278) * 11, 9);
  });

  it.each([
    ["to the right when it fits", caja(100, 100), "derecha", { x: 206, y: 148 }],
    ["below the box near the right edge", caja(500, 100), "derecha", { x: 500, y: 159 }],
    ["below when asked", caja(100, 100), "debajo", { x: 100, y: 159 }],
  ] as const)("is placed %s", (_caso, r, lado, esperado) =>
    expect(posicionFecha(r, 9, lado, "07-03-2026", carta)).toEqual(esperado),
  );

  it("fits exactly up to 4 points from the edge", () => {
    const ancho = anchoTexto("07-03-2026", 9);
    const r = caja(612 - 4 - ancho - 6 - 100, 0);
    expect(posicionFecha(r, 9, "derecha", "07-03-2026", carta).y).toBe(48);
    expect(posicionFecha({ ...r, x: r.x + 0.01 }, 9, "derecha", "07-03-2026", carta).y).toBe(59);
  });
});

describe("argumentosFirmar", () => {
  const ajustes = {
    formato: "dd-mm-aaaa",
    lado: "debajo",
    idioma: "es",
    hoy: new Date(2026, 0, 5),
    tamano: 9,
  } as const;
  it("keeps placement order whatever the pages, and dates only the stamps that ask", () => {
    let s = agregarEstampa(estadoFirmarInicial, estampa("s1", caja(10, 20), { pagina: 2, firma: "x" }));
    s = agregarEstampa(s, estampa("s2", caja(100, 100), { pagina: 0, firma: "y", fecha: true, rotacion: 90 }));
    const { estampas, textos } = argumentosFirmar(s, ajustes, [carta, carta, carta]);
    expect(estampas).toEqual([
      { pagina: 2, firma: "x", rect: { x0: 10, y0: 20, x1: 110, y1: 70 }, rotacion: 0 },
      { pagina: 0, firma: "y", rect: { x0: 100, y0: 100, x1: 200, y1: 150 }, rotacion: 90 },
    ]);
    // Below the turned box: x 125, bottom 175, plus the size.
    expect(textos).toEqual([{ pagina: 0, x: 125, y: 184, tamano: 9, texto: "05-01-2026" }]);
  });

  it("without date lines gives no texts", () => {
    expect(argumentosFirmar(conUna(), ajustes, [carta]).textos).toEqual([]);
  });
});

describe("nuevaClaveEstampa", () => {
  it("counts on with one counter", () => {
    const a = Number(nuevaClaveEstampa().slice(1));
    expect(nuevaClaveEstampa()).toBe(`f${a + 1}`);
  });
});
