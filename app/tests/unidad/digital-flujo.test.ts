// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CertificadoInfo, InfoDocumento, VerificacionFirma } from "../../src/base/cliente/tipos";
import { dialogoInicial, rectApariencia } from "../../src/modelos/digital/modelo";
import { lugaresNuevos, guardarLugares } from "../../src/modelos/estampar/lugares";
import {
  agregarEstampa,
  deshacerColocadas,
  seleccionarEstampa,
  type EstampaColocada,
} from "../../src/modelos/estampar/modelo";
import { tieneCambios } from "../../src/tienda/cambios";
import { ventanaInicial } from "../../src/tienda/estado";
import { buscarPestana, crearMarco, despachar } from "../../src/tienda/marco";
import { crearTienda } from "../../src/tienda/tienda";
import { firmaVerificada, infoDe } from "./documentos";
import { esperando, fallar, llamadasDe, pausa, reiniciarPuente, responder, responderGuardar } from "./puente-diferido";

vi.mock("../../src/base/cliente/transporte", async () => (await import("./puente-diferido")).transporte);
vi.spyOn(navigator, "language", "get").mockReturnValue("es-AR");

const d = await import("../../src/flujos/documentos");
const g = await import("../../src/flujos/digital");
const f = await import("../../src/flujos/estampar");
const { cambiarModo } = await import("../../src/flujos/modo");
const { herramientaInicio, seguirPendiente } = await import("../../src/flujos/pendiente");
const { accionesMenu } = await import("../../src/flujos/menu");
const { adaptarMenuPc, conAcciones, definicionMenu } = await import("../../src/modelos/menu/definicion");
const { traducir } = await import("../../src/base/idioma/traduccion");

const marco = () => crearMarco(crearTienda(ventanaInicial([], "inicio")), tieneCambios);
type M = ReturnType<typeof marco>;

const ana: CertificadoInfo = {
  nombre: "ANA PÉREZ",
  emisor: "AC Raíz",
  identificador: null,
  serie: "01",
  desde: "2024-01-01T00:00:00Z",
  hasta: "2099-01-01T00:00:00Z",
  huella: "ab",
  uso_firma: true,
};

async function abrirTab(m: M, ruta: string, id: number, info: InfoDocumento = infoDe(2)): Promise<string> {
  const clave = d.abrirRuta(m, ruta);
  await pausa();
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", info);
  await responder("indice", []);
  return clave;
}

/** Answers the load of a tab a flow opened. */
async function cargarAbierta(id: number) {
  await responder("abrir_documento", { id, locked: false });
  await responder("info_documento", infoDe(1));
  await responder("indice", []);
}

const nuevoDialogo = (conEstampa = false) => crearTienda(dialogoInicial(conEstampa));

/** A dialog with a file chosen and a password typed. */
async function conArchivo(dialogo = nuevoDialogo(), ruta = "/certs/ana.p12", contrasena = "clave") {
  const eleccion = g.elegirArchivoP12(dialogo);
  expect(esperando("shell:dialogo.abrir")).toEqual([
    { filtros: [{ nombre: "Certificados", extensiones: ["p12", "pfx"] }] },
  ]);
  await responder("shell:dialogo.abrir", [ruta]);
  await eleccion;
  g.escribirContrasena(dialogo, contrasena);
  return dialogo;
}

/** Answers the save dialog in the document's folder with `destino`. */
async function elegirDestino(destino: string, carpeta = "/docs") {
  await responder("shell:rutas.carpeta", carpeta);
  await responder("shell:rutas.unir", `${carpeta}/propuesto.pdf`);
  await responderGuardar(destino);
}

const resultado = { nivel: "B-B", avisos: [], firmante: ana };

beforeEach(reiniciarPuente);

