import { describe, expect, it } from "vitest";
import { desplazamientoHacia, disponerMiniaturas } from "../../src/modelos/lateral/miniaturas";
import { paginaPedida } from "../../src/pantallas/visor/CajaPagina";
import {
  desplazamientoA,
  desplazamientoTrasZoom,
  disponerPaginas,
  escalaImagen,
  inicioQueMuestra,
  margenFoco,
  paginaEn,
  rangoVisible,
} from "../../src/modelos/visor/geometria";
import { pasosZoom, textoZoom, zoomAjustado, zoomAnterior, zoomSiguiente } from "../../src/modelos/visor/zoom";

const tam = (width: number, height: number) => ({ width, height, rotacion: 0 });

describe("the page column", () => {
  it("lays boxes out 16 from the top, 12 apart, with 16 below the last", () => {
    const d = disponerPaginas([tam(612, 792), tam(842, 595), tam(100, 50)], 0.5);
    expect(d.anchos).toEqual([306, 421, 50]);
    expect(d.altos).toEqual([396, 297.5, 25]);
    expect(d.tops).toEqual([16, 424, 733.5]);
    expect(d.altoLienzo).toBe(733.5 + 25 + 16);
    expect(d.anchoMinimo).toBe(421 + 32);
  });

  it("a document with no pages is an empty canvas", () => {
    expect(disponerPaginas([], 1)).toEqual({ anchos: [], altos: [], tops: [], altoLienzo: 0, anchoMinimo: 32 });
  });
});

describe("rangoVisible", () => {
  const alturas = [100, 100, 100, 100, 100, 100];
  it.each([
    ["an empty list", [], 0, 500, 1, { desde: 0, hasta: -1 }],
    ["the top of the column, one more below", alturas, 0, 150, 1, { desde: 0, hasta: 2 }],
    ["a window inside the third box", alturas, 230, 50, 1, { desde: 1, hasta: 3 }],
    ["a window that lies in a gap shows the next box", alturas, 105, 3, 0, { desde: 1, hasta: 1 }],
    ["beyond the end, the last box", alturas, 5000, 300, 1, { desde: 4, hasta: 5 }],
    ["a margin of two", alturas, 330, 100, 2, { desde: 1, hasta: 5 }],
  ])("%s", (_caso, lista, arriba, alto, margen, esperado) =>
    expect(rangoVisible(lista, 10, arriba, alto, margen)).toEqual(esperado),
  );
});

describe("the page at an offset", () => {
  const tops = [16, 424, 832];
  it.each([
    [0, 0],
    [16, 0],
    [423.9, 0],
    [424, 1],
    [5000, 2],
  ])("at %d the page is %d", (y, pagina) => expect(paginaEn(tops, y)).toBe(pagina));

  it("scrolled to the end past a short last page, the current page is the last whose top is above the upper third", () => {
    // Pages 800, 800 and 100 high; a viewport of 900 at the end of the canvas.
    const d = disponerPaginas([tam(600, 800), tam(600, 800), tam(600, 100)], 1);
    const top = d.altoLienzo - 900;
    expect(paginaEn(d.tops, top + 900 / 3)).toBe(1);
  });
});

