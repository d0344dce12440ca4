// The browser page in one engine, named by FWTALLY_ENGINE (chromium, firefox or
// webkit), checked against the command-line fwtally run on the same files and
// against a byte-at-a-time model of the scan: the versions and offsets shown, the
// status, the bytes of each download and of the CSV, the marks of changed
// versions, and the layout on a phone and in a narrow window. Set by CTest:
// FWTALLY_ENGINE, FWTALLY_SITE (the built page), FWTALLY_NATIVE (fwtally for this
// machine), FWTALLY_SAMPLE_IMAGE, and the engine's programs.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { choosesFolders, launch } from './engines.mjs';
import { hex, labels, numberedMarkers, parseCsv, referenceVersions, reportLines, visible } from '../support/model.mjs';
import { startStaticServer } from '../support/static_server.mjs';

/**
 * What each row must show and fwtally print for it.
 * @typedef {{ name: string, versions: { text: Buffer, offset: number }[], output: Buffer, status: number,
 *   statusText: string }} Expectation
 * @typedef {Awaited<ReturnType<typeof rowsShown>>[number]} RowShown
 * @typedef {import('./engines.mjs').EnginePage} EnginePage
 */

/**
 * @typedef {import('../support/model.mjs').MadeArchive} MadeArchive
 * @typedef {import('../support/model.mjs').ArchiveRow} ArchiveRow
 */

/** @param {string} name */
function setting(name) {
  const value = process.env[name];
  assert.ok(value, `${name} is not set`);
  return value;
}

const engine = /** @type {import('./engines.mjs').EngineName} */ (setting('FWTALLY_ENGINE'));
const site = setting('FWTALLY_SITE');
const native = setting('FWTALLY_NATIVE');
const sampleImage = setting('FWTALLY_SAMPLE_IMAGE');

// axe-core's rules for WCAG 2.2 at levels A and AA, and its best practices.
const axeSource = fs.readFileSync(fileURLToPath(import.meta.resolve('axe-core/axe.min.js')), 'utf8');
const auditedRules = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

const readErrorMessage = 'Error reading Firmware';
const cannotOpenMessage = 'Cannot open Firmware file';
const mebibyte = 2 ** 20;
const gibibyte = 2 ** 30;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `fwtally-web-${engine}-`));
const images = path.join(scratch, 'images');
fs.mkdirSync(images);

/**
 * @param {string} name
 * @param {string | Uint8Array} bytes
 */
function image(name, bytes) {
  const file = path.join(images, name);
  fs.writeFileSync(file, typeof bytes === 'string' ? Buffer.from(bytes, 'latin1') : bytes);
  return file;
}

// Dated a day ago, as an image is chosen long after it was written: WebKit tells
// a file changed while it is read by its modification time, to the second.
/** @param {string} file */
function writtenYesterday(file) {
  const yesterday = new Date(Date.now() - 86_400_000);
  fs.utimesSync(file, yesterday, yesterday);
}

// A sparse file of `size` bytes with `head` at its start and `tail` at its end.
/**
 * @param {string} name
 * @param {number} size
 * @param {string | Uint8Array} head
 * @param {string | Uint8Array} tail
 */
function sparseImage(name, size, head, tail) {
  const file = path.join(images, name);
  fs.writeFileSync(file, head);
  fs.truncateSync(file, size - tail.length);
  fs.appendFileSync(file, tail);
  return file;
}

/** @param {string} file */
function runNative(file) {
  const result = spawnSync(native, [file], { maxBuffer: mebibyte, encoding: 'buffer' });
  assert.equal(result.error, undefined, `cannot run ${native}`);
  assert.ok(result.status !== null, `${native} was ended by ${result.signal}`);
  return { status: result.status, output: result.stdout };
}

/** @type {import('node:http').Server | undefined} */
let server;
/** @type {string} */
let origin;
/** @type {import('./engines.mjs').Browser | undefined} */
let browser;

before(async () => {
  ({ server, origin } = await startStaticServer({ '/': site }));
  // The pieces of a file read are garbage once scanned. Collected by threads of
  // their own, they pile up for as long as a busy machine keeps those threads
  // waiting; collected by the page's own thread as it reads, they do not,
  // however busy (docs/development.md has the figures). The memory tests
  // measure the page, not the machine's load.
  browser = await launch(engine, scratch, { extraChromiumFlags: ['--js-flags=--single-threaded-gc'] });
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// A page for the test, closed when the test ends, however it ends: a test that
// fails leaves no page open for the next.
/**
 * @param {import('node:test').TestContext} context
 * @param {string} url
 */
async function openPage(context, url = origin + '/') {
  const page = await /** @type {import('./engines.mjs').Browser} */ (browser).open(url);  // launched before every test
  context.after(() => page.close());
  return page;
}

// Fails with what axe-core finds in the page as it stands, `state` naming it.
/**
 * @param {EnginePage} page
 * @param {string} state
 */
async function assertAccessible(page, state) {
  const violations = await page.runScript(`(async () => {
    ${axeSource}
    const { violations } = await axe.run(document, {
      runOnly: { type: 'tag', values: ${JSON.stringify(auditedRules)} }, resultTypes: ['violations'] });
    return violations.map(({ id, help, nodes }) =>
      ({ id, help, nodes: nodes.map((node) => node.target.join(' ') + ': ' + node.failureSummary) }));
  })()`);
  assert.deepEqual(violations, [], `axe-core's findings in ${engine}, ${state}`);
}

// The table's rows, shown or not, in view or not: "Compare with" lists each.
/** @param {EnginePage} page */
async function rowCount(page) {
  return page.read(() => document.querySelectorAll('#reference option').length);
}

// Waits until the table holds `count` rows and the page has read every one:
// how every way of choosing ends.
/**
 * @param {EnginePage} page
 * @param {number} count
 */
function untilRead(page, count) {
  return page.waitFor((rows) => document.querySelectorAll('#reference option').length === rows &&
    document.body.dataset.busy === 'no', count);
}

// Chooses the files in the page's file input, or a folder in its folder input,
// as a person would, and waits until every one has been read: `rows` rows more,
// one a file unless archives are among them.
/**
 * @param {EnginePage} page
 * @param {string[]} files
 */
async function choose(page, files, rows = files.length) {
  const before = await rowCount(page);
  await page.upload(files);
  await untilRead(page, before + rows);
  return before;
}

// Chooses as `choose` does, and answers what each row being read showed while
// the files were read, looked at every 10 ms: the fraction its progress bar
// stood at, and how many versions it showed.
/**
 * @param {EnginePage} page
 * @param {string[]} files
 */
async function chooseNotingProgress(page, files, rows = files.length) {
  await page.read(() => {
    /** @type {{ fraction: number, versions: number }[]} */
    const seen = [];
    Object.assign(window, {
      progressSeen: seen,
      progressPoll: setInterval(() => {
        for (const bar of document.querySelectorAll('progress')) {
          seen.push({
            fraction: bar.value / bar.max,
            versions: bar.closest('tr')?.querySelectorAll('.version-text').length ?? 0,
          });
        }
      }, 10),
    });
  });
  await choose(page, files, rows);
  return page.read(() => {
    const { progressSeen, progressPoll } = /** @type {{ progressSeen: { fraction: number, versions: number }[],
      progressPoll: number }} */ (/** @type {unknown} */ (window));
    clearInterval(progressPoll);
    return progressSeen;
  });
}

/**
 * @param {EnginePage} page
 * @param {string} folder
 * @param {number} rows
 */
async function chooseFolder(page, folder, rows) {
  const before = await rowCount(page);
  assert.ok('uploadFolder' in page, `${engine}'s automation chooses no folder`);
  await page.uploadFolder(folder);
  await untilRead(page, before + rows);
}

// Drops the files on the page as a person would drag them there, and waits until
// every one has been read. The files are made in the page, so their names may
// hold what no file chooser takes, such as a line break.
/**
 * @param {EnginePage} page
 * @param {string[]} files
 */
async function drop(page, files) {
  const before = await rowCount(page);
  await page.read((/** @type {[string, number[]][]} */ dropped) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of dropped) {
      transfer.items.add(new File([new Uint8Array(bytes)], name));
    }
    const zone = /** @type {HTMLElement} */ (document.getElementById('drop-zone'));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      zone.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, files.map((file) => [path.basename(file), Array.from(fs.readFileSync(file))]));
  await untilRead(page, before + files.length);
}

// The text of a pseudo-element's computed content, '' where it renders none: its
// strings run together, the alternative text after a slash left out.
/** @param {string} content */
function generatedText(content) {
  return Array.from(content.split(' / ')[0].matchAll(/"([^"]*)"/g), (match) => match[1]).join('')
    .replace(/\u00a0/g, ' ');
}

// The table as it is laid out, run in the page: each row shown with its file
// name as shown, the path a screen reader hears for it (the heading above it
// is hidden from screen readers), the folder heading above it and the lines
// each takes; the window's and the cards' widths; and the count of rows shown.
function tableLayout() {
  // The lines an element's text stands on: a character is on a new line where
  // its box's top lies below the last one's. Text not shown, or only heard, is
  // left out.
  const lineCount = (/** @type {Element} */ element) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    let lines = 0;
    /** @type {number | null} */
    let lastTop = null;
    for (let node; (node = /** @type {Text | null} */ (walker.nextNode())) !== null;) {
      if (node.parentElement?.closest('.folder, .reference-note') || node.parentElement?.getClientRects().length === 0) {
        continue;
      }
      for (let at = 0; at < node.length; ++at) {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        const { top, width } = range.getBoundingClientRect();
        if (width > 0 && (lastTop === null || top > lastTop + 1)) {
          ++lines;
          lastTop = top;
        }
      }
    }
    return lines;
  };
  const area = /** @type {HTMLElement} */ (document.getElementById('results-area'));
  const cards = getComputedStyle(/** @type {Element} */ (document.querySelector('#results tbody tr'))).display === 'block';
  const rows = Array.from(document.querySelectorAll('#results tbody tr:not([hidden])'), (row) => {
    const heading = /** @type {HTMLElement | null} */ (row.querySelector('.folder-heading'));
    const cells = Array.from(row.children).filter((cell) => cell !== heading);
    const cellLines = cells.map(lineCount);
    let headingWidth = null;
    if (heading !== null) {
      heading.style.whiteSpace = 'nowrap';
      headingWidth = heading.scrollWidth;
      heading.style.whiteSpace = '';
    }
    const name = /** @type {Element} */ (row.querySelector('.file-name .name'));
    return {
      file: Array.from(name.childNodes).filter((node) => !(node instanceof Element && node.classList.contains('folder')))
        .map((node) => node.textContent).join(''),
      spoken: name.textContent,
      heading: heading?.textContent ?? null,
      headingLines: heading === null ? null : lineCount(heading),
      headingWidth,
      headingRoom: heading?.clientWidth ?? null,
      headingShown: heading === null || (heading.getClientRects().length > 0 && heading.getBoundingClientRect().right <= window.innerWidth),
      // A card's lines one under another; a grid row's side by side.
      lines: cards ? cellLines.reduce((sum, count) => sum + count, 0) : Math.max(...cellLines),
    };
  });
  return {
    rows,
    window: window.innerWidth,
    area: area.clientWidth,
    table: area.scrollWidth,
    count: /** @type {HTMLElement} */ (document.getElementById('shown-count')).textContent,
  };
}

