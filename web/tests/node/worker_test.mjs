// The worker's reading in Node, with the page's own scanner: what it tells the
// page of images and archives' members, the checks an archive's member gets
// and when, and Cancel over many sources, in its queue and mid-read.

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import zlib from 'node:zlib';

import { numberedMarkers } from '../support/model.mjs';
import { handWritten } from '../support/zip_writer.mjs';
import { scannerInNode } from './scanner_in_node.mjs';
import { finishedOf, readInWorker } from './worker_in_node.mjs';

/** @typedef {import('../../boundary/messages.js').WorkerMessage} WorkerMessage */

/** @type {import('../../worker/scanner.js').Scanner} */
let scanner;
before(async () => {
  scanner = await scannerInNode();
});

/** @type {(batches: File[][], onTell?: Parameters<typeof readInWorker>[2]) => Promise<WorkerMessage[]>} */
const read = (batches, onTell) => readInWorker(scanner, batches, onTell);


/** @param {number} count */
const reportLines = (count) => Array.from({ length: Math.min(count, 7) },
  (_, n) => `${scanner.tool.labels[n]} version: ${n % 9 + 1}.2345\n`).join('');

// A stored archive of `members`, each [name, bytes].
/** @param {[string, Buffer][]} members */
const storedArchive = (members) => handWritten(members.map(([name, data]) => ({ name, data })));


describe('the worker\'s reading', () => {
  test('an image is read whole, its lines and versions told with its status', async () => {
    const told = await read([[new File([numberedMarkers(3)], 'three.bin')]]);
    assert.deepEqual(told.map((message) => message.type), ['reading', 'finished']);
    const [finished] = finishedOf(told);
    assert.equal(finished.status, 0);
    assert.equal(finished.output, reportLines(3));
    assert.deepEqual(finished.versions.map((version) => version.bytes),
      ['1.2345', '2.2345', '3.2345']);
    assert.deepEqual(finished.versions.map((version) => version.offset), [1, 10, 19]);
    assert.equal(finished.bytesRead, numberedMarkers(3).length);
  });

  test('a member\'s CRC-32 is checked once it is read to its end, and never where its seventh line stopped it', async () => {
    // Each member's last byte changed after the archive was made: its CRC-32
    // no longer matches. The one with eight markers is stopped at its seventh
    // line, before that byte, as fwtally would stop.
    // The last is sound, with a CRC-32 whose top bit is set: one compared as a
    // signed number would fail.
    let topBit = Buffer.from(numberedMarkers(2) + 'tail');
    for (let extra = 0; zlib.crc32(topBit) < 2 ** 31; ++extra) {
      topBit = Buffer.from(numberedMarkers(2) + 'tail' + 'x'.repeat(extra));
    }
    const members = /** @type {[string, Buffer][]} */ ([
      ['eight.bin', Buffer.from(numberedMarkers(8) + 'tail')],
      ['three.bin', Buffer.from(numberedMarkers(3) + 'tail')],
      ['whole.bin', Buffer.from(numberedMarkers(2) + 'tail')],
      ['top-bit.bin', topBit],
    ]);
    const archive = storedArchive(members);
    for (const [name, bytes] of members.slice(0, 2)) {
      const at = archive.indexOf(bytes) + bytes.length - 1;
      assert.ok(at > 0, `${name} lies in the archive as it is`);
      archive[at] ^= 0x01;
    }
    const told = await read([[new File([archive], 'revisions.zip')]]);
    const finished = finishedOf(told);
    assert.deepEqual(finished.map(({ member, status, reason }) => ({ member, status, reason })), [
      { member: 0, status: 0, reason: null },
      { member: 1, status: 4, reason: 'the member\'s CRC-32 does not match' },
      { member: 2, status: 0, reason: null },
      { member: 3, status: 0, reason: null },
    ]);
    assert.equal(finished[0].output, reportLines(7));
    assert.equal(finished[1].output,
      reportLines(3) + 'Error reading Firmware\n');
  });
});

