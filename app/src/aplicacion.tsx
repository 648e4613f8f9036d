// The root of the interface: the header bar, the tab bar, the message bar, the ribbon of the active
// document, the body for the active tab, and the dialogs.
import { useEffect, useState } from "preact/hooks";
import { buscarActualizacion, cerrarActualizacion, instalarActualizacion } from "./base/cliente/actualizador";
import { textoError } from "./base/cliente/errores";
import { versionAplicacion } from "./base/cliente/shell";
import { traducir as t } from "./base/idioma/traduccion";
import { entradaActualizar } from "./base/preferencias/actualizar";
import { cargar, guardar } from "./base/preferencias/almacen";
import { entradaCinta } from "./base/preferencias/cinta";
import { entradaPreferenciasEditar } from "./base/preferencias/editar";
import { entradaFirmaActiva, entradaPreferenciasFirma } from "./base/preferencias/firma";
import { entradaRecientes } from "./base/preferencias/recientes";
import { esBuscado } from "./modelos/busqueda/estado";
import { campoDeEstampa, estampaDada } from "./modelos/digital/modelo";
import { editarInicial } from "./modelos/editar/estado";
import { firmasIniciales } from "./modelos/estampar/estado";
import { todosLosLugares } from "./modelos/estampar/lugares";
import type { AccionesInicio } from "./modelos/inicio/grupos";
import type { RecetaPaginas } from "./modelos/organizador/receta";
import { tieneCambios } from "./tienda/cambios";
import { pestanaActiva, ventanaInicial, type EstadoVentana } from "./tienda/estado";
import { crearMarco, despachar, type Marco } from "./tienda/marco";
import type { Pestana } from "./tienda/pestana";
import { crearTienda } from "./tienda/tienda";
import { usarTienda } from "./tienda/usarTienda";
import { accionesVentana } from "./flujos/acciones";
import { ControlActualizaciones } from "./flujos/actualizar";
import { buscarEnPestana, cerrarBusqueda, escribirBusqueda } from "./flujos/buscar";
import { cambiarDePestana, quitarAviso } from "./flujos/confirmar";
import { controladorConversiones, type ControladorConversiones } from "./flujos/conversiones";
import { herramientaConversion } from "./flujos/convertir";
import { abrirPanelFirmas, alternarPanelFirmas } from "./flujos/digital";
import { cerrarPestana, elegirYAbrir, probarContrasena } from "./flujos/documentos";
import { cambiarModo } from "./flujos/modo";
import { cerrarSeparar, juntarPdf, separarPestana } from "./flujos/organizar";
import { herramientaInicio } from "./flujos/pendiente";
import { abrirReciente, olvidarReciente, vaciarRecientes } from "./flujos/recientes";
import { reiniciarConConfirmacion } from "./flujos/reinicio";
import { elegirLateral, medirVisor, paginaVista, saltarA } from "./flujos/vista";
import { AcercaDe } from "./pantallas/actualizar/AcercaDe";
import { DialogoActualizar } from "./pantallas/actualizar/DialogoActualizar";
import { PanelBusqueda } from "./pantallas/busqueda/PanelBusqueda";
import { Resaltados } from "./pantallas/busqueda/Resaltados";
import { Cinta } from "./pantallas/cinta/Cinta";
import { accionesCinta } from "./pantallas/cinta/definicion";
import { DialogosConversion } from "./pantallas/conversiones/DialogosConversion";
import { BandaFirmas } from "./pantallas/digital/BandaFirmas";
import { DialogoFirmaDigital } from "./pantallas/digital/DialogoFirmaDigital";
import { PanelFirmasDigitales } from "./pantallas/digital/PanelFirmasDigitales";
import { BarrasEditar, PantallaEditar } from "./pantallas/editar/PantallaEditar";
import { BarrasFirmar, DialogosFirmar, PantallaFirmar } from "./pantallas/estampar/PantallaFirmar";
import { PantallaInicio } from "./pantallas/inicio/PantallaInicio";
import { Lateral } from "./pantallas/lateral/Lateral";
import { BarraAviso } from "./pantallas/marco/BarraAviso";
import { DialogoConfirmar } from "./pantallas/marco/DialogoConfirmar";
import { DialogoSeparar } from "./pantallas/organizador/DialogoSeparar";
import { Organizador } from "./pantallas/organizador/Organizador";
import { BarraPestanas } from "./pantallas/pestanas/BarraPestanas";
import { CajaPagina } from "./pantallas/visor/CajaPagina";
import { DialogoContrasena } from "./pantallas/visor/DialogoContrasena";
import { Visor } from "./pantallas/visor/Visor";
import { iniciarVentana } from "./arranque";