// What each row shows: a version is null where its cell is empty. A long
// table has only the rows in view in the page: it is scrolled through, as a
// person would, and each row taken as it comes into view, by its place.
/** @param {EnginePage} page */
async function rowsShown(page) {
  const { rows, places, count, windowSize } = await page.read(async () => {
    const text = (/** @type {Element | null} */ element) => element?.textContent ?? null;
    const describe = (/** @type {HTMLElement} */ row) => {
      const cells = Array.from(row.querySelectorAll('.version'), (cell) => /** @type {HTMLElement} */ (cell));
      return {
        name: text(row.querySelector('.name')),
        note: text(row.querySelector('.reference-note')),
        versions: cells.map((cell) => (cell.dataset.offset === undefined
          ? null : text(cell.querySelector('.version-text')))),
        offsets: cells.map((cell) => cell.dataset.offset ?? null),
        shownOffsets: cells.map((cell) => cell.querySelector('.offset')?.textContent ?? null),
        changed: cells.map((cell) => cell.hasAttribute('data-changed')),
        described: cells.map((cell) => cell.getAttribute('aria-describedby')),
        status: text(row.querySelector('.status-text')),
        exitStatus: row.dataset.exitStatus === undefined ? null : Number(row.dataset.exitStatus),
        bytesRead: Number(row.dataset.bytesRead ?? 0),
        offersDownload: row.querySelector('.output a') !== null,
      };
    };
    const table = /** @type {HTMLTableElement} */ (document.getElementById('results'));
    const count = Number(table.getAttribute('aria-rowcount') ?? 1) - 1;
    /** @type {Map<number, ReturnType<typeof describe>>} */
    const seen = new Map();
    const take = () => document.querySelectorAll('#results tbody tr').forEach((row) =>
      seen.set(Number(row.getAttribute('aria-rowindex')), describe(/** @type {HTMLElement} */ (row))));
    // Two frames, or a tenth of a second where the engine draws none.
    const nextFrames = () => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(resolve));
      setTimeout(resolve, 100);
    });
    take();
    if (seen.size < count) {
      const scrolledFrom = scrollY;
      const bodyTop = table.tBodies[0].getBoundingClientRect().top + scrollY;
      for (let at = bodyTop; seen.size < count && at < document.documentElement.scrollHeight; at += Math.max(100, innerHeight / 2)) {
        scrollTo(0, at);
        await nextFrames();
        take();
      }
      scrollTo(0, scrolledFrom);
      await nextFrames();
    }
    const places = [...seen.keys()].sort((one, other) => one - other);
    return {
      rows: places.map((place) => /** @type {ReturnType<typeof describe>} */ (seen.get(place))), places, count,
      windowSize: `${innerWidth}x${innerHeight}, the page ${document.documentElement.scrollHeight} px high`,
    };
  });
  assert.deepEqual(places, Array.from({ length: count }, (_, index) => index + 2),
    `each row shown once, in its place after the header's, in a window of ${windowSize}`);
  return rows;
}

/**
 * @template Value
 * @template [Empty=null]
 * @param {Value[]} values
 * @param {Empty} [empty]
 * @returns {(Value | Empty)[]}
 */
function padded(values, empty = /** @type {Empty} */ (null)) {
  return labels.map((_, index) => (index < values.length ? values[index] : empty));
}

// What the row for an image must show and print, from the model, and fwtally's
// own output checked against the same: lines, message and status.
/**
 * @param {string} file
 * @param {{ status?: number, versions?: { text: Buffer, offset: number }[] | null, name?: string }} [details]
 * @returns {Expectation}
 */
function expectationFor(file, { status = 0, versions = null, name = path.basename(file) } = {}) {
  const expected = versions ?? (status === 3 ? [] : referenceVersions(fs.readFileSync(file)));
  const fwtally = runNative(file);
  const message = status === 0 ? Buffer.alloc(0) : Buffer.from(readErrorMessage + '\n');
  assert.equal(fwtally.status, status, `fwtally's status for ${file}`);
  assert.deepEqual(fwtally.output, Buffer.concat([reportLines(expected), message]), `fwtally's output for ${file}`);
  const statusText = status !== 0 ? readErrorMessage : expected.length === 0 ? 'No version markers' : 'Done';
  return { name, versions: expected, output: fwtally.output, status, statusText };
}

// The archives of make_archives.py, made once, with the rows each must give.
/**
 * The archive of make_archives.py whose path ends with `name`.
 * @param {string} name
 */
function madeArchive(name) {
  const found = archives().find(({ archive }) => archive.endsWith(name));
  assert.ok(found, `make_archives.py made no ${name}`);
  return found;
}

const archives = (() => {
  /** @type {MadeArchive[] | null} */
  let made = null;
  /** @returns {MadeArchive[]} */
  return () => {
    if (made === null) {
      const maker = fileURLToPath(new URL('../support/make_archives.py', import.meta.url));
      const result = spawnSync('python3', [maker, path.join(scratch, 'archives'), sampleImage], { maxBuffer: 64 * mebibyte });
      assert.equal(result.status, 0, `make_archives.py failed: ${result.stderr}`);
      made = /** @type {MadeArchive[]} */ (JSON.parse(result.stdout.toString()));
    }
    return made;
  };
})();

// What a member's row must show: for one read whole, what fwtally prints for the
// member's bytes, checked against the model and, in an archive unzip can read,
// against fwtally's output for the bytes as unzip hands them over; for one
// that cannot be opened, or whose read fails part-way, fwtally's message for
// that, with the reason after it on the page, and the versions found before it.
/**
 * @param {string} archive
 * @param {ArchiveRow} row
 * @returns {Expectation}
 */
function memberExpectation(archive, row, { unzipReadsIt = true } = {}) {
  if (row.status === undefined) {
    // A member too large to read whole into the model is modelled by its end.
    const { model } = row;
    const versions = model && referenceVersions(fs.readFileSync(model.file))
      .map((version) => ({ ...version, offset: version.offset + model.offset }));
    const expectation = expectationFor(row.bytes, { name: row.name, versions, status: runNative(row.bytes).status });
    if (unzipReadsIt) {
      const unzipped = spawnSync('sh', ['-c', 'unzip -p "$1" "$2" | "$3" /dev/stdin', 'sh', archive, row.member, native]);
      assert.equal(unzipped.status, expectation.status, `fwtally's status for ${row.name} as unzip gives it`);
      assert.deepEqual(unzipped.stdout, expectation.output, `what fwtally prints for ${row.name} as unzip gives it`);
    }
    return expectation;
  }
  const message = row.status === 2 ? cannotOpenMessage : readErrorMessage;
  // Each damaged member ends where no marker is pending, so the versions before
  // the failure are those the whole bytes hold.
  const versions = row.status === 2 ? [] : referenceVersions(fs.readFileSync(row.bytes));
  return {
    name: row.name,
    versions,
    output: Buffer.concat([reportLines(versions), Buffer.from(message + '\n')]),
    status: row.status,
    statusText: `${message}: ${row.reason}`,
  };
}

/**
 * @param {RowShown} shown
 * @param {Omit<Expectation, 'output'>} expectation
 */
function checkRow(shown, expectation) {
  const { name, versions } = expectation;
  assert.equal(shown.name, name);
  assert.deepEqual(shown.versions, padded(versions.map((version) => visible(version.text))), `versions of ${name}`);
  assert.deepEqual(shown.offsets, padded(versions.map((version) => hex(version.offset))), `offsets of ${name}`);
  assert.deepEqual(shown.shownOffsets, padded(versions.map((version) => 'at ' + hex(version.offset))));
  assert.equal(shown.exitStatus, expectation.status, `status of ${name}`);
  assert.equal(shown.status, expectation.statusText, `status text of ${name}`);
}

// The table as CSV records: the header, then each row as fwtally gives it.
/** @param {Expectation[]} expectations */
function csvRecords(expectations) {
  return [
    ['File', ...labels, 'Status', ...labels.map((label) => label + ' offset')],
    ...expectations.map(({ name, versions, statusText }) => [
      name,
      ...padded(versions.map((version) => visible(version.text)), ''),
      statusText,
      ...padded(versions.map((version) => hex(version.offset)), ''),
    ]),
  ];
}

const rowSelector = (/** @type {number} */ index) => `#results tbody tr:nth-child(${index + 1})`;

// The row against the expectation, and its download against fwtally's output.
/**
 * @param {EnginePage} page
 * @param {number} index
 * @param {Expectation} expectation
 */
async function expectRow(page, index, expectation) {
  checkRow((await rowsShown(page))[index], expectation);
  assert.deepEqual(await page.download(`${rowSelector(index)} .output a`), expectation.output,
    `the download for ${expectation.name}`);
}

// Images that have broken pages before, and generated ones rich in the bytes
// that matter.
function imagesOfEveryKind() {
  const files = [
    image('sample.bin', fs.readFileSync(sampleImage)),
    // The first marker straddles the 1 MiB boundary between the page's blocks.
    image('across-blocks.bin', Buffer.concat([Buffer.alloc(mebibyte - 4, 'f'), Buffer.from('x1.23____y' + numberedMarkers(2))])),
    // A line feed inside the seventh version: the row still completes.
    image('line-feed-in-seventh.bin', numberedMarkers(6) + 'Q\n.\n56__Z'),
    // A space; the four characters \x00 typed out; a NUL; backslashes.
    image('space and backslash.bin', 'zA .1____z' + 'a.\\x00__Z' + 'a.\x00xyz__Z' + '\\.\\\\xy__Z'),
    image('raw bytes.bin', Buffer.from([0x00, 0x2e, 0x0a, 0x1b, 0xff, 0x80, 0x5f, 0x5f, 0x5a, 0x61, 0x5c, 0x2e, 0x63, 0x7f, 0x7e,
      0x5f, 0x5f, 0x5a])),
    image('name, with "quotes".bin', 'Z1.,"2__Z' + numberedMarkers(2)),
    image('nine-markers.bin', numberedMarkers(9)),
    image('no-markers.bin', 'There is no version marker in this image.\n'),
  ];
  // Generated: pieces that make and break markers.
  let seed = 20261210;
  const random = (/** @type {number} */ below) => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed % below;
  };
  const pieces = ['x1.23____', '_', '__', '.', 'Z', '\x00', '\n', '\\', '\xff', 'ab.c__', 'q9.9__', ' .5___'];
  for (let n = 0; n < 3; ++n) {
    let text = 'gen';
    for (let i = 0; i < 200; ++i) {
      text += pieces[random(pieces.length)];
    }
    files.push(image(`generated-${n}.bin`, text));
  }
  return files;
}

