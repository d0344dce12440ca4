// The damaged, hostile and edge archives of make_archives.py, read by the scan
// worker in Node as in a browser, through the file's stream as Chromium and
// Firefox read it and through slices as WebKit does: each member's status,
// reason, versions with their offsets, and what fwtally prints for it, against
// the command-line tool run on the member's true bytes and the byte-at-a-time
// model. What is the same in every engine is checked here, once; the page's
// tests draw a few of these rows in each engine.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { sliceLengthAfter } from '../../worker/file_reader.js';
import { referenceVersions, reportLines } from '../support/model.mjs';
import { handWritten } from '../support/zip_writer.mjs';
import { scannerInNode } from './scanner_in_node.mjs';
import { finishedOf, readInWorker } from './worker_in_node.mjs';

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

const native = setting('FWTALLY_NATIVE');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'fwtally-archives-'));
const cannotOpenMessage = 'Cannot open Firmware file';
const readErrorMessage = 'Error reading Firmware';

/** @type {import('../../worker/scanner.js').Scanner} */
let scanner;
/** @type {MadeArchive[]} */
let made;
before(async () => {
  scanner = await scannerInNode();
  const maker = fileURLToPath(new URL('../support/make_archives.py', import.meta.url));
  const result = spawnSync('python3', [maker, scratch, setting('FWTALLY_SAMPLE_IMAGE')], { maxBuffer: 2 ** 26 });
  assert.equal(result.status, 0, `make_archives.py failed: ${result.stderr}`);
  made = JSON.parse(result.stdout.toString());
});
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

/** What fwtally prints for a file of bytes, and its status. @param {string} file */
function runNative(file) {
  const result = spawnSync(native, [file], { encoding: 'buffer' });
  assert.ok(result.status !== null, `${native} was ended by ${result.signal}`);
  return { status: result.status, output: result.stdout };
}

// What fwtally gives for a file of bytes, and the versions the model finds in it.
/** @param {string} file */
function ofBytes(file) {
  return { ...runNative(file), versions: referenceVersions(fs.readFileSync(file)) };
}

// What a member must end with: a member read whole ends as fwtally ends its
// true bytes; one that cannot be opened, or whose read fails, with the
// manifest's status and reason, after the versions its true bytes hold.
/**
 * @param {ArchiveRow} row
 * @param {Map<string, ReturnType<typeof ofBytes>>} byFile  what each file of bytes gives, so far:
 *   many members share theirs
 */
function expectedEnd(row, byFile) {
  if (!byFile.has(row.bytes)) {
    byFile.set(row.bytes, ofBytes(row.bytes));
  }
  const ofFile = /** @type {ReturnType<typeof ofBytes>} */ (byFile.get(row.bytes));
  const versions = row.status === 2 ? [] : ofFile.versions;
  if (row.status === undefined) {
    return { name: row.name, status: ofFile.status, reason: null, versions, output: ofFile.output };
  }
  const message = row.status === 2 ? cannotOpenMessage : readErrorMessage;
  return {
    name: row.name, status: row.status, reason: row.reason ?? null, versions,
    output: Buffer.concat([reportLines(versions), Buffer.from(message + '\n')]),
  };
}

// A file as a browser hands one over: through its stream, or, as WebKit
// reads it, only through slices.
/**
 * @param {string} file
 * @param {boolean} throughStream
 */
async function chosen(file, throughStream) {
  const blob = await fs.openAsBlob(file);
  if (throughStream) {
    return new File([blob], path.basename(file));
  }
  const slices = {
    name: path.basename(file),
    size: blob.size,
    lastModified: 0,
    arrayBuffer: () => blob.arrayBuffer(),
    slice: (/** @type {number} */ start, /** @type {number} */ end) => ({ arrayBuffer: () => blob.slice(start, end).arrayBuffer() }),
  };
  return /** @type {File} */ (/** @type {unknown} */ (slices));
}

// Each member's end as the worker tells it.
/**
 * @param {File} file
 * @param {string} archiveName
 */
async function endsRead(file, archiveName) {
  const told = await readInWorker(scanner, [[file]]);
  const members = told.flatMap((message) => (message.type === 'members' ? message.paths : []));
  // The versions come as they are found, with progress and with the end.
  /** @type {Map<number | null, { text: Buffer, offset: number }[]>} */
  const versions = new Map();
  for (const message of told) {
    if (message.type === 'progress' || message.type === 'finished') {
      versions.set(message.member, [...(versions.get(message.member) ?? []),
        ...message.versions.map(({ bytes, offset }) => ({ text: Buffer.from(bytes, 'latin1'), offset }))]);
    }
  }
  return finishedOf(told).map((finished) => ({
    name: finished.member === null ? archiveName : `${archiveName}/${members[finished.member]}`,
    status: finished.status,
    reason: finished.reason,
    versions: versions.get(finished.member) ?? [],
    output: Buffer.from(finished.output ?? '', 'latin1'),
  }));
}

