#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "image_tally.hpp"
#include "markers.hpp"
#include "scan_runs.hpp"
#include "temporary_file.hpp"

namespace fwtally::testing {
namespace {

std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

struct tally_case {
    const char* name;
    std::string image;
    scan_end how;  // how the reading of `image` ended
    exit_status status;
    std::string output;
};

// Every front end ends an image through the tally, so these are the outcomes the
// command line and the page both give. Each image is fed in pieces of every size
// from one byte to the whole, so the first eight bytes arrive split every way.
TEST(ImageTally, EachEndGivesItsStatusAndMessageFedInPiecesOfAnySize) {
    const std::string eight_markers = numbered_markers(8);
    const tally_case cases[] = {
        {"an empty image", "", scan_end::end_of_file, exit_status::short_image,
         "Error reading Firmware\n"},
        {"seven bytes", "1.23___", scan_end::end_of_file, exit_status::short_image,
         "Error reading Firmware\n"},
        {"a read error in the first eight bytes", "1.23___", scan_end::read_error,
         exit_status::short_image, "Error reading Firmware\n"},
        {"a marker ended by the end of the image", "1.23____", scan_end::end_of_file,
         exit_status::success, report_lines({"1.23"})},
        {"a marker still held at a read error is not reported", "1.23____", scan_end::read_error,
         exit_status::read_failure, "Error reading Firmware\n"},
        {"lines before a read error stand", "x1.2345__y" + std::string(20, '_'),
         scan_end::read_error, exit_status::read_failure,
         report_lines({"1.2345"}) + "Error reading Firmware\n"},
        {"no markers", "no markers in here", scan_end::end_of_file, exit_status::success, ""},
        {"a read error after the seventh line is never met", eight_markers, scan_end::read_error,
         exit_status::success, seven_numbered_lines},
    };
    const file_handle output = file_holding("");
    ASSERT_TRUE(output);
    for (const tally_case& test_case : cases) {
        for (std::size_t piece = 1; piece <= std::max<std::size_t>(test_case.image.size(), 1);
             ++piece) {
            SCOPED_TRACE(std::string(test_case.name) + ", pieces of " + std::to_string(piece));
            std::rewind(output.get());
            image_tally tally{report_writer{output.get()}, simd_level::portable};
            const std::span<const unsigned char> image = bytes_of(test_case.image);
            for (std::size_t start = 0; start < image.size() && !tally.seventh_line_printed();
                 start += piece) {
                tally.feed(image.subspan(start, std::min(piece, image.size() - start)));
            }
            EXPECT_EQ(tally.end(test_case.how), test_case.status);
            EXPECT_EQ(written_to(output.get()), test_case.output);
        }
    }
}

// The mapped path and the page both resume from position(): a wrong one before
// the first eight bytes are in would skip them, or read them twice.
TEST(ImageTally, PositionCountsEveryByteFedFromTheFirst) {
    const file_handle output = file_holding("");
    ASSERT_TRUE(output);
    const std::string image = "ab1.23__cdefghijklmnop";
    for (std::size_t piece = 1; piece <= image.size(); ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        image_tally tally{report_writer{output.get()}, simd_level::portable};
        EXPECT_EQ(tally.position(), 0U);
        for (std::size_t start = 0; start < image.size(); start += piece) {
            const std::size_t length = std::min(piece, image.size() - start);
            tally.feed(bytes_of(std::string_view(image).substr(start, length)));
            EXPECT_EQ(tally.position(), start + length);
        }
    }
    image_tally tally{report_writer{output.get()}, simd_level::portable};
    tally.feed(bytes_of(""));
    EXPECT_EQ(tally.position(), 0U);
}

TEST(ImageTally, BytesAfterTheSeventhLineArePassedOver) {
    const file_handle output = file_holding("");
    ASSERT_TRUE(output);
    image_tally tally{report_writer{output.get()}, simd_level::portable};
    const std::string image = numbered_markers(7) + "Q";
    EXPECT_TRUE(tally.feed(bytes_of(image)));
    const std::uint64_t stopped_at = tally.position();
    // An eighth marker, which would be a line of its own were it scanned.
    EXPECT_TRUE(tally.feed(bytes_of("8.2345__Q")));
    EXPECT_EQ(tally.position(), stopped_at);
    EXPECT_EQ(tally.end(scan_end::end_of_file), exit_status::success);
    EXPECT_EQ(written_to(output.get()), seven_numbered_lines);
}

TEST(ImageTally, AnImageThatCannotBeOpenedHasItsMessageAlone) {
    const file_handle output = file_holding("");
    ASSERT_TRUE(output);
    EXPECT_EQ(refuse_unopened_image(output.get()), exit_status::cannot_open);
    EXPECT_EQ(written_to(output.get()), "Cannot open Firmware file\n");
}

}  // namespace
}  // namespace fwtally::testing
