// The page's and its tests' JavaScript: ESLint's recommended rules, with each file's own globals
// (the page's window, a worker's self, a service worker's, Node's for the tools and tests).
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    files: ['**/*.js', '**/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
  },
  {
    // Classic scripts: the service worker (registered as one) and the benchmark's workers.
    files: ['web/sw.js', 'bench/*.js'],
    languageOptions: { sourceType: 'script' },
  },
  {
    // The page's workers are module workers, in which importScripts throws.
    files: ['web/*.js'],
    ignores: ['web/sw.js'],
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'importScripts', message: 'a module worker imports its modules instead' },
      ],
    },
  },
  {
    files: ['web/*.js', 'bench/*.js'],
    languageOptions: { globals: { ...globals.browser, ...globals.worker } },
  },
  { files: ['web/sw.js'], languageOptions: { globals: globals.serviceworker } },
  {
    files: ['**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
