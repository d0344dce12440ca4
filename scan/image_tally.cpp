#include "image_tally.hpp"

#include <algorithm>

namespace fwtally {

image_tally::image_tally(const report_writer& writer, simd_level level)
    : lines(writer), simd(level) {}

bool image_tally::feed(std::span<const unsigned char> bytes) {
    if (seventh_line) {
        return true;
    }
    if (first_window_length < window_length) {
        const std::size_t taken = std::min(bytes.size(), window_length - first_window_length);
        std::copy_n(bytes.begin(), taken,
                    first_window.begin() + static_cast<std::ptrdiff_t>(first_window_length));
        first_window_length += taken;
        bytes = bytes.subspan(taken);
        if (first_window_length < window_length) {
            return false;
        }
        state = start_scan(first_window, simd);
    }
    seventh_line = scan_block(state, bytes, lines);
    return seventh_line;
}

std::uint64_t image_tally::position() const {
    return first_window_length < window_length ? first_window_length : state.position;
}

exit_status image_tally::end(scan_end how) {
    if (seventh_line) {
        return exit_status::success;
    }
    // Fewer than eight bytes is a short image whether the reading ended at the end
    // or at an error: there was never a window to scan.
    if (first_window_length < window_length) {
        std::fputs(read_error_text, lines.output);
        return exit_status::short_image;
    }
    if (how == scan_end::read_error) {
        // A marker still held is not reported: the bytes that would have ended it
        // were never read.
        std::fputs(read_error_text, lines.output);
        return exit_status::read_failure;
    }
    end_scan(state, lines);
    return exit_status::success;
}

exit_status refuse_unopened_image(std::FILE* output) {
    std::fputs(cannot_open_text, output);
    return exit_status::cannot_open;
}

}  // namespace fwtally
