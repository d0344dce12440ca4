// ESLint's recommended rules over the page, its worker, its archive reader,
// their tests and the page's benchmark; run by CI's static analysis from the
// checkout's root, where any finding fails:
//
//   web/node_modules/.bin/eslint -c web/eslint.config.mjs --max-warnings 0 web bench
//
// Each folder's globals are those of the thread it runs on.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['web/node_modules/', 'build/'] },
  js.configs.recommended,
  // The window's thread.
  { files: ['web/window/**/*.js'], languageOptions: { globals: globals.browser } },
  // The worker's thread, and the archive reader it runs (in Node's tests too).
  { files: ['web/worker/**/*.js', 'web/archive/**/*.js'], languageOptions: { globals: globals.worker } },
  // web/logic/ and web/boundary/ are pure: no globals but the language's, so
  // that a DOM or worker name there is an error.
  // The tests and the benchmark run in Node, and hand functions to the
  // browsers to run there.
  {
    files: ['web/tests/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
