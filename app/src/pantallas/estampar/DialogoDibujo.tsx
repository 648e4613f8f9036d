// Drawing a signature: a canvas whose buffer follows the display's pixel ratio, strokes smoothed through
// the midpoints of their points, two inks, and the painted part saved as a transparent PNG.
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";
import { recorteTrazo } from "../../modelos/estampar/recorte";
import type { Marco } from "../../tienda/marco";
import { guardarDibujo } from "../../flujos/estampar";

export const lienzo = { ancho: 560, alto: 200 };
export const tintas = { negro: "#111111", azul: "#1a3d9c" } as const;
type Tinta = keyof typeof tintas;
const grosor = 2.6;

type Punto = { x: number; y: number };

const medio = (a: Punto, b: Punto): Punto => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

/** The painted part of the canvas as PNG bytes, or null when nothing is painted or encoding fails. */
async function pngRecortado(canvas: HTMLCanvasElement, proporcion: number): Promise<Uint8Array | null> {
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  const datos = ctx.getImageData(0, 0, canvas.width, canvas.height);
  const r = recorteTrazo(datos.data, canvas.width, canvas.height, Math.round(4 * proporcion));
  if (!r) return null;
  const copia = document.createElement("canvas");
  copia.width = r.ancho;
  copia.height = r.alto;
  copia.getContext("2d")?.putImageData(ctx.getImageData(r.x, r.y, r.ancho, r.alto), 0, 0);
  const blob = await new Promise<Blob | null>((resolver) => copia.toBlob(resolver, "image/png"));
  return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

interface Props {
  onCancelar: () => void;
  marco: Marco;
}

export function DialogoDibujo({ marco, onCancelar }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const trazo = useRef<Punto[] | null>(null);
  const [proporcion] = useState(() => window.devicePixelRatio || 1);
  const [tinta, setTinta] = useState<Tinta>("negro");
  const [vacio, setVacio] = useState(true);
  const [nombre, setNombre] = useState(() => t("firmar.nombreFirma"));
  const [error, setError] = useState<string | null>(null);
  const [guardando, setGuardando] = useState(false);
  const base = useId();

  useEffect(() => {
    const ctx = canvas.current?.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(proporcion, 0, 0, proporcion, 0, 0);
    ctx.lineWidth = grosor;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    canvas.current?.focus();
  }, [proporcion]);

  const ctx = () => canvas.current?.getContext("2d") ?? null;
  const punto = (e: PointerEvent): Punto => {
    const r = canvas.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const empezar = (e: PointerEvent) => {
    if (e.button !== 0) return;
    const c = ctx();
    if (!c) return;
    e.preventDefault();
    canvas.current!.setPointerCapture(e.pointerId);
    const p = punto(e);
    trazo.current = [p];
    c.fillStyle = tintas[tinta];
    c.strokeStyle = tintas[tinta];
    c.beginPath();
    c.arc(p.x, p.y, grosor / 2, 0, 2 * Math.PI);
    c.fill();
    setVacio(false);
    setError(null);
  };

  const seguir = (e: PointerEvent) => {
    const puntos = trazo.current;
    const c = ctx();
    if (!puntos || !c || (e.buttons & 1) === 0) return;
    const p = punto(e);
    const q = puntos[puntos.length - 1]!;
    const r = puntos[puntos.length - 2] ?? q;
    const desde = medio(r, q);
    const hasta = medio(q, p);
    c.strokeStyle = tintas[tinta];
    c.beginPath();
    c.moveTo(desde.x, desde.y);
    c.quadraticCurveTo(q.x, q.y, hasta.x, hasta.y);
    c.stroke();
    puntos.push(p);
  };

  const terminar = () => {
    trazo.current = null;
  };

  const limpiar = () => {
    const c = ctx();
    if (!c || !canvas.current) return;
    c.save();
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.clearRect(0, 0, canvas.current.width, canvas.current.height);
    c.restore();
    setVacio(true);
  };

  const guardar = async () => {
    if (!canvas.current || vacio || guardando) return;
    setGuardando(true);
    const png = await pngRecortado(canvas.current, proporcion);
    if (!png) {
      setError(t("firmar.dibujoVacio"));
      setGuardando(false);
      return;
    }
    const fallo = await guardarDibujo(marco, nombre, png);
    if (fallo !== null) {
      setError(fallo);
      setGuardando(false);
    }
  };

  return (
    <div class="fondo-dialogo">
      <div
        class="dialogo dialogo-dibujo"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${base}-t`}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onCancelar();
          }
        }}
      >
        <h2 id={`${base}-t`}>{t("firmar.dibujarTitulo")}</h2>
        <p class="tenue">{t("firmar.dibujarAyuda")}</p>
        <canvas
          ref={canvas}
          class="lienzo-firma"
          tabIndex={0}
          aria-label={t("firmar.lienzo")}
          role="img"
          width={Math.round(lienzo.ancho * proporcion)}
          height={Math.round(lienzo.alto * proporcion)}
          style={{ width: lienzo.ancho, height: lienzo.alto }}
          onPointerDown={empezar}
          onPointerMove={seguir}
          onPointerUp={terminar}
          onPointerCancel={terminar}
        />
        <div class="dibujo-controles">
          <fieldset class="tintas">
            <legend class="solo-lector">{t("firmar.color")}</legend>
            {(Object.keys(tintas) as Tinta[]).map((k) => (
              <label key={k} class="tinta">
                <input type="radio" name={`${base}-tinta`} checked={tinta === k} onChange={() => setTinta(k)} />
                <span class="tinta-muestra" style={{ background: tintas[k] }} />
                {t(`firmar.${k}`)}
              </label>
            ))}
          </fieldset>
          <button type="button" disabled={vacio} onClick={limpiar}>
            {t("firmar.limpiar")}
          </button>
        </div>
        <label>
          {t("firmar.nombre")}
          <input type="text" maxLength={80} value={nombre} onInput={(e) => setNombre(e.currentTarget.value)} />
        </label>
        {error !== null && (
          <p class="aviso-error" role="alert">
            {error}
          </p>
        )}
        <div class="botones">
          <button type="button" onClick={onCancelar}>
            {t("firmar.cancelar")}
          </button>
          <button type="button" class="principal" disabled={vacio || guardando} onClick={() => void guardar()}>
            {t("firmar.guardar")}
          </button>
        </div>
      </div>
    </div>
  );
}