describe('a file that changes while it is read', () => {
  // A file as a browser hands one over, changed on disk under the read: it
  // says the size and time it had when chosen, `before`'s, but its bytes are
  // `after`'s, but for slices that reach past `tableFrom`, read before the
  // change as an archive's end and table are; and once its bytes are asked
  // for, its time is `laterTime`.
  /**
   * @param {string} name
   * @param {Buffer} before
   * @param {{ after?: Buffer, tableFrom?: number, laterTime?: number }} change
   */
  function changingFile(name, before, { after = before, tableFrom = Infinity, laterTime = 1 }) {
    const chosen = new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (before)]);
    const now = new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (after)]);
    let asked = false;
    /** @type {(blob: Blob) => import('../../worker/file_reader.js').Readable} */
    const readable = (blob) => ({
      size: blob.size,
      arrayBuffer: () => ((asked = true), blob.arrayBuffer()),
      stream: () => ((asked = true), blob.stream()),
      slice: (start, end) => readable(blob.slice(start, end)),
    });
    const file = {
      ...readable(now),
      slice: (/** @type {number} */ start, /** @type {number} */ end) =>
        readable((end > tableFrom ? chosen : now).slice(start, end)),
      name,
      size: chosen.size,
      get lastModified() {
        return asked ? laterTime : 0;
      },
    };
    return /** @type {File} */ (/** @type {unknown} */ (file));
  }

  const image = Buffer.from(numberedMarkers(2) + 'x'.repeat(3000));
  const grown = Buffer.concat([image, Buffer.from('more bytes')]);
  const members = /** @type {[string, Buffer][]} */ ([['a.bin', image], ['b.bin', Buffer.from(image)]]);
  const archive = storedArchive(members);
  const secondAt = archive.indexOf(members[1][1], archive.indexOf(image) + 1);
  // The archive cut in its second member's middle, as the file ends now.
  const cutInSecond = archive.subarray(0, secondAt + 1000);

  test('ends each image read since the change as a read error, plain and in an archive', async () => {
    // Each case: what the file is, and each of its images' status and output.
    /** @type {[string, File, [number, string][]][]} */
    const cases = [
      ['an image unchanged', changingFile('same.bin', image, { laterTime: 0 }), [[0, reportLines(2)]]],
      ['an image that grows', changingFile('grows.bin', image, { after: grown, laterTime: 0 }),
        [[4, reportLines(2) + 'Error reading Firmware\n']]],
      ['an image that shrinks', changingFile('shrinks.bin', image, { after: image.subarray(0, 2000), laterTime: 0 }),
        [[4, reportLines(2) + 'Error reading Firmware\n']]],
      ['an image whose time changes', changingFile('touched.bin', image, {}),
        [[4, reportLines(2) + 'Error reading Firmware\n']]],
      ['an archive unchanged', changingFile('same.zip', archive, { laterTime: 0 }),
        [[0, reportLines(2)], [0, reportLines(2)]]],
      // Grown, its table is read where it was, and the time tells.
      ['an archive that grows', changingFile('grows.zip', archive, { after: Buffer.concat([archive, grown]) }),
        [[4, reportLines(2) + 'Error reading Firmware\n'], [4, reportLines(2) + 'Error reading Firmware\n']]],
      // Cut in its second member once its table was read: the first is whole.
      ['an archive that shrinks', changingFile('shrinks.zip', archive, {
        after: cutInSecond, tableFrom: secondAt + members[1][1].length, laterTime: 0,
      }), [[0, reportLines(2)], [4, reportLines(2) + 'Error reading Firmware\n']]],
      ['an archive whose time changes', changingFile('touched.zip', archive, {}),
        [[4, reportLines(2) + 'Error reading Firmware\n'], [4, reportLines(2) + 'Error reading Firmware\n']]],
    ];
    for (const [what, file, expected] of cases) {
      const finished = finishedOf(await read([[file]]));
      assert.deepEqual(finished.map(({ status, output }) => [status, Buffer.from(output ?? []).toString('latin1')]),
        expected, what);
      assert.ok(finished.every(({ reason }) => reason === null), `${what}: the plain message, no reason`);
    }
  });
});

