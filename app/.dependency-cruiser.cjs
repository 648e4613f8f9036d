// The layers of the web interface (`src/`), from the bottom up. A module imports only modules of its own
// layer or of the layers below it, and no two folders import each other, not even through others.
//
//   1. base       src/base/       the transport, the command client and the shell's facilities (`cliente/`),
//                                 the message catalogue (`idioma/`), the stored preferences (`preferencias/`),
//                                 page ranges (`rangos/`), print jobs (`impresion/`)
//   2. models     src/modelos/    pure models by subject, no framework: the states, reducers and recipes of
//                                 search, conversions, digital signatures, editing, stamps, the organiser, the
//                                 viewer's geometry, the side bar, the start page and the menu; what several
//                                 subjects share lives in `comun/`
//   3. store      src/tienda/     the window's state over the subjects' models, the tabs and their reducer,
//                                 the store and the frame every flow works on
//   4. flows      src/flujos/     what ties the store to the commands and the shell: opening, saving, signing,
//                                 editing, organising, converting, printing, updating, the window's actions
//                                 (the ribbon's and the menu's, each with its guard), the window's keys and
//                                 tooltips
//   5. screens    src/pantallas/  every component, by subject (with the ribbon's definition); what several
//                                 screens share lives in `comun/`; they reach the back end only through
//                                 the flows, never the command client or the transport
//   6. start-up   src/main.tsx, src/pagina.tsx, src/aplicacion.tsx, src/arranque.ts: the page, the application
//                                 component and the wiring of the shell's events
//
// Inside a layer, one subject may use another's modules as long as no two folders end up importing each
// other. A piece two subjects need goes down to the lowest layer both stand on (into its `comun/`), never up.
// `./kiv test` runs this check (so does `npm run capas`); a broken rule fails the suite.

const capas = ["base", "modelos", "tienda", "flujos", "pantallas"];
const arranque = "^src/(main\\.tsx|pagina\\.tsx|aplicacion\\.tsx|arranque\\.ts)$";
// What lies in no layer: every module of src/ but the layers' and the start-up files.
const enCapa = [...capas.map((c) => `^src/${c}/`), arranque].join("|");

// The layers above each one: the modules it may not import.
const encima = (i) => [...capas.slice(i + 1).map((c) => `^src/${c}/`), arranque].join("|");

module.exports = {
  forbidden: [
    ...capas.map((capa, i) => ({
      name: `capa-${capa}`,
      comment: `${capa} imports only its own layer and those below it`,
      severity: "error",
      from: { path: `^src/${capa}/` },
      to: { path: encima(i) },
    })),
    {
      name: "fuera-de-capa",
      comment: "every module of src/ lies in one of the layers (or is one of the start-up files)",
      severity: "error",
      from: {},
      to: { path: "^src/", pathNot: enCapa },
    },
    {
      name: "fuera-de-capa-importa",
      comment: "a module outside the layers imports nothing, whether or not anything imports it",
      severity: "error",
      from: { path: "^src/", pathNot: enCapa },
      to: {},
    },
    {
      name: "fuera-de-capa-suelto",
      comment: "a module outside the layers that nothing imports and that imports nothing is still outside",
      severity: "error",
      from: { path: "^src/", pathNot: `${enCapa}|\\.css$`, orphan: true },
      to: {},
    },
    {
      name: "pantallas-por-flujos",
      comment: "a screen reaches the back end only through the flows: never the command client or the transport",
      severity: "error",
      from: { path: "^src/pantallas/" },
      to: { path: "^src/base/cliente/(comandos|transporte)\\.ts$" },
    },
    {
      name: "modelos-sin-marco",
      comment: "the base and the models are plain TypeScript: no Preact",
      severity: "error",
      from: { path: "^src/(base|modelos)/" },
      to: { path: "^preact($|/)|node_modules/preact/" },
    },
    {
      name: "sin-ciclos",
      comment: "no module reaches itself through its imports",
      severity: "error",
      from: { path: "^src/" },
      to: { circular: true },
    },
    {
      name: "sin-ciclos-de-carpetas",
      comment: "no folder reaches itself through its modules' imports",
      severity: "error",
      scope: "folder",
      from: { path: "^src/" },
      to: { circular: true },
    },
    {
      name: "sin-pruebas",
      comment: "the interface never imports its tests",
      severity: "error",
      from: { path: "^src/" },
      to: { path: "^tests/" },
    },
    {
      name: "resuelto",
      comment: "every import names a module that exists",
      severity: "error",
      from: {},
      to: { couldNotResolve: true },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsConfig: { fileName: "tsconfig.json" },
    tsPreCompilationDeps: true,
    exclude: { path: "\\.css$" },
  },
};