const accionesInicio = (m: Marco, c: ControladorConversiones): AccionesInicio => ({
  abrir: () => void elegirYAbrir(m),
  imprimir: () => void herramientaInicio(m, "imprimir"),
  juntar: () => void juntarPdf(m),
  organizar: () => void herramientaInicio(m, "organizar"),
  separar: () => void herramientaInicio(m, "separar"),
  extraer: () => void herramientaInicio(m, "extraer"),
  rotar: () => void herramientaInicio(m, "rotar"),
  firmaDibujada: () => void herramientaInicio(m, "firmaDibujada"),
  timbre: () => void herramientaInicio(m, "timbre"),
  firmaDigital: () => void herramientaInicio(m, "firmaDigital"),
  editarTexto: () => void herramientaInicio(m, "editarTexto"),
  agregarTexto: () => void herramientaInicio(m, "agregarTexto"),
  anotar: () => void herramientaInicio(m, "anotar"),
  aWord: () => herramientaConversion(m, c, "aWord"),
  aImagenes: () => herramientaConversion(m, c, "aImagenes"),
  aTexto: () => herramientaConversion(m, c, "aTexto"),
  aPdf: () => void c.aPdf(),
});

const conversionesInicio = ["aWord", "aImagenes", "aTexto", "aPdf"] as const;

interface PropsVista {
  m: Marco;
  v: EstadoVentana;
  pestana: Pestana;
}

/** The window's conversions and whether one of their flows runs. */
interface PropsConversiones {
  c: ControladorConversiones;
  convirtiendo: boolean;
}

function Lectura({ m, v, pestana }: PropsVista) {
  const { clave, id, info } = pestana;
  if (id === null || !info) return null;
  const { busqueda } = v;
  const irA = (pagina: number) => saltarA(m, clave, pagina);
  return (
    <>
      {v.lateral.visible && (
        <Lateral
          id={id}
          paginas={info.pages}
          actual={pestana.pagina}
          indice={v.indices.get(clave)}
          eleccion={v.lateral.eleccion}
          onElegir={(e) => elegirLateral(m, e)}
          onIr={irA}
        />
      )}
      <div class="columna-visor">
        {busqueda.abierta && (
          <PanelBusqueda
            texto={busqueda.texto}
            total={busqueda.resultados.length}
            actual={busqueda.actual}
            buscando={busqueda.buscando}
            buscado={esBuscado(busqueda)}
            onTexto={(texto) => escribirBusqueda(m, texto)}
            onBuscar={(atras) => void buscarEnPestana(m, atras)}
            onCerrar={() => cerrarBusqueda(m)}
          />
        )}
        <Visor
          key={`${clave}:${pestana.modo}`}
          id={id}
          paginas={info.pages}
          zoom={pestana.zoom}
          salto={{ pagina: pestana.pagina, seq: pestana.salto, foco: pestana.foco }}
          onPaginaVisible={(i) => paginaVista(m, clave, i)}
          onAncho={(ancho) => medirVisor(m, ancho)}
          capa={
            busqueda.abierta
              ? (i) => (
                  <Resaltados aciertos={busqueda.resultados} actual={busqueda.actual} pagina={i} zoom={pestana.zoom} />
                )
              : undefined
          }
        />
      </div>
    </>
  );
}

