// ESLint's recommended rules over the page, its worker, its archive reader and
// their tests; run by CI's static analysis, where any finding fails.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  // The page's modules, and the worker's, which serve in Node's tests as well.
  // The pure logic (columns.js, comparison.js, csv.js, row_state.js,
  // shown.js, source_sending.js, file_change.js) has no globals but the language's: a DOM or
  // worker name there is an error.
  { files: ['page.js', 'page_element.js', 'table.js'], languageOptions: { globals: globals.browser } },
  {
    files: ['scan_worker.js', 'scanner.js', 'source_queue.js', 'source_reading.js', 'page_reads.js', 'file_reader.js',
      'zip.js', 'zip_records.js'],
    languageOptions: { globals: globals.worker },
  },
  // The tests run in Node, and hand functions to the browsers to run there.
  { files: ['tests/**/*.mjs'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
