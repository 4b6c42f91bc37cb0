// Lint of the page: the recommended rules of ESLint and typescript-eslint, and React's hooks rules
// (the rules of hooks, effect dependencies, and the compiler's checks of purity and state updates).
// Layout is prettier's (.prettierrc.json), so no rule here is about it.
//
//   npm run lint
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { ecmaVersion: 2022, sourceType: "module" },
    rules: {
      // These two only say where the React compiler would skip a component; the page is not built
      // with the compiler.
      "react-hooks/incompatible-library": "off",
      "react-hooks/preserve-manual-memoization": "off",
    },
  },
);