describe(`the page in ${engine}`, () => {
  test('rows, versions, escapes and offsets as fwtally and the model give them, and each download', async (context) => {
    const page = await openPage(context);
    await assertAccessible(page, 'the page before any file');
    const headers = await page.read(() => Array.from(document.querySelectorAll('#results thead th'), (cell) => cell.textContent));
    assert.deepEqual(headers, ['File', ...labels, 'Status', 'Output']);
    const files = imagesOfEveryKind();
    await choose(page, files);
    const expectations = files.map((file) => expectationFor(file));
    assert.deepEqual(expectations.map((expectation) => expectation.versions.length), [7, 3, 7, 4, 2, 3, 7, 0, 7, 7, 7],
      'the images hold the versions they were made to');
    assert.ok(expectations.some((expectation) => expectation.versions.some((version) => version.text.includes(0x20))),
      'a version holds a space');
    const shown = await rowsShown(page);
    expectations.forEach((expectation, index) => checkRow(shown[index], expectation));
    assert.ok(shown.some((row) => row.changed.includes(true)), 'versions are marked');
    await assertAccessible(page, 'with rows read and versions marked');
    // A page may start only so many downloads: those of the sample, the escapes,
    // the raw bytes and the name with quotes.
    for (const index of [0, 3, 4, 5]) {
      assert.deepEqual(await page.download(`${rowSelector(index)} .output a`), expectations[index].output,
        `the download for ${expectations[index].name}`);
    }
    assert.deepEqual(shown[3].versions.slice(0, 4), ['A .1', 'a.\\\\x00', 'a.\\x00xyz', '\\\\.\\\\\\\\xy'],
      'a backslash doubled, a NUL as \\x00, a space as a space');
    assert.equal(shown[2].versions[6], 'Q\\x0A.\\x0A56');
  });

  test('images shorter than eight bytes show the read error; the same file twice gives two rows', async (context) => {
    const page = await openPage(context);
    const short = [image('empty.bin', ''), image('seven-bytes.bin', '1.23___')];
    const chooserValue = () => page.read(() => /** @type {HTMLInputElement} */ (document.getElementById('images')).value);
    await choose(page, short);
    // The chooser is emptied once its files are taken, so that choosing the
    // same file again is a change the browser tells, whatever the automation
    // does when it sets the same files twice.
    assert.equal(await chooserValue(), '');
    await choose(page, [short[1]]);
    assert.equal(await chooserValue(), '');
    for (const [index, file] of [...short, short[1]].entries()) {
      await expectRow(page, index, expectationFor(file, { status: 3 }));
    }
    await assertAccessible(page, 'with read errors');
  });

  test('the table as CSV, read back, holds what fwtally prints for each image, with the offsets', async (context) => {
    const page = await openPage(context);
    const files = [...imagesOfEveryKind(), image('too-short.bin', 'x')];
    await choose(page, files);
    const expectations = files.map((file, index) => expectationFor(file, { status: index === files.length - 1 ? 3 : 0 }));
    const csv = await page.download('#csv');
    assert.equal(await page.read(() => /** @type {HTMLElement} */ (document.getElementById('csv')).textContent.includes('CSV')), true);
    const records = parseCsv(csv.toString('latin1'));
    assert.equal(csv.toString('latin1'), csv.toString('utf8'), 'the CSV is plain ASCII, but for file names');
    assert.deepEqual(records, csvRecords(expectations));
  });

  test('versions that differ from the reference row are marked, after the reference changes too', async (context) => {
    const page = await openPage(context);
    const revisions = [
      image('rev-a.bin', 'x1.00____yx1.00____yx2.00____y'),
      image('rev-b.bin', 'x1.00____yx1.01____yx2.00____yx3.00____y'),
      image('rev-c.bin', 'x1.00____yx1.00____y'),
    ];
    await choose(page, revisions);
    const marks = async () => (await rowsShown(page)).map((row) => ({
      note: row.note, changed: row.changed.slice(0, 4), described: row.described.slice(0, 4),
    }));
    const none = [false, false, false, false];
    const describedWhere = (/** @type {boolean[]} */ changed) => changed.map((mark) => (mark ? 'changed-description' : null));
    const expected = (/** @type {number} */ reference, /** @type {boolean[][]} */ changed) => changed.map((row, index) => ({
      note: index === reference ? ' (reference)' : '', changed: row, described: describedWhere(row),
    }));
    assert.deepEqual(await marks(), expected(0, [none, [false, true, false, true], [false, false, true, false]]));
    assert.equal(await page.read(() => /** @type {HTMLElement} */ (document.getElementById('changed-description')).textContent.length > 0), true);
    // Every row marked again once the reference changes; the marks for each
    // choice are the comparison's, tested in Node.
    await page.select('#reference', '1');
    assert.deepEqual(await marks(), expected(1, [[false, true, false, true], none, [false, true, true, true]]));
    // A row made the reference from the row itself, by its hollow mark, as
    // "Compare with" says.
    await page.click(`${rowSelector(2)} .reference-mark`);
    assert.deepEqual(await marks(), expected(2, [[false, false, true, false], [false, true, true, true], none]));
    assert.equal(await page.read(() => /** @type {HTMLSelectElement} */ (document.getElementById('reference')).value), '2');
  });

  test('a row that could not be read is not compared, and the default reference is the first row read whole', async (context) => {
    const page = await openPage(context);
    const rows = [
      image('too-short-to-read.bin', 'x1.0'),
      image('rev-a.bin', 'x1.00____yx1.00____y'),
      image('rev-b.bin', 'x1.00____yx1.01____yx2.00____y'),
    ];
    await choose(page, rows);
    const shown = await rowsShown(page);
    assert.deepEqual(shown.map((row) => row.exitStatus), [3, 0, 0]);
    assert.deepEqual(shown.map((row) => ({ note: row.note, changed: row.changed.slice(0, 3) })), [
      { note: '', changed: [false, false, false] },
      { note: ' (reference)', changed: [false, false, false] },
      { note: '', changed: [false, true, true] },
    ]);
    assert.equal(await page.read(() => /** @type {HTMLSelectElement} */ (document.getElementById('reference')).value), '1',
      'Compare with does not show the reference in use');
  });

  test('with many rows, chosen in two goes, the marks, the reference list and each CSV cover every row', async (context) => {
    const page = await openPage(context);
    // Past the length at which only the rows in view are in the page; every
    // third revision keeps the first one's second version.
    const revisions = Array.from({ length: 150 }, (_, n) =>
      image(`many-${String(n).padStart(3, '0')}.bin`, `x1.00____yx${n % 3}.5____y`));
    const first = revisions.slice(0, 120);
    await choose(page, first);
    const firstCsv = parseCsv((await page.download('#csv')).toString('latin1'));
    assert.deepEqual(firstCsv, csvRecords(first.map((file) => expectationFor(file))));
    // Rows read after that download are in the next.
    await choose(page, revisions.slice(120));
    const secondCsv = parseCsv((await page.download('#csv')).toString('latin1'));
    assert.deepEqual(secondCsv, csvRecords(revisions.map((file) => expectationFor(file))));
    assert.equal(await page.read(() => document.querySelectorAll('#reference option').length), revisions.length);
    const marks = async () => (await rowsShown(page)).map((row) => row.note + row.changed.slice(0, 2).map(Number).join(''));
    const expected = (/** @type {number} */ reference) => revisions.map((_, n) =>
      (n === reference ? ' (reference)00' : '0' + Number(n % 3 !== reference % 3)));
    assert.deepEqual(await marks(), expected(0));
    await page.select('#reference', '149');
    assert.deepEqual(await marks(), expected(149));
    // The keyboard reaches every row: Tab from the last row in the page goes
    // on to the row after it, which comes into the page as the focus scrolls
    // its row into view.
    await page.resize(1100, 900);
    for (let step = 0; step < 3; ++step) {
      const from = await page.read(async () => {
        const rows = document.querySelectorAll('#results tbody tr');
        const last = /** @type {HTMLElement} */ (rows[rows.length - 1]);
        /** @type {HTMLElement} */ (last.querySelector('.output a')).focus();
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        return Number(last.getAttribute('aria-rowindex'));
      });
      await page.press('Tab');
      const reached = await page.read(() => Number(document.activeElement?.closest('tr')?.getAttribute('aria-rowindex')));
      assert.equal(reached, from + 1, `Tab from the row at ${from}, the last in the page`);
    }
    assert.ok(await page.read(() => document.querySelectorAll('#results tbody tr').length) < revisions.length,
      'a long table holds only the rows in view');
  });

  test('a long table\'s choices under "Compare with" follow its rows a slice at a time, all there once the list is pressed; Clear stops them', async (context) => {
    const page = await openPage(context);
    // More members than the choices made at once, in an archive.
    const count = 2500;
    const archive = path.join(scratch, 'many-members.zip');
    const made = spawnSync('python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as archive:
    for n in range(int(sys.argv[2])):
        archive.writestr(f'm-{n:05}.bin', b'x1.00____y')
`, archive, String(count)]);
    assert.equal(made.status, 0, made.stderr.toString());
    const names = Array.from({ length: count }, (_, n) => `${n + 1}: many-members.zip/m-${String(n).padStart(5, '0')}.bin`);
    // What the list holds as it is first marked busy, taken before any later
    // slice can come, and then once it is pressed, or once Clear is clicked.
    const watchChoices = (/** @type {'press' | 'clear'} */ act) => page.read((action) => {
      const select = /** @type {HTMLSelectElement} */ (document.getElementById('reference'));
      new MutationObserver((_, observer) => {
        if (select.getAttribute('aria-busy') !== 'true') {
          return;
        }
        observer.disconnect();
        const before = select.options.length;
        if (action === 'press') {
          select.dispatchEvent(new PointerEvent('pointerdown'));
        } else {
          /** @type {HTMLElement} */ (document.getElementById('clear')).click();
        }
        document.body.dataset.choicesSeen = JSON.stringify([before, select.options.length, select.hasAttribute('aria-busy')]);
      }).observe(select, { attributes: true, attributeFilter: ['aria-busy'] });
    }, act);
    const choicesSeen = async () => {
      await page.waitFor(() => document.body.dataset.choicesSeen !== undefined);
      return JSON.parse(await page.read(() => document.body.dataset.choicesSeen ?? ''));
    };
    const choices = () => page.read(() => Array.from(/** @type {HTMLSelectElement} */ (document.getElementById('reference')).options,
      (option) => option.textContent));

    await watchChoices('press');
    await choose(page, [archive], count);
    const [beforePress, afterPress, busyAfterPress] = await choicesSeen();
    assert.ok(beforePress > 0 && beforePress < count, `${beforePress} choices at first`);
    assert.deepEqual([afterPress, busyAfterPress], [count, false], 'pressed, the list holds every row at once');
    assert.deepEqual(await choices(), names);
    assert.equal(await page.read(() => /** @type {HTMLSelectElement} */ (document.getElementById('reference')).value), '0');

    await page.click('#clear');
    await page.read(() => { delete document.body.dataset.choicesSeen; });
    await watchChoices('clear');
    await page.upload([archive]);
    const [, afterClear, busyAfterClear] = await choicesSeen();
    assert.deepEqual([afterClear, busyAfterClear], [0, false], 'Clear empties the list and ends its slices');
    await page.read(() => new Promise((resolve) => setTimeout(resolve, 100)));
    assert.deepEqual(await choices(), [], 'no slice comes after Clear');

    // Left alone, the slices come one after another until every row has its choice.
    await choose(page, [archive], count);
    await page.waitFor(() => !document.getElementById('reference')?.hasAttribute('aria-busy'));
    assert.deepEqual(await choices(), names);
    assert.equal(await page.read(() => /** @type {HTMLSelectElement} */ (document.getElementById('reference')).value), '0');
  });

  test('an empty version and no version differ, and an empty cell that differs says so in words', async (context) => {
    const page = await openPage(context);
    // "_.abcd__Z" gives a CD-R version that is empty: "CD-R version: " and nothing more.
    const empty = image('empty-version.bin', '_.abcd__Z');
    const none = image('no-version.bin', 'no marker in here');
    await choose(page, [empty]);
    const alone = (await rowsShown(page))[0];
    assert.deepEqual({ note: alone.note, changed: alone.changed }, { note: '', changed: padded([], false) },
      'a single row is compared with nothing');
    await choose(page, [none]);
    await expectRow(page, 0, expectationFor(empty));
    const rendered = () => page.read(() => Array.from(document.querySelectorAll('#results tbody tr'), (row) => {
      const cell = /** @type {HTMLElement} */ (row.querySelector('.version'));
      const text = cell.querySelector('.version-text');
      return {
        changed: cell.hasAttribute('data-changed'),
        before: text === null ? 'none' : getComputedStyle(text, '::before').content,
        after: getComputedStyle(cell, '::after').content,
      };
    }));
    const sign = '\u2260 ';
    let [withEmpty, withNone] = await rendered();
    assert.equal(withEmpty.changed, false);
    assert.equal(withNone.changed, true, 'no version is not marked against an empty one');
    assert.equal(generatedText(withNone.after), sign + 'none', 'the differing empty cell does not say "≠ none"');
    assert.ok(await page.read(() => {
      const cell = /** @type {HTMLElement} */ (document.querySelectorAll('#results tbody tr')[1].querySelector('.version'));
      cell.style.whiteSpace = 'nowrap';
      const fits = cell.scrollWidth <= cell.clientWidth;
      cell.style.whiteSpace = '';
      return fits;
    }), 'the column is too narrow for "≠ none", which wraps');
    await page.select('#reference', '1');
    [withEmpty, withNone] = await rendered();
    assert.equal(withEmpty.changed, true, 'an empty version is not marked against none');
    assert.equal(generatedText(withEmpty.before), sign, 'the differing empty version has no sign');
    assert.equal(withNone.changed, false);
    assert.equal(generatedText(withNone.after), '');
  });

  test('on a phone, each image is a block with no sideways scrolling', async (context) => {
    const page = await openPage(context);
    await page.resize(390, 800);
    await choose(page, [image('on a phone with a rather long file name.bin', fs.readFileSync(sampleImage)),
      image('older.bin', 'x1.00____yx1.00____y')]);
    const layout = await page.read(() => {
      const area = /** @type {HTMLElement} */ (document.getElementById('results-area'));
      const row = /** @type {HTMLElement} */ (document.querySelector('#results tbody tr'));
      const cells = Array.from(row.querySelectorAll('.version'), (cell) => /** @type {HTMLElement} */ (cell));
      return {
        window: window.innerWidth,
        page: document.documentElement.scrollWidth,
        area: area.clientWidth,
        table: area.scrollWidth,
        // One line per medium, each with its version and offset in view.
        tops: cells.map((cell) => Math.round(cell.getBoundingClientRect().top)),
        offsetsShown: cells.every((cell) => getComputedStyle(/** @type {Element} */ (cell.querySelector('.offset'))).display !== 'none'),
        heading: /** @type {HTMLElement} */ (document.querySelector('h1')).getBoundingClientRect().right,
        // Each line names its medium in generated content, from the cell's label.
        labelled: cells.map((cell) => [cell.dataset.label, getComputedStyle(cell, '::before').content]),
        emptyCells: Array.from(document.querySelectorAll('#results tbody tr:nth-child(2) .version:empty'),
          (cell) => getComputedStyle(cell, '::after').content),
        header: /** @type {HTMLElement} */ (document.querySelector('#results thead')).getBoundingClientRect().height,
        firstRow: row.getBoundingClientRect().top - /** @type {HTMLElement} */ (document.querySelector('#results caption')).getBoundingClientRect().bottom,
      };
    });
    // WebKit's MiniBrowser will not make its window narrower than about 450 px:
    // still a phone-sized layout.
    assert.ok(layout.window <= 480, `a ${layout.window} px window`);
    assert.ok(layout.page <= layout.window, `the page is ${layout.page} px wide in a ${layout.window} px window`);
    assert.ok(layout.table <= layout.area, `the table is ${layout.table} px wide in ${layout.area} px`);
    assert.ok(layout.heading <= layout.window, 'the heading is cut off');
    assert.equal(new Set(layout.tops).size, labels.length, 'the versions are not one a line');
    assert.ok(layout.offsetsShown, 'the offsets are not shown');
    for (const [label, content] of layout.labelled) {
      // Engines give attr() resolved or as written.
      const text = generatedText(String(content).replace(/attr\(data-label\)/, `"${label}"`));
      assert.equal(text, `${label}: `, `the line for ${label} does not name it: ${content}`);
    }
    assert.equal(layout.emptyCells.length, labels.length - 2);
    for (const content of layout.emptyCells) {
      // The reference row, the sample, has all seven.
      assert.equal(generatedText(content), '\u2260 none', 'an empty line that differs does not say so');
    }
    assert.ok(layout.header <= 1, `the table's header takes ${layout.header} px above the images`);
    assert.ok(layout.firstRow < 40, `the first image starts ${layout.firstRow} px below the caption`);
    await assertAccessible(page, 'at a phone\'s width');
  });

  test('in an 800 px window the file names stay in view when a Download far right is clicked', async (context) => {
    const page = await openPage(context);
    // Tall enough for WebKit's MiniBrowser, whose toolbar grows as its window narrows.
    await page.resize(800, 1000);
    await choose(page, [image('a firmware image with a long name, revision 1.bin', fs.readFileSync(sampleImage))]);
    const scrolls = await page.read(() => {
      const area = /** @type {HTMLElement} */ (document.getElementById('results-area'));
      return area.scrollWidth > area.clientWidth;
    });
    assert.ok(scrolls, 'the table fits the window, so nothing scrolls');
    const name = await page.read(() => /** @type {HTMLAnchorElement} */ (document.querySelector('#results tbody tr .output a')).download);
    await page.click(`${rowSelector(0)} .output a`);
    const seen = await page.read(() => {
      const area = /** @type {HTMLElement} */ (document.getElementById('results-area'));
      const cell = /** @type {HTMLElement} */ (document.querySelector('#results tbody tr .file-name'));
      // The window scrolled down to the row, should it lie below the fold: up and
      // down only, which leaves the table's sideways scrolling as it is.
      window.scrollBy(0, cell.getBoundingClientRect().top - 10);
      const link = /** @type {HTMLElement} */ (document.querySelector('#results tbody tr .output a')).getBoundingClientRect();
      const box = cell.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      const areaBox = area.getBoundingClientRect();
      // Versions scrolled under the file names must not show through them.
      const opaque = (/** @type {Element} */ element) => {
        const colour = getComputedStyle(element).backgroundColor;
        const alpha = /^rgba\(.*,\s*([\d.]+)\)$/.exec(colour);
        return colour !== 'transparent' && (alpha === null || Number(alpha[1]) === 1);
      };
      return {
        namesOpaque: opaque(cell) && opaque(/** @type {Element} */ (document.querySelector('#results thead th'))),
        scrolled: area.scrollLeft,
        linkInView: link.right <= areaBox.right + 1 && link.left >= areaBox.left,
        nameInView: box.left >= areaBox.left - 1 && box.right <= areaBox.right + 1 && cell.contains(hit),
        box: [box.left, box.right, box.top, box.bottom, window.innerWidth, window.innerHeight],
        hit: hit?.outerHTML.slice(0, 80) ?? null,
      };
    });
    assert.ok(seen.scrolled > 0 && seen.linkInView, 'clicking the Download did not bring it into view');
    assert.ok(seen.nameInView, `the file name scrolled out of view: ${JSON.stringify(seen)}`);
    assert.ok(seen.namesOpaque, 'the file-name column lets what scrolls under it show through');
    assert.ok(name.endsWith('.fwtally.txt'));
    await assertAccessible(page, 'in an 800 px window');
  });

  test('reading stops once the seventh version is out, in each of several images', async (context) => {
    const page = await openPage(context);
    // More images than the page has blocks to read into: each stop must leave
    // every block free for the next image.
    const files = [1, 2, 3, 4, 5].map((index) => sparseImage(`nine-then-more-${index}.bin`, gibibyte, numberedMarkers(9), ''));
    await choose(page, files);
    const versions = referenceVersions(Buffer.from(numberedMarkers(9) + 'f'));
    for (const [index, file] of files.entries()) {
      await expectRow(page, index, expectationFor(file, { versions }));
    }
    for (const row of await rowsShown(page)) {
      // The page reads on while the scanner takes the blocks it sent, four of
      // 1 MiB at most.
      assert.ok(row.bytesRead > 0 && row.bytesRead <= 4 * mebibyte, `${row.bytesRead} bytes of 1 GiB read`);
    }
  });

  // From a file:// URL, WebKit's page reads for its worker, and tells a file
  // changed by the time each read brings back.
  /** @type {[string, () => string][]} */
  const wheres = [['over http', () => origin + '/'], ['from a file:// URL', () => 'file://' + path.join(site, 'index.html')]];
  for (const [where, url] of wheres) {
    test(`a file that changes while it is read keeps the versions found, shows the error and is compared on what it found, ${where}`, async (context) => {
      const page = await openPage(context, url());
      // The reference: the same first three versions, and a fourth.
      const whole = image('whole.bin', numberedMarkers(4) + 'Q');
      await choose(page, [whole]);
      const file = sparseImage('changing.bin', gibibyte, numberedMarkers(3) + 'Q', 'tail');
      writtenYesterday(file);
      await page.upload([file]);
      await page.waitFor(() => (document.querySelector('progress')?.value ?? 0) > 0);
      // The file loses its second half while it is read: the browser refuses to
      // read on from a file that changed after it was chosen.
      fs.truncateSync(file, gibibyte / 2);
      await page.waitFor(() => document.body.dataset.busy === 'no');
      const versions = referenceVersions(Buffer.from(numberedMarkers(3) + 'Q'));
      const [reference, row] = await rowsShown(page);
      checkRow(row, { name: 'changing.bin', versions, status: 4, statusText: readErrorMessage });
      // Not read to its end, it does not say that the fourth version is missing.
      assert.equal(reference.note, ' (reference)');
      assert.deepEqual(row.changed, padded([], false), 'a version the read never reached is marked');
      // What fwtally prints when the read fails there: the lines so far and the message.
      assert.deepEqual(await page.download(`${rowSelector(1)} .output a`),
        Buffer.concat([reportLines(versions), Buffer.from(readErrorMessage + '\n')]));
    });
  }

  test('an archive that changes on disk while a member is read ends that member and the next with a read error, and the next file is read', async (context) => {
    const page = await openPage(context);
    const [{ archive, rows }] = archives().filter(({ group }) => group === 'changing');
    writtenYesterday(archive);
    await page.upload([archive]);
    await page.waitFor(() => (document.querySelector('progress')?.value ?? 0) > 0);
    // The long member loses its end, and the short one after it lies past the
    // archive's new end: each read of either fails, or brings back what is
    // not there, however the engine tells it. Either way it is a read error:
    // part-way through the long member, before any byte of the one after it.
    fs.truncateSync(archive, gibibyte / 2);
    await untilRead(page, rows.length);
    const next = image('after-the-changed-archive.bin', numberedMarkers(2));
    await choose(page, [next]);
    const [long, after, nextRow] = await rowsShown(page);
    assert.equal(long.exitStatus, 4, `the long member says "${long.status}"`);
    assert.equal(after.exitStatus, 3, `the member after it says "${after.status}"`);
    checkRow(nextRow, expectationFor(next));
  });

  test('a long image shows each version as it is found, while it is read', async (context) => {
    const page = await openPage(context);
    const file = sparseImage('versions-first.bin', gibibyte, numberedMarkers(2) + 'Q', 'x9.99____y');
    const seen = await chooseNotingProgress(page, [file]);
    assert.ok(seen.some(({ fraction, versions }) => fraction < 1 && versions === 2),
      `the row showed no version while it was read: ${JSON.stringify(seen.slice(-5))}`);
    checkRow((await rowsShown(page))[0], expectationFor(file));
  });

  test('a reference chosen while it is read marks the rows read before it again once it ends', async (context) => {
    const page = await openPage(context);
    const done = image('read-first.bin', 'x1.00____yx2.00____y');
    await choose(page, [done]);
    // Its second version lies at its end, and differs from the first row's.
    const long = sparseImage('long-reference.bin', gibibyte, 'x1.00____y', 'x3.00____y');
    await page.upload([long]);
    await page.waitFor(() => (/** @type {HTMLProgressElement | null} */ (document.querySelector('#results tbody tr:nth-child(2) progress'))?.value ?? 0) > 0);
    await page.select('#reference', '1');
    await page.waitFor(() => document.body.dataset.busy === 'no');
    const [first, reference] = await rowsShown(page);
    assert.equal(reference.note, ' (reference)');
    assert.deepEqual(first.changed.slice(0, 3), [false, true, false],
      'the first row is not marked against the whole of the reference');
  });

  // Collections of firmware as people keep them (make_archives.py), chosen as
  // a person would: one archive, two at once, and a folder where the engine's
  // automation chooses one. At each width, the lines each row takes.
  test('collections under their folders: one line a row at 1,100 px, readable at 800 px and on a phone', async (context) => {
    const made = archives().filter(({ group }) => group === 'collections');
    const named = (/** @type {string} */ name) => /** @type {MadeArchive} */ (made.find(({ archive }) => path.basename(archive) === name));
    const several = named('Optical-Drive-Firmware-Collection-2026-complete.zip');
    const expectationsOf = (/** @type {MadeArchive[]} */ chosen) =>
      chosen.flatMap(({ archive, rows }) => rows.map((row) => memberExpectation(archive, row)));
    // Each collection with the folder named above each row, where one is.
    const severalHeadings = [
      '', 'ExampleVendor/DVDRW-Model-GH24NSD1-Black/', null, null, 'ExampleVendor/DVDRW-Model-GH24NSD1-Black/beta/',
      'ExampleVendor/BluRay-Writer-BH16NS55-Retail/', null, 'OtherVendor/Slim-External-Drive-SE-208DB/firmware/', null,
      'ThirdVendor-Corporation/Internal-SATA-Drive-iHAS124-Y/',
    ].map((folder) => (folder === null ? null : 'Optical-Drive-Firmware-Collection-2026-complete.zip/' + folder));
    /** @type {{ name: string, choose: (page: EnginePage) => Promise<unknown>, expectations: Expectation[], headings: (string | null)[] }[]} */
    const collections = [
      { name: 'several vendors, models and depths', choose: (page) => choose(page, [several.archive], several.rows.length),
        expectations: expectationsOf([several]), headings: severalHeadings },
      ...[[named('DVDRW-GH24NSD1-every-revision.zip'), named('two-drives.zip')]].map((chosen) => ({
        name: 'two archives at once', choose: (/** @type {EnginePage} */ page) => choose(page, chosen.map(({ archive }) => archive),
          chosen.reduce((sum, { rows }) => sum + rows.length, 0)),
        expectations: expectationsOf(chosen),
        headings: ['DVDRW-GH24NSD1-every-revision.zip/', ...Array(11).fill(null),
          'two-drives.zip/vendors/example/drive-gh24nsd1/firmware/revisions/',
          'two-drives.zip/vendors/example/drive-bh16ns55/firmware/revisions/'],
      })),
    ];
    if (choosesFolders[engine]) {
      // The same collection as a folder: its rows the same, under the folder's name.
      const folder = path.join(scratch, 'Firmware-Folder');
      for (const row of several.rows) {
        fs.mkdirSync(path.join(folder, path.dirname(row.member)), { recursive: true });
        fs.copyFileSync(row.bytes, path.join(folder, row.member));
      }
      // A folder's files come in path order, folder by folder.
      const inPathOrder = [
        ['ExampleVendor/BluRay-Writer-BH16NS55-Retail/1.00.bin', 'ExampleVendor/BluRay-Writer-BH16NS55-Retail/'],
        ['ExampleVendor/BluRay-Writer-BH16NS55-Retail/1.02_with_region_fix.bin', null],
        ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/LK00_2019_release_candidate.bin', 'ExampleVendor/DVDRW-Model-GH24NSD1-Black/'],
        ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/LK01_2020_official_release.bin', null],
        ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/LK02_2021_official_release.bin', null],
        ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/beta/LK03_beta_not_for_release.bin', 'ExampleVendor/DVDRW-Model-GH24NSD1-Black/beta/'],
        ['OtherVendor/Slim-External-Drive-SE-208DB/firmware/TS01_initial_factory_image.bin', 'OtherVendor/Slim-External-Drive-SE-208DB/firmware/'],
        ['OtherVendor/Slim-External-Drive-SE-208DB/firmware/TS02_2022_update.bin', null],
        ['README-factory-image.bin', ''],
        ['ThirdVendor-Corporation/Internal-SATA-Drive-iHAS124-Y/revision_name_forty_characters_long1.bin', 'ThirdVendor-Corporation/Internal-SATA-Drive-iHAS124-Y/'],
      ];
      const rows = inPathOrder.map(([member]) => /** @type {ArchiveRow} */ (several.rows.find((row) => row.member === member)));
      collections.push({ name: 'a folder chosen', choose: (page) => chooseFolder(page, folder, rows.length),
        expectations: rows.map((row) => ({ ...memberExpectation(several.archive, row), name: 'Firmware-Folder/' + row.member })),
        headings: inPathOrder.map(([, folder]) => (folder === null ? null : 'Firmware-Folder/' + folder)) });
    }
    for (const collection of collections) {
      const page = await openPage(context);
      await page.resize(1100, 900);
      await collection.choose(page);
      const shown = await rowsShown(page);
      assert.deepEqual(shown.map((row) => row.name), collection.expectations.map(({ name }) => name));
      collection.expectations.forEach((expectation, index) => checkRow(shown[index], expectation));
      // The reference row's name is marked: the longest name's row, the one
      // with the least room for the mark.
      const paths = collection.expectations.map(({ name }) => name);
      const fileNames = paths.map((name) => name.slice(name.lastIndexOf('/') + 1));
      const longest = fileNames.reduce((best, name, index) => (name.length > fileNames[best].length ? index : best), 0);
      await page.select('#reference', String(longest));
      assert.deepEqual((await rowsShown(page)).map(({ note }) => note), fileNames.map((_, index) => (index === longest ? ' (reference)' : '')));
      assert.deepEqual(await page.read(() => Array.from(document.querySelectorAll('#results tbody tr'), (row) => {
        const mark = /** @type {Element} */ (row.querySelector('.reference-mark'));
        const shown = mark.getBoundingClientRect();
        const cell = /** @type {Element} */ (row.querySelector('.file-name')).getBoundingClientRect();
        return mark.getClientRects().length > 0 && shown.left >= cell.left && shown.right <= cell.right ? mark.textContent : 'out of its cell';
      })), fileNames.map((_, index) => (index === longest ? '\u2605' : '\u2606')),
      'the reference row alone marked \u2605, every mark in its name\'s cell');
      /** @type {string[]} */
      const seen = [];
      for (const width of [1100, 800, 390]) {
        await page.resize(width, 900);
        const layout = await page.read(tableLayout);
        assert.deepEqual(layout.rows.map(({ file }) => file), fileNames, 'each row shows its file name alone');
        assert.deepEqual(layout.rows.map(({ spoken }) => spoken), paths, 'a screen reader hears a row by its whole path');
        assert.deepEqual(layout.rows.map(({ heading }) => heading), collection.headings, 'the folder headings');
        const lines = layout.rows.map(({ lines }) => lines);
        seen.push(`${layout.window} px: rows ${lines.join(' ')}; headings ${layout.rows.flatMap(({ headingLines }) =>
          (headingLines === null ? [] : [headingLines])).join(' ')}`);
        if (width === 1100) {
          assert.ok(lines.every((count) => count === 1), `rows take ${lines} lines at 1,100 px`);
          for (const { heading, headingLines, headingWidth, headingRoom } of layout.rows) {
            assert.ok(headingLines === null || headingLines === 1 || (headingWidth ?? 0) > (headingRoom ?? 0),
              `the heading ${heading} takes ${headingLines} lines, ${headingWidth} px wide in ${headingRoom}`);
          }
        } else if (width === 800) {
          assert.ok(lines.every((count) => count <= 2), `rows take ${lines} lines at 800 px`);
        } else {
          assert.ok(layout.window <= 480, `a ${layout.window} px window`);
          assert.ok(layout.table <= layout.area, `the cards are ${layout.table} px wide in ${layout.area}`);
          assert.ok(layout.rows.every(({ headingShown }) => headingShown), 'a card hides its heading');
        }
      }
      await page.resize(1100, 900);
      await assertAccessible(page, `with ${collection.name}`);
      context.diagnostic(`${collection.name}: ${seen.join('; ')}`);
    }
  });

  // A failed row's message is the longest a status says: it is cut short, and
  // the names keep their room.
  test('a long status keeps every row of a collection one line at 1,100 px, its whole text heard and in its title', async (context) => {
    const page = await openPage(context);
    await page.resize(1100, 900);
    const [collection] = archives().filter(({ archive }) => archive.endsWith('Optical-Drive-Firmware-Collection-2026-complete.zip'));
    await choose(page, [collection.archive, image('too-short-to-read.bin', 'x1.0')], collection.rows.length + 1);
    const layout = await page.read(tableLayout);
    assert.ok(layout.rows.every(({ lines }) => lines === 1), `rows take ${layout.rows.map(({ lines }) => lines)} lines`);
    assert.deepEqual(await page.read(() => Array.from(document.querySelectorAll('#results tbody tr.failed .status'),
      (cell) => ({ text: cell.textContent, title: /** @type {HTMLElement} */ (cell).title }))),
    [{ text: readErrorMessage, title: readErrorMessage }]);
  });

  test('only the rows that differ, and only those whose path contains a text, on request: with their folders and the reference, counted; the CSV stays whole', async (context) => {
    const page = await openPage(context);
    await page.resize(1100, 900);
    const [collection] = archives().filter(({ archive }) => archive.endsWith('Optical-Drive-Firmware-Collection-2026-complete.zip'));
    const expectations = collection.rows.map((row) => memberExpectation(collection.archive, row));
    await choose(page, [collection.archive], expectations.length);
    const paths = expectations.map(({ name }) => name);
    assert.equal(await page.read(() => /** @type {HTMLInputElement} */ (document.getElementById('only-differing')).checked), false,
      'the table starts whole');
    // The reference, the first row, and the rows with a version unlike its
    // 1.2345, 2.2345, 3.2345, 4.2345, each with the folder named above it.
    const archive = 'Optical-Drive-Firmware-Collection-2026-complete.zip/';
    const differing = [
      ['README-factory-image.bin', ''],
      ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/LK01_2020_official_release.bin', 'ExampleVendor/DVDRW-Model-GH24NSD1-Black/'],
      ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/LK02_2021_official_release.bin', null],
      ['ExampleVendor/DVDRW-Model-GH24NSD1-Black/beta/LK03_beta_not_for_release.bin', 'ExampleVendor/DVDRW-Model-GH24NSD1-Black/beta/'],
      ['ExampleVendor/BluRay-Writer-BH16NS55-Retail/1.02_with_region_fix.bin', 'ExampleVendor/BluRay-Writer-BH16NS55-Retail/'],
      ['OtherVendor/Slim-External-Drive-SE-208DB/firmware/TS02_2022_update.bin', 'OtherVendor/Slim-External-Drive-SE-208DB/firmware/'],
    ].map(([name, heading]) => [archive + name, heading === null ? null : archive + heading]);
    await page.click('#only-differing');
    const seenOnly = await page.read(tableLayout);
    assert.deepEqual(seenOnly.rows.map(({ spoken }) => spoken), differing.map(([name]) => name));
    assert.deepEqual(seenOnly.rows.map(({ heading }) => heading), differing.map(([, heading]) => heading),
      'a folder is named above the first row shown in it');
    assert.equal(seenOnly.count, `${differing.length} of ${paths.length} rows shown`);
    await assertAccessible(page, 'with only the rows that differ');
    const csv = parseCsv((await page.download('#csv')).toString('latin1'));
    assert.deepEqual(csv.slice(1).map((record) => record[0]), paths, 'the CSV leaves no row out');
    // With a path's text as well, the rows that pass both, counted; the CSV
    // stays whole.
    await page.type('#path-filter', 'dvdrw');
    const seenBoth = await page.read(tableLayout);
    assert.deepEqual(seenBoth.rows.map(({ spoken }) => spoken), differing.slice(1, 4).map(([name]) => name));
    assert.equal(seenBoth.count, `3 of ${paths.length} rows shown`);
    const csvFiltered = parseCsv((await page.download('#csv')).toString('latin1'));
    assert.deepEqual(csvFiltered.slice(1).map((record) => record[0]), paths, 'the CSV leaves no row out');
    await page.click('#only-differing');
    const seenPath = await page.read(tableLayout);
    assert.deepEqual(seenPath.rows.map(({ spoken }) => spoken), paths.filter((name) => name.includes('DVDRW')));
    assert.equal(seenPath.count, `4 of ${paths.length} rows shown`);
    assert.deepEqual(seenPath.rows.map(({ heading }) => heading), [archive + 'ExampleVendor/DVDRW-Model-GH24NSD1-Black/',
      null, null, archive + 'ExampleVendor/DVDRW-Model-GH24NSD1-Black/beta/'], 'a folder is named above the first row shown in it');
    await assertAccessible(page, 'with only the rows whose path contains a text');
    await page.read(() => {
      const filter = /** @type {HTMLInputElement} */ (document.getElementById('path-filter'));
      filter.value = '';
      filter.dispatchEvent(new Event('input'));
    });
    const seenWhole = await page.read(tableLayout);
    assert.deepEqual(seenWhole.rows.map(({ spoken }) => spoken), paths);
    assert.equal(seenWhole.count, '');
  });

  // Ticked before the files are chosen: each row read since is left out where
  // it is the same as the reference, and the count follows. The third row
  // lacks a version the reference has, which makes it differ.
  test('rows read after "only the rows that differ" is ticked are left out where the same, and counted', async (context) => {
    const page = await openPage(context);
    await page.click('#only-differing');
    const files = [
      image('a-reference.bin', numberedMarkers(3)),
      image('b-the-same.bin', numberedMarkers(3)),
      image('c-one-version-fewer.bin', numberedMarkers(2)),
    ];
    await choose(page, files);
    const seen = await page.read(tableLayout);
    assert.deepEqual(seen.rows.map(({ spoken }) => spoken), ['a-reference.bin', 'c-one-version-fewer.bin']);
    assert.equal(seen.count, '2 of 3 rows shown');
  });

  test('a scan can be cancelled, and the next file chosen is read in full', async (context) => {
    const page = await openPage(context);
    const long = sparseImage('long.bin', 4 * gibibyte, '', 'x1.23____');
    const next = image('next.bin', numberedMarkers(3));
    await page.upload([long]);
    // Cancel once bytes have been read and more are to come: a read under way,
    // not one still to start.
    await page.waitFor(() => {
      const bar = document.querySelector('progress');
      return bar !== null && bar.value > 0 && bar.value < bar.max;
    });
    await page.click('#cancel');
    await page.upload([next]);
    await untilRead(page, 2);
    const [cancelled] = await rowsShown(page);
    assert.equal(cancelled.status, 'Cancelled');
    assert.equal(cancelled.exitStatus, null);
    assert.equal(cancelled.offersDownload, false, 'a cancelled scan offers no download');
    await expectRow(page, 1, expectationFor(next));
  });

  // Clear mid-read, with rows, marks, a chosen reference and both filters:
  // the page after it must be the page as opened, the columns' widths too,
  // and what is chosen next is read as on a page just opened.
  test('Clear stops the reading and leaves the page as it was when opened, widths included', async (context) => {
    const page = await openPage(context);
    const asItStands = () => {
      const table = /** @type {HTMLTableElement} */ (document.getElementById('results'));
      const control = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ (document.getElementById(id));
      return {
        header: table.tHead?.innerHTML,
        rows: table.tBodies[0].innerHTML,
        rowRoom: table.tBodies[0].style.cssText,
        rowCount: table.getAttribute('aria-rowcount'),
        tableClass: table.className,
        widths: [table.style.getPropertyValue('--columns'), table.style.getPropertyValue('--narrowest')],
        reference: [control('reference').innerHTML, control('reference').disabled, control('reference').getAttribute('aria-busy')],
        filters: [control('only-differing').checked, control('path-filter').value],
        texts: ['shown-count', 'state'].map((id) => control(id).textContent),
        buttons: ['cancel', 'clear', 'images', 'folder'].map((id) => control(id).disabled),
        csv: control('csv').getAttribute('href'),
      };
    };
    const asOpened = await page.read(asItStands);
    const long = sparseImage('clear-long.bin', 16 * gibibyte, '', 'x1.23____');
    // The short image's message widens the status column.
    const named = [image('clear-a.bin', 'x1.23____y' + numberedMarkers(5)), image('clear-b.bin', numberedMarkers(2)),
      image('clear-c-short.bin', 'abc')];
    await choose(page, named);
    await page.upload([long]);
    await page.click('#only-differing');
    await page.type('#path-filter', 'clear');
    await page.select('#reference', '1');
    await page.waitFor(() => {
      const bar = document.querySelector('progress');
      return bar !== null && bar.value > 0 && bar.value < bar.max;
    });
    const before = await page.read(asItStands);
    assert.notDeepEqual(before.widths, asOpened.widths, 'the columns grew for what was read');
    assert.notDeepEqual(before, asOpened, 'the page holds what was chosen');
    await page.click('#clear');
    await page.waitFor(() => document.body.dataset.ready === 'yes');
    assert.deepEqual(await page.read(asItStands), asOpened);
    const csv = parseCsv((await page.download('#csv')).toString('latin1'));
    assert.deepEqual(csv, [['File', ...labels, 'Status', ...labels.map((label) => label + ' offset')]], 'the CSV holds its header alone');
    await assertAccessible(page, 'once cleared');
    // Named without the filter's text: a filter left over would hide it.
    const next = image('chosen-next.bin', numberedMarkers(3));
    await choose(page, [next]);
    const shown = await rowsShown(page);
    assert.equal(shown.length, 1);
    checkRow(shown[0], expectationFor(next));
  });

  test('images dropped on the page are read like chosen ones', async (context) => {
    const page = await openPage(context);
    const file = image('dropped.bin', numberedMarkers(2));
    await drop(page, [file]);
    await expectRow(page, 0, expectationFor(file));
  });

  // No engine's automation drops a folder: Chromium's drag interception hands the
  // page a folder's entry, but one that cannot be listed. So the drop is made
  // here with entries shaped as browsers hand them over: a folder's listing
  // comes in parts of at most 100 entries, and an empty part ends it.
  test('a dropped folder is read file by file in path order, its listing taken part by part', async (context) => {
    const page = await openPage(context);
    const three = (/** @type {number} */ n) => String(n).padStart(3, '0');
    // A file's text, false for a file that cannot be read; a folder's entries,
    // null for a folder that cannot be listed.
    /** @typedef {{ [name: string]: string | false | Folder | null }} Folder */
    /** @type {Folder} */
    const tree = {
      'z.bin': 'x1.09____y',
      'a.bin': 'x1.01____y',
      sub: { 'c.bin': 'x1.03____y', 'b.bin': 'x1.02____y' },
      many: Object.fromEntries(Array.from({ length: 150 }, (_, n) => [`${three(149 - n)}.bin`, `x2.${three(n)}____y`])),
      locked: null,
      'gone.bin': false,
    };
    await page.read((/** @type {Folder} */ folder) => {
      /**
       * @param {string} fullPath
       * @param {string | false} text
       */
      const fileEntry = (fullPath, text) => ({
        isFile: true, isDirectory: false, name: fullPath.split('/').pop(), fullPath,
        /**
         * @param {(file: File) => void} success
         * @param {(error: DOMException) => void} failure
         */
        file(success, failure) {
          setTimeout(() => (text === false ? failure(new DOMException('gone', 'NotFoundError'))
            : success(new File([text], fullPath.slice(fullPath.lastIndexOf('/') + 1)))));
        },
      });
      /**
       * @param {string} fullPath
       * @param {Folder | null} children
       * @returns {object}
       */
      const folderEntry = (fullPath, children) => ({
        isFile: false, isDirectory: true, name: fullPath.split('/').pop(), fullPath,
        createReader() {
          const entries = children === null ? null : Object.entries(children).map(([name, value]) => (
            typeof value === 'string' || value === false
              ? fileEntry(`${fullPath}/${name}`, value) : folderEntry(`${fullPath}/${name}`, value)));
          let given = 0;
          return {
            /**
             * @param {(entries: object[]) => void} success
             * @param {(error: DOMException) => void} failure
             */
            readEntries(success, failure) {
              setTimeout(() => {
                if (entries === null) {
                  failure(new DOMException('denied', 'SecurityError'));
                  return;
                }
                const part = entries.slice(given, given + 100);
                given += part.length;
                success(part);
              });
            },
          };
        },
      });
      const loose = new File(['x0.01____y'], 'loose.bin');
      const items = [
        { kind: 'file', webkitGetAsEntry: () => fileEntry('/loose.bin', 'x0.01____y'), getAsFile: () => loose },
        { kind: 'file', webkitGetAsEntry: () => folderEntry('/revisions', folder), getAsFile: () => null },
      ];
      const drop = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(drop, 'dataTransfer', { value: { items } });
      /** @type {HTMLElement} */ (document.getElementById('drop-zone')).dispatchEvent(drop);
    }, tree);
    await untilRead(page, 157);
    // Every row, from the CSV: in the suite's run WebKit comes to this test
    // with a window one pixel high, in which it draws no frame, so a long
    // table never follows a scroll (the rows in view are checked elsewhere).
    const shown = parseCsv((await page.download('#csv')).toString('latin1')).slice(1)
      .map((record) => ({ name: record[0], version: record[1] || null, status: record[1 + labels.length] }));
    const many = Array.from({ length: 150 }, (_, n) => `revisions/many/${three(n)}.bin`);
    assert.deepEqual(shown.map((row) => row.name), ['loose.bin', 'revisions/a.bin', 'revisions/gone.bin',
      'revisions/locked/', ...many, 'revisions/sub/b.bin', 'revisions/sub/c.bin', 'revisions/z.bin']);
    assert.deepEqual(shown.slice(0, 4).map((row) => [row.status, row.version]), [['Done', '0.01'], ['Done', '1.01'],
      [`${cannotOpenMessage}: it cannot be read`, null], [`${cannotOpenMessage}: the folder cannot be listed`, null]]);
    assert.deepEqual(shown.slice(4, 154).map((row) => row.version), many.map((_, n) => `2.${three(149 - n)}`));
    assert.deepEqual(shown.slice(154).map((row) => row.version), ['1.02', '1.03', '1.09']);
  });

  test('the file chooser, the comparison and the CSV are reached from the keyboard', async (context) => {
    const page = await openPage(context);
    await choose(page, [image('one.bin', 'x1.00____y'), image('two.bin', 'x1.01____y')]);
    await page.read(() => /** @type {HTMLElement} */ (document.activeElement).blur());
    const reached = [];
    let offsetOnFocus = null;
    for (let step = 0; step < 12 && offsetOnFocus === null; ++step) {
      await page.press('Tab');
      const focused = await page.read(() => {
        const element = /** @type {Element} */ (document.activeElement);
        const offset = element.classList.contains('version') ? element.querySelector('.offset') : null;
        return { name: element.id || element.className, offset: offset && getComputedStyle(offset).display !== 'none' };
      });
      reached.push(focused.name);
      if (focused.name === 'version') {
        offsetOnFocus = focused.offset;
      }
    }
    assert.equal(reached[0], 'images', `Tab went to ${reached.join(', ')}`);
    for (const control of ['reference', 'only-differing', 'csv', 'version']) {
      assert.ok(reached.includes(control), `Tab never reached ${control}: ${reached.join(', ')}`);
    }
    assert.equal(offsetOnFocus, true, 'a focused version does not show where its marker starts');
  });

  test('archives made by zip and by Python are read member by member, as unzip -p piped to fwtally gives them', async (context) => {
    const page = await openPage(context);
    const made = archives().filter(({ group }) => group === 'made');
    const expectations = made.flatMap(({ archive, rows }) => rows.map((row) => memberExpectation(archive, row)));
    await choose(page, made.map(({ archive }) => archive), expectations.length);
    const shown = await rowsShown(page);
    assert.deepEqual(shown.map((row) => row.name), expectations.map((expectation) => expectation.name));
    expectations.forEach((expectation, index) => checkRow(shown[index], expectation));
    const acrossEdges = expectations.findIndex((expectation) => expectation.name.endsWith('across-edges.bin'));
    const straddles = (/** @type {number} */ edge, /** @type {{ offset: number }} */ version) => version.offset < edge && version.offset + 8 > edge;
    assert.ok(straddles(64 * 1024, expectations[acrossEdges].versions[0]) &&
      straddles(mebibyte, expectations[acrossEdges].versions[1]), 'the markers straddle the 64 KiB and 1 MiB edges');
    for (const index of [0, acrossEdges]) {
      assert.deepEqual(await page.download(`${rowSelector(index)} .output a`), expectations[index].output,
        `the download for ${expectations[index].name}`);
    }
    assert.deepEqual(parseCsv((await page.download('#csv')).toString('latin1')), csvRecords(expectations));
    await assertAccessible(page, 'with an archive\'s rows');
  });

  // What every damaged and edge archive's members end with is the same in
  // every engine, and checked in Node (web/tests/node/archives_test.mjs): here
  // a few rows of each kind are drawn, with the downloads of the failures.
  test('damaged archives: each member says what is wrong, the others are read, and a lookalike is an image', async (context) => {
    const page = await openPage(context);
    const made = ['encrypted.zip', 'flipped-byte.zip', 'overlapping.zip'].map(madeArchive);
    const expectations = made.flatMap(({ archive, rows }) =>
      rows.map((row) => memberExpectation(archive, row, { unzipReadsIt: false })));
    const lookalike = path.join(scratch, 'archives', 'starts-like-an-archive.bin');
    expectations.push(expectationFor(lookalike));
    await choose(page, [...made.map(({ archive }) => archive), lookalike], expectations.length);
    const shown = await rowsShown(page);
    assert.deepEqual(shown.map((row) => `${row.name}: ${row.status}`),
      expectations.map((expectation) => `${expectation.name}: ${expectation.statusText}`));
    expectations.forEach((expectation, index) => checkRow(shown[index], expectation));
    // What fwtally prints where a member cannot be opened, and where its read fails.
    for (const status of [2, 4]) {
      const index = expectations.findIndex((expectation) => expectation.status === status);
      assert.ok(index >= 0, `a member ends with status ${status}`);
      assert.deepEqual(await page.download(`${rowSelector(index)} .output a`), expectations[index].output,
        `the download for ${expectations[index].name}`);
    }
  });

  test('an archive with no files gets one row that says so, and the page goes on as before', async (context) => {
    const page = await openPage(context);
    const empty = madeArchive('empty.zip').archive;
    assert.equal(fs.statSync(empty).size, 22);
    await choose(page, [empty], 1);
    const state = () => page.read(() => ({
      reading: /** @type {HTMLElement} */ (document.getElementById('state')).textContent,
      cancel: /** @type {HTMLButtonElement} */ (document.getElementById('cancel')).disabled,
      title: document.title,
    }));
    const idle = { reading: '', cancel: true, title: 'fwtally: firmware image versions' };
    assert.deepEqual(await state(), idle);
    const [row] = await rowsShown(page);
    assert.deepEqual({ name: row.name, status: row.status, exitStatus: row.exitStatus, offersDownload: row.offersDownload },
      { name: 'empty.zip', status: 'No files in this archive', exitStatus: null, offersDownload: false });
    const next = image('after-the-empty-archive.bin', numberedMarkers(2));
    await choose(page, [next]);
    await expectRow(page, 1, expectationFor(next));
    assert.deepEqual(await state(), idle);
  });

  test('a member past 4 GiB, and one starting past 4 GiB, read through Zip64 with their offsets and CRC-32', async (context) => {
    const page = await openPage(context);
    const [{ archive, rows }] = archives().filter(({ group }) => group === 'past-4-GiB');
    const expectations = rows.map((row) => memberExpectation(archive, row, { unzipReadsIt: false }));
    assert.ok(expectations[0].versions[0].offset > 2 ** 32, 'the first marker lies past 4 GiB');
    await choose(page, [archive], rows.length);
    const shown = await rowsShown(page);
    expectations.forEach((expectation, index) => checkRow(shown[index], expectation));
    await expectRow(page, 0, expectations[0]);
  });

  test('a member whose read fails part-way is compared on the versions it found, and is never the default reference', async (context) => {
    const [{ archive, rows: [failing] }] = archives().filter(({ group }) => group === 'part-way');
    const failed = memberExpectation(archive, failing);
    assert.deepEqual(failed.versions.map((version) => visible(version.text)), ['1.2345', '7.2345', '3.2345']);
    const marks = async (/** @type {EnginePage} */ page) => (await rowsShown(page)).map((row) => ({ note: row.note, changed: row.changed.slice(0, 4) }));

    const page = await openPage(context);
    await choose(page, [image('four.bin', numberedMarkers(4) + 'Q')]);
    await choose(page, [archive], 1);
    checkRow((await rowsShown(page))[1], failed);
    // Its fourth version was never reached: not marked as missing.
    assert.deepEqual(await marks(page), [
      { note: ' (reference)', changed: [false, false, false, false] },
      { note: '', changed: [false, true, false, false] },
    ]);

    const second = await openPage(context);
    await choose(second, [archive], 1);
    await choose(second, [image('rev-a.bin', 'x1.2345__yx2.2345__y'), image('rev-b.bin', 'x1.2345__yx9.2345__y')]);
    // Its third version differs from none: the reference was read to its end.
    assert.deepEqual(await marks(second), [
      { note: '', changed: [false, true, true, false] },
      { note: ' (reference)', changed: [false, false, false, false] },
      { note: '', changed: [false, true, false, false] },
    ]);
    assert.equal(await second.read(() => /** @type {HTMLSelectElement} */ (document.getElementById('reference')).value), '1');
  });

  test('a member\'s progress bar counts every compressed byte taken, and Cancel during an archive stops its reads', async (context) => {
    // Stored, and deflated to a thousandth of its length: counted in the bytes
    // it inflates to, the bar would stand full from the first moment.
    const long = [...archives().filter(({ group }) => group === 'long-member'),
      madeArchive('deflated-1-GiB.zip')];
    for (const { archive, rows } of long) {
      const page = await openPage(context);
      const fractions = (await chooseNotingProgress(page, [archive], rows.length)).map(({ fraction }) => fraction);
      assert.ok(fractions.some((fraction) => fraction > 0.5 && fraction < 1),
        `the bar never passed half of the long member of ${path.basename(archive)}: ${fractions.slice(-5)}`);
      const shown = await rowsShown(page);
      rows.forEach((row, index) => checkRow(shown[index], memberExpectation(archive, row, { unzipReadsIt: false })));
    }

    // A member far too long to read in the test's time, between two short ones.
    const [cancelled] = archives().filter(({ group }) => group === 'cancelled-member');
    const cancelling = await openPage(context);
    await cancelling.upload([cancelled.archive]);
    await cancelling.waitFor(() => (/** @type {HTMLProgressElement | null} */ (document.querySelector('#results tbody tr:nth-child(2) progress'))?.value ?? 0) > 0);
    await cancelling.click('#cancel');
    await cancelling.waitFor(() => document.body.dataset.busy === 'no');
    const [first, endless, last] = await rowsShown(cancelling);
    checkRow(first, memberExpectation(cancelled.archive, cancelled.rows[0], { unzipReadsIt: false }));
    assert.equal(first.offersDownload, true);
    assert.deepEqual([endless.status, last.status], ['Cancelled', 'Cancelled']);
    assert.equal(last.bytesRead, 0, 'the member after Cancel was read');
  });

  test('a folder is read file by file in path order, an archive in it member by member',
    { skip: !choosesFolders[engine] && `${engine}'s automation cannot choose a folder` }, async (context) => {
    const page = await openPage(context);
    const folder = path.join(scratch, 'folders', 'revisions');
    const put = (/** @type {string} */ name, /** @type {string | Buffer} */ bytes) => {
      const file = path.join(folder, name);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, bytes);
      return file;
    };
    const deflated = madeArchive('zip-deflated.zip');
    const files = [
      put('drive/1.10.bin', numberedMarkers(3) + 'Q'),
      put('b.bin', 'x1.00____y'),
      put('drive/1.02.bin', fs.readFileSync(sampleImage)),
      put('older/archive.zip', fs.readFileSync(deflated.archive)),
      put('drive-notes.bin', 'x0.1____y'),
    ];
    const expectations = [
      expectationFor(files[1], { name: 'revisions/b.bin' }),
      expectationFor(files[2], { name: 'revisions/drive/1.02.bin' }),
      expectationFor(files[0], { name: 'revisions/drive/1.10.bin' }),
      expectationFor(files[4], { name: 'revisions/drive-notes.bin' }),
      ...deflated.rows.map((row) => ({
        ...memberExpectation(deflated.archive, row), name: row.name.replace(/^[^/]*/, 'revisions/older/archive.zip'),
      })),
    ];
    await chooseFolder(page, folder, expectations.length);
    const shown = await rowsShown(page);
    assert.deepEqual(shown.map((row) => row.name), expectations.map((expectation) => expectation.name));
    expectations.forEach((expectation, index) => checkRow(shown[index], expectation));
  });

  // From a file:// URL, the first file read tells whether the page must read
  // for the worker (WebKit's must). One that neither can read, chosen and then
  // deleted before it is read, must not decide it.
  test('a first file gone before it is read shows the read error, and the next file is read, from a file:// URL', async (context) => {
    const page = await openPage(context, 'file://' + path.join(site, 'index.html'));
    const gone = image('gone-before-read.bin', numberedMarkers(2));
    // Chosen in a file input of the test's own, which the page does not read, and
    // handed to the page by a drop once the file is gone.
    await page.read(() => {
      const held = Object.assign(document.createElement('input'), { type: 'file', id: 'held' });
      document.body.append(held);
    });
    await page.upload([gone], 'held');
    await page.waitFor(() => /** @type {HTMLInputElement} */ (document.getElementById('held')).files?.length === 1);
    fs.rmSync(gone);
    await page.read(() => {
      const transfer = new DataTransfer();
      transfer.items.add(/** @type {FileList} */ (/** @type {HTMLInputElement} */ (document.getElementById('held')).files)[0]);
      const zone = /** @type {HTMLElement} */ (document.getElementById('drop-zone'));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    });
    await untilRead(page, 1);
    const next = image('after-the-gone-one.bin', numberedMarkers(3));
    await choose(page, [next]);
    const [goneRow, nextRow] = await rowsShown(page);
    checkRow(goneRow, { name: 'gone-before-read.bin', versions: [], status: 3, statusText: readErrorMessage });
    checkRow(nextRow, expectationFor(next));
  });

  // An empty or gone first file tells nothing of who must read (WebKit's
  // worker, from a file:// URL, cannot): the next in the same choice must
  // still be read.
  test('an empty or gone first file shows the read error, and the next in the same choice is read, from a file:// URL', async (context) => {
    const page = await openPage(context, 'file://' + path.join(site, 'index.html'));
    const empty = image('a-empty.bin', '');
    const afterEmpty = image('b-after-the-empty-one.bin', numberedMarkers(3));
    await choose(page, [empty, afterEmpty]);
    // Chosen in a file input of the test's own, which the page does not read,
    // and dropped on the page in one drop once the first is gone.
    const gone = image('c-gone-before-read.bin', numberedMarkers(2));
    const afterGone = image('d-after-the-gone-one.bin', numberedMarkers(4));
    await page.read(() => {
      const held = Object.assign(document.createElement('input'), { type: 'file', id: 'held', multiple: true });
      document.body.append(held);
    });
    await page.upload([gone, afterGone], 'held');
    await page.waitFor(() => /** @type {HTMLInputElement} */ (document.getElementById('held')).files?.length === 2);
    fs.rmSync(gone);
    await page.read(() => {
      const transfer = new DataTransfer();
      for (const file of /** @type {FileList} */ (/** @type {HTMLInputElement} */ (document.getElementById('held')).files)) {
        transfer.items.add(file);
      }
      const zone = /** @type {HTMLElement} */ (document.getElementById('drop-zone'));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    });
    await untilRead(page, 4);
    const [emptyRow, afterEmptyRow, goneRow, afterGoneRow] = await rowsShown(page);
    checkRow(emptyRow, { name: 'a-empty.bin', versions: [], status: 3, statusText: readErrorMessage });
    checkRow(afterEmptyRow, expectationFor(afterEmpty));
    checkRow(goneRow, { name: 'c-gone-before-read.bin', versions: [], status: 3, statusText: readErrorMessage });
    checkRow(afterGoneRow, expectationFor(afterGone));
  });

  // From a file:// URL, WebKit lets the page read a chosen file but not its
  // worker, so there the page reads for it: images and archives alike.
  test('the page works from a file:// URL, archives too', async (context) => {
    const page = await openPage(context, 'file://' + path.join(site, 'index.html'));
    const sample = image('from-file-url.bin', fs.readFileSync(sampleImage));
    const made = archives().filter(({ group }) => group === 'made');
    const expectations = [expectationFor(sample),
      ...made.flatMap(({ archive, rows }) => rows.map((row) => memberExpectation(archive, row)))];
    await choose(page, [sample, ...made.map(({ archive }) => archive)], expectations.length);
    const shown = await rowsShown(page);
    assert.deepEqual(shown.map((row) => row.name), expectations.map((expectation) => expectation.name));
    expectations.forEach((expectation, index) => checkRow(shown[index], expectation));
    await expectRow(page, 0, expectations[0]);
  });
});