describe("the certificate of a .p12 file", () => {
  it("goes when the file or the password changes, and signing opens it again first", async () => {
    const m = marco();
    const clave = await abrirTab(m, "/docs/a.pdf", 1);
    const dialogo = await conArchivo();
    void g.abrirCertificado(dialogo);
    await responder("certificado_p12", ana);
    expect(dialogo.obtener().certificado).toEqual(ana);

    g.escribirContrasena(dialogo, "clave2");
    expect(dialogo.obtener().certificado).toBeNull();

    // An answer for a password that has changed since is not the certificate of the one typed now.
    void g.abrirCertificado(dialogo);
    g.escribirContrasena(dialogo, "clave3");
    await responder("certificado_p12", ana);
    expect(dialogo.obtener().certificado).toBeNull();

    void g.abrirCertificado(dialogo);
    await responder("certificado_p12", ana);
    const eleccion = g.elegirArchivoP12(dialogo);
    await responder("shell:dialogo.abrir", ["/certs/otro.pfx"]);
    await eleccion;
    expect(dialogo.obtener()).toMatchObject({ archivo: "/certs/otro.pfx", certificado: null, contrasena: "clave3" });

    const firma = g.firmarConCertificado(m, dialogo, clave);
    expect(dialogo.obtener()).toMatchObject({ ocupado: true, error: "" });
    expect(await responder("certificado_p12", ana)).toEqual({ ruta: "/certs/otro.pfx", contrasena: "clave3" });
    await elegirDestino("/docs/a-firmado.pdf");
    expect(await responder("firmar_digital", resultado)).toEqual({
      id: 1,
      origen: { tipo: "p12", ruta: "/certs/otro.pfx", contrasena: "clave3" },
      campo: null,
      apariencia: null,
      destino: "/docs/a-firmado.pdf",
    });
    await cargarAbierta(2);
    await firma;
    expect(llamadasDe("certificado_p12")).toHaveLength(4);
  });

  it("a wrong password says so and stays typed; the next try sends it again", async () => {
    const m = marco();
    const clave = await abrirTab(m, "/docs/a.pdf", 1);
    const dialogo = await conArchivo(undefined, "/certs/ana.p12", "mala");
    const firma = g.firmarConCertificado(m, dialogo, clave);
    await fallar("certificado_p12", { tipo: "Contrasena" });
    await firma;
    expect(dialogo.obtener()).toMatchObject({
      contrasena: "mala",
      certificado: null,
      ocupado: false,
      error: "La contraseña no es correcta.",
    });
    expect(llamadasDe("shell:dialogo.guardar")).toEqual([]);
    void g.abrirCertificado(dialogo);
    expect(esperando("certificado_p12")).toEqual([{ ruta: "/certs/ana.p12", contrasena: "mala" }]);
  });

  it("cancelling the save dialog leaves the dialog open without an error", async () => {
    const m = marco();
    const clave = await abrirTab(m, "/docs/a.pdf", 1);
    g.abrirFirmaDigital(m, clave);
    const dialogo = await conArchivo();
    void g.abrirCertificado(dialogo);
    await responder("certificado_p12", ana);
    const firma = g.firmarConCertificado(m, dialogo, clave);
    await responder("shell:rutas.carpeta", "/docs");
    await responder("shell:rutas.unir", "/docs/a-firmado.pdf");
    await responderGuardar(null);
    await firma;
    expect(dialogo.obtener()).toMatchObject({ error: "", ocupado: false, contrasena: "clave" });
    expect(m.tienda.obtener().digital.dialogo).toBe(clave);
    expect(llamadasDe("firmar_digital")).toEqual([]);
  });
});

