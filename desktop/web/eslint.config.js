// The pages' lint: the recommended rules for browser ES modules, and for the Node tests. The
// desktop tests (tests/quobel/**/*.mjs, with tests/common/*.mjs), the MCP server's (tests/quobeld/mcp/*.mjs) and the build's page tools (desktop/tools/*.mjs) are linted with this file from the checkout's
// root (scripts/check-format), where `files` below is read from there.
import js from '@eslint/js';
import globals from 'globals';

// A name put on the page's global object is reachable by any script in the page; the screens
// reach each other by import, and app.js keeps the one export point the page tests call (the
// review reader, a bundle of its own, has its one name as well).
const windowExport = 'no new names on the global object: import it, or add it to the one export point in app.js';

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  // A catch that ignores its error names it all the same, for the reader.
  { rules: { 'no-unused-vars': ['error', { caughtErrors: 'none' }] } },
  {
    files: ['src/**/*.js', 'bundles/**/*.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.browser },
    rules: {
      'no-restricted-syntax': [
        'error',
        ...['window', 'globalThis', 'self'].flatMap((name) => [
          { selector: `AssignmentExpression[left.object.name='${name}']`, message: windowExport },
          {
            selector: `CallExpression[callee.object.name='Object'][callee.property.name=/^(assign|defineProperty|defineProperties)$/][arguments.0.name='${name}']`,
            message: windowExport,
          },
        ]),
      ],
    },
  },
  // The bridges are what put the application's one name, `quobel`, on the page.
  {
    files: ['bridge/**/*.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.browser },
  },
  {
    files: ['test/**/*.mjs', 'eslint.config.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.node },
  },
  // The desktop tests drive the page from Node: what they hand to the page runs in the browser.
  {
    files: ['tests/quobel/**/*.mjs', 'tests/common/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
  // The MCP server's tests speak to it from Node alone; the build's page tools run in Node.
  {
    files: ['tests/quobeld/mcp/*.mjs', 'desktop/tools/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.node },
  },
];
