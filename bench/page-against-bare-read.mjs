// Times the browser page against bare pages that only read the same bytes, in
// each engine, and prints each time with its ratio to the bare read: the page's
// cost over the reading the browser does anyway. Each way runs once a round, in
// turn, and the median of the rounds is printed.
//
//   node bench/page-against-bare-read.mjs [--http] SITE IMAGE [ENGINE...]
//   node bench/page-against-bare-read.mjs [--http] SITE --files 10,100,1000 [--size BYTES] [ENGINE...]
//
// The pages are opened from file:// URLs, or with --http from a server on
// 127.0.0.1 that this benchmark runs.
// The first form times one image, against five ways of reading it bare. The
// second times the work people do: many firmware-sized images (2 MiB, three
// markers each, made here; --size sets another size) chosen at once, and the
// same images as one archive of stored members, three revisions a model's
// folder under seven vendors' folders, against bare pages that read them one after another with
// file.stream(), and into one buffer of their own (a BYOB reader), by the
// page's thread and by a worker, with the first file's time; each time is
// given with its ratio to the fastest bare read; for the largest count it also reports,
// in Chromium, the longest main-thread task during the read (but for the one
// in which the browser hands the files over, of which the page's part is
// given), and how long Cancel takes to end the read; and, with the archive's
// rows in the table, the time from each thing people do with them to the next
// frame.
//
// SITE is the built page (build/web/web/site); IMAGE a file, in the page cache
// for a warm read (bench/compare-with-cat.sh writes firmware-like.bin).
// FWTALLY_BENCH_ROUNDS sets the rounds (default 5 for one image, 3 for many).
// FWTALLY_BENCH_PARTS, set, has each form time, in the same rounds, the parts
// of the page's work, from the fastest bare read to the page: a bare worker
// that reads each file through its stream, one that reads it into one buffer
// of 1 MiB (the page's reader's, without the scan), and the page's own worker
// (the one built beside SITE), handed the files by a bare page that only counts
// the ends it tells: the page less its table; for many files, each part's
// first file's end too. FWTALLY_BENCH_ARCHIVES_ONLY, set, times the archives
// alone: WebKit's driver gives up on choosing 10,000 files at once.
// The engines' programs come from the same variables as the page's tests:
// FWTALLY_CHROMIUM, FWTALLY_FIREFOX, FWTALLY_WEBKIT_DRIVER and
// FWTALLY_MINIBROWSER; WebKit needs an X server (xvfb-run). Needs the page
// tests' npm modules in web/node_modules, and python3 for the archives.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { launch } from '../web/tests/browser/engines.mjs';
import { startStaticServer } from '../web/tests/support/static_server.mjs';

/**
 * @typedef {import('../web/tests/browser/engines.mjs').Browser} Browser
 * @typedef {import('../web/tests/browser/engines.mjs').EngineName} EngineName
 * @typedef {{ elapsed: number, first: number }} PartTime
 */

const overHttp = process.argv[2] === '--http';
const [site, ...rest] = process.argv.slice(overHttp ? 3 : 2);
const manyFiles = rest[0] === '--files';
const counts = manyFiles ? rest[1].split(',').map(Number) : [];
const sized = manyFiles && rest[2] === '--size';
const imageSize = sized ? Number(rest[3]) : 2 ** 21;
const image = manyFiles ? null : rest[0];
const engines = rest.slice(manyFiles ? (sized ? 4 : 2) : 1);
const rounds = Number(process.env.FWTALLY_BENCH_ROUNDS ?? (manyFiles ? 3 : 5));
const timeParts = process.env.FWTALLY_BENCH_PARTS !== undefined;
const archivesOnly = process.env.FWTALLY_BENCH_ARCHIVES_ONLY !== undefined;
if (!site || (!image && !(counts.every((count) => count > 0) && imageSize >= 64))) {
  console.error('usage: node bench/page-against-bare-read.mjs [--http] SITE IMAGE [ENGINE...]\n' +
    '       node bench/page-against-bare-read.mjs [--http] SITE --files N[,N...] [--size BYTES] [ENGINE...]');
  process.exit(64);
}
const mebibyte = 2 ** 20;
const sizeText = imageSize % mebibyte === 0 ? `${imageSize / mebibyte} MiB` : `${(imageSize / 1024).toFixed(0)} KiB`;

