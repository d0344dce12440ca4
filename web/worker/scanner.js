// The scanner compiled to WebAssembly (browser_scan.cpp), as the worker uses
// it: the tool's labels and statuses as it names them, and one image at a time
// fed in pieces of any length. Addresses into the scanner's memory stay here.

/**
 * @typedef {import('fwtally-scanner').Scanner} ScannerModule
 * @typedef {import('../boundary/messages.js').Version} Version
 * @typedef {import('../boundary/messages.js').Tool} Tool
 */

const ascii = new TextDecoder('ascii');

// The bytes as a message carries them (messages.js). Passed as arguments
// whole, not spread, which goes through an iterator byte by byte.
/** @param {Uint8Array} bytes */
const byteString = (bytes) => String.fromCharCode.apply(null, /** @type {number[]} */ (/** @type {unknown} */ (bytes)));

/**
 * @param {ScannerModule} module
 * @param {number} start
 * @param {number} length
 */
function textAt(module, start, length) {
  return ascii.decode(module.HEAPU8.subarray(start, start + length));
}

/** @param {ScannerModule} module */
export function scannerOf(module) {
  const input = module._fwtally_input_block();
  const capacity = module._fwtally_block_capacity();
  let versionsTold = 0;  // of the image's versions, those newVersions has given
  let bytesFed = 0;
  let seventhLine = false;

  /** @type {Tool} */
  const tool = {
    labels: Array.from({ length: module._fwtally_label_count() },
      (_, index) => textAt(module, module._fwtally_label(index), module._fwtally_label_length(index))),
    statuses: Array.from({ length: module._fwtally_status_count() }, (_, index) => ({
      code: module._fwtally_status_code(index),
      name: textAt(module, module._fwtally_status_name(index), module._fwtally_status_name_length(index)),
      message: textAt(module, module._fwtally_status_message(index), module._fwtally_status_message_length(index)),
    })),
  };

  return {
    tool,
    // Starts a new image; `checksCrc` where its bytes' CRC-32 is wanted.
    begin(checksCrc = false) {
      module._fwtally_begin(checksCrc);
      versionsTold = 0;
      bytesFed = 0;
      seventhLine = false;
    },
    // Scans the image's next bytes, through the scanner's input block. Answers
    // true once the seventh line is out; the bytes after it are not taken.
    /** @param {Uint8Array} bytes */
    feed(bytes) {
      for (let at = 0; at < bytes.length && !seventhLine; at += capacity) {
        const piece = bytes.subarray(at, at + capacity);
        module.HEAPU8.set(piece, input);
        seventhLine = module._fwtally_feed(piece.length) !== 0;
        bytesFed += piece.length;
      }
      return seventhLine;
    },
    // The bytes taken since begin, up to the piece that held the seventh line.
    get bytesFed() {
      return bytesFed;
    },
    // Ends the image at its end or at a read error; answers fwtally's status.
    /** @param {boolean} readError */
    end(readError) {
      return module._fwtally_end(readError);
    },
    crc32() {
      return module._fwtally_crc32() >>> 0;
    },
    // An image that could not be opened: answers fwtally's status.
    cannotOpen() {
      versionsTold = 0;
      return module._fwtally_cannot_open();
    },
    // The versions found since the last call.
    newVersions() {
      /** @type {Version[]} */
      const versions = [];
      for (; versionsTold < module._fwtally_version_count(); ++versionsTold) {
        const start = module._fwtally_version_bytes(versionsTold);
        versions.push({
          bytes: byteString(module.HEAPU8.subarray(start, start + module._fwtally_version_length(versionsTold))),
          offset: module._fwtally_version_offset(versionsTold),
        });
      }
      return versions;
    },
    // What fwtally prints for the image so far.
    output() {
      const start = module._fwtally_output();
      return byteString(module.HEAPU8.subarray(start, start + module._fwtally_output_length()));
    },
    // A browser first runs WebAssembly as a quick compiler makes it, and makes
    // code that has run a while again, fast: the scan and the CRC-32 run over
    // `blocks` blocks of zeros, so that the first image is scanned at full speed.
    /** @param {number} blocks */
    warmUp(blocks) {
      module._fwtally_begin(true);
      for (let block = 0; block < blocks; ++block) {
        module._fwtally_feed(capacity);
      }
      module._fwtally_end(false);
    },
  };
}

/** @typedef {ReturnType<typeof scannerOf>} Scanner */
