// The archive reader run in Node: what it asks of a file, and how its reads of
// one member meet the next member's. The page's tests read the same
// archives in the browsers.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { FileChanged } from '../../logic/file_change.js';
import { fileReader, sliceLength } from '../../worker/file_reader.js';
import { handWritten, zipfileArchive } from '../support/zip_writer.mjs';
import { countingFile, fwtallyZip } from './zip_in_node.mjs';

const mebibyte = 2 ** 20;


// Bytes unlike any other member's, so that a piece of the wrong member shows.
/**
 * @param {number} length
 * @param {number} seed
 */
function memberBytes(length, seed) {
  const bytes = Buffer.alloc(length);
  for (let at = 0; at < length; at += 4) {
    bytes.writeUInt32LE((Math.imul(at, 2654435761) + seed) >>> 0, at);
  }
  return bytes;
}

/**
 * @param {import('../../archive/zip.js').Archive} archive
 * @param {import('../../archive/zip.js').Entry} member
 */
async function readWhole(archive, member) {
  return allBytes(await archive.read(member, () => {}));
}

/** @param {import('../../worker/file_reader.js').ByteReader} reader */
async function allBytes(reader) {
  /** @type {Buffer[]} */
  const pieces = [];
  for (let piece; !(piece = await reader.read()).done;) {
    pieces.push(Buffer.from(piece.value));
  }
  return Buffer.concat(pieces);
}

/**
 * The archive, which an archive made by zipfile is.
 * @param {Promise<import('../../archive/zip.js').Archive | null>} opening
 */
async function opened(opening) {
  const archive = await opening;
  assert.ok(archive !== null, 'the archive was not taken for one');
  return archive;
}

