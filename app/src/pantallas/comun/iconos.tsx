// Outline icons on a 24-unit grid, stroked at 1.6 units with rounded ends and joins.
import type { ComponentChildren, JSX } from "preact";

function Icono({ tam, children }: { tam: number; children: ComponentChildren }) {
  return (
    <svg
      width={tam}
      height={tam}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.6"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export type Dibujo = (props: { tam: number }) => JSX.Element;

const dibujo =
  (trazos: ComponentChildren): Dibujo =>
  ({ tam }) => <Icono tam={tam}>{trazos}</Icono>;

export const IconoCasa = dibujo(<path d="M4 11 12 4l8 7M6.5 9.5V20h11V9.5M10 20v-5h4v5" />);
export const IconoAbrir = dibujo(
  <path d="M3.5 7V18a1.5 1.5 0 0 0 1.5 1.5h14A1.5 1.5 0 0 0 20.5 18V9.5A1.5 1.5 0 0 0 19 8h-7l-2-2.5H5A1.5 1.5 0 0 0 3.5 7ZM12 11v5.5M9.5 13.5 12 11l2.5 2.5" />,
);
export const IconoBuscar = dibujo(
  <>
    <circle cx="10.5" cy="10.5" r="6" />
    <path d="m15 15 5 5" />
  </>,
);
export const IconoAlejar = dibujo(
  <>
    <circle cx="10.5" cy="10.5" r="6" />
    <path d="m15 15 5 5M8 10.5h5" />
  </>,
);
export const IconoAcercar = dibujo(
  <>
    <circle cx="10.5" cy="10.5" r="6" />
    <path d="m15 15 5 5M8 10.5h5M10.5 8v5" />
  </>,
);
export const IconoAjustar = dibujo(<path d="M4 12h16M7 9l-3 3 3 3M17 9l3 3-3 3M4 5v14M20 5v14" />);
export const IconoMiniaturas = dibujo(
  <>
    <rect x="3.5" y="4" width="17" height="16" rx="1.5" />
    <path d="M9 4v16M5.5 7.5h1.5M5.5 11h1.5M5.5 14.5h1.5" />
  </>,
);
export const IconoImprimir = dibujo(
  <path d="M7 9V4h10v5M7 17H5a1.5 1.5 0 0 1-1.5-1.5v-5A1.5 1.5 0 0 1 5 9h14a1.5 1.5 0 0 1 1.5 1.5v5A1.5 1.5 0 0 1 19 17h-2M7 14h10v6H7Z" />,
);
export const IconoGuardar = dibujo(<path d="M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1ZM8 4v5h7V4M8 20v-6h8v6" />);
export const IconoRotarIzq = dibujo(<path d="M5 8a8 8 0 1 1-1 6M5 3v5h5" />);
export const IconoRotarDer = dibujo(<path d="M19 8a8 8 0 1 0 1 6M19 3v5h-5" />);
export const IconoBorrar = dibujo(<path d="M4 7h16M9 7V4.5h6V7M6.5 7l1 13h9l1-13M10 11v5M14 11v5" />);
export const IconoInsertar = dibujo(
  <>
    <rect x="4" y="4" width="11" height="14" rx="1" />
    <path d="M18 11v8M14 15h8" />
  </>,
);
export const IconoExtraer = dibujo(
  <>
    <rect x="4" y="3" width="11" height="14" rx="1" />
    <path d="M12 13l6 6M18 14v5h-5" />
  </>,
);
export const IconoSeparar = dibujo(
  <>
    <rect x="3" y="5" width="7" height="14" rx="1" />
    <rect x="14" y="5" width="7" height="14" rx="1" />
    <path d="M12 3v18" />
  </>,
);
export const IconoJuntar = dibujo(
  <>
    <rect x="3" y="5" width="7" height="14" rx="1" />
    <rect x="14" y="5" width="7" height="14" rx="1" />
    <path d="M10 12h4" />
  </>,
);
export const IconoDeshacer = dibujo(<path d="M9 6 4 11l5 5M4 11h10a5 5 0 0 1 0 10h-3" />);
export const IconoRehacer = dibujo(<path d="m15 6 5 5-5 5M20 11H10a5 5 0 0 0 0 10h3" />);
export const IconoColocar = dibujo(<path d="M4 17c2-4 4-9 6-9s-1 8 1 8 2-4 4-4 1 3 3 3M4 20.5h16" />);
export const IconoDibujar = dibujo(<path d="M4 20l1-4L16 5l3 3L8 19ZM14 7l3 3" />);
export const IconoImagen = dibujo(
  <>
    <rect x="3.5" y="5" width="17" height="14" rx="1.5" />
    <circle cx="9" cy="10" r="1.5" />
    <path d="m4 17 5-4 4 3 3-2 4 3" />
  </>,
);
export const IconoIniciales = dibujo(
  <>
    <rect x="5" y="3" width="12" height="16" rx="1" />
    <path d="M11 15c1-2 2-3 3-3s0 2 1 2M8 7h6M8 10h4" />
  </>,
);
export const IconoLugar = dibujo(
  <>
    <rect x="3.5" y="8" width="17" height="8" rx="1" stroke-dasharray="2.5 2" />
    <path d="M7 13h10" />
  </>,
);
/** A certificate with its seal, for signing with one. */
export const IconoCertificado = dibujo(
  <>
    <path d="M14 17H5a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1h14a1 1 0 0 1 1 1v6M7.5 8h9M7.5 11.5h4" />
    <circle cx="17" cy="14.5" r="2.5" />
    <path d="m15.5 16.5-.5 4.5 2-1 2 1-.5-4.5" />
  </>,
);
/** A shield with a tick, for the signatures' check. */
export const IconoVerificar = dibujo(<path d="M12 3.5 5 6v5.5c0 4 3 7.2 7 9 4-1.8 7-5 7-9V6ZM9 12l2.2 2.2L15.5 10" />);
export const IconoQuitarTodas = dibujo(<path d="M6 6l12 12M18 6 6 18" />);
export const IconoFirmado = dibujo(
  <path d="M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1ZM8 16c1-2 2-4 3-4s0 3 1 3 1-2 2-2 1 1 2 1" />,
);
export const IconoAgregarTexto = dibujo(<path d="M4 5h10M9 5v14M15 16h6M18 13v6" />);
export const IconoEditarTexto = dibujo(<path d="M4 6h12M4 10h8M4 14h5M12 20l.7-2.8 6-6 2.1 2.1-6 6Z" />);
/** A line of text hidden under a solid bar. */
export const IconoTapar = dibujo(
  <>
    <path d="M4 6h16M4 18h10" />
    <rect x="4" y="10" width="16" height="4" rx="1" fill="currentColor" />
  </>,
);
export const IconoResaltar = dibujo(<path d="M6.5 14 15 5.5l4 4-8.5 8.5H6.5ZM13 7.5l4 4M4 21h9" />);
export const IconoSubrayar = dibujo(<path d="M7 4v7a5 5 0 0 0 10 0V4M5 20h14" />);
export const IconoTachar = dibujo(
  <path d="M16.5 7.5c-.5-2-2.3-3-4.5-3-2.5 0-4.5 1.3-4.5 3.5 0 1.6 1.1 2.6 2.6 3.3M14.8 13.5c1 .6 1.7 1.4 1.7 2.5 0 2.2-2 3.5-4.5 3.5-2.3 0-4.2-1-4.8-3M4 12h16" />,
);
export const IconoRectangulo = dibujo(<rect x="4" y="6" width="16" height="12" rx="1" />);
export const IconoLinea = dibujo(<path d="M5 19 19 5" />);
export const IconoFlecha = dibujo(<path d="M5 19 19 5M10 5h9v9" />);
/** A free hand line. */
export const IconoLapiz = dibujo(<path d="M3.5 16c2-5 4-8 6-7s-1 7 1 8 3-3 5-6.5 3.5-3 5-.5" />);
export const IconoNota = dibujo(<path d="M5 4h14v10l-6 6H5ZM13 20v-6h6M8 8h8M8 11h4" />);
/** Save with a pen, for the edited copy. */
export const IconoGuardarEditado = dibujo(
  <path d="M11 20H6a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1h10l3 3v4M8 4v5h7V4M13.5 20.5l.6-2.6 5-5 2 2-5 5Z" />,
);
export const IconoWord = dibujo(<path d="M6 3.5h8.5L18 7v13.5H6ZM14 3.5V7.5h4M8.5 11l1.5 6 2-4.5 2 4.5 1.5-6" />);
export const IconoTexto = dibujo(<path d="M6 3.5h8.5L18 7v13.5H6ZM14 3.5V7.5h4M9 11h6M9 14h6M9 17h4" />);
export const IconoAPdf = dibujo(<path d="M10 3.5h6.5L20 7v13.5H10M16 3.5V7.5h4M3 12h9M9 9l3 3-3 3" />);