// The bare pages: a file input, and the read of every file chosen, one after
// another, timed from the choice to the last byte. Each way of reading that the
// page might take. The longest task during the read is noted as for the page:
// the browser's own reading makes long tasks, which tells the page's part.
const streamRead = `async (file) => {
    const reader = file.stream().getReader();
    let bytes = 0;
    for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) bytes += chunk.value.length;
    return bytes;
  }`;
// The fastest read a page can make is a reader into a buffer of its own, where
// the engine's stream allows one (a BYOB reader): where it refuses, the way is
// reported as refused rather than timed some other way. The reader is held by
// a global while it reads: Chromium's collector may take a stream whose read
// into a buffer is under way where nothing else holds it, and that read never
// ends (web/worker/file_reader.js holds its readers for the same reason).
const bufferRead = (/** @type {number} */ length) => `async (file) => {
    const reader = file.stream().getReader({ mode: 'byob' });
    globalThis.readerReading = reader;
    let bytes = 0;
    let buffer = new ArrayBuffer(${length});
    for (let chunk = await reader.read(new Uint8Array(buffer)); !chunk.done; chunk = await reader.read(new Uint8Array(buffer))) {
      bytes += chunk.value.length;
      buffer = chunk.value.buffer;
    }
    return bytes;
  }`;
const oneBufferRead = bufferRead(2 ** 24);
// Each bare way: how it reads a file, and whether a worker does it, as the
// page's worker does, or the page's own thread.
/** @type {Record<string, { read: string, inWorker: boolean }>} */
const bareReads = {
  'file.stream()': { read: streamRead, inWorker: false },
  'one 16 MiB buffer': { read: oneBufferRead, inWorker: false },
  'one 16 MiB buffer, in a worker': { read: oneBufferRead, inWorker: true },
  '1 MiB slices': {
    read: `async (file) => {
    let bytes = 0;
    for (let at = 0; at < file.size; at += 2 ** 20) bytes += (await file.slice(at, at + 2 ** 20).arrayBuffer()).byteLength;
    return bytes;
  }`,
    inWorker: false,
  },
  '8 MiB slices': {
    read: `async (file) => {
    let bytes = 0;
    for (let at = 0; at < file.size; at += 2 ** 23) bytes += (await file.slice(at, at + 2 ** 23).arrayBuffer()).byteLength;
    return bytes;
  }`,
    inWorker: false,
  },
};
const bareWays = manyFiles ? ['file.stream()', 'one 16 MiB buffer', 'one 16 MiB buffer, in a worker']
  : Object.keys(bareReads);

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'fwtally-page-bench-'));

