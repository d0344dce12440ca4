// Fuzzes the archive reader in Node for a fixed time, as the scanner is fuzzed:
// archives made from arbitrary members, and the tests' own archives, each
// damaged at random or not at all, go through it as the page's worker reads
// them.
//
//   node zip_fuzz.mjs SECONDS SAMPLE_IMAGE [SEED [PATH]]
//
// For every input the reader must end with members or an ArchiveProblem, never
// another exception; end within a bound of time; and ask for no byte outside
// the file and for no more reads at once than it says. Every archive written
// here and left undamaged, Python's zipfile must open, and the reader must
// list as zipfile does (names, lengths, order) and read whole, each member's
// bytes zipfile's. For a damaged input that zipfile opens and tests as sound,
// and whose members both list at the same places, each member's bytes the
// reader gives are zipfile's; and where the damage moved no byte of an archive
// written here, a member the reader refuses must have had its own bytes or the
// table damaged. The seed is printed first, so that even a run that hangs can
// be run again. A failure prints the smallest input fast-check finds that
// shows it, as hex, and the command that runs that input alone (the seed and
// fast-check's path to it), and fails the run.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import fc from 'fast-check';

import { fileReader } from '../../worker/file_reader.js';
import { u16, u32, u64 } from '../support/zip_writer.mjs';
import { countingFile, fwtallyZip } from './zip_in_node.mjs';

const [seconds, sampleImage, seedText, replayPath] = process.argv.slice(2);
assert.ok(Number(seconds) > 0 && sampleImage, 'usage: zip_fuzz.mjs SECONDS SAMPLE_IMAGE [SEED [PATH]]');
const seed = seedText === undefined ? Date.now() ^ (Math.random() * 2 ** 31) : Number(seedText);
console.log(`seed ${seed}${replayPath === undefined ? '' : `, the input at ${replayPath} alone`}`);

// Far above what any input here takes (a few milliseconds), and far below a hang.
const timeLimit = 20_000;
// What the reader says it runs at once: the slice taken and two ahead.
const mostReadsAtOnce = 3;

// ---- Archives written here, with every feature the reader meets.


/** @param {number[]} values */
function zip64Extra(values) {
  const body = Buffer.concat(values.map((value) => u64(value)));
  return Buffer.concat([u16(1), u16(body.length), body]);
}

/**
 * @typedef {{ name: Buffer, utf8: boolean, data: Buffer, deflated: boolean,
 *   descriptor: 'none' | 'signed' | 'bare', zip64: boolean, extra: Buffer }} Member
 */

// The members; the table's order of them, which need not be the file's, as in
// an archive updated in place; the archive's comment, and its end records as
// Zip64's; bytes before the archive, as a self-extracting one has, with its
// offsets counted from its own start or from the file's; and bytes after its
// end record that its comment does not cover.
/**
 * @param {{ members: Member[], tableOrder: readonly number[], comment: Buffer, zip64End: boolean,
 *   before: { bytes: Buffer, offsetsFromFile: boolean }, after: Buffer }} archive
 */