describe("a token", () => {
  it("proposes the stored module; one that finds certificates becomes the stored one", async () => {
    const dialogo = nuevoDialogo();
    void g.iniciarDialogo(dialogo);
    await responder("firma_ajustes", { tsa: "https://tsa.example", ltv: true, pkcs11: "/viejo.so" });
    void g.elegirFuente(dialogo, "token");
    await responder("pkcs11_bibliotecas", ["/usr/lib/opensc.so"]);
    expect(dialogo.obtener()).toMatchObject({ modulo: "/viejo.so", sugerencias: ["/usr/lib/opensc.so"] });
    // Shown again, the source asks nothing more.
    void g.elegirFuente(dialogo, "p12");
    void g.elegirFuente(dialogo, "token");
    expect(esperando("pkcs11_bibliotecas")).toEqual([]);

    g.elegirModulo(dialogo, "/usr/lib/opensc.so");
    void g.buscarTokens(dialogo);
    expect(dialogo.obtener().ocupado).toBe(true);
    await responder("pkcs11_tokens", [
      { ranura: 4, nombre: "DNI" },
      { ranura: 9, nombre: "Otro" },
    ]);
    expect(dialogo.obtener()).toMatchObject({ ranura: 4, ocupado: false });
    g.escribirPin(dialogo, "1234");
    void g.buscarCertificados(dialogo);
    expect(await responder("pkcs11_certificados", [{ ranura: 4, token: "DNI", id: "a1", info: ana }])).toEqual({
      modulo: "/usr/lib/opensc.so",
      ranura: 4,
      pin: "1234",
    });
    expect(dialogo.obtener()).toMatchObject({ elegido: "4:a1", ocupado: false });
    expect(
      await responder("firma_guardar_ajustes", { tsa: "https://tsa.example", ltv: true, pkcs11: "/usr/lib/opensc.so" }),
    ).toEqual({ nuevos: { tsa: "https://tsa.example", ltv: true, pkcs11: "/usr/lib/opensc.so" } });

    // "Guardar ajustes" keeps the module stored just now, not the one loaded on opening.
    g.editarAjustes(dialogo, { tsa: "" });
    void g.guardarAjustes(dialogo);
    expect(await responder("firma_guardar_ajustes", { tsa: "", ltv: true, pkcs11: "/usr/lib/opensc.so" })).toEqual({
      nuevos: { tsa: "", ltv: true, pkcs11: "/usr/lib/opensc.so" },
    });
    expect(dialogo.obtener()).toMatchObject({ estadoAjustes: "Ajustes guardados.", guardados: { tsa: "" } });

    // The stored module finding certificates again stores nothing.
    void g.buscarCertificados(dialogo);
    await responder("pkcs11_certificados", [{ ranura: 4, token: "DNI", id: "a1", info: ana }]);
    expect(esperando("firma_guardar_ajustes")).toEqual([]);
  });

  it("an address typed before the stored settings arrive stays as typed", async () => {
    const dialogo = nuevoDialogo();
    void g.iniciarDialogo(dialogo);
    g.editarAjustes(dialogo, { tsa: "ftp://127.0.0.1/tsa" });
    await responder("firma_ajustes", { tsa: "https://tsa.example", ltv: true, pkcs11: "/viejo.so" });
    expect(dialogo.obtener()).toMatchObject({
      editados: { tsa: "ftp://127.0.0.1/tsa" },
      guardados: { tsa: "https://tsa.example" },
      modulo: "/viejo.so",
    });
  });

  it("a wrong PIN keeps it typed; a failed listing of modules and settings say nothing", async () => {
    const dialogo = nuevoDialogo();
    void g.iniciarDialogo(dialogo);
    await fallar("firma_ajustes", "unknown command firma_ajustes");
    void g.elegirFuente(dialogo, "token");
    await fallar("pkcs11_bibliotecas", { tipo: "Interno" });
    expect(dialogo.obtener()).toMatchObject({
      guardados: { tsa: "", ltv: false, pkcs11: "" },
      sugerencias: [],
      error: "",
    });
    g.elegirModulo(dialogo, "/m.so");
    void g.buscarTokens(dialogo);
    await responder("pkcs11_tokens", [{ ranura: 0, nombre: "DNI" }]);
    g.escribirPin(dialogo, "0000");
    void g.buscarCertificados(dialogo);
    await fallar("pkcs11_certificados", { tipo: "Pin" });
    expect(dialogo.obtener()).toMatchObject({ pin: "0000", error: "El PIN no es correcto.", ocupado: false });
  });
});

