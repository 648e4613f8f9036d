// Digital signatures: the signing dialog's steps on its own store (which alone holds the password and the
// PIN, and goes with the dialog), saving the signed copy, and the check of the active document's
// signatures with its panel. Answers come in any order: each step reads its state again after every await.
import {
  certificadoP12,
  firmaAjustes,
  firmaGuardarAjustes,
  firmarDigital,
  llaveroIdentidades,
  pkcs11Bibliotecas,
  pkcs11Certificados,
  pkcs11Tokens,
  verificarFirmas,
} from "../base/cliente/comandos";
import { textoErrorFirma } from "../base/cliente/errores";
import { carpetaDe, dialogoAbrir } from "../base/cliente/shell";
import type { AjustesFirmas, AparienciaUi, CertificadoInfo, DocumentId, Origen } from "../base/cliente/tipos";
import { capacidadesEnUso, traducir } from "../base/idioma/traduccion";
import type { ResultadoVerificacion } from "../modelos/digital/informe";
import {
  ajustesVacios,
  campoDeEstampa,
  certificadoElegido,
  claveCertificadoToken,
  estampaDada,
  filtrosModulo,
  identidadElegida,
  lineasApariencia,
  lineasDeFirma,
  mensajeGuardado,
  nombreFirmadoDigital,
  origenDe,
  puedeFirmar,
  rectApariencia,
  textoErrorGuardar,
  type Apariencia,
  type EstadoDialogo,
  type FuenteClave,
} from "../modelos/digital/modelo";
import { todosLosLugares } from "../modelos/estampar/lugares";
import { quitarEstampa } from "../modelos/estampar/modelo";
import { firmasSinGuardar, organizadaConCambios } from "../tienda/cambios";
import { pestanaActiva, type EstadoDigital, type EstadoVentana } from "../tienda/estado";
import { buscarPestana, type Marco } from "../tienda/marco";
import type { Pestana } from "../tienda/pestana";
import { observar, type Tienda } from "../tienda/tienda";
import { avisar } from "./confirmar";
import { elegirDestino } from "./destino";
import { abrirRuta, conAviso, recargarRuta } from "./documentos";
import { cambiarFirmar } from "./estampar";
import { enTrabajo } from "./trabajos";

export type Dialogo = Tienda<EstadoDialogo>;

function cambiarDigital(m: Marco, cambio: (d: EstadoDigital) => EstadoDigital): void {
  m.tienda.cambiar((v) => {
    const digital = cambio(v.digital);
    return digital === v.digital ? v : { ...v, digital };
  });
}

// A new error, or none, is no longer about the field the old one was.
const cambiar = (d: Dialogo, cambio: Partial<EstadoDialogo>) =>
  d.cambiar((s) => ({ ...s, ...("error" in cambio ? { campoError: null } : {}), ...cambio }));

const camposDeError: Partial<Record<string, EstadoDialogo["campoError"]>> = {
  Contrasena: "contrasena",
  Pin: "pin",
  PinBloqueado: "pin",
};

/** The error's text, and the field it is about when it is a field's. */
function errorDe(error: unknown): Pick<EstadoDialogo, "error" | "campoError"> {
  const tipo = typeof error === "object" && error !== null && "tipo" in error ? String(error.tipo) : "";
  return { error: textoErrorFirma(error, traducir), campoError: camposDeError[tipo] ?? null };
}

/** For a ready tab with a document; one dialog at a time. */
export function abrirFirmaDigital(m: Marco, clave: string): void {
  const pestana = buscarPestana(m, clave);
  if (!pestana || pestana.estado !== "lista" || pestana.id === null) return;
  // A dialog left by a tab that has closed since does not count.
  cambiarDigital(m, (d) => (d.dialogo === null || !buscarPestana(m, d.dialogo) ? { ...d, dialogo: clave } : d));
}

export const cerrarFirmaDigital = (m: Marco) =>
  cambiarDigital(m, (d) => (d.dialogo === null ? d : { ...d, dialogo: null }));

export const alternarPanelFirmas = (m: Marco) => cambiarDigital(m, (d) => ({ ...d, panel: !d.panel }));
export const abrirPanelFirmas = (m: Marco) => cambiarDigital(m, (d) => (d.panel ? d : { ...d, panel: true }));

