// The page's scanner in Node: the very WebAssembly module the worker runs
// (FWTALLY_SCANNER_MODULE, the build's fwtally_module.js), which is built for a
// worker and asks a worker's scope for its own address alone.

import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';

import { scannerOf } from '../../worker/scanner.js';

/** @returns {Promise<import('../../worker/scanner.js').Scanner>} */
export async function scannerInNode() {
  const path = process.env.FWTALLY_SCANNER_MODULE;
  assert.ok(path, 'FWTALLY_SCANNER_MODULE names the scanner module the build made');
  const address = pathToFileURL(path).href;
  /** @type {any} */ (globalThis).self ??= { location: { href: address } };
  /** @type {{ default: () => Promise<import('fwtally-scanner').Scanner> }} */
  const { default: createFwtally } = await import(address);
  return scannerOf(await createFwtally());
}