function Cuerpo({ m, v, c, convirtiendo }: { m: Marco; v: EstadoVentana } & PropsConversiones) {
  const pestana = pestanaActiva(v);
  if (!pestana) {
    return (
      <PantallaInicio
        recientes={v.recientes}
        acciones={accionesInicio(m, c)}
        deshabilitadas={convirtiendo ? conversionesInicio : []}
        onAbrirReciente={(ruta) => void abrirReciente(m, ruta)}
        onQuitarReciente={(ruta) => olvidarReciente(m, ruta)}
        onVaciar={() => vaciarRecientes(m)}
      />
    );
  }
  const { clave, titulo } = pestana;
  switch (pestana.estado) {
    case "cargando":
      return (
        <div class="vacio" role="status">
          <div class="girando" />
          <p>{t("cargando", { nombre: titulo })}</p>
        </div>
      );
    case "error":
      return (
        <div class="vacio">
          <h2>{t("errores.titulo", { nombre: titulo })}</h2>
          <p>{textoError(pestana.error ?? { tipo: "Internal" }, t)}</p>
          <button type="button" onClick={() => void cerrarPestana(m, clave)}>
            {t("errores.cerrar")}
          </button>
        </div>
      );
    case "bloqueada":
      return (
        <DialogoContrasena
          key={clave}
          nombre={titulo}
          onProbar={(contrasena) => probarContrasena(m, clave, contrasena)}
          onCancelar={() => void cerrarPestana(m, clave)}
        />
      );
    case "lista":
      if (pestana.modo === "firmar" && pestana.firmar) return <PantallaFirmar m={m} v={v} pestana={pestana} />;
      if (pestana.modo === "editar" && pestana.editar) return <PantallaEditar m={m} v={v} pestana={pestana} />;
      if (pestana.modo === "organizar" && pestana.organizar) {
        return (
          <Organizador
            key={clave}
            organizar={pestana.organizar}
            fuentes={v.fuentes}
            principal={pestana.id}
            onCambiar={(organizar) => despachar(m, { tipo: "receta", clave, organizar })}
          />
        );
      }
      return <Lectura m={m} v={v} pestana={pestana} />;
  }
}

function CuentaSeleccion({ organizar }: { organizar: RecetaPaginas }) {
  const n = organizar.seleccion.length;
  const total = organizar.paginas.length;
  return (
    <span class="org-cuenta" aria-live="polite">
      {n > 0 ? t("organizar.seleccionadas", { n, total }) : t("organizar.total", { total })}
    </span>
  );
}

function CintaActiva({ m, v, pestana, c, convirtiendo }: PropsVista & PropsConversiones) {
  const { clave, info } = pestana;
  return (
    <Cinta
      pestana={pestana}
      lateralVisible={v.lateral.visible}
      colocando={v.firmas.colocando}
      panelFirmas={v.digital.panel}
      lugaresVisibles={v.firmas.lugaresVisibles}
      herramientaEdicion={v.edicion.herramienta}
      recordada={v.cinta}
      convirtiendo={convirtiendo}
      acciones={accionesCinta(accionesVentana({ m, c }, "cinta"))}
      onCinta={(id) => cambiarModo(m, clave, id)}
      extra={
        pestana.modo === "organizar" && pestana.organizar ? (
          <CuentaSeleccion organizar={pestana.organizar} />
        ) : info ? (
          <CajaPagina
            clave={clave}
            pagina={pestana.pagina}
            salto={pestana.salto}
            total={info.page_count}
            zoom={pestana.zoom}
            onIr={(pagina) => saltarA(m, clave, pagina)}
          />
        ) : undefined
      }
    />
  );
}

/** The digital signature dialog of a tab that is still ready, with the stamp it would take and its field. */
function DialogoDigital({ m, v }: { m: Marco; v: EstadoVentana }) {
  const clave = v.digital.dialogo;
  const pestana = clave === null ? undefined : v.pestanas.pestanas.find((p) => p.clave === clave);
  if (!pestana || pestana.estado !== "lista" || pestana.id === null) return null;
  const dada = estampaDada(pestana.firmar);
  const lugares = v.firmas.lugares.get(pestana.id);
  const campo = dada ? campoDeEstampa(dada.estampa, lugares ? todosLosLugares(lugares) : []) : null;
  return <DialogoFirmaDigital key={pestana.clave} m={m} clave={pestana.clave} dada={dada} campo={campo} />;
}

/** The split dialog of a tab that still organises, and the password prompt of a file opened for composing. */
function Dialogos({ m, v }: { m: Marco; v: EstadoVentana }) {
  const separando = v.separando === null ? undefined : v.pestanas.pestanas.find((p) => p.clave === v.separando);
  const peticion = v.contrasenaComponer;
  return (
    <>
      {separando?.organizar && (
        <DialogoSeparar
          key={separando.clave}
          total={separando.organizar.paginas.length}
          onCancelar={() => cerrarSeparar(m)}
          onSeparar={(grupos) => void separarPestana(m, separando.clave, grupos)}
        />
      )}
      {peticion && (
        <DialogoContrasena
          key={peticion.nombre}
          nombre={peticion.nombre}
          onProbar={peticion.probar}
          onCancelar={peticion.cancelar}
        />
      )}
    </>
  );
}