describe("bringing an area of a page into view", () => {
  it.each([
    ["a span in view leaves the window where it is", 100, [200, 220], Number.NaN, 100],
    ["a span exactly a margin inside each edge stays", 100, [140, 560], Number.NaN, 100],
    ["the preferred start is taken when it shows the span", 0, [1000, 1020], 900, 900],
    ["else the window is centred on the span", 0, [1000, 1020], 400, 760],
    ["a span larger than the window starts it, less the margin", 0, [1000, 1600], Number.NaN, 960],
    ["a span above the window is centred too", 2000, [1000, 1020], Number.NaN, 760],
  ] as const)("%s", (_caso, desde, [inicio, fin], preferido, esperado) =>
    expect(inicioQueMuestra(desde, 500, inicio, fin, margenFoco, preferido)).toBe(esperado),
  );

  const paginas = Array.from({ length: 30 }, () => tam(612, 792));
  const hit = { x0: 500, y0: 740, x1: 540, y1: 752 };

  it.each([1, 1.5, 2, 3])("a hit at the foot of a page is shown whole with its margin at zoom %d", (zoom) => {
    const d = disponerPaginas(paginas, zoom);
    const vista = { top: 0, left: 0, alto: 700, ancho: 900, anchoLienzo: Math.max(900, d.anchoMinimo) };
    const destino = desplazamientoA(d, 25, hit, zoom, vista)!;
    const izquierda = (vista.anchoLienzo - d.anchos[25]!) / 2;
    expect(d.tops[25]! + hit.y0 * zoom - margenFoco).toBeGreaterThanOrEqual(destino.top);
    expect(d.tops[25]! + hit.y1 * zoom + margenFoco).toBeLessThanOrEqual(destino.top + vista.alto);
    expect(izquierda + hit.x0 * zoom - margenFoco).toBeGreaterThanOrEqual(destino.left);
    expect(izquierda + hit.x1 * zoom + margenFoco).toBeLessThanOrEqual(destino.left + vista.ancho);
  });

  it("a hit near the top of its page goes where a plain jump goes, the page's top", () => {
    const d = disponerPaginas(paginas, 1);
    const destino = desplazamientoA(d, 25, { x0: 72, y0: 100, x1: 110, y1: 112 }, 1, {
      top: 0,
      left: 0,
      alto: 700,
      ancho: 900,
      anchoLienzo: 900,
    });
    expect(destino).toEqual({ top: d.tops[25]! - 16, left: 0 });
  });

  it("a page that does not exist gives no offsets", () => {
    expect(
      desplazamientoA(disponerPaginas(paginas, 1), 30, hit, 1, {
        top: 0,
        left: 0,
        alto: 700,
        ancho: 900,
        anchoLienzo: 900,
      }),
    ).toBeNull();
  });
});

describe("a change of zoom keeps the point at the view's centre on its page", () => {
  // A 615-page Letter manual in a view 1083 × 700, where fit to width is 173 %.
  const manual = Array.from({ length: 615 }, () => tam(612, 792));
  const alto = 700;
  const ancho = 1083;
  const ajustado = zoomAjustado(ancho, 612);
  const anchoLienzo = (z: number) => Math.max(ancho, disponerPaginas(manual, z).anchoMinimo);

  /** The view after the zoom goes from `de` to `a`, with the offsets whole pixels and clamped as a browser keeps them. */
  function tras(de: number, a: number, top: number, left = (anchoLienzo(de) - ancho) / 2) {
    const antes = disponerPaginas(manual, de);
    const despues = disponerPaginas(manual, a);
    const d = desplazamientoTrasZoom(
      antes,
      despues,
      a / de,
      { top, left, alto, ancho, anchoLienzo: anchoLienzo(de) },
      anchoLienzo(a),
    );
    const entero = (x: number, tope: number) => Math.max(0, Math.min(tope, Math.round(x)));
    return { top: entero(d.top, despues.altoLienzo - alto), left: entero(d.left, anchoLienzo(a) - ancho), d: despues };
  }

  it.each([
    ["page 300 at the top, its top rounded down", Math.floor],
    ["page 300 at the top, its top rounded up", Math.ceil],
  ])("at fit width with %s, 200 % and then 300 % still show page 300", (_caso, redondeo) => {
    const top = redondeo(disponerPaginas(manual, ajustado).tops[299]! - 16);
    const a200 = tras(ajustado, 2, top);
    expect(paginaEn(a200.d.tops, a200.top)).toBe(299);
    expect(paginaEn(a200.d.tops, a200.top + alto)).toBe(299);
    const a300 = tras(2, 3, a200.top, a200.left);
    expect(paginaEn(a300.d.tops, a300.top)).toBe(299);
    expect(paginaEn(a300.d.tops, a300.top + alto)).toBe(299);
  });

  it("at 100 % with page 517 just under the top edge, 400 % shows page 517 across the whole view, centred", () => {
    const top = Math.floor(disponerPaginas(manual, 1).tops[516]!) - 3;
    const { top: nuevo, left, d } = tras(1, 4, top);
    expect(nuevo).toBeGreaterThanOrEqual(d.tops[516]!);
    expect(nuevo + alto).toBeLessThanOrEqual(d.tops[516]! + d.altos[516]!);
    expect(left).toBe(Math.round((anchoLienzo(4) - ancho) / 2));
  });

  const zooms = [...pasosZoom, ajustado].sort((a, b) => a - b);
  const pares = zooms.flatMap((z, i) =>
    i === 0
      ? []
      : [
          [zooms[i - 1]!, z],
          [z, zooms[i - 1]!],
        ],
  );
  it.each(pares)("from %f to %f, at every part of a page, the centre's point moves by less than a pixel", (de, a) => {
    const antes = disponerPaginas(manual, de);
    for (const pagina of [0, 299, 516, 614]) {
      for (const fraccion of [0.01, 0.3, 0.5, 0.99]) {
        const centro = antes.tops[pagina]! + antes.altos[pagina]! * fraccion;
        const top = Math.round(centro - alto / 2);
        const punto = (top + alto / 2 - antes.tops[pagina]!) / de;
        const despues = tras(de, a, top);
        const tope = despues.d.altoLienzo - alto;
        if (despues.top === 0 || despues.top === tope) continue;
        const nuevoCentro = despues.top + alto / 2;
        expect(paginaEn(despues.d.tops, nuevoCentro), `${pagina} ${fraccion}`).toBe(pagina);
        expect(Math.abs((nuevoCentro - despues.d.tops[pagina]!) / a - punto) * a).toBeLessThanOrEqual(0.5 + 1e-9);
      }
    }
  });
});

