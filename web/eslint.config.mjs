// ESLint's recommended rules over the page, its worker, its archive reader and
// their tests; run by CI's static analysis, where any finding fails.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  // The page's modules, and the worker's, which the archive reader and the
  // file reader serve in Node's tests as well.
  { files: ['page.js', 'page_element.js', 'table.js'], languageOptions: { globals: globals.browser } },
  { files: ['scan_worker.js', 'file_reader.js', 'zip.js', 'zip_records.js'], languageOptions: { globals: globals.worker } },
  // The tests run in Node, and hand functions to the browsers to run there.
  { files: ['tests/**/*.mjs'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