export function Aplicacion() {
  const [m] = useState(() =>
    crearMarco(
      crearTienda(
        ventanaInicial(
          cargar(entradaRecientes),
          cargar(entradaCinta),
          firmasIniciales(cargar(entradaPreferenciasFirma), cargar(entradaFirmaActiva)),
          editarInicial(cargar(entradaPreferenciasEditar)),
        ),
      ),
      tieneCambios,
    ),
  );
  const v = usarTienda(m.tienda);
  const [control] = useState(
    () =>
      new ControlActualizaciones(cargar(entradaActualizar), {
        buscar: buscarActualizacion,
        instalar: instalarActualizacion,
        cerrar: cerrarActualizacion,
        version: versionAplicacion,
        reiniciar: () => reiniciarConConfirmacion(m, "actualizacion"),
        ahora: () => Date.now(),
        guardar: (ajustes) => guardar(entradaActualizar, ajustes),
        t,
      }),
  );
  const actualizar = usarTienda(control.tienda);
  const [conversiones] = useState(() => controladorConversiones(m));
  const { ocupado: convirtiendo } = usarTienda(conversiones.tienda);
  const [acerca, setAcerca] = useState(false);
  useEffect(() => {
    const dejarVentana = iniciarVentana(
      m,
      {
        acerca: () => setAcerca(true),
        buscarActualizaciones: () => void control.buscar("manual"),
      },
      conversiones,
    );
    const dejarControl = control.iniciar();
    return () => {
      dejarControl();
      dejarVentana();
    };
  }, [m, control, conversiones]);
  const activa = pestanaActiva(v);
  return (
    <div class="app">
      <header class="barra">
        <button type="button" class="principal" title={t("barra.abrirAyuda")} onClick={() => void elegirYAbrir(m)}>
          {t("barra.abrir")}
        </button>
        <button type="button" title={t("barra.juntarAyuda")} onClick={() => void juntarPdf(m)}>
          {t("barra.juntar")}
        </button>
      </header>
      {v.pestanas.pestanas.length > 0 && (
        <BarraPestanas
          pestanas={v.pestanas.pestanas}
          activa={v.pestanas.activa}
          onInicio={() => cambiarDePestana(m, null)}
          onActivar={(clave) => cambiarDePestana(m, clave)}
          onCerrar={(clave) => void cerrarPestana(m, clave)}
        />
      )}
      {v.aviso && <BarraAviso aviso={v.aviso} onCerrar={() => quitarAviso(m)} />}
      {activa?.estado === "lista" && (
        <CintaActiva m={m} v={v} pestana={activa} c={conversiones} convirtiendo={convirtiendo} />
      )}
      {activa?.estado === "lista" && activa.modo === "firmar" && <BarrasFirmar m={m} v={v} pestana={activa} />}
      {activa?.estado === "lista" && activa.id !== null && activa.info?.firmas_digitales && !v.digital.panel && (
        <BandaFirmas resultado={v.digital.verificaciones.get(activa.id)} onVer={() => abrirPanelFirmas(m)} />
      )}
      {activa?.estado === "lista" && activa.modo === "editar" && <BarrasEditar m={m} v={v} pestana={activa} />}
      <main class="cuerpo">
        <Cuerpo m={m} v={v} c={conversiones} convirtiendo={convirtiendo} />
        {activa?.estado === "lista" && activa.id !== null && v.digital.panel && (
          <PanelFirmasDigitales
            resultado={v.digital.verificaciones.get(activa.id)}
            onCerrar={() => alternarPanelFirmas(m)}
            onIr={(pagina) => saltarA(m, activa.clave, pagina)}
          />
        )}
      </main>
      <DialogoDigital m={m} v={v} />
      <DialogosFirmar m={m} v={v} />
      <Dialogos m={m} v={v} />
      {acerca && (
        <AcercaDe
          onCerrar={() => setAcerca(false)}
          automatica={actualizar.ajustes.automatica}
          onAutomatica={(valor) => control.ponerAutomatica(valor)}
          onBuscar={() => void control.buscar("manual")}
          buscando={actualizar.buscando}
        />
      )}
      <DialogosConversion c={conversiones} />
      {actualizar.vista && (
        <DialogoActualizar
          vista={actualizar.vista}
          onCerrar={() => control.cerrarMensaje()}
          onInstalar={() => void control.instalar()}
          onMasTarde={() => control.masTarde()}
        />
      )}
      {v.confirmacion && <DialogoConfirmar confirmacion={v.confirmacion} />}
    </div>
  );
}