// Serves the page under /site/ and the bare pages under /bare/, from 127.0.0.1.
const served = overHttp ? await startStaticServer({ '/site/': site, '/bare/': scratch }) : null;
const origin = served?.origin;
const pageUrl = served ? `${origin}/site/index.html` : pathToFileURL(path.join(site, 'index.html')).href;
const bareUrl = (/** @type {string} */ file) => (served ? `${origin}/bare/${path.basename(file)}` : pathToFileURL(file).href);
const barePages = Object.fromEntries(bareWays.map((name, index) => {
  const { read, inWorker } = bareReads[name];
  const file = path.join(scratch, `bare-${index}.html`);
  // Every file chosen read one after another, by the page's thread or by a
  // worker made from a string, as the page's is; answers the bytes read, or
  // why the way was refused.
  const readAll = `async (files, firstRead) => {
    const read = ${read};
    try {
      let bytes = 0;
      for (const file of files) {
        bytes += await read(file);
        if (file === files[0]) firstRead();
      }
      return { bytes };
    } catch (error) {
      return { refused: String(error) };
    }
  }`;
  fs.writeFileSync(file, `<!DOCTYPE html><meta charset="utf-8"><title>${name}</title>
<input type="file" id="images" multiple>
<script>
  const readAll = ${inWorker ? `(files, firstRead) => new Promise((resolve) => {
    worker.onmessage = ({ data }) => (data === 'first' ? firstRead() : resolve(data));
    worker.postMessage(files);
  })` : readAll};
  const worker = ${inWorker ? `new Worker(URL.createObjectURL(new Blob([
    'const readAll = ' + ${JSON.stringify(readAll)} +
    '; onmessage = async ({ data }) => postMessage(await readAll(data, () => postMessage("first")));'],
    { type: 'text/javascript' })))` : 'null'};
  const input = document.getElementById('images');
  const tasks = [];
  if (PerformanceObserver.supportedEntryTypes.includes('longtask')) {
    new PerformanceObserver((list) => tasks.push(...list.getEntries())).observe({ type: 'longtask' });
  }
  input.addEventListener('change', async () => {
    const started = performance.now();
    let first = NaN;
    const { bytes, refused } = await readAll(Array.from(input.files), () => {
      first = performance.now() - started;
    });
    const elapsed = performance.now() - started;
    // Tasks are reported once they end; the last one has, by the next.
    setTimeout(() => {
      const others = tasks.filter((task) => task.startTime > started || task.startTime + task.duration < started);
      document.body.dataset.longestTask = String(Math.max(0, ...others.map((task) => task.duration)));
      document.body.dataset.bytes = String(bytes);
      document.body.dataset.first = String(first);
      if (refused !== undefined) document.body.dataset.refused = refused;
      document.body.dataset.elapsed = String(elapsed);
    }, 50);
  });
  document.body.dataset.ready = 'yes';
</script>`);
  return [name, bareUrl(file)];
}));

// The parts' pages: each hands the chosen files to a worker as the page does,
// answers its asks for bytes where it cannot read them itself (WebKit's, from
// a file:// URL), and times the choice to the last end it tells. The worker
// is made from a string, as the page's is, which starts from a file:// URL.
const bareWorkerSource = (/** @type {string} */ read) => `const read = ${read};
onmessage = async ({ data }) => {
  for (const { id, file } of data.type === 'sources' ? data.sources : []) {
    const status = await read(file).then(() => 0, () => 1);
    postMessage({ type: 'finished', id, member: null, status });
  }
};
postMessage({ type: 'tool' });`;
const partPages = timeParts ? Object.fromEntries(Object.entries({
  'a bare worker, file.stream()': bareWorkerSource(streamRead),
  'a bare worker, one 1 MiB buffer': bareWorkerSource(bufferRead(2 ** 20)),
  'the page\'s worker, no table': fs.readFileSync(path.join(site, '..', 'scan_worker.txt'), 'utf8'),
}).map(([name, source], index) => {
  const file = path.join(scratch, `part-${index}.html`);
  fs.writeFileSync(path.join(scratch, `part-${index}.js`), `const workerSource = ${JSON.stringify(source)};`);
  fs.writeFileSync(file, `<!DOCTYPE html><meta charset="utf-8"><title>${name}</title>
<input type="file" id="images" multiple>
<script src="part-${index}.js"></script>
<script>
  const input = document.getElementById('images');
  const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
  let files = [];
  let left = 0;
  let started = 0;
  let first = null;
  let failed = false;
  // The page's worker tells in batches, a bare one message by message.
  worker.onmessage = ({ data }) => [data].flat().forEach(told);
  const told = async (data) => {
    if (data.type === 'tool') {
      document.body.dataset.ready = 'yes';
    } else if (data.type === 'bytes') {
      const file = files[data.id - 1];
      try {
        const value = await file.slice(data.start, data.end).arrayBuffer();
        worker.postMessage({ type: 'bytes', request: data.request, value, lastModified: file.lastModified }, [value]);
      } catch (error) {
        worker.postMessage({ type: 'bytes', request: data.request, error: { name: error.name, message: error.message } });
      }
    } else if (data.type === 'members') {
      left += data.paths.length - 1;
    } else if (data.type === 'finished' || data.type === 'no-members') {
      failed ||= data.type === 'no-members' || data.status !== 0;
      first ??= performance.now() - started;
      if (--left === 0) {
        document.body.dataset.first = String(first);
        document.body.dataset.elapsed = String(performance.now() - started);
        document.body.dataset.failed = String(failed);
      }
    }
  };
  input.addEventListener('change', () => {
    started = performance.now();
    files = Array.from(input.files);
    left = files.length;
    worker.postMessage({ type: 'sources', batch: 1, sources: files.map((file, index) => ({ id: index + 1, file })) });
  });
</script>`);
  return [name, bareUrl(file)];
})) : {};