function writeArchive({ members, tableOrder, comment, zip64End, before, after }) {
  /** @type {Buffer[]} */
  const parts = [before.bytes];
  /** @type {Buffer[]} */
  const central = [];
  const base = before.offsetsFromFile ? before.bytes.length : 0;
  let offset = base;
  for (const member of members) {
    const stored = member.deflated ? zlib.deflateRawSync(member.data) : member.data;
    const crc = zlib.crc32(member.data);
    const flags = (member.descriptor !== 'none' ? 0x0008 : 0) | (member.utf8 ? 0x0800 : 0);
    const wide = member.zip64 ? 0xffffffff : null;
    const localExtra = Buffer.concat([member.zip64 ? zip64Extra([member.data.length, stored.length]) : Buffer.alloc(0),
      member.extra]);
    const described = member.descriptor !== 'none';
    const local = Buffer.concat([
      u32(0x04034b50), u16(member.zip64 ? 45 : 20), u16(flags), u16(member.deflated ? 8 : 0), u16(0), u16(0x21),
      u32(described ? 0 : crc), u32(described ? 0 : wide ?? stored.length), u32(described ? 0 : wide ?? member.data.length),
      u16(member.name.length), u16(localExtra.length), member.name, localExtra, stored]);
    const sizes = member.zip64 ? [u64(stored.length), u64(member.data.length)] : [u32(stored.length), u32(member.data.length)];
    const descriptor = !described ? Buffer.alloc(0)
      : Buffer.concat([member.descriptor === 'signed' ? u32(0x08074b50) : Buffer.alloc(0), u32(crc), ...sizes]);
    const centralExtra = member.zip64 ? zip64Extra([member.data.length, stored.length, offset]) : Buffer.alloc(0);
    central.push(Buffer.concat([
      u32(0x02014b50), u16(member.zip64 ? 45 : 20), u16(member.zip64 ? 45 : 20), u16(flags),
      u16(member.deflated ? 8 : 0), u16(0), u16(0x21), u32(crc), u32(wide ?? stored.length),
      u32(wide ?? member.data.length), u16(member.name.length), u16(centralExtra.length), u16(0), u16(0), u16(0),
      u32(0), u32(wide ?? offset), member.name, centralExtra]));
    parts.push(local, descriptor);
    offset += local.length + descriptor.length;
  }
  const table = Buffer.concat(tableOrder.map((index) => central[index]));
  /** @type {Buffer[]} */
  const ends = [];
  if (zip64End) {
    const recordAt = offset + table.length;
    ends.push(Buffer.concat([u32(0x06064b50), u64(44), u16(45), u16(45), u32(0), u32(0), u64(members.length),
      u64(members.length), u64(table.length), u64(offset)]));
    ends.push(Buffer.concat([u32(0x07064b50), u32(0), u64(recordAt), u32(1)]));
    ends.push(Buffer.concat([u32(0x06054b50), u16(0), u16(0), u16(0xffff), u16(0xffff), u32(0xffffffff),
      u32(0xffffffff), u16(comment.length), comment]));
  } else {
    ends.push(Buffer.concat([u32(0x06054b50), u16(0), u16(0), u16(members.length), u16(members.length),
      u32(table.length), u32(offset), u16(comment.length), comment]));
  }
  return Buffer.concat([...parts, table, ...ends, after]);
}

