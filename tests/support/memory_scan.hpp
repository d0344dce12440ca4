#pragma once

#include <algorithm>
#include <span>

#include "image_tally.hpp"

namespace fwtally::testing {

// Tallies `image` held in memory, handing it over in blocks of `capacity` bytes
// from its first byte, as the reading loop would. Answers true when the seventh
// line stopped the scan before the end.
inline bool scan_in_memory(std::span<const unsigned char> image, std::size_t capacity,
                           simd_level level, const report_writer& writer) {
    image_tally tally{writer, level};
    for (std::size_t start = 0; start < image.size(); start += capacity) {
        if (tally.feed(image.subspan(start, std::min(capacity, image.size() - start)))) {
            return true;
        }
    }
    tally.end(scan_end::end_of_file);
    return false;
}

}  // namespace fwtally::testing
