#include "scanner.hpp"

#include <algorithm>

#include "image_tally.hpp"

namespace fwtally {

namespace {

bool window_matches(const scan_window& window) {
    return (window[1] == '.' || window[2] == '.') && window[6] == '_' && window[7] == '_';
}

}  // namespace

scan_state start_scan(const scan_window& first_window, simd_level level) {
    scan_state state{.window = first_window, .level = level};
    // scan_block tests the windows that end inside its block, so the first window,
    // which ends before any block, is tested here.
    if (window_matches(first_window)) {
        state.held = first_window;
        state.marker_pending = true;
    }
    return state;
}

void end_scan(scan_state& state, report_writer& writer) {
    // End of file closes a run of underscores like any other byte would.
    if (state.marker_pending) {
        state.marker_pending = false;
        report_version(writer, state.held, state.held_offset);
    }
}

scan_end scan_stream(image_tally& tally, std::FILE* image, std::uint64_t promised_length,
                     std::size_t block_capacity) {
    static std::array<unsigned char, largest_block_capacity> block;
    const std::size_t capacity = std::clamp<std::size_t>(block_capacity, 1, block.size());
    for (;;) {
        const std::size_t length = std::fread(block.data(), 1, capacity, image);
        if (tally.feed(std::span(block.data(), length))) {
            return scan_end::seventh_line;
        }
        if (length < capacity) {
            // fread comes up short only at end of file or on an error. The bytes it did
            // deliver have been scanned either way, so the capacity never changes a result.
            if (std::ferror(image) != 0 || tally.position() < promised_length) {
                return scan_end::read_error;
            }
            return scan_end::end_of_file;
        }
    }
}

scan_end scan_markers(const scan_window& window, std::FILE* image, const report_writer& writer,
                      std::size_t block_capacity, simd_level level) {
    image_tally tally{writer, level};
    tally.feed(window);
    const scan_end end = scan_stream(tally, image, 0, block_capacity);
    tally.end(end);
    return end;
}

}  // namespace fwtally
