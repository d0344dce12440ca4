#include "driver.hpp"

#include <optional>

#include "mapped_scan.hpp"

namespace fwtally {

namespace {

bool output_intact(std::FILE* output) {
    return std::fflush(output) == 0 && std::ferror(output) == 0;
}

}  // namespace

scan_end scan_image_file(image_tally& tally, std::FILE* image, const read_settings& settings) {
    const std::optional<std::uint64_t> length = regular_file_length(image);
    if (length && *length >= settings.smallest_mapped_length) {
        if (const std::optional<scan_end> end =
                scan_mapped(tally, image, *length, settings.mapped_window_length,
                            settings.map_only_in_huge_pages)) {
            return *end;
        }
    }
    // Anything else is read: other kinds of file, what a mapping could not take,
    // and what a regular file gained after it was opened.
    advise_sequential_reading(image);
    const bool long_file = length && *length >= settings.smallest_long_file_length;
    return scan_stream(tally, image, length.value_or(0),
                       long_file ? settings.long_file_block_capacity : settings.block_capacity);
}

exit_status tally_image(std::FILE* image, std::FILE* output, const read_settings& settings) {
    image_tally tally{report_writer{output}, settings.level};
    const exit_status status = tally.end(scan_image_file(tally, image, settings));
    // A failed image keeps its own status and message: that is the failure to fix
    // first, and a script that tests for it must not see it turn into another.
    if (status == exit_status::success && !output_intact(output)) {
        std::fputs(write_error_text, stderr);
        return exit_status::write_failure;
    }
    return status;
}

exit_status run_command_line(int argument_count, const argument_char* const* arguments,
                             const read_settings& settings) {
    if (argument_count != 2) {
        std::fputs(usage_text, stdout);
        return exit_status::usage;
    }
    std::FILE* image = open_image(arguments[1]);
    if (image == nullptr) {
        return refuse_unopened_image(stdout);
    }
    const exit_status status = tally_image(image, stdout, settings);
    // Everything has been read by now, so a failing close loses nothing.
    std::fclose(image);
    return status;
}

}  // namespace fwtally