const bytesOf = (/** @type {import('fast-check').IntArrayConstraints} */ constraints) => fc.uint8Array(constraints).map((array) => Buffer.from(array));
// Firmware compresses well: runs of one byte as well as noise. Now and then a
// member larger than the reader's first four slices (1, 2, 4 and 8 MiB), so
// that a reader running more reads at once than it says can be seen to.
const memberData = fc.oneof(
  { weight: 100, arbitrary: bytesOf({ maxLength: 2048 }) },
  { weight: 1, arbitrary: fc.tuple(fc.integer({ min: 0, max: 255 }), fc.integer({ min: 2 ** 20, max: 20 * 2 ** 20 }))
    .map(([byte, length]) => Buffer.alloc(length, byte)) },
  { weight: 50, arbitrary: fc.tuple(fc.integer({ min: 0, max: 255 }), fc.integer({ min: 0, max: 70_000 }))
    .map(([byte, length]) => Buffer.alloc(length, byte)) },
  { weight: 50, arbitrary: fc.array(fc.tuple(fc.integer({ min: 0, max: 255 }), fc.integer({ min: 1, max: 3000 })), { maxLength: 6 })
    .map((runs) => Buffer.concat(runs.map(([byte, length]) => Buffer.alloc(length, byte)))) },
);
// No name holds a NUL, which no tool writes and zipfile ends a name at.
const memberName = fc.oneof(
  fc.string({ unit: 'grapheme', minLength: 1, maxLength: 24 })
    .map((name) => ({ name: Buffer.from(name.replaceAll('\0', '_')), utf8: true })),
  bytesOf({ minLength: 1, maxLength: 24 }).map((name) => ({ name: Buffer.from(name.map((byte) => byte || 0x5f)), utf8: false })),
  fc.constantFrom('a.bin', 'folder/', 'folder/b.bin', 'x/y/z.bin').map((name) => ({ name: Buffer.from(name), utf8: false })),
);
const member = fc.record({
  named: memberName,
  data: memberData,
  deflated: fc.boolean(),
  descriptor: fc.constantFrom('none', 'signed', 'bare'),
  zip64: fc.boolean(),
  extra: fc.oneof(fc.constant(Buffer.alloc(0)),
    bytesOf({ maxLength: 12 }).map((body) => Buffer.concat([u16(0x5455), u16(body.length), body]))),
}).map(({ named, ...rest }) => ({ ...named, ...rest }));
const generatedArchive = fc.array(member, { maxLength: 6 }).chain((members) => fc.record({
  members: fc.constant(members),
  tableOrder: fc.oneof(fc.constant([...members.keys()]),
    fc.shuffledSubarray([...members.keys()], { minLength: members.length })),
  comment: fc.oneof(fc.constant(Buffer.alloc(0)), bytesOf({ maxLength: 40 })),
  // Zip64's end records for an archive of members, as tools write them: an
  // empty archive is its ordinary end record alone.
  zip64End: members.length > 0 ? fc.boolean() : fc.constant(false),
  // The bytes before start as a member's header does, or the page would not
  // take the file for an archive at all.
  before: fc.oneof(fc.constant({ bytes: Buffer.alloc(0), offsetsFromFile: false }),
    fc.record({ bytes: bytesOf({ maxLength: 60 }).map((bytes) => Buffer.concat([u32(0x04034b50), bytes])),
      offsetsFromFile: fc.boolean() })),
  after: fc.oneof(fc.constant(Buffer.alloc(0)), bytesOf({ minLength: 1, maxLength: 40 })),
})).map(writeArchive);

// ---- The tests' own archives, the small ones.

function testArchives() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'fwtally-zip-fuzz-'));
  const maker = fileURLToPath(new URL('../support/make_archives.py', import.meta.url));
  const made = spawnSync('python3', [maker, folder, sampleImage], { encoding: 'utf8', maxBuffer: 64 * 2 ** 20 });
  assert.equal(made.status, 0, `make_archives.py failed: ${made.stderr}`);
  /** @type {Buffer[]} */
  const found = [];
  for (const entry of fs.readdirSync(folder, { recursive: true, encoding: 'utf8' })) {
    const file = path.join(folder, entry);
    const stats = fs.statSync(file);
    if (stats.isFile() && stats.size >= 4 && stats.size <= 256 * 1024) {
      const bytes = fs.readFileSync(file);
      if (fwtallyZip.startsLikeArchive(bytes.subarray(0, 4))) {
        found.push(bytes);
      }
    }
  }
  fs.rmSync(folder, { recursive: true, force: true });
  assert.ok(found.length > 10, `only ${found.length} archives of the tests found`);
  return found;
}

// ---- Damage: bytes flipped, cut short, inserted, and fields overwritten.

// Where each record's lengths, offsets and counts lie, from its signature.
/** @type {Map<number, [number, number][]>} */
const recordFields = new Map([
  [0x04034b50, [[6, 2], [8, 2], [18, 4], [22, 4], [26, 2], [28, 2]]],
  [0x02014b50, [[8, 2], [10, 2], [20, 4], [24, 4], [28, 2], [30, 2], [32, 2], [34, 2], [42, 4]]],
  [0x06054b50, [[8, 2], [10, 2], [12, 4], [16, 4], [20, 2]]],
  [0x06064b50, [[4, 8], [24, 8], [32, 8], [40, 8], [48, 8]]],
  [0x07064b50, [[8, 8]]],
  [0x0001, [[2, 2], [4, 8], [12, 8]]],
]);
const fieldValue = fc.oneof(fc.constantFrom(0, 1, 0xff, 0xffff, 0xffffffff, 2 ** 32, 2 ** 53 - 1),
  fc.integer({ min: 0, max: 0xffffffff }), fc.integer({ min: -64, max: 64 }));

