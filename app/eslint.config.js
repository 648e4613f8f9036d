// The interface's lint: ESLint's and typescript-eslint's recommended rules over the sources and tests.
import js from "@eslint/js";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["node_modules/", "dist/", "backend/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    rules: {
      // A timer armed after the closures that clear it is declared before them.
      "prefer-const": ["error", { ignoreReadBeforeAssign: true }],
      // Leaving a key out of a copy takes it by name: `const { a: _a, ...resto } = x`.
      "@typescript-eslint/no-unused-vars": ["error", { ignoreRestSiblings: true }],
    },
  },
  {
    files: ["**/*.cjs"],
    languageOptions: { sourceType: "commonjs", globals: { module: "writable", require: "readonly" } },
  },
  {
    // Injected into the page before its scripts, as the shell's bridge is.
    files: ["tests/navegador/stub-puente.js"],
    languageOptions: { globals: { window: "readonly" } },
  },
);
