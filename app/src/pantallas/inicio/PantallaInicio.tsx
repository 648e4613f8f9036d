// The home screen: the program's tasks as tiles in groups, and the recently opened files.
import { useId } from "preact/hooks";
import { traducir as t } from "../../base/idioma/traduccion";
import { gruposInicio, type AccionesInicio, type IdHerramientaInicio } from "../../modelos/inicio/grupos";
import { partesRuta } from "../../modelos/inicio/recientes";
import {
  IconoAbrir,
  IconoAgregarTexto,
  IconoAPdf,
  IconoCertificado,
  IconoDibujar,
  IconoEditarTexto,
  IconoExtraer,
  IconoImagen,
  IconoImprimir,
  IconoJuntar,
  IconoMiniaturas,
  IconoResaltar,
  IconoRotarDer,
  IconoSeparar,
  IconoTexto,
  IconoWord,
  type Dibujo,
} from "../comun/iconos";

const iconos: Partial<Record<IdHerramientaInicio, Dibujo>> = {
  abrir: IconoAbrir,
  imprimir: IconoImprimir,
  juntar: IconoJuntar,
  organizar: IconoMiniaturas,
  separar: IconoSeparar,
  extraer: IconoExtraer,
  rotar: IconoRotarDer,
  firmaDibujada: IconoDibujar,
  firmaDigital: IconoCertificado,
  timbre: IconoImagen,
  editarTexto: IconoEditarTexto,
  agregarTexto: IconoAgregarTexto,
  anotar: IconoResaltar,
  aWord: IconoWord,
  aImagenes: IconoImagen,
  aTexto: IconoTexto,
  aPdf: IconoAPdf,
};

interface Props {
  recientes: readonly string[];
  acciones: AccionesInicio;
  /** Tools whose tiles are shown disabled. */
  deshabilitadas?: readonly IdHerramientaInicio[];
  onAbrirReciente: (ruta: string) => void;
  onQuitarReciente: (ruta: string) => void;
  onVaciar: () => void;
}

function Ficha({ id, accion, deshabilitada }: { id: IdHerramientaInicio; accion: () => void; deshabilitada: boolean }) {
  const base = useId();
  const Dibujo = iconos[id];
  return (
    <button
      type="button"
      class="inicio-ficha"
      onClick={accion}
      disabled={deshabilitada}
      aria-labelledby={`${base}-t`}
      aria-describedby={`${base}-d`}
    >
      <span class="inicio-icono">{Dibujo && <Dibujo tam={24} />}</span>
      <span class="inicio-ficha-textos">
        <strong id={`${base}-t`}>{t(`inicio.herramientas.${id}.titulo`)}</strong>
        <span id={`${base}-d`} class="tenue">
          {t(`inicio.herramientas.${id}.texto`)}
        </span>
      </span>
    </button>
  );
}

function Recientes({
  recientes,
  onAbrirReciente,
  onQuitarReciente,
  onVaciar,
}: Omit<Props, "acciones" | "deshabilitadas">) {
  return (
    <aside class="inicio-recientes">
      <div class="inicio-recientes-cabecera">
        <h2>{t("inicio.recientes")}</h2>
        {recientes.length > 0 && (
          <button type="button" class="enlace" onClick={onVaciar}>
            {t("inicio.limpiar")}
          </button>
        )}
      </div>
      {recientes.length === 0 ? (
        <p class="tenue">{t("inicio.sinRecientes")}</p>
      ) : (
        <ul class="reciente-lista">
          {recientes.map((ruta) => {
            const { nombre, carpeta } = partesRuta(ruta);
            return (
              <li key={ruta} class="reciente">
                <button type="button" class="reciente-abrir" title={ruta} onClick={() => onAbrirReciente(ruta)}>
                  <span class="reciente-nombre">{nombre}</span>
                  <span class="reciente-carpeta tenue">{carpeta}</span>
                </button>
                <button
                  type="button"
                  class="reciente-quitar"
                  aria-label={t("inicio.quitar", { nombre })}
                  onClick={() => onQuitarReciente(ruta)}
                >
                  ×
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <p class="inicio-nota tenue">
        {t("inicio.soltar")}
        <br />
        {t("inicio.privacidad")}
      </p>
    </aside>
  );
}

export function PantallaInicio({ acciones, deshabilitadas = [], ...recientes }: Props) {
  const grupos = gruposInicio
    .map((g) => ({ id: g.id, herramientas: g.herramientas.filter((h) => acciones[h]) }))
    .filter((g) => g.herramientas.length > 0);
  return (
    <div class="inicio">
      <section class="inicio-herramientas">
        <h1>{t("inicio.titulo")}</h1>
        {grupos.map((g) => (
          <section key={g.id} class="inicio-grupo">
            <h2>{t(`inicio.grupos.${g.id}`)}</h2>
            <div class="inicio-fichas">
              {g.herramientas.map((h) => (
                <Ficha key={h} id={h} accion={acciones[h]!} deshabilitada={deshabilitadas.includes(h)} />
              ))}
            </div>
          </section>
        ))}
      </section>
      <Recientes {...recientes} />
    </div>
  );
}