// The dialog's steps

/** On opening: the stored settings; a stored module is the one to use. */
export async function iniciarDialogo(d: Dialogo): Promise<void> {
  let ajustes: AjustesFirmas;
  try {
    ajustes = await firmaAjustes();
  } catch {
    cambiar(d, { guardados: ajustesVacios });
    return;
  }
  // What the user typed before the stored settings arrived is kept: only untouched fields take them.
  d.cambiar((s) => ({
    ...s,
    guardados: ajustes,
    editados: s.editados === ajustesVacios ? ajustes : s.editados,
    modulo: ajustes.pkcs11 !== "" ? ajustes.pkcs11 : s.modulo,
  }));
}

/** Another source; the token's modules and the key ring's identities are asked the first time each is shown. */
export async function elegirFuente(d: Dialogo, fuente: FuenteClave): Promise<void> {
  cambiar(d, { fuente, error: "" });
  const s = d.obtener();
  if (fuente === "token" && !s.sugerenciasPedidas) {
    cambiar(d, { sugerenciasPedidas: true });
    let lista: string[];
    try {
      lista = await pkcs11Bibliotecas();
    } catch {
      return;
    }
    d.cambiar((t) => ({ ...t, sugerencias: lista, modulo: t.modulo === "" ? (lista[0] ?? "") : t.modulo }));
  } else if (fuente === "llavero" && !s.identidadesPedidas) {
    cambiar(d, { identidadesPedidas: true });
    try {
      const identidades = await llaveroIdentidades();
      d.cambiar((t) => ({ ...t, identidades, huella: t.huella ?? identidades[0]?.huella ?? null }));
    } catch (error) {
      cambiar(d, { identidades: [], error: textoErrorFirma(error, traducir) });
    }
  }
}

export async function elegirArchivoP12(d: Dialogo): Promise<void> {
  let ruta;
  try {
    ruta = (
      await dialogoAbrir({
        filtros: [{ nombre: traducir("digital.archivoCertificado"), extensiones: ["p12", "pfx"] }],
      })
    )[0];
  } catch {
    return;
  }
  if (ruta !== undefined) cambiar(d, { archivo: ruta, certificado: null, error: "" });
}

/** The certificate shown belongs to the password it was opened with. */
export const escribirContrasena = (d: Dialogo, contrasena: string) =>
  d.cambiar((s) => (s.contrasena === contrasena ? s : { ...s, contrasena, certificado: null }));

/** The certificate of the file and password as they are now; null (and the error line) on failure. */
export async function abrirCertificado(d: Dialogo): Promise<CertificadoInfo | null> {
  const { archivo, contrasena } = d.obtener();
  if (archivo === null || contrasena === "") return null;
  let info: CertificadoInfo;
  try {
    info = await certificadoP12(archivo, contrasena);
  } catch (error) {
    const s = d.obtener();
    if (s.archivo === archivo && s.contrasena === contrasena) cambiar(d, errorDe(error));
    return null;
  }
  const s = d.obtener();
  // A file or password changed meanwhile: this certificate is not the one they would open.
  if (s.archivo !== archivo || s.contrasena !== contrasena) return null;
  cambiar(d, { certificado: info, error: "" });
  return info;
}

/** A module chosen from the list or from a file; what the old one found is forgotten. */
export const elegirModulo = (d: Dialogo, modulo: string) =>
  cambiar(d, { modulo, tokens: null, ranura: null, certificadosToken: null, elegido: null });

export async function elegirArchivoModulo(d: Dialogo): Promise<void> {
  let ruta;
  try {
    ruta = (await dialogoAbrir({ filtros: filtrosModulo(capacidadesEnUso()) }))[0];
  } catch {
    return;
  }
  if (ruta !== undefined) elegirModulo(d, ruta);
}

export async function buscarTokens(d: Dialogo): Promise<void> {
  const { modulo, ocupado } = d.obtener();
  if (modulo === "" || ocupado) return;
  cambiar(d, { ocupado: true });
  try {
    const tokens = await pkcs11Tokens(modulo);
    if (d.obtener().modulo === modulo) {
      cambiar(d, { tokens, ranura: tokens[0]?.ranura ?? null, certificadosToken: null, elegido: null, error: "" });
    }
  } catch (error) {
    cambiar(d, errorDe(error));
  } finally {
    cambiar(d, { ocupado: false });
  }
}

