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
    // Classic scripts: the workers load them with importScripts and share their top-level names.
    files: ['web/*.js', 'bench/*.js'],
    ignores: [
      'web/colours.js',
      'web/kept_options.js',
      'web/legend.js',
      'web/page.js',
      'web/page_words.js',
      'web/preview.js',
      'web/preview_mesh.js',
      'web/preview_page.js',
      'web/preview_worker.js',
      'web/save_target.js',
      'web/stream_download.js',
    ],
    languageOptions: { sourceType: 'script' },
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