const sizeOf = (/** @type {string[]} */ files) => files.reduce((total, file) => total + fs.statSync(file).size, 0);

// What a bare page notes once it has timed the files chosen.
/**
 * @param {Browser} browser
 * @param {string} url
 * @param {string[]} files
 * @returns {Promise<Record<string, string | undefined>>}
 */
async function chooseAndWait(browser, url, files) {
  const page = await browser.open(url);
  await page.upload(files);
  await page.waitFor(() => document.body.dataset.elapsed !== undefined);
  const noted = await page.read(() => ({ ...document.body.dataset }));
  await page.close();
  return noted;
}

// Milliseconds from choosing the files to the last byte read, and the longest
// task from the choice on but for the one that handed the files over.
// NaN where the engine refused the way.
/**
 * @param {Browser} browser
 * @param {string} url
 * @param {string[]} files
 */
async function timeBare(browser, url, files) {
  const { elapsed, bytes, longestTask, first, refused } = await chooseAndWait(browser, url, files);
  if (refused !== undefined) {
    return { elapsed: NaN, longestTask: NaN, first: NaN, refused };
  }
  if (Number(bytes) !== sizeOf(files)) {
    throw new Error(`the bare page read ${bytes} bytes`);
  }
  return { elapsed: Number(elapsed), longestTask: Number(longestTask), first: Number(first), refused: null };
}

// Milliseconds from choosing the files to the page saying it is done with them,
// timed in the page by a listener of this benchmark's own, which also notes the
// longest task the engine reports (Chromium alone does) while the page reads.
// With `cancelAfter`, Cancel is clicked once that many rows are done, and the
// time it took to end the reading is answered instead. With `interact`, the
// interactions are timed once the reading has ended.
/**
 * @param {Browser} browser
 * @param {string[]} files
 * @param {number} rows
 * @param {{ cancelAfter?: number | null, interact?: boolean }} [options]
 */