export const elegirToken = (d: Dialogo, ranura: number) =>
  cambiar(d, { ranura, certificadosToken: null, elegido: null });

export const escribirPin = (d: Dialogo, pin: string) => cambiar(d, { pin });

/** The token's certificates; a module that worked and differs from the stored one becomes the stored one. */
export async function buscarCertificados(d: Dialogo): Promise<void> {
  const { modulo, ranura, pin, ocupado } = d.obtener();
  if (ranura === null || pin === "" || ocupado) return;
  cambiar(d, { ocupado: true });
  try {
    const lista = await pkcs11Certificados(modulo, ranura, pin);
    const s = d.obtener();
    if (s.modulo !== modulo || s.ranura !== ranura) return;
    cambiar(d, { certificadosToken: lista, elegido: lista[0] ? claveCertificadoToken(lista[0]) : null, error: "" });
  } catch (error) {
    cambiar(d, errorDe(error));
    return;
  } finally {
    cambiar(d, { ocupado: false });
  }
  const { guardados } = d.obtener();
  if (!guardados || guardados.pkcs11 === modulo) return;
  try {
    const guardadosAhora = await firmaGuardarAjustes({ ...guardados, pkcs11: modulo });
    cambiar(d, { guardados: guardadosAhora });
  } catch {
    // Proposing the module next time is a convenience.
  }
}

export const elegirCertificadoToken = (d: Dialogo, clave: string) => cambiar(d, { elegido: clave });
export const elegirIdentidad = (d: Dialogo, huella: string) => cambiar(d, { huella });
export const elegirApariencia = (d: Dialogo, apariencia: Apariencia) => cambiar(d, { apariencia });

export const editarAjustes = (d: Dialogo, cambio: Partial<Pick<AjustesFirmas, "tsa" | "ltv">>) =>
  d.cambiar((s) => ({ ...s, editados: { ...s.editados, ...cambio }, estadoAjustes: "" }));

/**
 * The edited address and flag with the module stored at this moment: a module that a certificate search
 * stored since the dialog opened is not put back to the one loaded then.
 */
export async function guardarAjustes(d: Dialogo): Promise<void> {
  const { editados, guardados } = d.obtener();
  const nuevos: AjustesFirmas = { tsa: editados.tsa, ltv: editados.ltv, pkcs11: guardados?.pkcs11 ?? editados.pkcs11 };
  try {
    const guardadosAhora = await firmaGuardarAjustes(nuevos);
    cambiar(d, {
      guardados: guardadosAhora,
      editados: guardadosAhora,
      estadoAjustes: traducir("digital.ajustesGuardados"),
    });
  } catch (error) {
    cambiar(d, { estadoAjustes: textoErrorFirma(error, traducir) });
  }
}

/** "Firmar y guardar…": the certificate (opened first when needed), the appearance, then the signed copy. */
export async function firmarConCertificado(m: Marco, d: Dialogo, clave: string): Promise<void> {
  const s = d.obtener();
  if (!puedeFirmar(s)) return;
  cambiar(d, { ocupado: true, error: "" });
  try {
    let certificado: CertificadoInfo | null | undefined;
    if (s.fuente === "p12") certificado = s.certificado ?? (await abrirCertificado(d));
    else if (s.fuente === "token") certificado = certificadoElegido(s)?.info;
    else certificado = identidadElegida(s)?.info;
    const origen = origenDe(s);
    if (!certificado || !origen) return;
    const pestana = buscarPestana(m, clave);
    if (!pestana || pestana.id === null) return;
    const dada = estampaDada(pestana.firmar);
    const lugares = m.tienda.obtener().firmas.lugares.get(pestana.id);
    const campo = dada ? campoDeEstampa(dada.estampa, lugares ? todosLosLugares(lugares) : []) : null;
    const tam = dada && pestana.info?.pages[dada.estampa.pagina];
    let apariencia: AparienciaUi | null = null;
    if (dada && tam && s.apariencia !== "invisible") {
      const { estampa } = dada;
      apariencia = {
        pagina: estampa.pagina,
        rect: rectApariencia(estampa.caja, tam, lineasDeFirma),
        firma: s.apariencia === "visible" ? estampa.firma : null,
        lineas: lineasApariencia(certificado.nombre, new Date(), traducir),
      };
    }
    const error = await guardarFirmaDigital(
      m,
      clave,
      origen,
      apariencia,
      campo,
      apariencia ? dada!.estampa.clave : null,
    );
    if (error !== "") cambiar(d, { error });
  } finally {
    cambiar(d, { ocupado: false });
  }
}

