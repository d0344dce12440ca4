// The scan as the browser page drives it, from a worker of its own. The worker
// reads an image piece by piece, and each piece is copied into the input block
// for fwtally_feed. Each version found is
// kept with the offset of its marker, for the page's cells; the report lines, and
// any message, collect in a fixed buffer as fwtally prints them, for the page's
// download; for an archive's member, the bytes' CRC-32 is kept as they are
// scanned, while they are at hand. Memory is the same whatever the image's
// size: one block, one scan state, the CRC-32's kept blocks, seven versions,
// one line buffer. One image is scanned at a time.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "crc32.hpp"
#include "image_tally.hpp"

namespace {

using namespace fwtally;

constexpr std::size_t block_capacity = std::size_t{1} << 20;
std::array<unsigned char, block_capacity> input_block;

// Seven lines of at most 23 bytes and one message fit with room to spare.
std::array<char, 256> output_bytes;

struct found_version {
    std::array<unsigned char, marker_length> bytes{};
    std::size_t length = 0;
    std::uint64_t offset = 0;
};

struct image_scan {
    std::FILE* output = nullptr;
    image_tally tally{report_writer{nullptr}};
    std::array<found_version, media_labels.size()> versions{};
    std::size_t version_count = 0;
    bool checksummed = false;
    crc32_stream crc;
};
image_scan current;

void keep_version(void* context, std::size_t index, std::span<const unsigned char> version,
                  std::uint64_t offset) {
    auto& scan = *static_cast<image_scan*>(context);
    found_version& found = scan.versions.at(index);
    found.length = std::min(version.size(), found.bytes.size());
    std::copy_n(version.begin(), found.length, found.bytes.begin());
    found.offset = offset;
    scan.version_count = index + 1;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE unsigned char* fwtally_input_block() { return input_block.data(); }

EMSCRIPTEN_KEEPALIVE std::size_t fwtally_block_capacity() { return input_block.size(); }

EMSCRIPTEN_KEEPALIVE std::size_t fwtally_label_count() { return media_labels.size(); }

// The label's bytes; fwtally_label_length tells how many.
EMSCRIPTEN_KEEPALIVE const char* fwtally_label(std::size_t index) {
    return media_labels.at(index).data();
}

EMSCRIPTEN_KEEPALIVE std::size_t fwtally_label_length(std::size_t index) {
    return media_labels.at(index).size();
}

// The exit statuses, each with its name and message, as fwtally_label tells the
// labels: the status's code, then its name's and its message's bytes.
EMSCRIPTEN_KEEPALIVE std::size_t fwtally_status_count() { return named_statuses.size(); }

EMSCRIPTEN_KEEPALIVE int fwtally_status_code(std::size_t index) {
    return static_cast<int>(named_statuses.at(index).status);
}

EMSCRIPTEN_KEEPALIVE const char* fwtally_status_name(std::size_t index) {
    return named_statuses.at(index).name.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t fwtally_status_name_length(std::size_t index) {
    return named_statuses.at(index).name.size();
}

EMSCRIPTEN_KEEPALIVE const char* fwtally_status_message(std::size_t index) {
    return named_statuses.at(index).message.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t fwtally_status_message_length(std::size_t index) {
    return named_statuses.at(index).message.size();
}

// Starts a new image, forgetting the last one; `checksummed` where the bytes'
// CRC-32 is wanted.
EMSCRIPTEN_KEEPALIVE void fwtally_begin(bool checksummed) {
    if (current.output != nullptr) {
        std::fclose(current.output);
    }
    current = image_scan{};
    current.checksummed = checksummed;
    current.output = fmemopen(output_bytes.data(), output_bytes.size(), "w");
    // Unbuffered, so that every line is in output_bytes as soon as it is written.
    std::setvbuf(current.output, nullptr, _IONBF, 0);
    current.tally = image_tally{report_writer{.output = current.output,
                                              .observer = keep_version,
                                              .observer_context = &current}};
}

// Scans the next `length` bytes of the image, standing at the start of the input
// block. Answers true once the seventh line is out: the worker then reads no
// more, and any bytes fed after it are passed over, as fwtally never reads them.
EMSCRIPTEN_KEEPALIVE bool fwtally_feed(std::size_t length) {
    if (current.tally.seventh_line_printed()) {
        return true;
    }
    const std::span<const unsigned char> block(input_block.data(),
                                               std::min(length, input_block.size()));
    if (current.checksummed) {
        current.crc.add(block);
    }
    return current.tally.feed(block);
}

// Ends the image at its end, or at a read error, as fwtally would: the same lines
// and message, and the exit status fwtally would give.
EMSCRIPTEN_KEEPALIVE int fwtally_end(bool read_error) {
    return static_cast<int>(
        current.tally.end(read_error ? scan_end::read_error : scan_end::end_of_file));
}

// The CRC-32 of the bytes fed since fwtally_begin asked for it.
EMSCRIPTEN_KEEPALIVE std::uint32_t fwtally_crc32() { return current.crc.value(); }

// Ends an image that could not be opened at all, as fwtally would: its message
// alone, and its status.
EMSCRIPTEN_KEEPALIVE int fwtally_cannot_open() {
    fwtally_begin(false);
    return static_cast<int>(refuse_unopened_image(current.output));
}

// The versions found so far, in order: their bytes, as many as
// fwtally_version_length tells, and the image offset of each one's marker. The
// offset comes as a double, exact up to 2^53 bytes, since JavaScript numbers are.
EMSCRIPTEN_KEEPALIVE std::size_t fwtally_version_count() { return current.version_count; }

EMSCRIPTEN_KEEPALIVE const unsigned char* fwtally_version_bytes(std::size_t index) {
    return current.versions.at(index).bytes.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t fwtally_version_length(std::size_t index) {
    return current.versions.at(index).length;
}

EMSCRIPTEN_KEEPALIVE double fwtally_version_offset(std::size_t index) {
    return static_cast<double>(current.versions.at(index).offset);
}

EMSCRIPTEN_KEEPALIVE const char* fwtally_output() { return output_bytes.data(); }

EMSCRIPTEN_KEEPALIVE long fwtally_output_length() { return std::ftell(current.output); }

}  // extern "C"