/**
 * @param {Buffer} bytes
 * @param {number} at
 * @param {number} width
 * @param {number} value
 * @param {boolean} relative
 */
function writeField(bytes, at, width, value, relative) {
  if (at + width > bytes.length) {
    return;
  }
  const current = width === 2 ? bytes.readUInt16LE(at) : width === 4 ? bytes.readUInt32LE(at) : Number(bytes.readBigUInt64LE(at));
  const wanted = Math.max(0, relative ? current + value : value);
  if (width === 2) {
    bytes.writeUInt16LE(wanted % 2 ** 16, at);
  } else if (width === 4) {
    bytes.writeUInt32LE(wanted % 2 ** 32, at);
  } else {
    bytes.writeBigUInt64LE(BigInt(Math.min(wanted, 2 ** 53)), at);
  }
}

const damage = fc.oneof(
  fc.record({ kind: fc.constant('flip'), at: fc.nat(), bit: fc.integer({ min: 0, max: 7 }) }),
  fc.record({ kind: fc.constant('cut'), at: fc.nat() }),
  fc.record({ kind: fc.constant('insert'), at: fc.nat(), bytes: bytesOf({ minLength: 1, maxLength: 40 }) }),
  fc.record({ kind: fc.constant('field'), record: fc.nat(), field: fc.nat(), value: fieldValue, relative: fc.boolean() }),
);

/**
 * @param {Buffer} original
 * @param {Damage[]} damages
 * @typedef {typeof damage extends import('fast-check').Arbitrary<infer T> ? T : never} Damage
 */
function damaged(original, damages) {
  let bytes = Buffer.from(original);
  for (const change of damages) {
    const at = bytes.length === 0 || !('at' in change) ? 0 : change.at % (bytes.length + 1);
    if (change.kind === 'flip' && at < bytes.length) {
      bytes[at] ^= 1 << change.bit;
    } else if (change.kind === 'cut') {
      bytes = bytes.subarray(0, at);
    } else if (change.kind === 'insert') {
      bytes = Buffer.concat([bytes.subarray(0, at), change.bytes, bytes.subarray(at)]);
    } else if (change.kind === 'field') {
      /** @type {[number, number][]} */
      const records = [];
      for (let place = 0; place + 4 <= bytes.length; ++place) {
        // Records by their signature; the Zip64 extra field by its two-byte id.
        const signature = bytes.readUInt32LE(place);
        if (recordFields.has(signature)) {
          records.push([place, signature]);
        } else if (bytes.readUInt16LE(place) === 0x0001) {
          records.push([place, 0x0001]);
        }
      }
      if (records.length > 0) {
        const [place, signature] = records[change.record % records.length];
        const fields = /** @type {[number, number][]} */ (recordFields.get(signature));  // found by it
        const [offset, width] = fields[change.field % fields.length];
        writeField(bytes, place + offset, width, change.value, change.relative);
      }
    }
  }
  return bytes;
}

// ---- The reader, as the worker reads an archive, and Python's zipfile.

// Each member's bytes, or the problem that ends it. Where `leaveEarly`, every
// other member is left after its first piece with its next read under way, as
// the worker leaves a member at its seventh version.
/**
 * @param {Buffer} bytes
 * @param {boolean} leaveEarly
 */