async function timePage(browser, files, rows, { cancelAfter = null, interact = false } = {}) {
  const page = await browser.open(pageUrl);
  await page.read((/** @type {number | null} */ cancelAt) => {
    const body = document.body;
    /** @type {PerformanceEntry[]} */
    const tasks = [];
    if (PerformanceObserver.supportedEntryTypes.includes('longtask')) {
      new PerformanceObserver((list) => tasks.push(...list.getEntries())).observe({ type: 'longtask' });
    }
    // The task that hands the files over is the browser's own, and as long in
    // a bare page: the page's part of it is timed on its own. A listener for
    // the capture phase runs before the page's, this benchmark's after it.
    let handedOver = 0;
    let handlerEnded = 0;
    document.addEventListener('change', () => {
      handedOver = performance.now();
    }, { capture: true });
    /** @type {HTMLElement} */ (document.getElementById('images')).addEventListener('change', () => {
      handlerEnded = performance.now();
      const started = handedOver;
      /** @type {number | null} */
      let cancelled = null;
      /** @type {number | null} */
      let firstRow = null;
      new MutationObserver((changes, observer) => {
        const done = document.querySelectorAll('#results tbody tr[data-exit-status]').length;
        if (firstRow === null && done > 0) {
          firstRow = performance.now() - started;
        }
        if (cancelAt !== null && cancelled === null && done >= cancelAt) {
          cancelled = performance.now();
          /** @type {HTMLElement} */ (document.getElementById('cancel')).click();
        }
        if (body.dataset.busy === 'no') {
          const ended = performance.now();
          observer.disconnect();
          // Tasks are reported once they end; the last one has, by the next.
          setTimeout(() => {
            body.dataset.elapsed = String(cancelled === null ? ended - started : ended - cancelled);
            const others = tasks.filter((task) => task.startTime > handedOver || task.startTime + task.duration < handedOver);
            body.dataset.longestTask = String(Math.max(0, ...others.map((task) => task.duration)));
            body.dataset.handler = String(handlerEnded - handedOver);
            body.dataset.firstRow = String(firstRow);
          }, 50);
        }
      }).observe(body, { attributes: true, childList: true, subtree: true, attributeFilter: ['data-busy', 'data-exit-status'] });
    });
  }, cancelAfter);
  await page.upload(files);
  await page.waitFor(() => document.body.dataset.elapsed !== undefined);
  const { elapsed, longestTask, handler, firstRow } = await page.read(() => ({ ...document.body.dataset }));
  // The rows in view, of all the table counts (a page from before rows were
  // left out of view has them all).
  const statuses = await page.read(() => Array.from(document.querySelectorAll('#results tbody tr .status-text'),
    (status) => status.textContent ?? ''));
  const rowCount = await page.read(() => {
    const counted = document.getElementById('results')?.getAttribute('aria-rowcount');
    return counted ? Number(counted) - 1 : document.querySelectorAll('#results tbody tr').length;
  });
  if (interact) {
    // A long table's choices under "Compare with" come a slice at a time, after the rows.
    await page.waitFor(() => !document.getElementById('reference')?.hasAttribute('aria-busy'));
  }
  const interactionTimes = interact ? await timeInteractions(page) : {};
  await page.close();
  const unexpected = statuses.filter((status) => !['Done', 'No version markers', 'Cancelled'].includes(status));
  if (rowCount !== rows || unexpected.length > 0 || (cancelAfter === null && statuses.includes('Cancelled'))) {
    throw new Error(`the page shows ${rowCount} rows, of which: ${unexpected.slice(0, 3).join('; ')}`);
  }
  return {
    elapsed: Number(elapsed), longestTask: Number(longestTask), handler: Number(handler), firstRow: Number(firstRow),
    interactionTimes,
  };
}

// Milliseconds from choosing the files to the worker's last end and to its
// first, or NaN where it could not read them all (a way the engine refuses
// among them).
/**
 * @param {Browser} browser
 * @param {string} url
 * @param {string[]} files
 * @returns {Promise<PartTime>}
 */
async function timePart(browser, url, files) {
  const { elapsed, first, failed } = await chooseAndWait(browser, url, files);
  return failed === 'true' ? { elapsed: NaN, first: NaN } : { elapsed: Number(elapsed), first: Number(first) };
}

