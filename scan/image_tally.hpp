#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "exit_status.hpp"
#include "report_writer.hpp"
#include "scanner.hpp"

namespace fwtally {

// One image's tally, fed its bytes in order however they arrive: pulled by the
// command line's reading loop or its mapped windows, or pushed by the browser
// page piece by piece. It alone decides what the bytes mean for the image's
// outcome: the first eight bytes, the seventh line, how the image ended, and the
// message and exit status that go with it, so that every front end gives the
// same answer for the same bytes.
class image_tally {
public:
    explicit image_tally(const report_writer& writer, simd_level level = best_simd_level());

    // Scans the image's next bytes. Answers true once the seventh line is out:
    // the caller reads no further, and bytes fed after it are passed over, since
    // the tool never reads them.
    bool feed(std::span<const unsigned char> bytes);

    bool seventh_line_printed() const { return seventh_line; }

    // The image offset of the next byte to feed.
    std::uint64_t position() const;

    // The writer, for a caller that watches the lines or checks each one's bytes
    // before it is written.
    report_writer& writer() { return lines; }

    // Ends the image as its reading ended: reports a marker still held at its end,
    // or writes the message of a short image or a read error. Answers the status.
    // After the seventh line nothing ends it but success: the tool has stopped
    // reading, so what the rest of the image holds cannot matter.
    exit_status end(scan_end how);

private:
    report_writer lines;
    simd_level simd;
    scan_window first_window{};
    std::size_t first_window_length = 0;
    scan_state state{};
    bool seventh_line = false;
};

// An image that could not be opened at all: its message on `output`, and its status.
exit_status refuse_unopened_image(std::FILE* output);

}  // namespace fwtally