async function readAsTheWorker(bytes, leaveEarly) {
  const file = countingFile(bytes);
  if (!fwtallyZip.startsLikeArchive(bytes.subarray(0, 4))) {
    return { file, archive: null };
  }
  // The worker hands the archive its reader of the file's first bytes. Read
  // through slices, as WebKit reads, where the reads under way are counted.
  const firstReader = fileReader(file, 0, false);
  const archive = await fwtallyZip.open(file, firstReader, (whole, start) => fileReader(whole, start, false));
  if (archive === null || archive.problem !== null) {
    await firstReader.cancel();
    return { file, archive };
  }
  /** @type {({ data: Buffer, problem?: undefined } | { data?: undefined, problem: string })[]} */
  const results = [];
  for (const [index, member] of archive.members.entries()) {
    let reader;
    try {
      reader = await archive.read(member, () => {});
    } catch (error) {
      if (!(error instanceof fwtallyZip.ArchiveProblem)) {
        throw error;
      }
      results.push({ problem: error.message });
      continue;
    }
    /** @type {Buffer[]} */
    const pieces = [];
    /** @type {string | null} */
    let problem = null;
    let left = false;
    try {
      for (let piece; !(piece = await reader.read()).done;) {
        assert.ok(piece.value.length <= 17 * 2 ** 20, `a piece of ${piece.value.length} bytes`);
        pieces.push(Buffer.from(piece.value));
        if (leaveEarly && index % 2 === 0) {
          reader.read().catch(() => {});
          reader.cancel();
          left = true;
          break;
        }
      }
    } catch (error) {
      if (!(error instanceof fwtallyZip.ArchiveProblem)) {
        throw error;
      }
      problem = error.message;
    }
    const data = Buffer.concat(pieces);
    problem ??= left ? 'left' : archive.crcProblem(member, zlib.crc32(data))?.message ?? null;
    results.push(problem === null ? { data } : { problem });
  }
  await archive.close();
  return { file, archive, results };
}