const median = (/** @type {number[]} */ values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (/** @type {number} */ milliseconds) => (milliseconds / 1000).toFixed(2).padStart(6) + ' s';

// Firmware-like images: bytes with no underscore, and three markers, the
// third of every tenth image a revision of its own, as in a vendor's archive.
/** @param {number} count */
function makeImages(count) {
  const folder = path.join(scratch, `images-${count}`);
  fs.mkdirSync(folder);
  const base = Buffer.alloc(imageSize);
  let seed = 20261211;
  for (let at = 0; at < base.length; ++at) {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    base[at] = (seed >> 16) & 0xff;
    if (base[at] === 0x5f) {
      base[at] = 0x60;
    }
  }
  return Array.from({ length: count }, (_, index) => {
    const bytes = Buffer.from(base);
    for (const [place, version] of /** @type {[number, string][]} */ ([[0.1, '1.00'], [0.5, '2.00'], [0.9, index % 10 === 0 ? '3.01' : '3.00']])) {
      bytes.write(`x${version}____y`, Math.floor(place * (bytes.length - 12)), 'latin1');
    }
    const file = path.join(folder, `revision-${String(index).padStart(5, '0')}.bin`);
    fs.writeFileSync(file, bytes);
    return file;
  });
}

// The images as stored members, three a model's folder, the models under
// seven vendors' folders.
/** @param {string[]} files */
function storedArchive(files) {
  const archive = path.join(scratch, `revisions-${files.length}.zip`);
  const made = spawnSync('python3', ['-c', `
import sys, os, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as archive:
    for index, file in enumerate(sys.argv[2:]):
        model = index // 3
        archive.write(file, f'vendor-{model % 7}/model-{model}/' + os.path.basename(file))
`, archive, ...files]);
  if (made.status !== 0) {
    throw new Error(`the archive was not made: ${made.stderr}`);
  }
  return archive;
}

// What people do with a table of rows, each in the page as the browser's own
// event would, each timed from the event to the next frame: the time a click
// waits to be answered.
const interactions = {
  'tick "Only the rows that differ"': `document.getElementById('only-differing').click()`,
  'untick it': `document.getElementById('only-differing').click()`,
  'type a path filter': `(() => {
    const filter = document.getElementById('path-filter');
    filter.value = 'model-1';
    filter.dispatchEvent(new Event('input', { bubbles: true }));
  })()`,
  'empty the path filter': `(() => {
    const filter = document.getElementById('path-filter');
    filter.value = '';
    filter.dispatchEvent(new Event('input', { bubbles: true }));
  })()`,
  'another row under "Compare with"': `(() => {
    const choice = document.getElementById('reference');
    choice.value = String(choice.options.length - 1);
    choice.dispatchEvent(new Event('change', { bubbles: true }));
  })()`,
  'a row\'s hollow star': `document.querySelectorAll('#results tbody tr:not(.reference) .reference-mark')[3].click()`,
  'Clear': `document.getElementById('clear').click()`,
};

// Milliseconds from each interaction to the next frame, in the page given.
/** @param {import('../web/tests/browser/engines.mjs').EnginePage} page */
async function timeInteractions(page) {
  /** @type {Record<string, number>} */
  const times = {};
  for (const [name, action] of Object.entries(interactions)) {
    times[name] = Number(await page.runScript(`new Promise((resolve) => {
      const started = performance.now();
      ${action};
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started)));
    })`));
  }
  return times;
}

// The median of each bare way's times, NaN where the engine refused it, and
// the fastest of them.
/** @param {Record<string, number[]>} times */
function bareMedians(times) {
  const medians = Object.fromEntries(Object.entries(times).map(([name, values]) => [name, median(values)]));
  return { medians, fastest: Math.min(...Object.values(medians).filter((value) => !Number.isNaN(value))) };
}

/**
 * @param {Record<string, number>} medians
 * @param {number} megabytes
 * @param {number} fastest
 * @param {string} indent
 */
function printBare(medians, megabytes, fastest, indent) {
  for (const [name, value] of Object.entries(medians)) {
    console.log(`${indent}${('bare, ' + name).padEnd(38)} ${Number.isNaN(value) ? '   refused by the engine'
      : `${seconds(value)}  ${(megabytes / (value / 1000)).toFixed(0).padStart(5)} MiB/s  ratio ${(value / fastest).toFixed(2)}`}`);
  }
}

// Each part's time and ratio, and with `withFirst` its first file's end.
/**
 * @param {Record<string, PartTime[]>} parts
 * @param {number} fastest
 * @param {string} indent
 */
function printParts(parts, fastest, indent, withFirst = false) {
  for (const [name, timed] of Object.entries(parts)) {
    const times = timed.map(({ elapsed }) => elapsed);
    const first = withFirst ? `, the first file at ${median(timed.map(({ first }) => first)).toFixed(0)} ms` : '';
    console.log(`${indent}${name}: ${times.some(Number.isNaN) ? 'refused, or could not read them'
      : `${seconds(median(times))}, ratio ${(median(times) / fastest).toFixed(2)}${first}`}`);
  }
}

/**
 * @param {string} engine
 * @param {Browser} browser
 * @param {string} image
 */
async function benchmarkOneImage(engine, browser, image) {
  /** @type {number[]} */
  const page = [];
  const bare = Object.fromEntries(bareWays.map((name) => [name, /** @type {number[]} */ ([])]));
  const parts = Object.fromEntries(Object.keys(partPages).map((name) => [name, /** @type {PartTime[]} */ ([])]));
  for (let round = 0; round < rounds; ++round) {
    page.push((await timePage(browser, [image], 1)).elapsed);
    for (const [name, url] of Object.entries(barePages)) {
      bare[name].push((await timeBare(browser, url, [image])).elapsed);
    }
    for (const [name, url] of Object.entries(partPages)) {
      parts[name].push(await timePart(browser, url, [image]));
    }
  }
  const { medians, fastest } = bareMedians(bare);
  const megabytes = fs.statSync(image).size / mebibyte;
  console.log(`\n${engine}`);
  console.log(`  ${'the page'.padEnd(38)} ${seconds(median(page))}  ` +
    `${(megabytes / (median(page) / 1000)).toFixed(0).padStart(5)} MiB/s  ratio ${(median(page) / fastest).toFixed(2)}`);
  printBare(medians, megabytes, fastest, '  ');
  printParts(parts, fastest, '  ');
}

// Runs `task` in a browser of the engine's of its own, closed after it.
let launches = 0;
/**
 * @template Result
 * @param {string} engine
 * @param {(browser: Browser) => Promise<Result>} task
 */
async function inBrowser(engine, task) {
  const browser = await launch(/** @type {EngineName} */ (engine), path.join(scratch, `${engine}-${++launches}`));
  try {
    return await task(browser);
  } finally {
    await browser.close();
  }
}

// The files, and the archive of them, each in a browser of its own: after
// pages had read 10,000 files, Firefox showed the archive's first row done
// seven times later than a fresh one.
/**
 * @param {string} engine
 * @param {{ files: string[], archive: string }[]} sets
 */
async function benchmarkManyFiles(engine, sets) {
  console.log(`\n${engine}: the page and each bare read, their speed, and each one's ratio to the fastest bare read`);
  for (const { files, archive } of sets) {
    const megabytes = sizeOf(files) / mebibyte;
    const kinds = /** @type {[string, string[], number][]} */ ([['files', files, files.length], ['archive of', [archive], files.length]]);
    for (const [what, chosen, rows] of kinds.slice(archivesOnly ? 1 : 0)) await inBrowser(engine, async (browser) => {
      // Each page once, untimed, over the first file: a browser's first page
      // and first read are slower than the rest.
      await timePage(browser, [files[0]], 1);
      for (const url of Object.values(barePages)) {
        await timeBare(browser, url, [files[0]]);
      }
      /** @type {number[]} */
      const page = [];
      /** @type {number[]} */
      const firstRow = [];
      const bare = Object.fromEntries(bareWays.map((name) => [name, /** @type {number[]} */ ([])]));
      const bareFirst = Object.fromEntries(bareWays.map((name) => [name, /** @type {number[]} */ ([])]));
      const parts = Object.fromEntries(Object.keys(partPages).map((name) => [name, /** @type {PartTime[]} */ ([])]));
      let longestTask = 0;
      let longestBareTask = 0;
      let handler = 0;
      const largest = files.length === Math.max(...counts);
      /** @type {Record<string, number[]>} */
      const interactionTimes = {};
      for (let round = 0; round < rounds; ++round) {
        const timed = await timePage(browser, chosen, rows, { interact: what !== 'files' && largest });
        for (const [name, time] of Object.entries(timed.interactionTimes)) {
          (interactionTimes[name] ??= []).push(time);
        }
        page.push(timed.elapsed);
        firstRow.push(timed.firstRow);
        longestTask = Math.max(longestTask, timed.longestTask);
        handler = Math.max(handler, timed.handler);
        for (const [name, url] of Object.entries(barePages)) {
          const bareTimed = await timeBare(browser, url, chosen);
          bare[name].push(bareTimed.elapsed);
          bareFirst[name].push(bareTimed.first);
          if (name === 'file.stream()') {
            longestBareTask = Math.max(longestBareTask, bareTimed.longestTask);
          }
        }
        for (const [name, url] of Object.entries(partPages)) {
          parts[name].push(await timePart(browser, url, chosen));
        }
      }
      const { medians, fastest } = bareMedians(bare);
      const fastestWay = /** @type {string} */ (Object.keys(medians).find((name) => medians[name] === fastest));
      console.log(`  ${`${what === 'files' ? '' : 'an archive of '}${files.length} files of ${sizeText}, the page`.padEnd(38)} ` +
        `${seconds(median(page))}  ${(megabytes / (median(page) / 1000)).toFixed(0).padStart(5)} MiB/s  ` +
        `ratio ${(median(page) / fastest).toFixed(2)}`);
      console.log(`    the first ${what === 'files' ? 'file' : 'member'}: its row shown done at ${median(firstRow).toFixed(0)} ms` +
        (what === 'files' ? `, read by the fastest bare way at ${median(bareFirst[fastestWay]).toFixed(0)} ms` : ''));
      printBare(medians, megabytes, fastest, '    ');
      printParts(parts, fastest, '    ', what === 'files');
      for (const [name, times] of Object.entries(interactionTimes)) {
        console.log(`    at ${rows} rows, ${name}, to the next frame: ${median(times).toFixed(0)} ms (longest ${Math.max(...times).toFixed(0)})`);
      }
      if (engine === 'chromium' && largest) {
        console.log(`    longest main-thread task: ${longestTask.toFixed(0)} ms (the bare read's: ` +
          `${longestBareTask.toFixed(0)} ms), and the page's handling of the choice ${handler.toFixed(0)} ms`);
      }
      if (what === 'files' && largest) {
        const cancelled = await timePage(browser, files, files.length, { cancelAfter: 10 });
        console.log(`    Cancel after 10 of ${files.length} files: reading ended ${cancelled.elapsed.toFixed(0)} ms after the click`);
      }
    });
  }
}

try {
  const sets = counts.map((count) => {
    const files = makeImages(count);
    return { files, archive: storedArchive(files) };
  });
  if (image) {
    console.log(`${path.basename(image)}, ${(fs.statSync(image).size / mebibyte).toFixed(0)} MiB, median of ${rounds} rounds`);
  } else {
    console.log(`${counts.join(', ')} images of ${sizeText}, median of ${rounds} rounds`);
  }
  console.log(overHttp ? 'over http from 127.0.0.1' : 'from file:// URLs');
  for (const engine of engines.length > 0 ? engines : ['chromium', 'firefox', 'webkit']) {
    await (image === null ? benchmarkManyFiles(engine, sets) : inBrowser(engine, (browser) => benchmarkOneImage(engine, browser, image)));
  }
} finally {
  served?.server.close();
  // A browser may still be writing to its profile as it closes; a failure
  // here must not hide the run's own.
  try {
    fs.rmSync(scratch, { recursive: true, force: true, maxRetries: 5 });
  } catch (error) {
    console.error(`${scratch} is left: ${/** @type {Error} */ (error).message}`);
  }
}