describe("signing with a stamp", () => {
  const estampa = (clave: string, x: number): EstampaColocada => ({
    clave,
    firma: `g-${clave}`,
    pagina: 1,
    caja: { x, y: 700, ancho: 150, alto: 80 },
    fecha: false,
    rotacion: 0,
  });

  it("of two placed, sends only the selected one with its field, then removes it as one undo step", async () => {
    const m = marco();
    const clave = await abrirTab(m, "/docs/contrato.pdf", 3);
    cambiarModo(m, clave, "firmar");
    f.cambiarFirmar(m, clave, (s) => agregarEstampa(agregarEstampa(s, estampa("a", 40)), estampa("b", 300)));
    f.cambiarFirmar(m, clave, (s) => seleccionarEstampa(s, "b"));
    // A signature field under the centre of "b" (375, 740), found by the places search.
    m.tienda.cambiar((v) => ({
      ...v,
      firmas: {
        ...v.firmas,
        lugares: new Map([
          [
            3,
            guardarLugares(lugaresNuevos(2), 0, 2, [
              {
                pagina: 1,
                rect: { x0: 290, y0: 690, x1: 460, y1: 790 },
                tipo: "campo",
                etiqueta: "Firma",
                campo: "Cliente",
              },
            ]),
          ],
        ]),
      },
    }));
    const antes = buscarPestana(m, clave)!.firmar!;
    g.abrirFirmaDigital(m, clave);
    const dialogo = await conArchivo(nuevoDialogo(true));
    void g.abrirCertificado(dialogo);
    await responder("certificado_p12", ana);
    const firma = g.firmarConCertificado(m, dialogo, clave);
    await elegirDestino("/docs/contrato-firmado.pdf");
    const args = await responder("firmar_digital", {
      nivel: "B-T",
      avisos: [{ tipo: "LtvSinSello" }],
      firmante: ana,
    });
    expect(args).toMatchObject({
      id: 3,
      campo: "Cliente",
      apariencia: {
        pagina: 1,
        firma: "g-b",
        rect: rectApariencia(estampa("b", 300).caja, { height: 792 }, 2),
        lineas: [
          "Firmado digitalmente por ANA PÉREZ",
          expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d [+-]\d\d:\d\d$/),
        ],
      },
    });
    const despues = buscarPestana(m, clave)!.firmar!;
    expect(despues.colocadas.map((e) => e.clave)).toEqual(["a"]);
    expect(deshacerColocadas(despues).colocadas).toEqual(antes.colocadas);
    expect(m.tienda.obtener().digital.dialogo).toBeNull();
    expect(m.tienda.obtener().aviso).toEqual({
      texto:
        "Firma digital guardada en /docs/contrato-firmado.pdf (nivel PAdES B-T). " +
        "Se agregó la información de revocación, pero sin sello de tiempo la firma queda en nivel B-B.",
      ruta: "/docs/contrato-firmado.pdf",
    });
    // The copy opens in its tab, then the panel shows its report.
    expect(esperando("abrir_documento")).toEqual([{ ruta: "/docs/contrato-firmado.pdf" }]);
    expect(m.tienda.obtener().digital.panel).toBe(false);
    await cargarAbierta(4);
    await firma;
    expect(m.tienda.obtener().digital.panel).toBe(true);
    expect(buscarPestana(m, m.tienda.obtener().pestanas.activa!)!.ruta).toBe("/docs/contrato-firmado.pdf");
  });

  it("as text only sends no picture; an invisible signature sends no appearance but still its field", async () => {
    for (const [apariencia, esperado] of [
      ["texto", null],
      ["invisible", undefined],
    ] as const) {
      reiniciarPuente();
      const m = marco();
      const clave = await abrirTab(m, "/docs/a.pdf", 1);
      cambiarModo(m, clave, "firmar");
      f.cambiarFirmar(m, clave, (s) => agregarEstampa(s, estampa("a", 300)));
      m.tienda.cambiar((v) => ({
        ...v,
        firmas: {
          ...v.firmas,
          lugares: new Map([
            [
              1,
              guardarLugares(lugaresNuevos(2), 0, 2, [
                {
                  pagina: 1,
                  rect: { x0: 290, y0: 690, x1: 460, y1: 790 },
                  tipo: "campo",
                  etiqueta: "Firma del testigo",
                  campo: null,
                },
              ]),
            ],
          ]),
        },
      }));
      const dialogo = await conArchivo(nuevoDialogo(true));
      g.elegirApariencia(dialogo, apariencia);
      void g.abrirCertificado(dialogo);
      await responder("certificado_p12", ana);
      const firma = g.firmarConCertificado(m, dialogo, clave);
      await elegirDestino("/docs/a-firmado.pdf");
      const args = await responder("firmar_digital", resultado);
      expect(args["campo"]).toBe("Firma del testigo");
      expect((args["apariencia"] as { firma: unknown } | null)?.firma).toBe(esperado);
      await cargarAbierta(2);
      await firma;
      // An invisible signature leaves the stamp where it was.
      expect(buscarPestana(m, clave)!.firmar!.colocadas).toHaveLength(apariencia === "invisible" ? 1 : 0);
    }
  });

  it("over the document's own file asks about the placed stamps first; refusing signs nothing", async () => {
    const m = marco();
    const clave = await abrirTab(m, "/docs/a.pdf", 1);
    cambiarModo(m, clave, "firmar");
    f.cambiarFirmar(m, clave, (s) => agregarEstampa(s, estampa("a", 300)));
    const dialogo = await conArchivo(nuevoDialogo(true));
    void g.abrirCertificado(dialogo);
    await responder("certificado_p12", ana);
    const firma = g.firmarConCertificado(m, dialogo, clave);
    await elegirDestino("/docs/a.pdf");
    const pregunta = m.tienda.obtener().confirmacion!;
    expect(pregunta.peticion).toMatchObject({
      titulo: "¿Descartar los cambios?",
      peligro: true,
      texto: "Las firmas colocadas en este documento todavía no se guardaron y se perderán al reemplazar el archivo.",
    });
    pregunta.responder(false);
    await firma;
    expect(llamadasDe("firmar_digital")).toEqual([]);
    expect(dialogo.obtener()).toMatchObject({ error: "", ocupado: false });
  });

  it("a certified document gives its own text in the dialog, and the dialog stays", async () => {
    const m = marco();
    const clave = await abrirTab(m, "/docs/a.pdf", 1);
    g.abrirFirmaDigital(m, clave);
    const dialogo = await conArchivo();
    void g.abrirCertificado(dialogo);
    await responder("certificado_p12", ana);
    const firma = g.firmarConCertificado(m, dialogo, clave);
    await elegirDestino("/docs/a-firmado.pdf");
    await fallar("firmar_digital", { tipo: "Motor", detalle: { tipo: "Certificado" } });
    await firma;
    expect(dialogo.obtener().error).toBe(
      "Este documento está certificado por su autor y no admite más cambios: firmarlo invalidaría la certificación.",
    );
    expect(m.tienda.obtener().digital.dialogo).toBe(clave);
    expect(m.tienda.obtener().aviso).toBeNull();
  });
});