describe('the archive reader', () => {
  // Inputs the fuzzing found, each as hex. The file asserts every slice lies
  // within it: a browser hands over less than was asked, or counts from the end
  // where a start is negative, and the reader would go on unaware.
  test('asks for no byte outside the file, whatever the archive says', async () => {
    const cases = [
      ['an archive of no members, its end record at the start of the file', '504b0506' + '00'.repeat(18)],
    ];
    for (const [what, hex] of cases) {
      const archive = await fwtallyZip.open(countingFile(Buffer.from(hex, 'hex')));
      if (archive === null) {
        continue;
      }
      for (const member of archive.members) {
        await readWhole(archive, member).catch((error) => assert.ok(error instanceof fwtallyZip.ArchiveProblem, what));
      }
      await archive.close();
    }
  });

  // A member whose bytes, as its entry and header give them, run into the
  // next member's or into the table is refused before a byte of it is read,
  // as the table's own overlaps are; a member found from its header alone may
  // run to the file's end, as in an archive cut short, and is read that far.
  test('refuses a member whose bytes run into the next member or the table', async () => {
    const data = (/** @type {number} */ seed) => memberBytes(100, seed);
    /** @type {[string, Parameters<typeof handWritten>[0], (string | null)[]][]} */
    const cases = [
      ['sound', [{ name: 'a.bin', data: data(1) }, { name: 'b.bin', data: data(2) }], [null, null]],
      ['the last member claiming more bytes than lie before the table',
        [{ name: 'a.bin', data: data(1) }, { name: 'b.bin', data: data(2), tableLength: 140 }],
        [null, 'the member lies past the end of the archive']],
      ['a member whose header, longer than the table says, runs its bytes into the next header',
        [{ name: 'a.bin', data: data(1), localExtra: 40 }, { name: 'b.bin', data: data(2), tableOffset: 135 }],
        ['the member overlaps another', 'the member\'s header is missing']],
      ['a member claiming more bytes than lie before the next, as the table shows',
        [{ name: 'a.bin', data: data(1), tableLength: 101 }, { name: 'b.bin', data: data(2) }],
        ['the member overlaps another', 'the member overlaps another']],
      // A member's reach counts its name: 30 bytes of header, 5 of name, then
      // its 100 bytes end at 135, and an entry at 132 lies in its last bytes.
      ['an entry pointing into the last bytes of a member, past its header and data but not its name',
        [{ name: 'a.bin', data: data(1) }, { name: 'b.bin', data: data(2), tableOffset: 132 }],
        ['the member overlaps another', 'the member overlaps another']],
      // Stored bytes are the member's bytes: more of them than its length says
      // is no member to read, however the bytes would end.
      ['a stored member whose stored size exceeds its length',
        [{ name: 'a.bin', data: data(1) }, { name: 'b.bin', data: data(2), tableLength: 90, tableStoredSize: 100 }],
        [null, 'the member\'s stored size and length differ']],
      ['a stored member whose stored size falls short of its length',
        [{ name: 'a.bin', data: data(1), tableLength: 100, tableStoredSize: 90 }, { name: 'b.bin', data: data(2) }],
        ['the member\'s stored size and length differ', null]],
    ];
    for (const [what, members, refusals] of cases) {
      const archive = await opened(fwtallyZip.open(countingFile(handWritten(members))));
      assert.deepEqual(archive.members.map((member) => member.path), members.map(({ name }) => name), what);
      for (const [index, member] of archive.members.entries()) {
        const read = await readWhole(archive, member).then((bytes) => ({ bytes }),
          (/** @type {unknown} */ error) => ({ error }));
        if (refusals[index] === null) {
          assert.ok('bytes' in read && read.bytes.equals(members[index].data), `${what}: the bytes of ${member.path}`);
        } else {
          assert.ok('error' in read && read.error instanceof fwtallyZip.ArchiveProblem, `${what}: ${member.path} refused`);
          assert.equal(read.error.message, refusals[index], `${what}: why ${member.path} is refused`);
        }
      }
      await archive.close();
    }
  });

  // A file that changed on disk after it was chosen hands over fewer bytes than
  // its size, with no error in some engines: what is missing is the page's
  // read error for a changed file, never a fault of the archive, whose table
  // said where the bytes are.
  test('bytes that end before the file\'s size are a read error, through slices and through a stream', async () => {
    /** @type {[string, Buffer][]} */
    const members = [['long.bin', memberBytes(3 * mebibyte, 1)], ['after.bin', memberBytes(1000, 2)]];
    const whole = zipfileArchive(members);
    for (const throughStream of [false, true]) {
      // Its table read as the file was; its members as it is now, cut in the
      // long member: a blob that holds less than the size it claims.
      const now = new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (whole.subarray(0, 2 * mebibyte))]);
      /** @type {(blob: Blob, size: number) => import('../../worker/file_reader.js').Readable} */
      const asItWas = (blob, size) => ({ size, arrayBuffer: () => blob.arrayBuffer(), stream: () => blob.stream(),
        slice: (start, end) => asItWas(blob.slice(start, end), end - start) });
      const archive = await opened(fwtallyZip.open(countingFile(whole), null,
        (_, start) => fileReader(asItWas(now, whole.length), start, throughStream)));
      for (const member of archive.members) {
        const what = `${member.path}, ${throughStream ? 'through a stream' : 'through slices'}`;
        const error = await readWhole(archive, member).then(() => null, (/** @type {unknown} */ caught) => caught);
        assert.ok(error instanceof FileChanged, `${what}: ${error}`);
      }
      await archive.close();
    }
  });

  // Each as every engine but Chromium reads an archive, and as Chromium does:
  // both archives are larger than one slice.
  for (const [way, throughStream] of /** @type {[string, boolean][]} */ ([['through slices', false], ['through a stream', true]])) {
    /** @type {import('../../archive/zip.js').ReaderFrom} */
    const readerFrom = (file, start) => fileReader(file, start, throughStream);

    test(`members followed by data descriptors are read from one run of reads, not each from a read of its own, ${way}`, async () => {
      /** @type {[string, Buffer][]} */
      const members = Array.from({ length: 20 }, (_, n) => [`${n}.bin`, memberBytes(2 * mebibyte, n)]);
      const file = countingFile(zipfileArchive(members, { streamed: true }));
      // As the worker opens an archive: with its reader of the first bytes.
      const archive = await opened(fwtallyZip.open(file, readerFrom(file, 0), readerFrom));
      assert.deepEqual(archive.members.map((member) => member.path), members.map(([name]) => name));
      for (const [index, member] of archive.members.entries()) {
        assert.ok((await readWhole(archive, member)).equals(members[index][1]), `the bytes of ${member.path}`);
      }
      await archive.close();
      // The file once, with its last MiB, which holds its end record and table
      // of contents, read before.
      assert.ok(file.asked <= file.size + mebibyte, `${file.asked} bytes asked of an archive of ${file.size}`);
    });

    // The inflater is handed pieces while later ones are read: what it holds
    // must not be written over by them.
    test(`deflated members come out whole, ${way}`, async () => {
      /** @type {[string, Buffer][]} */
      const members = Array.from({ length: 3 }, (_, n) => [`${n}.bin`, memberBytes(7 * mebibyte, n)]);
      const file = countingFile(zipfileArchive(members, { deflated: true }));
      assert.ok(file.size > sliceLength, 'the archive is larger than one slice');
      const archive = await opened(fwtallyZip.open(file, readerFrom(file, 0), readerFrom));
      for (const [index, member] of archive.members.entries()) {
        assert.ok((await readWhole(archive, member)).equals(members[index][1]), `the bytes of ${member.path}`);
      }
      await archive.close();
    });

    test(`a member left with a read under way past a slice edge, as at the seventh version, spoils no member after it, ${way}`, async () => {
      /** @type {[string, Buffer][]} */
      const members = [
        ['first.bin', memberBytes(sliceLength + 64 * 1024, 1)],
        ['second.bin', memberBytes(1000, 2)],
        ['third.bin', memberBytes(1000, 3)],
      ];
      const archive = await opened(fwtallyZip.open(countingFile(zipfileArchive(members)), null, readerFrom));
      const first = await archive.read(archive.members[0], () => {});
      const taken = await first.read();
      assert.ok(!taken.done && taken.value.length < members[0][1].length, 'the first piece is the whole member');
      // The scan is done with the member: the next read, under way past the
      // slice edge, is left behind, as the worker leaves it.
      first.read().catch(() => {});
      first.cancel();
      for (const [index, [name, bytes]] of members.entries()) {
        if (index > 0) {
          assert.ok((await readWhole(archive, archive.members[index])).equals(bytes), `the bytes of ${name}`);
        }
      }
      await archive.close();
    });
  }
});

