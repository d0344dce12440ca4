// The page works out every archive member's CRC-32 as its bytes are scanned,
// and compares it once the member is read to its end. Folding, below, rather
// than a table lookup for each byte, keeps it off the read's time
// (docs/performance.md, "The CRC-32 by folding").
//
// The remainder modulo CRC-32's polynomial P is all a CRC-32 keeps. The
// polynomial x^38400 + x^19840 + x^14976 + x^11392 + 1, whose powers are
// multiples of 128 (300, 155, 117 and 89 blocks of 16 bytes), is a multiple of
// P, found by searching sums of five such powers for the lowest. So a block
// that lies 300 blocks or more before the end can be taken out and added, by
// XOR, to the blocks 145, 183, 211 and 300 places after it, without changing
// the remainder: four XORs of 16 bytes for each block, and only the last 300
// blocks and the partial one left for the table.

#include "crc32.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace fwtally {

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t value = byte;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1U) != 0 ? 0xEDB88320U ^ (value >> 1U) : value >> 1U;
        }
        made.at(byte) = value;
    }
    return made;
}

constexpr std::array<std::uint32_t, 256> table = make_table();

// Tables for a block of 16 bytes at a time: tables[k][byte] is the table's
// entry for `byte` followed by k zero bytes. The last 300 blocks go through
// them, which for a member of 4 KiB is every byte: a byte at a time, its
// CRC-32 cost more than its scan (10 microseconds a member).
constexpr std::size_t sliced = 16;
constexpr std::array<std::array<std::uint32_t, 256>, sliced> make_tables() {
    std::array<std::array<std::uint32_t, 256>, sliced> made{};
    made.at(0) = table;
    for (std::size_t k = 1; k < sliced; ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t before = made.at(k - 1).at(byte);
            made.at(k).at(byte) = (before >> 8U) ^ table.at(before & 0xFFU);
        }
    }
    return made;
}

constexpr std::array<std::array<std::uint32_t, 256>, sliced> tables = make_tables();

std::uint32_t update_by_table(std::uint32_t crc, std::span<const unsigned char> bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), crc, [](std::uint32_t running, unsigned char byte) {
        return table[(running ^ byte) & 0xFFU] ^ (running >> 8U);
    });
}

std::uint32_t update_by_tables(std::uint32_t crc, const std::array<unsigned char, sliced>& bytes) {
    const std::uint32_t first = crc ^ (static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8U |
                                       static_cast<std::uint32_t>(bytes[2]) << 16U |
                                       static_cast<std::uint32_t>(bytes[3]) << 24U);
    std::uint32_t next = tables[sliced - 1][first & 0xFFU] ^ tables[sliced - 2][(first >> 8U) & 0xFFU] ^
                         tables[sliced - 3][(first >> 16U) & 0xFFU] ^ tables[sliced - 4][first >> 24U];
    for (std::size_t k = 4; k < sliced; ++k) {
        next ^= tables[sliced - 1 - k][bytes[k]];
    }
    return next;
}

}  // namespace

void crc32_stream::add(std::span<const unsigned char> bytes) {
    if (partial_length_ > 0) {
        const std::size_t taken = std::min(bytes.size(), block_size - partial_length_);
        std::copy_n(bytes.begin(), taken, partial_.begin() + static_cast<std::ptrdiff_t>(partial_length_));
        partial_length_ += taken;
        bytes = bytes.subspan(taken);
        if (partial_length_ < block_size) {
            return;
        }
        add_blocks(partial_.data(), 1);
        partial_length_ = 0;
    }
    const std::size_t whole_blocks = bytes.size() / block_size;
    add_blocks(bytes.data(), whole_blocks);
    bytes = bytes.subspan(whole_blocks * block_size);
    std::copy(bytes.begin(), bytes.end(), partial_.begin());
    partial_length_ = bytes.size();
}

void crc32_stream::add_blocks(const unsigned char* bytes, std::size_t count) {
    constexpr std::array<std::size_t, 3> fold_distances{145, 183, 211};
    while (count > 0) {
        const std::size_t oldest = static_cast<std::size_t>(blocks_ % kept_blocks);
        if (blocks_ < kept_blocks) {
            const std::size_t run = std::min(count, kept_blocks - oldest);
            std::memcpy(&kept_.at(oldest), bytes, run * block_size);
            blocks_ += run;
            count -= run;
            bytes += run * block_size;
            continue;
        }
        if (blocks_ == kept_blocks) {
            // The CRC starts from ~0, which is the same as inverting the first four
            // bytes and starting from 0; the first block is about to be folded away.
            std::array<unsigned char, block_size> first{};
            std::memcpy(first.data(), &kept_[0], block_size);
            std::for_each_n(first.begin(), 4, [](unsigned char& byte) { byte ^= 0xFFU; });
            std::memcpy(&kept_[0], first.data(), block_size);
        }
        // Runs in which no index wraps round, so that the loop is plain enough
        // for the compiler to use SIMD.
        std::array<std::size_t, 3> targets{};
        std::size_t run = std::min(count, kept_blocks - oldest);
        for (std::size_t k = 0; k < targets.size(); ++k) {
            targets.at(k) = (oldest + fold_distances.at(k)) % kept_blocks;
            run = std::min(run, kept_blocks - targets.at(k));
        }
        block* const leaving = &kept_.at(oldest);
        block* const first_target = &kept_.at(targets[0]);
        block* const second_target = &kept_.at(targets[1]);
        block* const third_target = &kept_.at(targets[2]);
        for (std::size_t k = 0; k < run; ++k) {
            const block folded = leaving[k];
            first_target[k] ^= folded;
            second_target[k] ^= folded;
            third_target[k] ^= folded;
            block arriving{};
            std::memcpy(&arriving, bytes + k * block_size, block_size);
            arriving ^= folded;
            leaving[k] = arriving;
        }
        blocks_ += run;
        count -= run;
        bytes += run * block_size;
    }
}

std::uint32_t crc32_stream::value() const {
    static_assert(block_size == sliced, "a kept block goes through the tables whole");
    const bool first_folded = blocks_ > kept_blocks;
    std::uint32_t crc = first_folded ? 0U : ~std::uint32_t{0};
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(blocks_, kept_blocks));
    const std::size_t oldest = first_folded ? static_cast<std::size_t>(blocks_ % kept_blocks) : 0;
    for (std::size_t k = 0; k < held; ++k) {
        std::array<unsigned char, block_size> bytes{};
        std::memcpy(bytes.data(), &kept_.at((oldest + k) % kept_blocks), block_size);
        crc = update_by_tables(crc, bytes);
    }
    crc = update_by_table(crc, std::span(partial_).first(partial_length_));
    return ~crc;
}

}  // namespace fwtally