describe("checking the active document's signatures", () => {
  const informe = (nombre: string): VerificacionFirma[] => [
    firmaVerificada({
      campo: "F",
      firmante: { ...ana, nombre },
      nombre_declarado: null,
      hora_declarada: null,
    }),
  ];
  const firmado = { ...infoDe(1), firmas_digitales: true };
  const held = (m: M) => m.tienda.obtener().digital.verificaciones;

  it("quick switches between two signed documents never file one's report under the other", async () => {
    const m = marco();
    const dejar = g.comprobarFirmas(m);
    const a = await abrirTab(m, "/a.pdf", 1, firmado);
    expect(esperando("verificar_firmas")).toEqual([{ id: 1 }]);
    const b = await abrirTab(m, "/b.pdf", 2, firmado);
    despachar(m, { tipo: "activar", clave: a });
    expect(esperando("verificar_firmas")).toEqual([{ id: 1 }, { id: 2 }, { id: 1 }]);
    // The answers of the requests made before the switches arrive while A is active: both are dropped.
    await responder("verificar_firmas", informe("A antiguo"));
    await responder("verificar_firmas", informe("B"));
    expect(held(m).size).toBe(0);
    await responder("verificar_firmas", informe("A"));
    expect(held(m).get(1)).toEqual(informe("A"));
    despachar(m, { tipo: "activar", clave: b });
    await responder("verificar_firmas", informe("B"));
    expect([...held(m)]).toEqual([
      [1, informe("A")],
      [2, informe("B")],
    ]);
    // A held report is never asked again.
    despachar(m, { tipo: "activar", clave: a });
    g.alternarPanelFirmas(m);
    expect(esperando("verificar_firmas")).toEqual([]);
    dejar();
  });

  it("a failure is held and not asked again; a document without signatures is checked only with the panel open", async () => {
    const m = marco();
    const dejar = g.comprobarFirmas(m);
    const a = await abrirTab(m, "/a.pdf", 1, firmado);
    await fallar("verificar_firmas", { tipo: "Motor", detalle: { tipo: "Corrupt" } });
    expect(held(m).get(1)).toBe("error");
    const b = await abrirTab(m, "/b.pdf", 2);
    expect(esperando("verificar_firmas")).toEqual([]);
    g.alternarPanelFirmas(m);
    expect(await responder("verificar_firmas", [])).toEqual({ id: 2 });
    despachar(m, { tipo: "activar", clave: a });
    g.alternarPanelFirmas(m);
    despachar(m, { tipo: "activar", clave: b });
    despachar(m, { tipo: "activar", clave: a });
    expect(llamadasDe("verificar_firmas")).toEqual([{ id: 1 }, { id: 2 }]);
    dejar();
  });
});