describe('the file reader', () => {
  // A file as a browser hands one over, which notes the ways it is read.
  /**
   * @param {Blob} blob
   * @param {Set<string>} ways
   * @returns {import('../../worker/file_reader.js').Readable}
   */
  function notingFile(blob, ways) {
    return {
      size: blob.size,
      arrayBuffer: () => (ways.add('slices'), blob.arrayBuffer()),
      stream: () => (ways.add('stream'), blob.stream()),
      slice: (start, end) => notingFile(blob.slice(start, end), ways),
    };
  }

  // Where streams are allowed, every file is read through its stream, small
  // ones too; every way hands over the file's bytes from `start`, across the
  // edges of the slices that grow from 1 MiB.
  test('hands over the bytes from any start, through slices or a stream', async () => {
    const large = Buffer.concat([memberBytes(sliceLength + 3 * mebibyte, 7), Buffer.from('end')]);
    const small = memberBytes(sliceLength, 8);
    const cases = [
      [large, 0, false, 'slices'], [large, 1, false, 'slices'], [large, mebibyte + 1, false, 'slices'],
      [large, large.length - 1, false, 'slices'], [large, large.length, false, ''],
      [large, 0, true, 'stream'], [large, 1, true, 'stream'], [large, sliceLength + 1, true, 'stream'],
      [large, large.length, true, 'stream'],
      [small, 0, true, 'stream'], [small, 5, true, 'stream'], [small, 0, false, 'slices'],
    ];
    for (const [bytes, start, throughStream, way] of /** @type {[Buffer, number, boolean, string][]} */ (cases)) {
      const ways = new Set();
      const file = notingFile(new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (bytes)]), ways);
      const read = await allBytes(fileReader(file, start, throughStream));
      const what = `${bytes.length} bytes from ${start}, ${throughStream ? 'streams allowed' : 'slices'}`;
      assert.ok(read.equals(bytes.subarray(start)), what);
      assert.deepEqual([...ways], way === '' ? [] : [way], what);
    }
  });

  // Whoever reads may keep a piece while the next is read, and no longer.
  test('leaves each piece as it was until the read after next', async () => {
    const bytes = memberBytes(sliceLength + 5 * mebibyte, 9);
    for (const throughStream of [false, true]) {
      const reader = fileReader(new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (bytes)]), 0, throughStream);
      let at = 0;
      /** @type {Uint8Array | null} */
      let kept = null;
      let keptLength = 0;
      for (let piece; !(piece = await reader.read()).done;) {
        // Written over or taken back, the last piece would differ now.
        if (kept !== null) {
          assert.ok(kept.length === keptLength && Buffer.from(kept).equals(bytes.subarray(at - keptLength, at)),
            `the piece before ${at}, ${throughStream ? 'through a stream' : 'through slices'}`);
        }
        at += piece.value.length;
        kept = piece.value;
        keptLength = kept.length;
      }
      assert.equal(at, bytes.length);
    }
  });
});
