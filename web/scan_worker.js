// The scanner's side of the page: runs in a worker of its own, so that the
// scan and an archive member's CRC-32 take the second processor while the
// page's thread reads the next bytes, and the page stays as quick to answer as
// the reading alone leaves it. The page asks, and each request has one answer,
// in the order asked:
//
//   { type: 'labels' }                      -> { labels, blockCapacity }
//   { type: 'begin', checksummed }          -> {}
//   { type: 'feed', block, length }         -> { block, versions, seventhLine }
//   { type: 'end', readError, expectedCrc } -> { status, crc, versions, output }
//   { type: 'cannot-open' }                 -> { status, output }
//
// A fed block comes back with the answer, for the page to fill again: the page
// owns a few blocks, so the bytes in flight are the same whatever the image.
// `versions` are those found since the last answer, each { bytes, offset }.
// The end of a member whose bytes' CRC-32 is not `expectedCrc` is a read error,
// as any other, unless the seventh line was out before the bytes ran out.
'use strict';

const fwtallyModule = createFwtally();
let versionsAnswered = 0;  // of the image's versions, those an answer has carried

onmessage = async ({ data: request }) => {
  const scanner = await fwtallyModule;
  const newVersions = () => {
    const versions = [];
    for (; versionsAnswered < scanner._fwtally_version_count(); ++versionsAnswered) {
      const start = scanner._fwtally_version_bytes(versionsAnswered);
      versions.push({
        bytes: scanner.HEAPU8.slice(start, start + scanner._fwtally_version_length(versionsAnswered)),
        offset: scanner._fwtally_version_offset(versionsAnswered),
      });
    }
    return versions;
  };
  const output = () => {
    const start = scanner._fwtally_output();
    return scanner.HEAPU8.slice(start, start + scanner._fwtally_output_length());
  };

  switch (request.type) {
    case 'labels': {
      const labels = [];
      const decoder = new TextDecoder('ascii');
      for (let index = 0; index < scanner._fwtally_label_count(); ++index) {
        const start = scanner._fwtally_label(index);
        labels.push(decoder.decode(scanner.HEAPU8.subarray(start, start + scanner._fwtally_label_length(index))));
      }
      postMessage({ labels, blockCapacity: scanner._fwtally_block_capacity() });
      break;
    }
    case 'begin':
      scanner._fwtally_begin(request.checksummed);
      versionsAnswered = 0;
      postMessage({});
      break;
    case 'feed': {
      scanner.HEAPU8.set(new Uint8Array(request.block, 0, request.length), scanner._fwtally_input_block());
      const seventhLine = scanner._fwtally_feed(request.length);
      postMessage({ block: request.block, versions: newVersions(), seventhLine }, [request.block]);
      break;
    }
    case 'end': {
      const crc = scanner._fwtally_crc32() >>> 0;
      const status = scanner._fwtally_end(request.readError || (request.expectedCrc !== null && crc !== request.expectedCrc));
      postMessage({ status, crc, versions: newVersions(), output: output() });
      break;
    }
    case 'cannot-open':
      postMessage({ status: scanner._fwtally_cannot_open(), output: output() });
      break;
    default:
      throw new Error(`the scanner was asked for ${request.type}`);
  }
};
