// ESLint's recommended rules over the page, its worker, its archive reader and
// their tests; run by CI's static analysis, where any finding fails.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  // Three classic scripts: the page, and the worker made of the archive reader
  // and the worker's own script, joined into one, with the scanner's module.
  {
    files: ['page.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser, fwtallyReaderSource: 'readonly' } },
  },
  { files: ['zip.js'], languageOptions: { sourceType: 'script', globals: globals.worker } },
  {
    files: ['scan_worker.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.worker, fwtallyZip: 'readonly', createFwtally: 'readonly' } },
  },
  // The tests run in Node, and hand functions to the browsers to run there.
  { files: ['tests/**/*.mjs'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
