// Archives for the tests in Node: made by Python's zipfile, as a tool makes
// them; or written byte by byte, the little-endian fields of ZIP's records,
// and a stored archive with what no tool writes.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import zlib from 'node:zlib';

const mebibyte = 2 ** 20;

// An archive made by Python's zipfile from `members`, each [name, bytes]:
// written to a stream, with a data descriptor after each member, where
// `streamed`; deflated, where `deflated`.
/**
 * @param {[string, Buffer][]} members
 * @returns {Buffer}
 */
export function zipfileArchive(members, { streamed = false, deflated = false } = {}) {
  const made = spawnSync('python3', ['-c', `
import io, json, sys, zipfile
class Unseekable(io.RawIOBase):
    def __init__(self, target): self.target = target
    def writable(self): return True
    def write(self, data): return self.target.write(data)
members = json.loads(sys.stdin.buffer.readline())
buffer = io.BytesIO()
method = zipfile.ZIP_DEFLATED if sys.argv[2] == 'deflated' else zipfile.ZIP_STORED
with zipfile.ZipFile(Unseekable(buffer) if sys.argv[1] == 'streamed' else buffer, 'w', method) as archive:
    for name, length in members:
        with archive.open(name, 'w') as member:
            member.write(sys.stdin.buffer.read(length))
sys.stdout.buffer.write(buffer.getvalue())
`, streamed ? 'streamed' : 'seekable', deflated ? 'deflated' : 'stored'], {
    input: Buffer.concat([Buffer.from(JSON.stringify(members.map(([name, bytes]) => [name, bytes.length])) + '\n'),
      ...members.map(([, bytes]) => bytes)]),
    maxBuffer: 1024 * mebibyte,
    encoding: 'buffer',
  });
  assert.equal(made.status, 0, `zipfile failed: ${made.stderr}`);
  return made.stdout;
}


export const u16 = (/** @type {number} */ value) => { const b = Buffer.alloc(2); b.writeUInt16LE(value & 0xffff); return b; };
export const u32 = (/** @type {number} */ value) => { const b = Buffer.alloc(4); b.writeUInt32LE(value >>> 0); return b; };
export const u64 = (/** @type {number} */ value) => { const b = Buffer.alloc(8); b.writeBigUInt64LE(BigInt(value)); return b; };

// A stored archive written by hand, for what no tool writes: each member's
// local header may carry an extra field the table does not, and its entry in
// the table may say another length, stored size or place. Offsets count from
// the file's start.
/**
 * @param {{ name: string, data: Buffer, localExtra?: number, tableLength?: number, tableStoredSize?: number, tableOffset?: number }[]} members
 */
export function handWritten(members) {
  /** @type {Buffer[]} */
  const locals = [];
  /** @type {Buffer[]} */
  const central = [];
  let offset = 0;
  for (const { name, data, localExtra = 0, tableLength = data.length, tableStoredSize = tableLength, tableOffset } of members) {
    const crc = zlib.crc32(data);
    const local = Buffer.concat([u32(0x04034b50), u16(20), u16(0), u16(0), u16(0), u16(0x21), u32(crc),
      u32(data.length), u32(data.length), u16(name.length), u16(localExtra), Buffer.from(name),
      Buffer.alloc(localExtra), data]);
    central.push(Buffer.concat([u32(0x02014b50), u16(20), u16(20), u16(0), u16(0), u16(0), u16(0x21), u32(crc),
      u32(tableStoredSize), u32(tableLength), u16(name.length), u16(0), u16(0), u16(0), u16(0), u32(0),
      u32(tableOffset ?? offset), Buffer.from(name)]));
    locals.push(local);
    offset += local.length;
  }
  const table = Buffer.concat(central);
  return Buffer.concat([...locals, table, u32(0x06054b50), u16(0), u16(0), u16(members.length),
    u16(members.length), u32(table.length), u32(offset), u16(0)]);
}