// One Python for the whole run: each archive is sent with its length, and back
// comes whether zipfile opens it and tests it as sound, and then each file's
// name (as its entry's bytes, and whether they are UTF-8), length and bytes'
// MD5, where its header lies and where its bytes end, and where the table
// starts.
function startZipfile() {
  const python = spawn('python3', ['-c', `
import base64, hashlib, io, json, struct, sys, warnings, zipfile
warnings.simplefilter('ignore')
while True:
    head = sys.stdin.buffer.read(4)
    if len(head) < 4:
        break
    data = sys.stdin.buffer.read(struct.unpack('<I', head)[0])
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            if archive.testzip() is not None:
                raise ValueError('a member is damaged')
            listed = [info for info in archive.infolist() if not info.is_dir()]
            files = [hashlib.md5(archive.read(info)).hexdigest() for info in listed]
            utf8 = [bool(info.flag_bits & 0x800) for info in listed]
            names = [base64.b64encode(info.orig_filename.encode('utf-8' if wide else 'cp437')).decode()
                     for info, wide in zip(listed, utf8)]
            # A member's bytes end after its header, its name and extra field as
            # the header gives them, and its compressed bytes.
            ends = [info.header_offset + 30 + sum(struct.unpack_from('<HH', data, info.header_offset + 26))
                    + info.compress_size for info in listed]
            table = archive.start_dir
        answer = {'sound': True, 'files': files, 'offsets': [info.header_offset for info in listed],
                  'names': names, 'utf8': utf8, 'sizes': [info.file_size for info in listed], 'ends': ends,
                  'table': table}
    except Exception:
        answer = {'sound': False}
    sys.stdout.write(json.dumps(answer) + '\\n')
    sys.stdout.flush()
`], { stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = readline.createInterface({ input: python.stdout })[Symbol.asyncIterator]();
  return {
    /**
     * @param {Buffer} bytes
     * @returns {Promise<{ sound: false } | { sound: true, files: string[], offsets: number[], names: string[],
     *   utf8: boolean[], sizes: number[], ends: number[], table: number }>}
     */
    async judge(bytes) {
      python.stdin.write(Buffer.concat([u32(bytes.length), bytes]));
      const { value, done } = await answers.next();
      assert.ok(!done, 'Python ended');
      return JSON.parse(value);
    },
    stop: () => python.stdin.end(),
  };
}

/**
 * @template T
 * @param {Promise<T>} promise
 * @returns {Promise<T>}
 */
function withinTime(promise) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the reader took over ${timeLimit} ms`)), timeLimit);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const zipfile = startZipfile();
const md5 = (/** @type {Buffer} */ bytes) => crypto.createHash('md5').update(bytes).digest('hex');
const counts = { inputs: 0, largestInput: 0, mostReadsAtOnce: 0, archives: 0, wholeCompared: 0, sound: 0,
  membersCompared: 0, membersRefused: 0, refusalsChecked: 0, listedOtherwise: 0 };

/**
 * @typedef {Awaited<ReturnType<typeof readAsTheWorker>>} Read
 * @typedef {Extract<Awaited<ReturnType<ReturnType<typeof startZipfile>['judge']>>, { sound: true }>} Judged
 */

// An archive written here, undamaged: zipfile opens it, and the reader lists
// the same members in the same order, with the same names and lengths, and
// gives each one's bytes, refusing none.
/**
 * @param {Read} read
 * @param {Judged} judged
 */
function sameAsZipfile({ archive, results }, judged) {
  assert.ok(archive && results, 'the reader takes an archive written here for none');
  assert.equal(archive.problem, null, 'the reader refuses an archive written here');
  assert.deepEqual(archive.members.map((member) => member.headerOffset), judged.offsets,
    'the members, in order, where their headers lie');
  archive.members.forEach((member, index) => {
    // Names are compared where both read them alike: UTF-8 where the entry
    // says so, ASCII otherwise.
    const name = Buffer.from(judged.names[index], 'base64');
    if (judged.utf8[index] || name.every((byte) => byte < 0x80)) {
      assert.equal(member.path, name.toString('utf8'), `the name of file ${index}`);
    }
    assert.equal(member.size, judged.sizes[index], `the length of file ${index}`);
    const result = results[index];
    assert.ok(result.data !== undefined || result.problem === 'left', `file ${index} refused: ${result.problem}`);
    if (result.data !== undefined) {
      counts.membersCompared += 1;
      assert.equal(md5(result.data), judged.files[index], `the bytes of file ${index}`);
    }
  });
}

/**
 * @param {Buffer} original
 * @param {Damage[]} damages
 * @param {boolean} written  whether the original is an archive written here
 * @param {boolean} leaveEarly
 */
async function property(original, damages, written, leaveEarly) {
  counts.inputs += 1;
  const bytes = damaged(original, damages);
  const read = await withinTime(readAsTheWorker(bytes, leaveEarly));
  const { file, archive, results } = read;
  assert.ok(file.mostAtOnce <= mostReadsAtOnce, `${file.mostAtOnce} reads at once`);
  counts.largestInput = Math.max(counts.largestInput, bytes.length);
  counts.mostReadsAtOnce = Math.max(counts.mostReadsAtOnce, file.mostAtOnce);
  if (archive?.members) {
    counts.archives += 1;
  }
  const judged = await zipfile.judge(bytes);
  if (written && bytes.equals(original)) {
    assert.ok(judged.sound, 'zipfile refuses an archive written here');
    sameAsZipfile(read, judged);
    counts.wholeCompared += 1;
    return;
  }
  if (!judged.sound || !results) {
    return;
  }
  counts.sound += 1;
  // Where the table is damaged, the reader lists the members from their
  // headers, and zipfile, more lenient, from what it can make of the table
  // (reading past the file's end, even): two lists that need not match one for
  // one. Members match where their headers lie at the same places.
  const offsets = archive?.members.map((member) => member.headerOffset) ?? [];
  if (offsets.length !== judged.offsets.length || offsets.some((offset, index) => offset !== judged.offsets[index])) {
    counts.listedOtherwise += 1;
    return;
  }
  // Where the damage moved no byte, a member of an archive written here, which
  // is read whole undamaged, may be refused only where its own bytes (header,
  // data, descriptor) or the table and end records were damaged: nothing else
  // can make it unreadable.
  const inPlace = written && damages.every((change) => change.kind === 'flip' || change.kind === 'field');
  const changed = (/** @type {number} */ from, /** @type {number} */ to) =>
    !bytes.subarray(from, to).equals(original.subarray(from, to));
  const longestDescriptor = 24;
  // Bytes given without a problem are zipfile's.
  results.forEach((result, index) => {
    if (result.data === undefined) {
      if (result.problem !== 'left') {
        counts.membersRefused += 1;
        if (inPlace) {
          counts.refusalsChecked += 1;
          assert.ok(changed(judged.offsets[index], judged.ends[index] + longestDescriptor) ||
            changed(judged.table, bytes.length),
          `file ${index} refused (${result.problem}) where neither its bytes nor the table were damaged`);
        }
      }
      return;
    }
    counts.membersCompared += 1;
    assert.equal(md5(result.data), judged.files[index], `the bytes of file ${index}`);
  });
}

const input = fc.tuple(
  fc.oneof({ weight: 3, arbitrary: generatedArchive.map((bytes) => ({ bytes, written: true })) },
    { weight: 2, arbitrary: fc.constantFrom(...testArchives().map((bytes) => ({ bytes, written: false }))) }),
  fc.array(damage, { maxLength: 3 }), fc.boolean());
const started = performance.now();
/** @type {{ bytes: Buffer, leaveEarly: boolean } | null} */
let smallestFailing = null;
const details = await fc.check(fc.asyncProperty(input, async ([original, damages, leaveEarly]) => {
  try {
    await property(original.bytes, damages, original.written, leaveEarly);
  } catch (error) {
    // Shrinking ends on the smallest input that fails: the last one seen here.
    smallestFailing = { bytes: damaged(original.bytes, damages), leaveEarly };
    throw error;
  }
}), replayPath === undefined ? {
  seed,
  numRuns: Number.MAX_SAFE_INTEGER,
  interruptAfterTimeLimit: Number(seconds) * 1000,
  markInterruptAsFailure: false,
} : { seed, path: replayPath, endOnFailure: true });
if (details.failed) {
  console.error(`The failure, after ${details.numRuns} inputs and ${details.numShrinks} shrinks:`, details.errorInstance);
  // Set by the property, which the checker does not see run.
  const smallest = /** @type {{ bytes: Buffer, leaveEarly: boolean } | null} */ (smallestFailing);
  if (smallest !== null) {
    console.error(`The smallest input that fails, leaving members early: ${smallest.leaveEarly}, as hex:\n` +
      smallest.bytes.toString('hex'));
  }
  console.error('Run it alone with:\n  node ' +
    [process.argv[1], seconds, sampleImage, seed, details.counterexamplePath ?? ''].map((word) => `'${word}'`).join(' '));
}
zipfile.stop();
const elapsed = (performance.now() - started) / 1000;
console.log(`seed ${seed}: ${counts.inputs} inputs in ${elapsed.toFixed(1)} s (${Math.round(counts.inputs / elapsed)} a second), ` +
  `the largest ${(counts.largestInput / 2 ** 20).toFixed(1)} MiB, at most ${counts.mostReadsAtOnce} reads at once; ` +
  `${counts.archives} opened as archives; ${counts.wholeCompared} written here and undamaged, compared whole with zipfile; ` +
  `of the damaged, ${counts.sound} sound to zipfile (${counts.listedOtherwise} of them listed otherwise); ` +
  `${counts.membersCompared} members' bytes compared with zipfile's, ${counts.membersRefused} refused where zipfile read them ` +
  `(${counts.refusalsChecked} checked against the damage)`);
process.exitCode = details.failed ? 1 : 0;
