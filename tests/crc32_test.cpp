// The page checks archive members with this CRC-32; it is plain C++, so it is
// tested here against a bit-at-a-time model, in pieces of every awkward size and
// at lengths either side of the blocks it keeps back and folds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "crc32.hpp"

namespace fwtally::testing {
namespace {

std::uint32_t model_update(std::uint32_t crc, std::span<const unsigned char> bytes) {
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xEDB88320U : crc >> 1U;
        }
    }
    return crc;
}

std::uint32_t model_crc32(std::span<const unsigned char> bytes) { return ~model_update(~0U, bytes); }

std::vector<unsigned char> generated_bytes(std::size_t length) {
    std::vector<unsigned char> bytes(length);
    std::uint32_t state = 2463534242U;
    for (unsigned char& byte : bytes) {
        state ^= state << 13U;
        state ^= state >> 17U;
        state ^= state << 5U;
        byte = static_cast<unsigned char>(state >> 24U);
    }
    return bytes;
}

std::uint32_t in_pieces(std::span<const unsigned char> bytes, std::size_t piece) {
    crc32_stream crc;
    while (!bytes.empty()) {
        const std::size_t taken = std::min(piece, bytes.size());
        crc.add(bytes.first(taken));
        bytes = bytes.subspan(taken);
    }
    return crc.value();
}

TEST(Crc32, GivesTheStandardCheckValue) {
    constexpr std::string_view check = "123456789";
    crc32_stream crc;
    crc.add({reinterpret_cast<const unsigned char*>(check.data()), check.size()});
    EXPECT_EQ(crc.value(), 0xCBF43926U);
    EXPECT_EQ(crc32_stream{}.value(), 0U);
}

TEST(Crc32, AgreesWithTheModelAtEveryLengthAndPieceSize) {
    // 16-byte blocks, 300 of them kept back: the first fold comes with block 301.
    constexpr std::size_t kept = std::size_t{300} * 16;
    const std::vector<std::size_t> lengths{1,        3,        4,        5,        15,       16,
                                           17,       kept - 1, kept,     kept + 1, kept + 15,
                                           kept + 16, kept + 17, 2 * kept + 7, 3 * kept + 16,
                                           (std::size_t{2} << 20) + 3};
    // Starting one byte in, so that no block is aligned in memory.
    const std::vector<unsigned char> padded = generated_bytes(lengths.back() + 1);
    for (const std::size_t length : lengths) {
        const auto bytes = std::span(padded).subspan(1, length);
        const std::uint32_t expected = model_crc32(bytes);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                                        std::size_t{16}, std::size_t{17}, std::size_t{4096}, length}) {
            EXPECT_EQ(in_pieces(bytes, piece), expected) << length << " bytes in pieces of " << piece;
        }
    }
}

TEST(Crc32, AskingForTheValueChangesNothing) {
    const std::vector<unsigned char> bytes = generated_bytes(20000);
    crc32_stream crc;
    std::uint32_t model = ~0U;
    for (std::size_t at = 0; at < bytes.size(); at += 997) {
        const auto piece = std::span(bytes).subspan(at, std::min<std::size_t>(997, bytes.size() - at));
        crc.add(piece);
        model = model_update(model, piece);
        ASSERT_EQ(crc.value(), ~model) << "after " << at + piece.size() << " bytes";
    }
}

}  // namespace
}  // namespace fwtally::testing
