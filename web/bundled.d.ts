// The two modules the build makes, which esbuild bundles in where they are
// imported: the scanner compiled to WebAssembly, and the worker's bundled
// script, which the page holds as text.

declare module 'fwtally-scanner' {
  /** The scanner's exports (web/wasm/browser_scan.cpp): addresses and counts are numbers. */
  export interface Scanner {
    HEAPU8: Uint8Array;
    _fwtally_input_block(): number;
    _fwtally_block_capacity(): number;
    _fwtally_label_count(): number;
    _fwtally_label(index: number): number;
    _fwtally_label_length(index: number): number;
    _fwtally_status_count(): number;
    _fwtally_status_code(index: number): number;
    _fwtally_status_name(index: number): number;
    _fwtally_status_name_length(index: number): number;
    _fwtally_status_message(index: number): number;
    _fwtally_status_message_length(index: number): number;
    _fwtally_begin(checksCrc: boolean): void;
    /** Non-zero once the seventh line is out. */
    _fwtally_feed(length: number): number;
    _fwtally_end(readError: boolean): number;
    _fwtally_crc32(): number;
    _fwtally_cannot_open(): number;
    _fwtally_version_count(): number;
    _fwtally_version_bytes(index: number): number;
    _fwtally_version_length(index: number): number;
    _fwtally_version_offset(index: number): number;
    _fwtally_output(): number;
    _fwtally_output_length(): number;
  }
  export default function createFwtally(): Promise<Scanner>;
}

declare module 'fwtally-scan-worker' {
  const source: string;
  export default source;
}