// What only Chromium's automation can see: every request the page makes.
describe('the page in chromium, seen from inside', { skip: engine !== 'chromium' }, () => {
  const chromium = () => /** @type {import('./engines.mjs').PuppeteerBrowser} */ (browser);

  test('the page asks for nothing but its own files', async (context) => {
    const page = await chromium().puppeteer.newPage();
    context.after(() => page.close());
    /** @type {string[]} */
    const seen = [];
    page.on('request', (request) => seen.push(request.url()));
    await page.goto(origin + '/');
    await page.waitForFunction(() => document.body.dataset.ready === 'yes');
    const input = /** @type {import('puppeteer-core').ElementHandle<HTMLInputElement>} */ (await page.$('#images'));
    await input.uploadFile(image('asks.bin', fs.readFileSync(sampleImage)));
    await page.waitForFunction(() => document.querySelector('#results tbody tr .output a') !== null);
    const foreign = seen.filter((url) => !url.startsWith(origin + '/') && !url.startsWith('blob:') && !url.startsWith('data:'));
    assert.ok(seen.length > 0, 'no request was seen at all');
    assert.deepEqual(foreign, []);
  });

});

// The memory of the process that runs the page, in every engine: reading a
// large image or inflating a large member holds no more than the reader's
// window, however much is read.
describe(`the page's memory in ${engine}`, () => {
  // The page's memory once what it no longer holds has been collected, where
  // the engine's automation can ask for that (Chromium's, which also tells the
  // JS heap). Elsewhere the engine collects on its own.
  /** @param {EnginePage} page */
  async function memoryNow(page) {
    /** @type {{ heap?: number }} */
    const heap = {};
    if (engine === 'chromium') {
      const session = await /** @type {import('./engines.mjs').PuppeteerPage} */ (page).page.createCDPSession();
      await session.send('HeapProfiler.collectGarbage');
      const metrics = await /** @type {import('./engines.mjs').PuppeteerPage} */ (page).page.metrics();
      assert.ok(metrics.JSHeapUsedSize !== undefined, 'Chromium tells no size of the JS heap');
      heap.heap = metrics.JSHeapUsedSize;
      await session.detach();
    }
    const memory = /** @type {import('./engines.mjs').Browser} */ (browser).pageMemory();
    // A process that runs a page holds tens of MiB at the least, and less than
    // the machine has: figures outside that were read in the wrong unit or off
    // the wrong process, and would pass any leak.
    const plausible = (/** @type {number} */ bytes) => bytes >= 20 * mebibyte && bytes < os.totalmem();
    assert.ok(plausible(memory.resident) && plausible(memory.peak) && memory.peak >= memory.resident,
      `the page's process holds ${memory.resident} bytes, ${memory.peak} at its peak: not a page's figures`);
    return { ...heap, ...memory };
  }

  // What the page holds at most of a file it reads: four slices of 16 MiB. And
  // what the allocator may keep of slices freed, more after one read than after
  // another on a busy machine: up to 54 MiB more was seen, with two busy loops
  // on the two cores and three engines' tests side by side. At the peak, slices
  // freed but not yet collected come on top: up to 127 MiB more was seen there.
  const readerHoldsAtMost = 64 * mebibyte;
  const allocatorSlack = 64 * mebibyte;
  const uncollectedSlack = 128 * mebibyte;

  // Reads a quarter-GiB source, then a large one, in the same page, and fails
  // unless the second leaves no more behind, and peaks no higher, than the
  // first did, give or take the reader's four slices and the allocator's slack
  // (at the peak, the collector's too). Answers the figures seen, in MiB.
  /**
   * @param {EnginePage} page
   * @param {() => Promise<unknown>} chooseQuarter
   * @param {() => Promise<unknown>} chooseLarge
   */
  async function assertMemoryDoesNotFollowTheImage(page, chooseQuarter, chooseLarge) {
    await chooseQuarter();
    const afterQuarter = await memoryNow(page);
    await chooseLarge();
    const afterLarge = await memoryNow(page);
    const figures = `after the quarter GiB: ${JSON.stringify(inMebibytes(afterQuarter))}; ` +
      `after the large one: ${JSON.stringify(inMebibytes(afterLarge))} (MiB)`;
    if (afterQuarter.heap !== undefined && afterLarge.heap !== undefined) {
      const heapGrowth = afterLarge.heap - afterQuarter.heap;
      assert.ok(heapGrowth < 16 * mebibyte, `the JS heap grew by ${heapGrowth} bytes; ${figures}`);
    }
    const bound = readerHoldsAtMost + allocatorSlack;
    const residentGrowth = afterLarge.resident - afterQuarter.resident;
    const peakGrowth = afterLarge.peak - afterQuarter.peak;
    assert.ok(residentGrowth < bound, `the page's memory grew by ${residentGrowth} bytes; ${figures}`);
    assert.ok(peakGrowth < bound + uncollectedSlack, `the page's peak memory grew by ${peakGrowth} bytes; ${figures}`);
    return figures;
  }

  /** @param {Record<string, number>} memory */
  function inMebibytes(memory) {
    return Object.fromEntries(Object.entries(memory).map(([key, value]) => [key, Math.round(value / mebibyte)]));
  }

  const tail = 'x8.01____y9.02____';

  // 4 GiB and one MiB: a page that held what it read would hold 3.75 GiB more
  // after it than after the quarter; one that kept a piece in sixteen, 256 MiB
  // more, twice the bound; and its markers lie past where 32 bits count.
  test('a 4 GiB image is read in pieces: the progress bar moves, offsets past 4 GiB are shown, memory stays flat', async (context) => {
    const page = await openPage(context);
    const quarter = sparseImage('quarter.bin', gibibyte / 4, '', tail);
    const large = sparseImage('large.bin', 4 * gibibyte + mebibyte, '', tail);
    /** @type {number[]} */
    let progressSeen = [];
    context.diagnostic(await assertMemoryDoesNotFollowTheImage(page, () => choose(page, [quarter]), async () => {
      progressSeen = (await chooseNotingProgress(page, [large])).map(({ fraction }) => fraction);
    }));
    const shown = (await rowsShown(page)).map((row) => row.offsets.slice(0, 2));
    // Each marker starts one byte into its ten, after the x or y.
    assert.deepEqual(shown, [gibibyte / 4, 4 * gibibyte + mebibyte]
      .map((size) => [hex(size - tail.length + 1), hex(size - tail.length + 10)]));
    const partWay = progressSeen.filter((fraction) => fraction > 0 && fraction < 1);
    assert.ok(partWay.length >= 2, `the progress bar showed ${partWay.length} values part-way`);
    assert.ok(partWay.some((fraction) => fraction < 0.5) && partWay.some((fraction) => fraction > 0.5),
      'the progress bar moved across the read');
  });

  test('a 1 GiB deflated member is scanned as it is inflated: memory stays flat', async (context) => {
    const [quarter, whole] = [madeArchive('deflated-quarter-GiB.zip'), madeArchive('deflated-1-GiB.zip')];
    assert.ok(fs.statSync(whole.archive).size < 8 * mebibyte);
    const page = await openPage(context);
    context.diagnostic(await assertMemoryDoesNotFollowTheImage(page, () => choose(page, [quarter.archive]),
      () => choose(page, [whole.archive])));
    const shown = await rowsShown(page);
    [quarter, whole].forEach(({ archive: file, rows: [row] }, index) =>
      checkRow(shown[index], memberExpectation(file, row, { unzipReadsIt: false })));
  });
});
