#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fwtally {

// CRC-32 as ZIP keeps it (ISO-HDLC), of bytes that come in pieces of any size.
// Memory is the same however many bytes come: the last few thousand are kept.
class crc32_stream {
public:
    void add(std::span<const unsigned char> bytes);
    std::uint32_t value() const;  // of all the bytes added so far

private:
    struct alignas(16) block {
        std::uint64_t low;
        std::uint64_t high;

        block& operator^=(const block& other) {
            low ^= other.low;
            high ^= other.high;
            return *this;
        }
    };
    static constexpr std::size_t block_size = sizeof(block);
    static constexpr std::size_t kept_blocks = 300;

    void add_blocks(const unsigned char* bytes, std::size_t count);

    // The last kept_blocks whole blocks, the block with index n at n % kept_blocks.
    std::array<block, kept_blocks> kept_{};
    std::uint64_t blocks_ = 0;
    std::array<unsigned char, block_size> partial_{};
    std::size_t partial_length_ = 0;
};

}  // namespace fwtally