describe('Cancel over many sources', () => {
  const image = (/** @type {number} */ n) => new File([numberedMarkers(2) + 'x'.repeat(2 ** 20)], `image-${n}.bin`);

  test('the worker drops its queue in one message, ends the read under way, and reads a later batch', async () => {
    const first = Array.from({ length: 20 }, (_, n) => image(n));
    const later = [image(20), image(21)];
    /** @type {number | null} */
    let cancelledAt = null;
    const told = await read([first, later], (message, queue) => {
      // Cancel as the third image's read starts: the batch it is in ends.
      if (message.type === 'reading' && message.id === 3 && cancelledAt === null) {
        cancelledAt = message.id;
        queue.cancel(1);
      }
    });
    const finished = finishedOf(told);
    assert.deepEqual(finished.map(({ id, status }) => ({ id, status })), [
      { id: 1, status: 0 }, { id: 2, status: 0 }, { id: 3, status: null }, { id: 21, status: 0 }, { id: 22, status: 0 },
    ]);
    const cancelled = told.filter((message) => message.type === 'cancelled');
    assert.deepEqual(cancelled, [{ type: 'cancelled', ids: Array.from({ length: 17 }, (_, n) => n + 4) }],
      'the sources not yet read are told cancelled in one message');
    assert.equal(finished[2].output, null, 'a cancelled read has no output');
    assert.ok(finished[2].bytesRead < first[2].size, 'the cancelled read stopped before its end');
  });

  // Cancel told once bytes of the image have been taken, not before its first
  // piece: the read under way ends cancelled, part-way.
  test('a read under way ends cancelled once its bytes are coming in', async () => {
    const bytes = Buffer.from(numberedMarkers(2) + 'x'.repeat(4 * 2 ** 20));
    /** @type {import('../../worker/source_queue.js').SourceQueue | null} */
    let queueOfRead = null;
    let cancelled = false;
    const pieceLength = 64 * 1024;
    let at = 0;
    const blob = new Blob([bytes]);
    // An image whose stream hands its bytes over 64 KiB at a time, and cancels
    // the batch when the second piece is asked for.
    const image = /** @type {File} */ (/** @type {unknown} */ ({
      name: 'long.bin',
      size: bytes.length,
      lastModified: 0,
      slice: (/** @type {number} */ start, /** @type {number} */ end) => blob.slice(start, end),
      arrayBuffer: () => blob.arrayBuffer(),
      stream: () => new ReadableStream({
        type: 'bytes',
        pull(controller) {
          if (at > 0 && !cancelled && queueOfRead !== null) {
            cancelled = true;
            queueOfRead.cancel(1);
          }
          const piece = bytes.subarray(at, at + pieceLength);
          const request = controller.byobRequest;
          if (piece.length === 0) {
            controller.close();
            request?.respond(0);
          } else if (request?.view) {
            const view = new Uint8Array(request.view.buffer, request.view.byteOffset, request.view.byteLength);
            const length = Math.min(view.length, piece.length);
            view.set(piece.subarray(0, length));
            at += length;
            request.respond(length);
          } else {
            controller.enqueue(piece.slice());
            at += piece.length;
          }
        },
      }),
    }));
    const told = await read([[image], [new File([numberedMarkers(1)], 'after.bin')]], (message, queue) => {
      queueOfRead = queue;
    });
    const finished = finishedOf(told);
    assert.ok(cancelled, 'Cancel came while the image was read');
    assert.deepEqual(finished.map(({ id, status }) => ({ id, status })), [{ id: 1, status: null }, { id: 2, status: 0 }]);
    assert.ok(finished[0].bytesRead > 0 && finished[0].bytesRead < bytes.length,
      `the read ended part-way: ${finished[0].bytesRead} of ${bytes.length} bytes`);
  });
});