describe("image scale and zoom", () => {
  it.each([
    [1.25, 1.5, 1.88],
    [1, 1, 1],
    [120 / 612, 1, 0.2],
    [0.3, 2, 0.6],
  ])("escalaImagen(%d, %d) = %d", (a, b, c) => expect(escalaImagen(a, b)).toBe(c));

  it.each([
    [1, 1.25, 0.75],
    [4, 4, 3],
    [0.5, 0.75, 0.5],
    [0.3, 0.5, 0.5],
    [1.1, 1.25, 1],
    [1.2500000001, 1.5, 1],
  ])("at %d zoom in gives %d and zoom out %d", (zoom, acercado, alejado) => {
    expect(zoomSiguiente(zoom)).toBe(acercado);
    expect(zoomAnterior(zoom)).toBe(alejado);
  });

  it.each([
    [800, 612, (800 - 24) / 612, "127 %"],
    [150, 612, 0.25, "25 %"],
    [6000, 300, 4, "400 %"],
  ])("fit to width in %d pixels of a page %d points wide", (ancho, pagina, zoom, texto) => {
    expect(zoomAjustado(ancho, pagina)).toBeCloseTo(zoom, 10);
    expect(textoZoom(zoomAjustado(ancho, pagina))).toBe(texto);
  });
});

describe("the page-number box", () => {
  it.each([
    ["0", -1],
    ["abc", 0],
    ["", -1],
    ["999", 998],
    ["2.6", 1.6],
  ])("%j asks for index %d", (texto, v) => expect(paginaPedida(texto)).toBeCloseTo(v, 10));
});

describe("thumbnails", () => {
  const d = disponerMiniaturas([tam(612, 792), tam(792, 612), tam(0, 100)]);
  it("are 120 wide with the page's proportions, 34 apart, from 8", () => {
    expect(d.escalas[0]).toBeCloseTo(120 / 612, 12);
    expect(d.altos.map(Math.round)).toEqual([155, 93, 0]);
    expect(d.tops[1]).toBeCloseTo(8 + (792 * 120) / 612 + 34, 10);
    expect(d.altoLista).toBeCloseTo(d.tops[2]! + 34, 10);
  });

  it.each([
    ["in view", 1, 0, 600, null],
    ["below the list's view", 1, 0, 200, "top"],
    ["above it", 0, 100, 600, "top"],
    ["a page that does not exist", 9, 0, 600, null],
  ])("the current thumbnail %s", (_caso, n, arriba, alto, esperado) => {
    const nuevo = desplazamientoHacia(d, n, arriba, alto);
    expect(nuevo).toBe(esperado === "top" ? d.tops[n]! - 8 : null);
  });
});
