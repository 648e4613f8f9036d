import { defineConfig } from "vitest/config";

// The build is exactly three files in dist/: the page, one module script and one style sheet, which the
// back end embeds in the executable.
export default defineConfig({
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: { output: { codeSplitting: false } },
  },
  publicDir: false,
  // The test sources lie outside the interface's tsconfig, so its JSX settings are given here for all.
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "unidad",
          include: ["tests/unidad/**/*.test.{ts,tsx}"],
          environment: "node",
          // A test that imports the whole page from cold can take seconds on a loaded machine.
          testTimeout: 30_000,
        },
      },
      {
        extends: true,
        test: {
          name: "navegador",
          include: ["tests/navegador/**/*.test.ts"],
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 60_000,
          fileParallelism: false,
        },
      },
      {
        // The real program on a display (./kiv runs these under Xvfb).
        extends: true,
        test: {
          name: "extremo",
          include: ["tests/extremo/**/*.test.ts"],
          environment: "node",
          testTimeout: 120_000,
          hookTimeout: 120_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
