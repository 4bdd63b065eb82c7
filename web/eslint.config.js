'use strict';
// The JavaScript's lint rules: ESLint's recommended set, with the globals of
// where each file runs. Run from the repository's root (.ci/run does):
//   web/node_modules/.bin/eslint -c web/eslint.config.js web tests/web bench
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  { ignores: ['web/node_modules/**', 'build/**', 'node_modules/**'] },
  js.configs.recommended,
  {
    files: ['**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'commonjs', globals: { ...globals.node } },
  },
  {
    files: ['web/public/**/*.js', 'web/public/**/*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
  },
  {
    // These hand functions to the page in the browser, which run there.
    files: ['tests/web/browser*.js', 'bench/web_startup.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
      'no-control-regex': 'off',  // terminals speak in control bytes
      eqeqeq: ['error', 'always'],
      'prefer-const': 'error',
      'no-var': 'error',
      // JavaScript's own naming: camelCase for functions and variables,
      // PascalCase for classes alone (a capitalised name is only ever called with new).
      camelcase: ['error', { properties: 'always' }],
      'new-cap': ['error', { newIsCap: true, capIsNew: true, properties: true }],
    },
  },
];