it("the home screen's tile opens a PDF, then signs it and opens the dialog for its tab", async () => {
  const m = marco();
  const dejar = seguirPendiente(m);
  const hecho = herramientaInicio(m, "firmaDigital");
  await responder("shell:dialogo.abrir", ["/a.pdf"]);
  await cargarAbierta(3);
  await hecho;
  const pestana = m.tienda.obtener().pestanas.pestanas[0]!;
  expect(pestana.modo).toBe("firmar");
  expect(m.tienda.obtener().digital.dialogo).toBe(pestana.clave);
  dejar();
});

it("the Firmar menu offers the dialog and the panel: the dialog for a ready tab only, the panel toggled", async () => {
  const m = marco();
  const acciones = accionesMenu(m, () => undefined);
  const firmar = conAcciones(
    adaptarMenuPc(definicionMenu(traducir, "sistema")),
    (id) => acciones[id] !== undefined,
  ).find((n) => n.tipo === "submenu" && n.texto === "Firmar");
  const ids = firmar?.tipo === "submenu" ? firmar.nodos.flatMap((n) => (n.tipo === "item" ? [n.id] : [])) : [];
  expect(ids).toEqual(expect.arrayContaining(["firmaDigital", "verificarFirmas"]));
  // On the home screen there is no tab to sign.
  acciones.firmaDigital!();
  expect(m.tienda.obtener().digital.dialogo).toBeNull();
  const clave = await abrirTab(m, "/docs/a.pdf", 1);
  acciones.firmaDigital!();
  expect(m.tienda.obtener().digital.dialogo).toBe(clave);
  acciones.verificarFirmas!();
  expect(m.tienda.obtener().digital.panel).toBe(true);
  acciones.verificarFirmas!();
  expect(m.tienda.obtener().digital.panel).toBe(false);
});