describe('archives read by the worker, each member as fwtally reads its bytes', () => {
  for (const [way, throughStream] of /** @type {[string, boolean][]} */ ([['through a stream', true], ['through slices', false]])) {
    test(`damaged and hostile archives: each member says what is wrong, the others are read, ${way}`, async () => {
      const byFile = new Map();
      const damaged = made.filter(({ group }) => group === 'damaged');
      assert.ok(damaged.length > 10, 'make_archives.py made the damaged archives');
      for (const { archive, rows } of damaged) {
        const expected = rows.map((row) => expectedEnd(row, byFile));
        assert.deepEqual(await endsRead(await chosen(archive, throughStream), path.basename(archive)), expected,
          path.basename(archive));
      }
    });

    test(`archives at the reader's edges: streamed with a comment, a table over 64 KiB, exactly 10000 members, after other bytes and its Zip64 twin, bytes after the end, a Latin-1 name, ${way}`, async () => {
      const byFile = new Map();
      const edges = made.filter(({ group, rows }) => group === 'edges' && rows.length > 0);
      assert.deepEqual(edges.map(({ rows }) => rows.length), [2, 1500, 10000, 1, 1, 1, 1]);
      for (const { archive, rows } of edges) {
        const expected = rows.map((row) => expectedEnd(row, byFile));
        assert.deepEqual(await endsRead(await chosen(archive, throughStream), path.basename(archive)), expected,
          path.basename(archive));
      }
      assert.equal(edges[edges.length - 1].rows[0].name, 'latin1-name.zip/café.bin');
    });

    // Files that start as an archive does, and are images: one no longer than
    // an archive's first header, one whose header would hold a member of no
    // name, one of zeros after the signature, and one longer than the slice
    // read before it is known to be no archive.
    test(`files that only start like an archive are read as images, ${way}`, async () => {
      const lookalikes = ['starts-like-an-archive.bin', 'forty-bytes-like-an-archive.bin', 'a-header-of-zeros.bin',
        'over-a-slice-like-an-archive.bin'];
      const versionCounts = [];
      for (const name of lookalikes) {
        const file = path.join(scratch, name);
        const { status, output } = runNative(file);
        const versions = referenceVersions(fs.readFileSync(file));
        versionCounts.push(versions.length);
        assert.deepEqual(await endsRead(await chosen(file, throughStream), name),
          [{ name, status, reason: null, versions, output }], name);
      }
      assert.deepEqual(versionCounts, [3, 1, 1, 7]);
    });

    // Where a piece ends, the next member's header or a marker may begin: each
    // edge of the slices a file is read in (1, 3, 7, 15, 31 and 47 MiB), in
    // turn, has a header and then a marker across it. Read through a stream,
    // the same offsets are edges of its pieces too.
    test(`members' headers and markers across each edge of the reader's slices are read whole, ${way}`, async () => {
      /** @type {number[]} */
      const edges = [];
      for (let end = 0, reads = 0; edges.length < 6; edges.push(end)) {
        end += sliceLengthAfter(reads++);
      }
      const headerLength = 30 + 'm0.bin'.length;
      /** @type {{ name: string, data: Buffer }[]} */
      const members = [];
      const headersAt = [0];
      /** @type {number[]} */
      const markersAt = [];
      for (let index = 0; index < 4; ++index) {
        const dataStart = headersAt[index] + headerLength;
        // Each member's data ends ten bytes before an edge, but for the last.
        const dataEnd = index < 3 ? edges[2 * index] - 10 : edges[5] + 100;
        const data = Buffer.alloc(dataEnd - dataStart, 'f');
        // A marker starting four bytes before an edge, but for the first.
        const markerAt = index === 0 ? dataStart : edges[2 * index - 1] - 4;
        data.write(`x${index + 1}.23____y`, markerAt - dataStart, 'latin1');
        members.push({ name: `m${index}.bin`, data });
        markersAt.push(markerAt);
        headersAt.push(dataEnd);
      }
      const archive = path.join(scratch, 'slice-edges.zip');
      fs.writeFileSync(archive, handWritten(members));
      edges.forEach((edge, index) => {
        const [at, length] = index % 2 === 0 ? [headersAt[index / 2 + 1], headerLength] : [markersAt[(index + 1) / 2], 8];
        assert.ok(at < edge && at + length > edge, `a ${index % 2 === 0 ? 'header' : 'marker'} across ${edge}`);
      });
      const expected = members.map(({ name, data }) => {
        const versions = referenceVersions(data);
        return { name: `slice-edges.zip/${name}`, status: 0, reason: null, versions, output: reportLines(versions) };
      });
      assert.deepEqual(await endsRead(await chosen(archive, throughStream), 'slice-edges.zip'), expected);
    });
  }
});