/** The changes of the tab that replacing its own file would lose, by their first kind. */
function textoPerder(m: Marco, p: Pestana): string | null {
  if (!m.tieneCambios(p)) return null;
  if (firmasSinGuardar(p)) return "firmar.perderFirmas";
  if (organizadaConCambios(p)) return "firmar.perderOrganizar";
  return "editar.perderEdiciones";
}

/**
 * Asks where, confirms what would be lost, signs, and on success takes the used stamp away, says where it
 * went and opens the copy with its report. Gives the text for the dialog's error line, empty when there is
 * none to show (done, or cancelled).
 */
export async function guardarFirmaDigital(
  m: Marco,
  clave: string,
  origen: Origen,
  apariencia: AparienciaUi | null,
  campo: string | null,
  estampaUsada: string | null,
): Promise<string> {
  const pestana = buscarPestana(m, clave);
  if (!pestana || pestana.id === null) return "";
  const id = pestana.id;
  const elegido = await elegirDestino(m, clave, {
    carpeta: () => carpetaDe(pestana.ruta),
    nombre: nombreFirmadoDigital(pestana.titulo, traducir),
    perdidas: (ahora) => [textoPerder(m, ahora)],
  });
  if (elegido === null) return "";
  const { destino, propia } = elegido;
  return enTrabajo(m, clave, async () => {
    if (buscarPestana(m, clave)?.id !== id) return "";
    let resultado;
    try {
      resultado = await firmarDigital(id, origen, campo, apariencia, destino);
    } catch (error) {
      return textoErrorGuardar(error, traducir);
    }
    if (estampaUsada !== null) cambiarFirmar(m, clave, (s) => quitarEstampa(s, estampaUsada));
    cerrarFirmaDigital(m);
    avisar(m, mensajeGuardado(destino, resultado, traducir), destino);
    await recargarRuta(m, destino);
    if (!propia) await abrirRuta(m, destino, conAviso);
    abrirPanelFirmas(m);
    return "";
  });
}

// The check of the active document's signatures

/** The document whose signatures are to be checked now, or null. */
function porComprobar(v: EstadoVentana): DocumentId | null {
  const p = pestanaActiva(v);
  if (!p || p.estado !== "lista" || p.id === null || !p.info) return null;
  if (!p.info.firmas_digitales && !v.digital.panel) return null;
  return v.digital.verificaciones.has(p.id) ? null : p.id;
}

function guardarVerificacion(m: Marco, id: DocumentId, resultado: ResultadoVerificacion): void {
  cambiarDigital(m, (d) => ({ ...d, verificaciones: new Map(d.verificaciones).set(id, resultado) }));
}

/**
 * Checks the active document once per id whenever its tab, its readiness, the panel or the reports held
 * change. An answer that comes after any of them changed is dropped, and the check is asked again when
 * the conditions hold again, so one document's report never shows for another.
 */
export function comprobarFirmas(m: Marco): () => void {
  let turno = 0;
  return observar(
    m.tienda,
    (v) => {
      const p = pestanaActiva(v);
      const id = porComprobar(v);
      return `${p?.clave ?? ""}|${p?.estado ?? ""}|${p?.id ?? ""}|${v.digital.panel}|${id ?? ""}`;
    },
    () => {
      const esta = ++turno;
      const id = porComprobar(m.tienda.obtener());
      if (id === null) return;
      verificarFirmas(id).then(
        (lista) => {
          if (esta === turno) guardarVerificacion(m, id, lista);
        },
        () => {
          if (esta === turno) guardarVerificacion(m, id, "error");
        },
      );
    },
  );
}
